/*
 * Checks the platform shell against real temporary folders: how the documents folder is chosen
 * from three sources and created, which texts OpenURL and Execute pass to the opener, and how the
 * opener is found on $PATH. FakeShell runs nothing and records each target in its launched and
 * started lists, so every case builds a fresh one and compares those lists. LinuxShell is used
 * where a real folder or process must appear. The last test changes the process's $PATH and
 * working directory, and it restores both before making its checks.
 */
#include "Platform/Files/WorkingDirectory.h"
#include "Platform/Shell/Shell.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using plat::DocumentsSources;
using plat::FakeShell;
using plat::LinuxShell;
using plat::OpenResult;
using plat::ResolveDocumentsFolder;
using testsupport::TempDir;

namespace fs = std::filesystem;

TEST(Shell, DocumentsFolderFromTheEnvironmentCreatedWhenMissing) {
  TempDir dir;
  const std::string t = dir.Path();
  // A regular file, so the last case cannot create a folder beneath it.
  std::ofstream(t + "/plain-file");
  struct Case {
    DocumentsSources sources;
    std::string folder; // empty: none
  };
  // The first field is taken as given when it is absolute. The relative one in the third case is
  // passed over. The second and third fields get /Documents appended, and three empty fields give
  // the empty string.
  const Case kCases[] = {
      {{t + "/xdg/Docs", t + "/home", t + "/account"}, t + "/xdg/Docs"},
      {{"", t + "/home", t + "/account"}, t + "/home/Documents"},
      {{"relative/Docs", "", t + "/account"}, t + "/account/Documents"},
      {{"", "", ""}, ""},
      {{t + "/plain-file/Docs", "", ""}, ""}, // cannot be made
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ResolveDocumentsFolder(c.sources), c.folder);
    // A resolved folder must exist after the call, which shows that t/xdg/Docs and the others were
    // created rather than only named.
    if (!c.folder.empty()) {
      EXPECT_TRUE(fs::is_directory(c.folder));
    }
  }
  // LinuxShell's DocumentsFolder makes the same choice from the sources it was built with.
  EXPECT_EQ(LinuxShell({"", t + "/home", ""}, false, "xdg-open").DocumentsFolder(), t + "/home/Documents");
}

