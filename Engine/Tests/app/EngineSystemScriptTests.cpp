// The engine area's shell, settings-store, text-file, locale, tracking,
// key and quit functions.
#include "EngineScriptTestKit.h"
#include "Platform/Access/Access.h"
#include "Platform/KeyState/KeyState.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Network/Network.h"
#include "Platform/Settings/SettingsStore.h"
#include "Platform/Shell/Shell.h"
#include "Platform/SystemInfo/SystemInfo.h"
#include "Platform/Tracking/Tracking.h"
#include "Platform/Window/MessageQueue.h"
#include "app/ProcessState.h"
#include "app/linux/Platform_PC.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using apptest::EngineScriptTest;

// Creates a default-made T, moves its ownership into the given slot and hands back the raw
// pointer, so the test can still reach the service after the slot itself is moved into the
// platform object; the pointer is valid only while that owner lives, here until mPlatform is reset
// in TearDown.
template <class T, class Slot>
T* Give(Slot& slot) {
  auto service = std::make_unique<T>();
  T* raw = service.get();
  slot = std::move(service);
  return raw;
}

// A platform object over stand-in services, its install folder a fresh
// folder (the working directory while it is made).
class EngineSystemFunctions : public EngineScriptTest {
protected:
  // The order matters: the base SetUp registers the engine functions first, then the working
  // directory is saved for TearDown, the install folder is made and entered, and only then is
  // Platform_PC built and published, so it is built while the install folder is the working
  // directory.
  void SetUp() override {
    EngineScriptTest::SetUp();
    char cwd[4096];
    // If getcwd fails, "/" is kept so that TearDown still has a folder to return to.
    mSavedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    // realpath with a null buffer allocates the resolved path, which is copied and then freed;
    // expected targets built from mRoot are then compared as resolved paths.
    char* root = realpath(mTemp.Path().c_str(), nullptr);
    mRoot = root;
    free(root);
    mInstall = mRoot + "/Title";
    mkdir(mInstall.c_str(), 0777);
    // An assertion here ends SetUp at once, so no platform is made over the wrong working
    // directory.
    ASSERT_EQ(chdir(mInstall.c_str()), 0);
    PlatformServices s;
    // Only the shell is kept, because the Execute test reads what it started and sets its launch
    // result; the other services are reached only through the platform.
    mShell = Give<plat::FakeShell>(s.shell);
    Give<plat::MemorySettingsStore>(s.settings);
    Give<plat::FakeSystemInfo>(s.systemInfo);
    Give<plat::RecordingMessageBox>(s.messageBox);
    Give<plat::FakeKeyState>(s.keyState);
    Give<plat::FakeAccess>(s.access);
    Give<plat::FakeNetwork>(s.network);
    // The services are moved into the platform, which owns them from here on; s is left empty.
    mPlatform = std::make_unique<Platform_PC>(std::move(s));
    Platform::SetInstance(mPlatform.get());
  }
  // Clearing the instance before destroying the platform leaves no global pointer to a freed
  // object; the tracking library, delivered keys and message queue are process-wide and are
  // cleared so that later tests start empty.
  void TearDown() override {
    Platform::SetInstance(nullptr);
    mPlatform.reset();
    EXPECT_EQ(chdir(mSavedCwd.c_str()), 0);
    plat::SetTrackingLibrary(nullptr);
    plat::ClearDeliveredKeys();
    plat::MessageQueue::Get().Clear();
    EngineScriptTest::TearDown();
  }
  // chmod after the write sets the exact mode whatever the umask; tool.sh is written 0755 and is
  // the case expected to start as a program.
  void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
  }

  testsupport::TempDir mTemp;
  std::string mSavedCwd, mRoot, mInstall;
  // Not owning: the shell belongs to mPlatform through its services.
  plat::FakeShell* mShell = nullptr;
  std::unique_ptr<Platform_PC> mPlatform;
};

