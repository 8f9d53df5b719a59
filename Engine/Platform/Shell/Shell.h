#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Where the user's documents folder can come from. Current() reads the
// process: $XDG_DOCUMENTS_DIR, $HOME and the account's home folder from the
// password database.
struct DocumentsSources {
  std::string xdgDocumentsDir;
  std::string home;
  std::string accountHome;

  static DocumentsSources Current();
};

// The first of $XDG_DOCUMENTS_DIR, $HOME + "/Documents" and the account's
// home + "/Documents" that is an absolute path (relative or empty values are
// ignored), created with its parents when missing. Empty when there is none
// or it cannot be made.
std::string ResolveDocumentsFolder(const DocumentsSources& sources);

enum class OpenResult {
  kLaunched, // handed to the desktop's opener
  kRecorded, // accepted, but there is no display to open it on
  kRefused,  // not an http/https URL nor an existing file inside the install folder
  kFailed,   // accepted, but the opener could not be started
};

// What a script's request to run or open something names.
struct ExecuteRequest {
  std::string file;                   // a URL or a path (backslashes allowed)
  std::vector<std::string> arguments; // passed to a program, one by one
  std::string directory;              // a program's working directory; empty: ours
  int showCommand = 1;                // how a window would be shown; kept for the record
};

// Execute's answers, numbered as Windows' ShellExecute numbers them (scripts
// test them that way): above 32 is a start.
constexpr int kExecuteFileNotFound = 2;
constexpr int kExecuteAccessDenied = 5;
constexpr int kExecuteNoAssociation = 31;
constexpr int kExecuteStarted = 42;

// The desktop shell: the documents folder and opening URLs and documents.
class Shell {
public:
  virtual ~Shell() = default;

  virtual std::string DocumentsFolder() = 0;

  // Opens "a URL or a document path" safely. Only two kinds of text pass:
  // - an http or https URL (scheme in any case) with something after "://"
  //   and only the characters a URL may hold unescaped;
  // - an existing regular file inside installDirectory, or named by its
  //   full path inside documentsDirectory: backslashes count as folder
  //   separators, a relative path starts at installDirectory, and symbolic
  //   links and ".." are resolved before the check. The opener gets the
  //   resolved absolute path.
  // Everything else is refused (kRefused).
  OpenResult OpenURL(std::string_view text, std::string_view installDirectory,
                     std::string_view documentsDirectory = {});

  // Runs or opens what the request names, under OpenURL's rules: a URL
  // opens; an existing file inside installDirectory (or, by its full path,
  // inside documentsDirectory) runs as a program (with
  // the request's arguments as its argument vector, never through a command
  // interpreter) when it is executable, else opens. A missing file answers
  // kExecuteFileNotFound, a refused one kExecuteAccessDenied, a start that
  // failed kExecuteNoAssociation, an accepted one kExecuteStarted.
  int Execute(const ExecuteRequest& request, std::string_view installDirectory,
              std::string_view documentsDirectory = {});

protected:
  // Opens a checked URL or absolute file path.
  virtual OpenResult Launch(const std::string& target) = 0;
  // Starts a checked target of Execute: a program (runs it) or a URL or
  // document (Launch).
  virtual OpenResult Start(const std::string& target, const ExecuteRequest& request, bool program);

private:
  static bool PathExists(std::string_view text, std::string_view installDirectory);
};

// The Linux shell. With a display, a target goes to the opener program
// (xdg-open) as its one argument, started by fork and exec without a shell,
// detached so it outlives neither a wait nor a zombie. Without a display a
// target is only recorded.
class LinuxShell final : public Shell {
public:
  LinuxShell(); // the process's sources and display, "xdg-open"
  LinuxShell(DocumentsSources sources, bool hasDisplay, std::string opener);

  // $DISPLAY or $WAYLAND_DISPLAY is set.
  static bool HasDisplay();

  std::string DocumentsFolder() override;
  const std::vector<std::string>& Recorded() const { return mRecorded; }

protected:
  OpenResult Launch(const std::string& target) override;
  // A program runs detached, in the request's directory; without a display
  // it is recorded with its arguments instead.
  OpenResult Start(const std::string& target, const ExecuteRequest& request, bool program) override;

private:
  DocumentsSources mSources;
  bool mHasDisplay;
  std::string mOpener;
  std::vector<std::string> mRecorded;
};

// Test stand-in: a given documents folder; launches are recorded and answer
// launchResult.
class FakeShell final : public Shell {
public:
  std::string documentsFolder;
  OpenResult launchResult = OpenResult::kLaunched;
  std::vector<std::string> launched;
  // Execute's starts: the target and the request, and whether it ran as a
  // program.
  struct Started {
    std::string target;
    ExecuteRequest request;
    bool program;
  };
  std::vector<Started> started;

  std::string DocumentsFolder() override { return documentsFolder; }

protected:
  OpenResult Launch(const std::string& target) override {
    launched.push_back(target);
    return launchResult;
  }
  OpenResult Start(const std::string& target, const ExecuteRequest& request, bool program) override {
    started.push_back({target, request, program});
    return launchResult;
  }
};

} // namespace plat