// Only http/https URLs and existing files inside the install folder reach
// the opener; the install folder may be given in the engine's backslash form.
TEST(Shell, OpenURLPassesOnlyWebUrlsAndDocumentsInsideTheInstallFolder) {
  TempDir dir;
  const std::string t = dir.Path();
  const std::string game = t + "/Game";
  fs::create_directories(game + "/Docs");
  fs::create_directories(t + "/Game2");
  std::ofstream(game + "/manual.pdf");
  std::ofstream(game + "/Docs/guide.txt");
  std::ofstream(game + "/-h");
  std::ofstream(t + "/secret.txt");
  std::ofstream(t + "/Game2/other.txt");
  fs::create_symlink(t + "/secret.txt", game + "/link");

  struct Case {
    std::string text;
    std::string opened; // empty: refused
  };
  // Web texts pass unchanged only with an http or https scheme (any case) and a host, and never
  // with a space, quote, backtick or line feed. File texts are resolved against the install folder
  // with backslashes turned into slashes. They pass only as an existing regular file inside that
  // folder. A symlink out, a directory, a .. escape and the sibling Game2, whose name merely
  // begins with Game, are all refused.
  const std::vector<Case> kCases = {
      {"https://example.com/a/b?q=1&x=%20#top", "https://example.com/a/b?q=1&x=%20#top"},
      {"HTTP://EXAMPLE.COM", "HTTP://EXAMPLE.COM"},
      {"http://", ""},
      {"ftp://example.com/file", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"https://example.com/a b", ""},
      {"https://example.com/\"q\"", ""},
      {"https://example.com/`id`", ""},
      {"https://example.com/\n", ""},
      {"manual.pdf", game + "/manual.pdf"},
      {"Docs\\guide.txt", game + "/Docs/guide.txt"},
      {game + "/manual.pdf", game + "/manual.pdf"},
      {"-h", game + "/-h"},
      {"../secret.txt", ""},
      {"Docs\\..\\..\\secret.txt", ""},
      {"link", ""},
      {"Docs", ""},
      {"missing.pdf", ""},
      {t + "/secret.txt", ""},
      {t + "/Game2/other.txt", ""},
      {"manual.pdf\n", ""},
      {"", ""},
  };
  // Gives game with every slash as a backslash and a trailing one, so each case runs under both
  // spellings of the same install folder.
  std::string engineForm = game + "/";
  for (char& c : engineForm)
    if (c == '/') c = '\\';
  for (const std::string& install : {game, engineForm}) {
    for (const Case& c : kCases) {
      // A fresh shell per case, so launched holds at most this case's target.
      FakeShell shell;
      OpenResult result = shell.OpenURL(c.text, install);
      EXPECT_EQ(result, c.opened.empty() ? OpenResult::kRefused : OpenResult::kLaunched) << c.text << " in " << install;
      EXPECT_EQ(shell.launched, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
          << c.text;
    }
  }
  FakeShell shell;
  // With no install folder, a relative name has nothing to start from.
  EXPECT_EQ(shell.OpenURL("manual.pdf", ""), OpenResult::kRefused);
}

// A file of the documents folder opens by its full path (a relative text
// still starts at the install folder); nothing outside both passes.
TEST(Shell, OpenURLAndExecuteTakeDocumentsByTheirFullPath) {
  TempDir dir;
  const std::string t = dir.Path();
  const std::string game = t + "/Game", documents = t + "/Documents/Quillon Games";
  fs::create_directories(game);
  fs::create_directories(documents + "/Title");
  std::ofstream(documents + "/Title/notes.txt");
  std::ofstream(t + "/Documents/other.txt");
  // OpenURL and Execute are held to the same rules. Execute answers with a code: a relative text
  // starts at the install folder, where Title/notes.txt does not exist, and anything that resolves
  // outside both folders is access denied.
  const struct {
    std::string text;
    std::string opened; // empty: refused
    int executed;       // Execute's answer
  } cases[] = {
      {documents + "/Title/notes.txt", documents + "/Title/notes.txt", plat::kExecuteStarted},
      {documents + "\\Title\\notes.txt", documents + "/Title/notes.txt", plat::kExecuteStarted},
      {"Title/notes.txt", "", plat::kExecuteFileNotFound},
      {documents + "/../other.txt", "", plat::kExecuteAccessDenied},
      {t + "/Documents/other.txt", "", plat::kExecuteAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeShell shell;
    EXPECT_EQ(shell.OpenURL(c.text, game, documents), c.opened.empty() ? OpenResult::kRefused : OpenResult::kLaunched);
    EXPECT_EQ(shell.launched, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    plat::ExecuteRequest request;
    request.file = c.text;
    EXPECT_EQ(shell.Execute(request, game, documents), c.executed);
    // A started entry records the normalised full path, just as launched does.
    if (!c.opened.empty()) {
      ASSERT_EQ(shell.started.size(), 1u);
      EXPECT_EQ(shell.started[0].target, c.opened);
    }
  }
}

// The opener is looked for on $PATH, and a relative folder there starts at
// the folder the program was started in, though the game has moved its
// working directory since (to a folder from which the same relative path
// leads nowhere).
TEST(Shell, ARelativeFolderOnThePathStartsWhereTheProgramWasStarted) {
  TempDir dir;
  const std::string t = dir.Path();
  const std::string start = plat::StartFolder();
  ASSERT_FALSE(start.empty());
  // Mirrors the start folder's absolute path under t/elsewhere. The relative $PATH entry, climbed
  // from here, lands inside this mirror, where no bin folder was made.
  const std::string elsewhere = t + "/elsewhere" + start;
  fs::create_directories(t + "/bin");
  fs::create_directories(elsewhere);
  // It runs with the same $PATH, so it names what it runs by full path.
  const std::string opener = t + "/bin/test-opener";
  // The line is written to a temporary file and then renamed, so opened never appears half written
  // while PollUntil is watching.
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > " << t << "/opened.tmp && /bin/mv " << t << "/opened.tmp " << t
                        << "/opened\n";
  // Without execute permission the opener could not be run from $PATH.
  fs::permissions(opener, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string oldPath = path ? path : "";
  // Only a relative entry remains on $PATH, so the opener can be found only if that entry is
  // resolved from the start folder.
  setenv("PATH", fs::relative(t + "/bin", start).c_str(), 1);
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);
  const OpenResult result = LinuxShell({}, true, "test-opener").OpenURL("https://example.com/", "");
  // The working directory and $PATH are restored before any check, so a failed expectation cannot
  // leave them changed for later tests.
  EXPECT_EQ(chdir(start.c_str()), 0);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(result, OpenResult::kLaunched);
  // The opener runs as a separate process, so its output is waited for rather than read at once.
  EXPECT_TRUE(testsupport::PollUntil([&] { return fs::exists(t + "/opened"); }));
  std::ifstream opened(t + "/opened");
  std::string line;
  std::getline(opened, line);
  EXPECT_EQ(line, "https://example.com/");
}

} // namespace