// In each case the call's answer and the console's "ShellExecute() Result:" line are checked; a
// case with no target must start nothing and must also print "WINDOWS ERROR: (n)" with the same
// number. Successes answer 42 and failures -1, while the printed numbers are 2 for a missing name
// and 5 for a path outside the install folder.
TEST_F(EngineSystemFunctions, ExecuteRunsOrOpensOnlyWhatTheInstallFolderHolds) {
  WriteFile(mInstall + "/readme.txt", "text");
  WriteFile(mInstall + "/tool.sh", "#!/bin/sh\n", 0755);
  WriteFile(mRoot + "/outside.txt", "text");
  const struct {
    const char* call;
    const char* result;
    int shellResult; // the number on the result line
    const char* target;
    bool program;
    // The expected show command: 'SW_HIDE' gives 0 and 'SW_SHOWMINNOACTIVE' gives 7, while the
    // lowercase 'sw_hide' is not matched and leaves the default of 1.
    int show;
  } cases[] = {
      {"Execute('readme.txt', 'a', 'open', '.')", "n:42", 42, "/Title/readme.txt", false, 1},
      {"Execute('readme.txt', nil, nil, nil, 'SW_HIDE')", "n:42", 42, "/Title/readme.txt", false, 0},
      {"Execute('readme.txt', nil, nil, nil, 'sw_hide')", "n:42", 42, "/Title/readme.txt", false, 1},
      {"Execute('readme.txt', nil, nil, nil, 'SW_SHOWMINNOACTIVE')", "n:42", 42, "/Title/readme.txt", false, 7},
      {"Execute('tool.sh', '-x \"two words\" ; rm')", "n:42", 42, "/Title/tool.sh", true, 1},
      {"Execute('https://example.com/a?b=1')", "n:42", 42, "https://example.com/a?b=1", false, 1},
      {"Execute('missing.txt')", "n:-1", 2, nullptr, false, 0},
      {"Execute('..\\\\outside.txt')", "n:-1", 5, nullptr, false, 0},
      {"Execute('readme.txt; rm -rf x')", "n:-1", 2, nullptr, false, 0},
  };
  // 'readme.txt; rm -rf x' is taken whole as a single file name and fails as missing, and the URL
  // reaches the shell unchanged.
  for (const auto& c : cases) {
    // Both records are emptied before each case, so the checks see only that case's launch and
    // console lines.
    mShell->started.clear();
    mConsole.Clear();
    EXPECT_EQ(Results(c.call), c.result) << c.call;
    EXPECT_TRUE(mConsole.Has("ShellExecute() Result: " + std::to_string(c.shellResult) + "\n")) << c.call;
    if (!c.target) {
      EXPECT_TRUE(mShell->started.empty()) << c.call;
      EXPECT_TRUE(mConsole.Has("WINDOWS ERROR: (" + std::to_string(c.shellResult) + ")")) << c.call;
      continue;
    }
    ASSERT_EQ(mShell->started.size(), 1u) << c.call;
    const auto& started = mShell->started[0];
    // A target starting with '/' is relative to the resolved temp root, so "/Title/readme.txt"
    // becomes mRoot + "/Title/readme.txt"; any other target, such as the URL, is expected as
    // written.
    const std::string expected = c.target[0] == '/' ? mRoot + c.target : c.target;
    EXPECT_EQ(started.target, expected) << c.call;
    EXPECT_EQ(started.program, c.program) << c.call;
    EXPECT_EQ(started.request.showCommand, c.show) << c.call;
  }
  mShell->started.clear();
  // The argument text is split into words, with double quotes grouping words, so '-x "two words" ;
  // rm' gives four words and the ';' arrives as a plain word; the fourth parameter becomes the
  // working directory.
  EXPECT_EQ(Results("Execute('tool.sh', '-x \"two words\" ; rm', nil, '/tmp')"), "n:42");
  ASSERT_EQ(mShell->started.size(), 1u);
  const std::vector<std::string> words{"-x", "two words", ";", "rm"};
  EXPECT_EQ(mShell->started[0].request.arguments, words);
  EXPECT_EQ(mShell->started[0].request.directory, "/tmp");

  // With the shell's launch failing, Execute answers -1 even for a file the install folder holds.
  mShell->launchResult = plat::OpenResult::kFailed;
  EXPECT_EQ(Results("Execute('readme.txt')"), "n:-1");
}

