#include "Platform/Shell/Shell.h"

#include "Platform/Files/WorkingDirectory.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool IsUrlCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

bool IsWebUrl(std::string_view text) {
  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep + 3 >= text.size()) return false;
  std::string scheme(text.substr(0, sep));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  for (char c : text)
    if (!IsUrlCharacter(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string WithSlashes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The resolved path of an existing regular file inside a folder (a relative
// text starts there); empty otherwise.
std::string DocumentUnder(const std::string& path, std::string_view folder) {
  std::string root = RealPath(WithSlashes(folder));
  if (folder.empty() || root.empty()) return {};
  std::string resolved = RealPath(IsAbsolute(path) ? path : root + "/" + path);
  struct stat st;
  if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (root.back() != '/') root += '/';
  return resolved.compare(0, root.size(), root) == 0 ? resolved : std::string();
}

// The resolved path of an existing regular file inside the install folder
// (where a relative text starts) or, named by its full path, inside the
// documents folder; empty otherwise.
std::string DocumentInside(std::string_view text, std::string_view installDirectory,
                           std::string_view documentsDirectory) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return {};
  const std::string path = WithSlashes(text);
  std::string found = DocumentUnder(path, installDirectory);
  if (found.empty() && IsAbsolute(path)) found = DocumentUnder(path, documentsDirectory);
  return found;
}

// The program's path: as given when it holds a slash, else found on $PATH.
// A relative folder there (an empty one is ".") starts at the folder the
// engine was started in, wherever its working directory is now.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string dirs = EnvText("PATH");
  if (dirs.empty()) dirs = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = FromStartFolder(dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Starts program with the one argument, detached: the intermediate child
// exits at once (so nothing is left to reap), the grandchild runs the
// program in a session of its own. A close-on-exec pipe tells whether the
// exec happened. Only async-signal-safe calls run after fork.
// A working directory, when given, is entered before the exec; failing to
// enter it fails the start.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& directory = std::string()) {
  std::string path = FindProgram(program);
  if (path.empty()) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(status[0]);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      if (directory.empty() || ::chdir(directory.c_str()) == 0) ::execve(path.c_str(), argv.data(), environ);
    }
    if (grandchild <= 0) { // no fork, or the exec failed
      int err = errno;
      (void)!::write(status[1], &err, sizeof err);
    }
    ::_exit(0);
  }
  ::close(status[1]);
  bool started = false;
  if (child > 0) {
    int st = 0;
    while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(status[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    started = n == 0;
  }
  ::close(status[0]);
  return started;
}

} // namespace

DocumentsSources DocumentsSources::Current() {
  DocumentsSources s;
  s.xdgDocumentsDir = EnvText("XDG_DOCUMENTS_DIR");
  s.home = EnvText("HOME");
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) s.accountHome = pw->pw_dir;
  return s;
}

std::string ResolveDocumentsFolder(const DocumentsSources& sources) {
  std::string folder;
  if (IsAbsolute(sources.xdgDocumentsDir)) folder = sources.xdgDocumentsDir;
  else if (IsAbsolute(sources.home)) folder = sources.home + "/Documents";
  else if (IsAbsolute(sources.accountHome)) folder = sources.accountHome + "/Documents";
  else return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

OpenResult Shell::OpenURL(std::string_view text, std::string_view installDirectory,
                          std::string_view documentsDirectory) {
  if (IsWebUrl(text)) return Launch(std::string(text));
  std::string document = DocumentInside(text, installDirectory, documentsDirectory);
  if (document.empty()) return OpenResult::kRefused;
  return Launch(document);
}

// Whether anything is at the path a refused text names (relative ones
// start at the install folder), so that a missing file is told apart from
// one that may not be opened.
bool Shell::PathExists(std::string_view text, std::string_view installDirectory) {
  std::string path = WithSlashes(text);
  if (path.empty()) return false;
  if (!IsAbsolute(path)) {
    const std::string root = RealPath(WithSlashes(installDirectory));
    if (root.empty()) return false;
    path = root + "/" + path;
  }
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int Shell::Execute(const ExecuteRequest& request, std::string_view installDirectory,
                   std::string_view documentsDirectory) {
  OpenResult result;
  if (IsWebUrl(request.file)) {
    result = Start(request.file, request, false);
  } else {
    const std::string document = DocumentInside(request.file, installDirectory, documentsDirectory);
    if (document.empty())
      return PathExists(request.file, installDirectory) ? kExecuteAccessDenied : kExecuteFileNotFound;
    result = Start(document, request, ::access(document.c_str(), X_OK) == 0);
  }
  return result == OpenResult::kLaunched || result == OpenResult::kRecorded ? kExecuteStarted : kExecuteNoAssociation;
}

OpenResult Shell::Start(const std::string& target, const ExecuteRequest&, bool program) {
  return program ? OpenResult::kFailed : Launch(target);
}

LinuxShell::LinuxShell() : LinuxShell(DocumentsSources::Current(), HasDisplay(), "xdg-open") {}

LinuxShell::LinuxShell(DocumentsSources sources, bool hasDisplay, std::string opener)
    : mSources(std::move(sources)), mHasDisplay(hasDisplay), mOpener(std::move(opener)) {}

bool LinuxShell::HasDisplay() { return !EnvText("DISPLAY").empty() || !EnvText("WAYLAND_DISPLAY").empty(); }

std::string LinuxShell::DocumentsFolder() { return ResolveDocumentsFolder(mSources); }

OpenResult LinuxShell::Launch(const std::string& target) {
  if (!mHasDisplay) {
    mRecorded.push_back(target);
    return OpenResult::kRecorded;
  }
  return SpawnDetached(mOpener, {target}) ? OpenResult::kLaunched : OpenResult::kFailed;
}

OpenResult LinuxShell::Start(const std::string& target, const ExecuteRequest& request, bool program) {
  if (!program) return Launch(target);
  if (!mHasDisplay) {
    std::string line = target;
    for (const std::string& a : request.arguments) line += " " + a;
    mRecorded.push_back(line);
    return OpenResult::kRecorded;
  }
  return SpawnDetached(target, request.arguments, request.directory) ? OpenResult::kLaunched : OpenResult::kFailed;
}

} // namespace plat