// Stored texts are read back typed: exactly "true" and "false" become booleans, so "True" stays a
// string; a leading number is taken, so "12-3" gives 12 and "" gives 0; "1.2.3" gives 1.2 in
// single precision, which shows as 1.2000000476837 once widened.
TEST_F(EngineSystemFunctions, SettingsTravelAsText) {
  const struct {
    const char* stored;
    const char* read;
  } cases[] = {
      {"true", "true"},     {"false", "false"}, {"42", "n:42"}, {"-7", "n:-7"},     {"2.5", "n:2.5"},
      {"ver 2", "s:ver 2"}, {"12-3", "n:12"},   {"", "n:0"},    {"True", "s:True"}, {"1.2.3", "n:1.2000000476837"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(mPlatform->RegistrySetValue("Game", "key", c.stored));
    EXPECT_EQ(Results("RegistryGetValue('Game', 'key')"), c.read) << c.stored;
  }
  // A name that was never written answers 0, not nil.
  EXPECT_EQ(Results("RegistryGetValue('Game', 'never written')"), "n:0");

  // Writes store booleans and numbers as their text and strings as they are, while nil and a table
  // both store empty text.
  const struct {
    const char* value;
    const char* stored;
  } writes[] = {{"true", "true"},   {"false", "false"}, {"3", "3"}, {"0.5", "0.5"},
                {"'text'", "text"}, {"nil", ""},        {"{}", ""}};
  for (const auto& w : writes) {
    EXPECT_EQ(Run(std::string("RegistrySetValue('Game', 'out', ") + w.value + ")"), "");
    String stored;
    EXPECT_TRUE(mPlatform->RegistryGetValue("Game", "out", stored));
    EXPECT_EQ(std::string(stored.c_str()), w.stored) << w.value;
  }
  EXPECT_EQ(Results("RegistryKeyExists('Game')"), "false");

  // GetInstallPath answers the folder part of the stored path, keeping the final separator:
  // "C:\Games\Title\game.exe" gives "C:\Games\Title\". A forward slash also counts as a separator,
  // and a path with no separator answers nil, as does a name with nothing stored.
  EXPECT_EQ(Results("GetInstallPath('game.exe')"), "nil");
  const char* appPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  // Written with an empty value name, which is where GetInstallPath reads.
  mPlatform->RegistrySetValue(String(appPaths) + "game.exe", String(), "C:\\Games\\Title\\game.exe");
  mPlatform->RegistrySetValue(String(appPaths) + "unix.exe", String(), "/opt/title/unix.exe");
  mPlatform->RegistrySetValue(String(appPaths) + "bare.exe", String(), "bare.exe");
  EXPECT_EQ(Results("GetInstallPath('game.exe'), GetInstallPath('unix.exe'), GetInstallPath('bare.exe')"),
            "s:C:\\Games\\Title\\ s:/opt/title/ nil");
}

// Every trailing CR and LF is removed, so "line\r\n\r\n" gives "line"; a NUL ends the text, so
// "before\0after" gives "before"; a file that is not there answers empty text.
TEST_F(EngineSystemFunctions, TextFilesLoseTheirFinalLineEnds) {
  scripttest::ScriptFolder folder;
  folder.Write("two.txt", "first\nsecond\n");
  folder.Write("crlf.txt", "line\r\n\r\n");
  folder.Write("empty.txt", "");
  // The length of 12 is given so that the NUL and "after" are written too.
  folder.Write("zero.txt", std::string("before\0after", 12));
  folder.Write("a\tb.txt", "tabbed\n");
  EXPECT_EQ(Results("GetTextFileContents('two.txt')"), "s:first\nsecond");
  EXPECT_EQ(Results("GetTextFileContents('crlf.txt')"), "s:line");
  EXPECT_EQ(Results("GetTextFileContents('empty.txt')"), "s:");
  EXPECT_EQ(Results("GetTextFileContents('zero.txt')"), "s:before");
  EXPECT_EQ(Results("GetTextFileContents('absent.txt')"), "s:");
  // A control character is part of the name, as any other byte: no line.
  mConsole.Clear();
  // The "\\t" in C++ reaches the script as a Lua "\t" escape, so the file name holds a real tab.
  EXPECT_EQ(Results("GetTextFileContents('a\\tb.txt')"), "s:tabbed");
  EXPECT_EQ(Results("GetTextFileContents('no\\nsuch.txt')"), "s:");
  EXPECT_TRUE(mConsole.Lines().empty());
  // A name cut at its NUL would be "two.txt"; it is refused whole.
  mConsole.Clear();
  // The script's name ends in a NUL byte; the whole name is refused, with a ScriptError line
  // quoting it.
  EXPECT_EQ(Results("GetTextFileContents('two.txt\\0')"), "s:");
  EXPECT_TRUE(mConsole.Has("GetTextFileContents: \"two.txt\\0\" holds a NUL byte; answered \"\"\n", "ScriptError"));
  // "." is the folder: it fails as the file layer fails it, with no line
  // of the function's own.
  mConsole.Clear();
  EXPECT_EQ(Results("GetTextFileContents('.')"), "s:");
  EXPECT_FALSE(mConsole.Has("GetTextFileContents:"));
}

// Reads follow links, as the mount does, the same way everywhere: a name
// through a link to a folder inside the game's folders or outside them, and
// a link to a single file outside, give the file the link leads to. A link
// that leads nowhere is a name that is not there: no text, and no line.
TEST_F(EngineSystemFunctions, TextFilesAreReadThroughLinks) {
  namespace sfs = std::filesystem;
  scripttest::ScriptFolder folder;
  testsupport::TempDir outside;
  sfs::create_directory(folder.Path() + "/sub");
  std::ofstream(folder.Path() + "/sub/a.txt") << "in sub\n";
  std::ofstream(outside.Path() + "/y") << "outside y";
  // One link to a folder inside the script folder, one to a folder outside it, one to a single
  // file outside, and one to a name that does not exist.
  sfs::create_directory_symlink(folder.Path() + "/sub", folder.Path() + "/inlink");
  sfs::create_directory_symlink(outside.Path(), folder.Path() + "/link");
  sfs::create_symlink(outside.Path() + "/y", folder.Path() + "/flink");
  sfs::create_symlink(outside.Path() + "/none", folder.Path() + "/dang.txt");
  folder.Write("plain.txt", "plain");
  mConsole.Clear();
  EXPECT_EQ(Results("GetTextFileContents('sub/a.txt')"), "s:in sub");
  EXPECT_EQ(Results("GetTextFileContents('inlink/a.txt')"), "s:in sub");
  // A Lua long bracket keeps the backslash as written; the name is matched regardless of case,
  // with the backslash taken as a separator, so it finds inlink/a.txt.
  EXPECT_EQ(Results("GetTextFileContents([[INLINK\\A.TXT]])"), "s:in sub");
  EXPECT_EQ(Results("GetTextFileContents('link/y')"), "s:outside y");
  EXPECT_EQ(Results("GetTextFileContents('flink')"), "s:outside y");
  EXPECT_EQ(Results("GetTextFileContents('link/absent')"), "s:");
  EXPECT_EQ(Results("GetTextFileContents('dang.txt')"), "s:");
  // No read, including the two that found nothing, wrote a console line.
  EXPECT_TRUE(mConsole.Lines().empty());
}

// The folder is made through ShortReadFolder, so reading short.txt gets 22 of its 86 bytes; the
// function then answers empty text and logs both counts.
TEST_F(EngineSystemFunctions, AShortTextFileReadGivesNoText) {
  scripttest::ScriptFolder folder([](const String& path) { return new scripttest::ShortReadFolder(path, true); });
  EXPECT_EQ(Results("GetTextFileContents('short.txt')"), "s:");
  EXPECT_TRUE(mConsole.Has("GetTextFileContents: cannot read \"short.txt\": read 22 of 86 bytes; answered \"\"\n",
                           "ScriptError"));
}

// The language comes from LC_ALL, then LC_MESSAGES, then LANG, and an empty LC_ALL is skipped, as
// the ja_JP case shows. The codeset and the "@" part are ignored; "en" with no region gives a
// language but -1 for the locale, and "C", "POSIX", an unknown name or no variable at all give
// nil. RegionGetGeo answers -1 in every case.
TEST_F(EngineSystemFunctions, LanguageAndRegionFromTheLocale) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  bool had[3];
  // had tells a variable that is unset apart from one set to empty text, so that the restore can
  // unset it again.
  for (int i = 0; i < 3; ++i) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  const struct {
    const char *all, *messages, *lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "s:German n:94 n:-1"},
      {"fr_CA", nullptr, "de_DE.UTF-8", "s:French n:39 n:-1"},
      {"", "ja_JP", "de_DE", "s:Japanese n:122 n:-1"},
      {nullptr, nullptr, "pt_BR.UTF-8@euro", "s:Portuguese n:32 n:-1"},
      {nullptr, nullptr, "en", "s:English n:-1 n:-1"},
      {nullptr, nullptr, "C", "nil n:-1 n:-1"},
      {nullptr, nullptr, "POSIX", "nil n:-1 n:-1"},
      {nullptr, nullptr, "xx_ZZ", "nil n:-1 n:-1"},
      {nullptr, nullptr, nullptr, "nil n:-1 n:-1"},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      // The last argument of 1 overwrites any value already there.
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(Results("GetUserSystemLanguage(), RegionGetLocale(), RegionGetGeo()"), c.expected)
        << (c.lang ? c.lang : "(unset)");
  }
  // EXPECT failures do not end the test, so this restore always runs.
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

// With no library set, a tracking call does nothing and prints nothing.
TEST_F(EngineSystemFunctions, TrackingThroughTheOptionalLibrary) {
  mConsole.Clear();
  EXPECT_EQ(Run("MRVSendTracking('start')"), "");
  EXPECT_TRUE(mConsole.Lines().empty());

  plat::FakeTrackingLibrary library;
  // From here each call loads the library under the name "um.dll", which is why three calls count
  // three loads.
  plat::SetTrackingLibrary(&library);
  EXPECT_EQ(Run("MRVSendTracking('start') MRVSendTracking('chapter', '1.1', true) MRVSendTracking('x', 'v', 1, 2)"),
            "");
  const std::vector<std::string> calls{"start|2.5.0.3|true|2.5.0.3", "chapter|1.1|true|2.5.0.3",
                                       "x|2.5.0.3|true|2.5.0.3"};
  EXPECT_EQ(library.calls, calls);
  EXPECT_EQ(library.loadedName, "um.dll");
  EXPECT_EQ(library.loads, 3);
  EXPECT_EQ(library.unloads, 1);
  EXPECT_TRUE(mConsole.Lines().empty());

  // An answer of 0 from the library's function is reported on the console as a failed call.
  library.answer = 0;
  EXPECT_EQ(Run("MRVSendTracking('fails')"), "");
  EXPECT_TRUE(mConsole.Has("Tracking function call failed\n"));
  // Without the export the call prints "No tracking function found.", and the library is unloaded
  // all the same, which raises the unload count to 2.
  library.hasExport = false;
  mConsole.Clear();
  EXPECT_EQ(Run("MRVSendTracking('none', 'v', true)"), "");
  EXPECT_TRUE(mConsole.Has("No tracking function found.\n"));
  EXPECT_EQ(library.unloads, 2);
}

// DeveloperKeyPressed turns true only once all three keys have been noted as delivered; two are
// not enough.
TEST_F(EngineSystemFunctions, KeysQuitAndFixedAnswers) {
  EXPECT_EQ(Results("DeveloperKeyPressed()"), "false");
  plat::NoteDeliveredKey(0x10, true);
  plat::NoteDeliveredKey(0x11, true);
  EXPECT_EQ(Results("DeveloperKeyPressed()"), "false");
  plat::NoteDeliveredKey(0x44, true);
  EXPECT_EQ(Results("DeveloperKeyPressed()"), "true");

  // GetExecutable answers the path that was set, and GetDateTimeWii answers empty text.
  SetExecutablePath("/opt/title/GameEngine");
  EXPECT_EQ(Results("GetExecutable(), GetDateTimeWii()"), "s:/opt/title/GameEngine s:");
  // Reset so that no later test sees this path.
  SetExecutablePath(nullptr);

  plat::MessageQueue::Get().Clear();
  EXPECT_EQ(Results("MouseClick('kept')"), "s:kept"); // no window: nothing to click on
  plat::Message message;
  EXPECT_FALSE(plat::MessageQueue::Get().Peek(message));
  // EngineQuit answers its own argument and posts a quit message; the message carries 1 in wParam,
  // not the 5 that was passed.
  EXPECT_EQ(Results("EngineQuit(5)"), "n:5");
  ASSERT_TRUE(plat::MessageQueue::Get().Peek(message));
  EXPECT_EQ(message.message, uint32_t(plat::kMsgQuit));
  EXPECT_EQ(message.wParam, 1u);
}

} // namespace
