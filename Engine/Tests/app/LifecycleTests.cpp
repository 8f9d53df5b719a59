// The engine's whole lifecycle on a game folder made per test: the order of
// initialisation and shutdown, restarts, the crash guard, preferences,
// install folders and localisations.
#include "../resource/FileTestSupport.h"
#include "Platform/KeyState/KeyState.h"
#include "Platform/Process/Process.h"
#include "Platform/Settings/SettingsStore.h"
#include "Platform/Shell/Shell.h"
#include "Platform/SystemInfo/SystemInfo.h"
#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"
#include "app/engine/Application.h"
#include "app/engine/EngineCommands.h"
#include "app/engine/GameWindow.h"
#include "app/engine/Lifecycle.h"
#include "app/input/Cursor.h"
#include "app/linux/Platform_PC.h"
#include "chore/Idle.h"
#include "chore/acting/PaletteClassStatus.h"
#include "core/ConsoleHook.h"
#include "core/Periodic.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "dialog/runtime/DlgManager.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/device/RenderDevice.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "resource/io/KZArchive.h"
#include "scene/Physics.h"
#include "scene/modules/Camera.h"
#include "script/ScriptHeap.h"
#include "script/ScriptManager.h"
#include "sound/SoundSystem.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using LifecycleTrace = std::vector<std::pair<LifecycleStage, int>>;

LifecycleTrace& StepTrace() {
  static LifecycleTrace trace;
  return trace;
}

std::vector<int> Steps(const LifecycleTrace& trace, LifecycleStage stage) {
  std::vector<int> out;
  for (auto& [s, n] : trace)
    if (s == stage) out.push_back(n);
  return out;
}

std::vector<int> Range(int first, int last, std::vector<int> skip = {}) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i)
    if (std::find(skip.begin(), skip.end(), i) == skip.end()) out.push_back(i);
  return out;
}

// The console, as it echoed on stderr, by line.
std::vector<std::string>& ConsoleLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A property-set file's bytes.
std::string StoredSet(const std::function<void(PropertySet&)>& fill) {
  RegisterIntrinsicMetaOperations();
  ObjCacheMgr cache; // parents are handles, stored by name
  PropertySet set;
  fill(set);
  return WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>());
}

template <class T>
void Put(PropertySet& set, const char* key, const T& value) {
  set.SetKeyValue<T>(Symbol(key), &value, true);
}
template <class T>
T Get(PropertySet* set, const char* key, T fallback) {
  T value = fallback;
  if (set) set->GetKeyValue<T>(Symbol(key), value, 1);
  return value;
}

// Values the frame hook saw, by name.
struct Seen {
  std::vector<std::function<void()>> atFrame[8];
};

class LifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    mOldCwd = fs::current_path();
    mRoot = mTemp.Path();
    mGame = mRoot + "/game";
    mDocs = mRoot + "/docs";
    fs::create_directories(mGame + "/Pack/default");
    fs::create_directories(mDocs);
    WriteData("prefs_gamewindow.prop", StoredSet([](PropertySet& s) { Put(s, "Windowed", true); }));
    WriteData("prefs_general.prop", StoredSet([](PropertySet& s) {
                Put(s, "Enable Subtitles", true);
                s.mParentList.push_back(Handle<PropertySet>(String("prefs_platform.prop")));
              }));
    // Each of these two reaches the other.
    WriteData("prefs_platform.prop", StoredSet([](PropertySet& s) {
                Put(s, "Save Game Size", 0);
                s.mParentList.push_back(Handle<PropertySet>(String("prefs_general.prop")));
              }));
    WriteData("_boot.lua", "print('Boot script ran, loaded: ', loaded)\n");
    fs::current_path(mGame);

    spTest = this;
    StepTrace().clear();
    ConsoleLines().clear();
    SetLifecycleStepListener([](LifecycleStage stage, int step) {
      StepTrace().push_back({stage, step});
      if (spTest && spTest->mAtStep) spTest->mAtStep(stage, step);
    });
    SetPlatformFactory(&LifecycleTest::MakePlatform);
    SetSafeStartKeyState(&mKeys);
    SetProcess(&mProcess);
    SetExecutablePath("/opt/game/GameEngine");
    SetHeadlessFrameLimit(4);
    ClearRestartRequest();
    SetResetCode(0, true);
    SetResetSubProject(0);
    Application::SetFrameStep(&LifecycleTest::Frame);
  }

  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : ConsoleLines()) std::printf("console: %s\n", line.c_str());
    Application::SetFrameStep(nullptr);
    SetLifecycleStepListener(nullptr);
    SetPlatformFactory(nullptr);
    SetSafeStartKeyState(nullptr);
    SetProcess(nullptr);
    SetHeadlessFrameLimit(0);
    ClearRestartRequest();
    SetScriptAllocatorRefusing(false);
    fs::current_path(mOldCwd);
    spTest = nullptr;
  }

  static void MakePlatform() {
    PlatformServices services;
    auto shell = std::make_unique<plat::FakeShell>();
    shell->documentsFolder = spTest->mDocs;
    services.shell = std::move(shell);
    auto info = std::make_unique<plat::FakeSystemInfo>();
    info->osText = "Test OS";
    services.systemInfo = std::move(info);
    CreatePlatform(std::move(services));
  }

  // The frame step: the engine's, then what the test asked for this frame.
  static bool Frame() {
    const bool more = GameEngine::Loop();
    const uint32_t frame = spTest->mFrame++;
    if (frame < 8)
      for (auto& action : spTest->mSeen.atFrame[frame]) action();
    return more;
  }
  void AtFrame(uint32_t frame, std::function<void()> action) { mSeen.atFrame[frame].push_back(std::move(action)); }

  // One run of the application main, as a fresh process would start it:
  // in the game folder. The console (echoed on stderr) is kept by line.
  int Run() {
    mFrame = 0;
    fs::current_path(mGame);
    ::testing::internal::CaptureStderr();
    const int result = RunEngineCycles(nullptr);
    std::istringstream out(::testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(out, line);) ConsoleLines().push_back(line);
    return result;
  }

  void WriteData(const std::string& name, const std::string& bytes) {
    std::ofstream(mGame + "/Pack/default/" + name, std::ios::binary) << bytes;
  }
  std::string UserFolder() const { return mDocs + "/Quillon Games/game"; }
  std::string PlayerFile() const { return UserFolder() + "/prefs.prop"; }
  // The crash guard of a user folder (the game's by default).
  std::string Guard(const std::string& userFolder = "game") { return Setting("kzg/" + userFolder, kGuard); }
  static constexpr const char* kGuard = "initializationInProgress";
  std::string Setting(const std::string& section, const std::string& name) {
    plat::FileSettingsStore store(mDocs + "/Quillon Games");
    std::string value;
    store.GetValue(section, name, value);
    return value;
  }
  void SetSetting(const std::string& section, const std::string& name, const std::string& value) {
    fs::create_directories(mDocs + "/Quillon Games");
    plat::FileSettingsStore(mDocs + "/Quillon Games").SetValue(section, name, value);
  }
  int Count(const std::string& text) const {
    return int(std::count_if(ConsoleLines().begin(), ConsoleLines().end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  static PropertySet* Prefs() { return GameEngine::Get()->mhPreferences.GetObject(); }
  static PropertySet* Stored() { return GameEngine::Get()->mhGamePreferences.GetObject(); }

  static inline LifecycleTest* spTest = nullptr;
  testsupport::TempDir mTemp;
  fs::path mOldCwd;
  std::string mRoot, mGame, mDocs;
  plat::FakeKeyState mKeys;
  // Holds the user folder's lock as main's process object does.
  plat::LinuxProcess mProcess{plat::InstanceLockPlace{"", 0}};
  Seen mSeen;
  uint32_t mFrame = 0;
  // Called at each step of the lifecycle, after the test's record of it.
  std::function<void(LifecycleStage, int)> mAtStep;
};

// Shutdown step 19 deletes the projection cameras: one made during the game
// is there when the step is reported and gone by the next.
TEST_F(LifecycleTest, ShutdownStep19DeletesTheProjectionCameras) {
  static std::vector<int32_t> counts;
  counts.clear();
  AtFrame(2, [] { Camera::FindOrCreateForProjection(Matrix4().SetScale(2, 2, 2)); });
  SetLifecycleStepListener([](LifecycleStage stage, int step) {
    StepTrace().push_back({stage, step});
    if (stage == LifecycleStage::kShutdown && (step == 19 || step == 20))
      counts.push_back(Camera::GetProjectionCameras().GetCount());
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 0}));
}

TEST_F(LifecycleTest, FirstStartAndFullShutdownFollowTheirLists) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Steps(StepTrace(), LifecycleStage::kInitialize), Range(1, 44, {36, 37}));
  EXPECT_EQ(Steps(StepTrace(), LifecycleStage::kShutdown), Range(1, 40));
  EXPECT_EQ(Count("Creating preferences!"), 1);
  EXPECT_TRUE(fs::exists(PlayerFile()));
  EXPECT_EQ(Guard(), "false");
  EXPECT_EQ(GameEngine::Get(), nullptr);
  EXPECT_EQ(GameWindow::GetGameWindow(), nullptr);
  EXPECT_EQ(mFrame, 4u);
  // The first frame with a positive delta ran the boot script on a fresh
  // state; teardown keeps the name it ran.
  EXPECT_EQ(Count("Boot script ran, loaded: false"), 1);
  EXPECT_EQ(ScriptManager::GetBootScript(), "");
  EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "_boot.lua");
  EXPECT_EQ(ScriptManager::GetState(), nullptr);

  // The next start reads the file it wrote.
  ConsoleLines().clear();
  int launches = 0, commands = 0;
  AtFrame(0, [&] {
    launches = Get<int>(Prefs(), "Usage Launch Count", 0);
    commands = GetEngineCommandCount();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("Creating preferences!"), 0);
  EXPECT_EQ(launches, 2);
  EXPECT_EQ(commands, 3);
  EXPECT_EQ(GetEngineCommandCount(), 0);
}

// The preferences load before the project (install) folder joins the
// search list: a player's file lying only there is not taken for the
// player's own on a first start (the step numbers alone cannot show it).
// The player's file is looked for in the user folder alone, whatever the
// order; what the order still decides is where the game's preference
// files are found by name: with none in the data folder, the project
// folder's "prefs_gamewindow.prop" would become a parent of the player's
// preferences had that folder joined first.
TEST_F(LifecycleTest, PreferencesLoadBeforeTheProjectFolderJoins) {
  // The project folder is the pack folder above the game data.
  std::ofstream(mGame + "/Pack/prefs.prop", std::ios::binary)
      << StoredSet([](PropertySet& s) { Put(s, "Project Only", 5); });
  fs::remove(mGame + "/Pack/default/prefs_gamewindow.prop");
  std::ofstream(mGame + "/Pack/prefs_gamewindow.prop", std::ios::binary)
      << StoredSet([](PropertySet& s) { Put(s, "Project Window Key", 7); });
  int value = -1, window = -1;
  std::string project;
  AtFrame(0, [&] {
    value = Get<int>(Stored(), "Project Only", 0);
    window = Get<int>(Prefs(), "Project Window Key", 0);
    project = FileSysBase::Get()->GetDirectoryPath(FileSysBase::eProjectDirectory).c_str();
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(project, std::string(diskpath::ToEnginePath(mGame + "/Pack/").c_str()));
  EXPECT_EQ(Count("Creating preferences!"), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(window, 0);
}

// The window's icons come from "Vestrel.ico" on the search list (an icon
// file written by Python's struct); a file that is no icon file leaves the
// default icon.
TEST_F(LifecycleTest, TheWindowTakesItsIconsFromVestrelIco) {
  auto made = testsupport::RunPython(
      {"-c",
       "import struct\n"
       "images = [(48, b'a' * 9), (32, b'b' * 7), (16, b'c' * 5)]\n"
       "offset = 6 + 16 * len(images)\n"
       "head, body = struct.pack('<HHH', 0, 1, len(images)), b''\n"
       "for width, data in images:\n"
       "    head += struct.pack('<BBBBHHII', width, width, 0, 0, 1, 32, len(data), offset + len(body))\n"
       "    body += data\n"
       "print((head + body).hex())\n"});
  ASSERT_EQ(made.exitCode, 0);
  std::string bytes;
  for (size_t i = 0; i + 1 < made.out.size() && made.out[i] != '\n'; i += 2)
    bytes += char(std::stoi(made.out.substr(i, 2), nullptr, 16));
  WriteData("Vestrel.ico", bytes);
  plat::IconImage big, small;
  AtFrame(0, [&] {
    big = GameWindow_PC::Get()->GetBigIcon();
    small = plat::GetWindowIcon(GameWindow_PC::Get()->GetHandle(), false);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(big.index, 1);
  EXPECT_EQ(big.width, 32);
  EXPECT_EQ(small.index, 2);
  EXPECT_EQ(small.height, 16);
  EXPECT_NE(big.file.find("Vestrel.ico"), std::string::npos);

  WriteData("Vestrel.ico", bytes.substr(0, 30)); // the directory cut short
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(big.IsDefault());
  EXPECT_TRUE(small.IsDefault());
}

TEST_F(LifecycleTest, RestartKeepsTheWindowAndCountsOnce) {
  SetHeadlessFrameLimit(8);
  GameWindow* firstWindow = nullptr;
  AtFrame(0, [&] { firstWindow = GameWindow::GetGameWindow(); });
  AtFrame(2, [] {
    SetResetCode(0x20, true);
    GameEngine::GetHardwareExitReset()->Request();
    // One cursor per mouse, with a second cursor made for it.
    Cursor::SetMultipleEnabled(true);
    Cursor::Create();
  });
  std::vector<GameWindow*> windows;
  int launches = -1, shutdowns = -1;
  uint32_t resetCode = 0xFFFF;
  size_t restartTraceStart = 0;
  bool multipleCursors = false;
  int cursors = -1;
  AtFrame(4, [&] {
    multipleCursors = Cursor::IsMultipleEnabled();
    cursors = Cursor::GetCount();
    // The first frame of the second cycle: the frame after the request still
    // ran in the first, and then the quit ended it.
    windows.push_back(GameWindow::GetGameWindow());
    launches = Get<int>(Prefs(), "Usage Launch Count", 0);
    shutdowns = Get<int>(Prefs(), "Usage Shutdown Count", 0);
    resetCode = GetResetCode();
    restartTraceStart = StepTrace().size();
  });
  EXPECT_EQ(Run(), 0);
  Cursor::SetMultipleEnabled(false);
  // The cursors are made anew; the switch lasts for the process.
  EXPECT_TRUE(multipleCursors);
  EXPECT_EQ(cursors, 1);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], firstWindow);
  EXPECT_EQ(launches, 2);
  EXPECT_EQ(shutdowns, 0); // a restart's shutdown does not count
  EXPECT_EQ(resetCode & 0x70u, 0u);

  // First cycle, restart-form shutdown, restart start, full shutdown.
  LifecycleTrace first(StepTrace().begin(), StepTrace().begin() + ptrdiff_t(restartTraceStart));
  LifecycleTrace last(StepTrace().begin() + ptrdiff_t(restartTraceStart), StepTrace().end());
  const std::vector<int> initSteps = Steps(first, LifecycleStage::kInitialize);
  ASSERT_EQ(initSteps.size(), 2 * Range(1, 44, {36, 37}).size() + 1);
  const std::vector<int> restartInit(initSteps.begin() + ptrdiff_t(Range(1, 44, {36, 37}).size()), initSteps.end());
  EXPECT_EQ(restartInit, Range(1, 44, {37}));
  EXPECT_EQ(Steps(first, LifecycleStage::kShutdown), Range(2, 40, {35}));
  EXPECT_EQ(Steps(last, LifecycleStage::kShutdown), Range(1, 40));
  EXPECT_EQ(Count("Creating preferences!"), 1);

  // Over the whole run: two launches, one shutdown.
  mSeen = {};
  AtFrame(0, [&] {
    launches = Get<int>(Prefs(), "Usage Launch Count", 0);
    shutdowns = Get<int>(Prefs(), "Usage Shutdown Count", 0);
  });
  SetHeadlessFrameLimit(2);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(launches, 3);
  EXPECT_EQ(shutdowns, 1);
}

TEST_F(LifecycleTest, AFailingRestartKeepsTheFlagAndGivesUpAfterThree) {
  ASSERT_EQ(Run(), 0);
  // A project script makes start-up create the script state, which the
  // script allocator then refuses.
  WriteData("prefs_general.prop", StoredSet([](PropertySet& s) { Put(s, "Project Script", String("game.lua")); }));
  RequestRestart();
  SetScriptAllocatorRefusing(true);
  EXPECT_FALSE(GameEngine::Initialize(nullptr));
  EXPECT_TRUE(IsRestartRequested());
  GameEngine::Shutdown();
  EXPECT_TRUE(IsRestartRequested());

  StepTrace().clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("Restart failed three times in a row"), 1);
  EXPECT_EQ(std::count(StepTrace().begin(), StepTrace().end(), std::make_pair(LifecycleStage::kShutdown, 40)), 3);
  EXPECT_FALSE(IsRestartRequested());
  EXPECT_EQ(Guard(), "true"); // no start completed
}

TEST_F(LifecycleTest, ShutdownAfterAnEarlyFailureRunsThrough) {
  // The engine object exists: a second initialisation only repeats 1-6.
  GameEngine::Shutdown();
  EXPECT_EQ(Steps(StepTrace(), LifecycleStage::kShutdown), Range(2, 40));
  EXPECT_EQ(GameEngine::Get(), nullptr);
}

using LifecycleDeathTest = LifecycleTest;

TEST_F(LifecycleDeathTest, AFailingDeviceIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  plat::d3d9::ScriptFailure("CreateDevice", 1, plat::d3d9::D3DERR_NOTAVAILABLE);
  EXPECT_EXIT(RunEngineCycles(nullptr), ::testing::ExitedWithCode(1), "Could not initialize Direct3D");
  plat::d3d9::ResetStandIn();
}

// The sound set-up checks no result of the library: a library failing
// every call still lets the engine start and run its frames.
TEST_F(LifecycleTest, ASoundLibraryFailingEveryCallStillStarts) {
  plat::fmod::standin::ScriptFailure("*", 0, plat::fmod::ERR_MEMORY);
  bool framed = false;
  AtFrame(2, [&] { framed = true; });
  EXPECT_EQ(Run(), 0);
  plat::fmod::standin::Reset();
  EXPECT_TRUE(framed);
  EXPECT_EQ(Steps(StepTrace(), LifecycleStage::kInitialize), Range(1, 44, {36, 37}));
}

TEST_F(LifecycleDeathTest, AFailedPreferenceWriteKeepsTheOldFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(Run(), 0);
  auto read = [&] { return testsupport::ReadFile(PlayerFile()); };
  AtFrame(0, [&] {
    const std::string before = read();
    // No file may grow past 8 bytes from here on.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    Put(*Prefs(), "Sample Value", 7);
    const bool written = GameEngine::SavePreferences(true);
    int leftovers = 0;
    // The synced files' folder is made at start-up.
    for (auto& entry : fs::directory_iterator(UserFolder()))
      leftovers += entry.path().filename() != "prefs.prop" && entry.path().filename() != "SyncFs";
    std::_Exit(!written && before.size() > 16 && read() == before && leftovers == 0 ? 0 : 3);
  });
  fs::current_path(mGame);
  mFrame = 0;
  EXPECT_EXIT(RunEngineCycles(nullptr), ::testing::ExitedWithCode(0), "");
}

TEST_F(LifecycleTest, CrashGuardAndSpaceRecreateThePreferences) {
  struct Case {
    const char* what;
    bool guardLeft, space;
    bool windowed;
  } cases[] = {{"clean", false, false, false}, {"guard left", true, false, true}, {"space held", false, true, true}};
  ASSERT_EQ(Run(), 0); // the file exists from here on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleLines().clear();
    if (c.guardLeft) SetSetting("kzg/game", kGuard, "true");
    if (c.space) mKeys.Hold(0x20);
    bool windowed = !c.windowed;
    mSeen = {};
    AtFrame(0, [&] { windowed = Get<bool>(Stored(), "Windowed", false); });
    EXPECT_EQ(Run(), 0);
    mKeys.Release(0x20);
    EXPECT_EQ(Count("Creating preferences!"), c.windowed ? 1 : 0);
    if (c.windowed) {
      EXPECT_TRUE(windowed);
    }
    EXPECT_EQ(Guard(), "false");
  }
}

// The settings file is named when it has lines that cannot be read (the
// guard still works: it is stored anew after them) and when the crash guard
// cannot be written, as on a read-only documents folder (here a file stands
// where the engine's folder would be, which stops root too).
TEST_F(LifecycleTest, ADamagedSettingsFileAndAGuardThatCannotBeWrittenAreNamed) {
  const std::string settings = mDocs + "/Quillon Games/settings.ini";
  ASSERT_EQ(Run(), 0);
  std::ofstream(settings, std::ios::app) << "[kzg/game\ninitializationInProgress=true\n";
  ConsoleLines().clear();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count("Warning, \"" + settings + "\" lines "), 1);
  EXPECT_EQ(Count("Creating preferences!"), 0); // the damaged section's guard is not read
  EXPECT_EQ(Guard(), "false");

  fs::remove_all(mDocs + "/Quillon Games");
  std::ofstream(mDocs + "/Quillon Games") << "in the way";
  ConsoleLines().clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(
      Count("Warning, unable to write [kzg/game] initializationInProgress to \"" + settings + "\": Not a directory."),
      2);
}

// A start that does not finish makes the next one a safe start, which
// writes the player's file anew: the player's values are kept beside it
// first. A run of such starts keeps the player's values, not the file the
// first safe start wrote; a later one keeps the newer values, which come
// back when the player puts the copy in place.
TEST_F(LifecycleTest, AnUnfinishedStartKeepsThePlayersFile) {
  const std::string kept = UserFolder() + "/prefs.prop.unfinished-start";
  const char* keptLine =
      "The previous start did not finish; \"prefs.prop\" is kept as \"prefs.prop.unfinished-start\".";
  AtFrame(0, [] { Put(*Prefs(), "Sample Value", 7); });
  ASSERT_EQ(Run(), 0);
  // Starts that stop after the preferences loaded: a project script the
  // script allocator refuses.
  const std::string general = testsupport::ReadFile(mGame + "/Pack/default/prefs_general.prop");
  WriteData("prefs_general.prop", StoredSet([](PropertySet& s) { Put(s, "Project Script", String("game.lua")); }));
  SetScriptAllocatorRefusing(true);
  mSeen = {};
  ConsoleLines().clear();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(Guard(), "true");
  EXPECT_EQ(Count("Creating preferences!"), 0);
  const std::string players = testsupport::ReadFile(PlayerFile());
  EXPECT_FALSE(fs::exists(kept));

  struct Start {
    const char* what;
    bool finishes;
    int keptLines; // the line saying the file is kept
  } starts[] = {{"safe start after an unfinished one, unfinished", false, 1}, {"another, which finishes", true, 0}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    if (start.finishes) {
      SetScriptAllocatorRefusing(false);
      WriteData("prefs_general.prop", general);
    }
    int value = -1;
    mSeen = {};
    ConsoleLines().clear();
    AtFrame(0, [&] { value = Get<int>(Prefs(), "Sample Value", 0); });
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Count("Creating preferences!"), 1);
    EXPECT_EQ(Count(keptLine), start.keptLines);
    EXPECT_EQ(testsupport::ReadFile(kept), players);
    if (start.finishes) {
      EXPECT_EQ(value, 0); // the safe start itself stays
    }
  }
  EXPECT_EQ(Guard(), "false");

  // A later start that does not finish (as a kill leaves it) keeps the
  // values the player has set since.
  mSeen = {};
  AtFrame(0, [] { Put(*Prefs(), "Sample Value", 9); });
  ASSERT_EQ(Run(), 0);
  SetSetting("kzg/game", kGuard, "true");
  const std::string newer = testsupport::ReadFile(PlayerFile());
  mSeen = {};
  ConsoleLines().clear();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count(keptLine), 1);
  EXPECT_EQ(testsupport::ReadFile(kept), newer);
  // The copy is the player's file: put in place, its values are back.
  fs::copy_file(kept, PlayerFile(), fs::copy_options::overwrite_existing);
  int value = -1;
  mSeen = {};
  AtFrame(0, [&] { value = Get<int>(Prefs(), "Sample Value", 0); });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(value, 9);
}

// Each player has a crash guard of its own, kept for the user folder whose
// preferences a safe start sets aside. Two game folders played by one
// engine file on one documents folder do not share one: when one stops
// while it starts, the other's next start is an ordinary start that keeps
// its player's file, and the one that stopped still finds its own guard.
// One game does not have two, whatever starts it: executables whose names
// differ in letter case, one named "kzg", one whose path cannot be read, a
// game folder of the same name elsewhere in other letters. A mark that
// cannot say whose start it was (the one section "kzg" older builds keep
// for every game, or an executable's own section) sets no player's file
// aside and is left as it is.
TEST_F(LifecycleTest, EachPlayerKeepsItsOwnCrashGuard) {
  const std::string alpha = mGame, beta = mRoot + "/beta";
  fs::copy(alpha, beta, fs::copy_options::recursive);
  const std::string betaUser = mDocs + "/Quillon Games/beta";
  const char* keptLine = "The previous start did not finish;";
  // One start of a game: the value its player's file gives at the first
  // frame, after the test's own changes are made.
  auto start = [&](const std::string& game, const char* executable, int set = 0) {
    mGame = game;
    SetExecutablePath(executable);
    int seen = -1;
    mSeen = {};
    ConsoleLines().clear();
    AtFrame(0, [&, set] {
      seen = Get<int>(Prefs(), "Sample Value", 0);
      if (set) Put(*Prefs(), "Sample Value", set);
    });
    EXPECT_EQ(Run(), 0);
    return seen;
  };
  // A start that stops after the preferences loaded: a project script the
  // script allocator refuses.
  auto stopWhileStarting = [&](const std::string& game, const char* executable) {
    mGame = game;
    const std::string general = testsupport::ReadFile(game + "/Pack/default/prefs_general.prop");
    WriteData("prefs_general.prop", StoredSet([](PropertySet& s) { Put(s, "Project Script", String("game.lua")); }));
    SetScriptAllocatorRefusing(true);
    start(game, executable);
    SetScriptAllocatorRefusing(false);
    mGame = game;
    WriteData("prefs_general.prop", general);
  };
  const char* engine = "/opt/games/GameEngine";
  start(alpha, engine, 7);
  start(beta, engine, 8);

  stopWhileStarting(beta, engine);
  const std::string betas = testsupport::ReadFile(betaUser + "/prefs.prop");
  EXPECT_EQ(Guard("beta"), "true");
  EXPECT_EQ(start(alpha, engine), 7);
  EXPECT_EQ(Count("Creating preferences!"), 0);
  EXPECT_EQ(Count(keptLine), 0);
  EXPECT_FALSE(fs::exists(UserFolder() + "/prefs.prop.unfinished-start"));
  EXPECT_EQ(Guard(), "false");
  EXPECT_EQ(Guard("beta"), "true");
  EXPECT_EQ(start(beta, engine), 0); // a safe start
  EXPECT_EQ(Count(keptLine), 1);
  EXPECT_EQ(Count("Creating preferences!"), 1);
  EXPECT_EQ(testsupport::ReadFile(betaUser + "/prefs.prop.unfinished-start"), betas);
  EXPECT_EQ(Guard("beta"), "false");

  const std::string betaElsewhere = mRoot + "/elsewhere/BETA";
  fs::create_directories(mRoot + "/elsewhere");
  fs::copy(beta, betaElsewhere, fs::copy_options::recursive);
  const struct {
    std::string game;
    const char* executable;
  } starters[] = {{beta, "/opt/a/BetaGame"}, {beta, "/opt/b/betagame"}, {beta, "/opt/c/kzg"},
                  {beta, nullptr},           {betaElsewhere, engine},   {beta, "/opt/a/BetaGame"}};
  for (size_t i = 0; i + 1 < std::size(starters); ++i) {
    const auto &stopped = starters[i], &next = starters[i + 1];
    SCOPED_TRACE(std::string(stopped.executable ? stopped.executable : "(none)") + " in " + stopped.game + ", then " +
                 (next.executable ? next.executable : "(none)") + " in " + next.game);
    stopWhileStarting(stopped.game, stopped.executable);
    start(next.game, next.executable);
    EXPECT_EQ(Count("Creating preferences!"), 1); // a safe start
    EXPECT_EQ(Guard("beta"), "false");
  }
  EXPECT_FALSE(fs::exists(mDocs + "/Quillon Games/BETA"));

  SetSetting("kzg", kGuard, "true");
  SetSetting("GameEngine", kGuard, "true");
  EXPECT_EQ(start(alpha, engine), 7);
  EXPECT_EQ(Count("Creating preferences!"), 0);
  EXPECT_EQ(Setting("kzg", kGuard), "true");
  EXPECT_EQ(Setting("GameEngine", kGuard), "true");
  EXPECT_EQ(Guard(), "false");
}

// What finding the player prints (settings lines that cannot be read,
// folders in the company folder that differ only in letter case) the copy
// that plays tells, once.
void DamageTheSettingsAndMakeTwins(const std::string& company) {
  fs::create_directories(company + "/Other");
  fs::create_directories(company + "/other");
  std::ofstream(company + "/settings.ini") << "[kzg/game\nbroken\n";
}

TEST_F(LifecycleTest, TheCopyThatPlaysTellsWhatFindingThePlayerMet) {
  const std::string company = mDocs + "/Quillon Games";
  DamageTheSettingsAndMakeTwins(company);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count("Warning, \"" + company + "/settings.ini\" lines 1 and 2 cannot be read"), 1);
  EXPECT_EQ(Count("differ only in letter case"), 1);
}

// Another copy playing the same user folder (its lock held): the start
// steps aside at once, as a second copy of one executable does, with exit
// code 0 and without a word, though finding its player met what the copy
// that plays tells (above). (EngineProcessTest shows it leaves the
// documents folder as it was.)
TEST_F(LifecycleDeathTest, AStartStepsAsideWhileAnotherCopyPlaysItsPlayer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DamageTheSettingsAndMakeTwins(mDocs + "/Quillon Games");
  plat::FakeProcess other;
  other.running.insert(UserFolder());
  SetProcess(&other);
  fs::current_path(mGame);
  // Nothing after the mark: the set-up above prints what it prints.
  EXPECT_EXIT(
      {
        std::fputs("[start]\n", stderr);
        RunEngineCycles(nullptr);
      },
      ::testing::ExitedWithCode(0), "\\[start\\]\n$");
}

// A restart whose user folder changed (a script rewrote
// "SaveGameFolderName") lets the old folder's lock go, whether it can lock
// the new one (here a name as long as a file name may be, which no lock
// file beside it could bear) or not (a folder inside a missing one, which
// is not made).
TEST_F(LifecycleTest, ARestartLetsTheOldFolderGo) {
  SetHeadlessFrameLimit(8);
  for (const std::string& next : {std::string(252, 'n'), std::string("missing\\x")}) {
    SCOPED_TRACE(next.substr(0, 20));
    mSeen = {};
    AtFrame(2, [&] {
      SetSetting("GameEngine", "SaveGameFolderName", next);
      GameEngine::GetHardwareExitReset()->Request();
    });
    plat::InstanceLock old = plat::InstanceLock::kHeld, now = plat::InstanceLock::kAcquired;
    AtFrame(4, [&] {
      plat::LinuxProcess probe(plat::InstanceLockPlace{"", 0});
      old = probe.LockUserFolder(UserFolder());
      now = probe.LockUserFolder(mDocs + "/Quillon Games/" + std::string(252, 'n'));
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(old, plat::InstanceLock::kAcquired);
    if (next[0] == 'n') {
      EXPECT_EQ(now, plat::InstanceLock::kHeld);
    }
    SetSetting("GameEngine", "SaveGameFolderName", "game");
  }
}

// A user folder deleted between two starts (the whole documents folder,
// as the player may) and made again is the new folder's lock, though the
// file layer may not have heard of the deletion yet while the old folder
// is still held open. A file manager showing the company folder holds it
// open, so its deletion is never news to the name index, which goes on
// answering for the old folder: for a user folder made in a later round
// and deleted since, too.
TEST_F(LifecycleTest, AUserFolderMadeAgainIsLockedAgain) {
  struct FileManager {
    std::vector<int> shown; // the company folders it holds open
    ~FileManager() {
      for (int fd : shown) ::close(fd);
    }
  } fileManager;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(mDocs);
    fs::create_directories(mDocs);
    plat::InstanceLock probed = plat::InstanceLock::kAcquired;
    bool owned = false;
    mSeen = {};
    AtFrame(0, [&] {
      owned = OwnsUserFolder();
      probed = plat::LinuxProcess(plat::InstanceLockPlace{"", 0}).LockUserFolder(UserFolder());
    });
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(owned);
    EXPECT_EQ(probed, plat::InstanceLock::kHeld);
    fileManager.shown.push_back(::open((mDocs + "/Quillon Games").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
}

TEST_F(LifecycleTest, FirstStartSubtitlesFollowTheInstalledLanguage) {
  // The value is read into 1,024 bytes, its terminator included: 1,023
  // characters are too many, and then the setting counts as absent.
  const std::string longest(1022, 'x'), tooLong(1023, 'x');
  struct Case {
    const char* language; // null: none installed
    bool subtitles;
  } cases[] = {
      {"english", false}, {"german", true}, {nullptr, false}, {longest.c_str(), true}, {tooLong.c_str(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language
                     ? std::string(c.language).substr(0, 8) + " (" + std::to_string(std::strlen(c.language)) + ")"
                     : "(none)");
    fs::remove_all(mDocs);
    fs::create_directories(mDocs);
    if (c.language && std::strlen(c.language) > plat::SettingsStore::kMaxWrittenLength) {
      // Longer than the store writes: a value another program left there.
      fs::create_directories(mDocs + "/Quillon Games");
      std::ofstream(mDocs + "/Quillon Games/" + plat::FileSettingsStore::kFileName)
          << "[GameEngine]\nLanguage=" << c.language << "\n";
      ASSERT_EQ(Setting("GameEngine", "Language"), c.language);
    } else if (c.language) {
      SetSetting("GameEngine", "Language", c.language);
    }
    bool subtitles = !c.subtitles;
    mSeen = {};
    AtFrame(0, [&] { subtitles = Get<bool>(Stored(), "Enable Subtitles", !c.subtitles); });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(subtitles, c.subtitles);
  }
}

TEST_F(LifecycleTest, SavedValuesReloadAndTimedTextIsReset) {
  AtFrame(0, [] {
    Put(*Prefs(), "Sample Value", 7);
    Put(*Prefs(), "Timed Text Min Seconds", 5.0f);
    Put(*Prefs(), "Timed Text Seconds Per Letter", 2.0f);
  });
  ASSERT_EQ(Run(), 0);
  int value = 0;
  float minSeconds = 0, perLetter = 0;
  std::vector<std::string> parents;
  mSeen = {};
  AtFrame(0, [&] {
    value = Get<int>(Prefs(), "Sample Value", 0);
    minSeconds = GetTimedTextMinSeconds();
    perLetter = GetTimedTextSecondsPerLetter();
    for (const Handle<PropertySet>& parent : Stored()->mParentList) parents.push_back(parent.GetObjectName().c_str());
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(minSeconds, 1.0f);
  EXPECT_EQ(perLetter, 0.075f);
  // prefs_general.prop and prefs_platform.prop reach each other: whichever
  // the listing gives first is added, the other not again.
  std::sort(parents.begin(), parents.end());
  ASSERT_EQ(parents.size(), 2u);
  EXPECT_EQ(parents[0], "prefs_gamewindow.prop");
}

// A damaged player's file reads empty with a warning, and its bytes are
// kept beside the rewritten one (one copy, the latest damaged file).
TEST_F(LifecycleTest, ATruncatedPlayerFileReadsEmpty) {
  ASSERT_EQ(Run(), 0);
  const std::string bytes = testsupport::ReadFile(PlayerFile());
  ASSERT_GT(bytes.size(), 20u);
  // Lists of handles claiming millions of entries in a few bytes.
  const std::string stalls[] = {std::string("ERTM\0\0\0\0\1\0\0\0\0\0\0\0\10\0\0\0\377\377\377\0", 24),
                                std::string("ERTM\0\0\0\0\xd7\xc9\x2a\x4a\x41\x16\xd7\x79\xb9\x3c\x28\x1d"
                                            "\x4a\x7d\xfe\0\xdb\0\xa7\0\0",
                                            29)};
  const std::string damaged[] = {bytes.substr(0, bytes.size() - 3), bytes.substr(0, bytes.size() / 2),
                                 bytes.substr(0, 6), stalls[0], stalls[1]};
  for (const std::string& file : damaged) {
    SCOPED_TRACE(file.size());
    std::ofstream(PlayerFile(), std::ios::binary | std::ios::trunc) << file;
    int keys = -1;
    mSeen = {};
    ConsoleLines().clear();
    // Only the file holds "Windowed" (the start copied the in-memory values in).
    AtFrame(0, [&] { keys = Stored()->HasLocalKey(Symbol("Windowed")); });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(keys, 0);
    EXPECT_EQ(Count("Warning, unable to read \"prefs.prop\""), 1);
    EXPECT_EQ(testsupport::ReadFile(UserFolder() + "/prefs.prop.unreadable"), file);
    EXPECT_NE(testsupport::ReadFile(PlayerFile()), file);
  }
}

// A documents folder the engine cannot write into (read-only; here a file
// stands where its folder would be, which stops root too): the player's file
// goes to the game data folder, which that run reads and saves. A later start
// on a usable documents folder looks for it in the user folder only: it
// makes a new one there and leaves the data folder's copy alone.
TEST_F(LifecycleTest, ThePlayersFileFallsBackToTheDataFolderForOneRunOnly) {
  const std::string fallback = mGame + "/Pack/default/prefs.prop";
  std::ofstream(mDocs + "/Quillon Games") << "in the way";
  bool windowedStored = false, saved = false;
  AtFrame(0, [&] {
    windowedStored = Stored()->HasLocalKey(Symbol("Windowed"));
    Put(*Prefs(), "Sample Value", 7);
    saved = GameEngine::SavePreferences(true);
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Count("Creating preferences!"), 1);
  EXPECT_EQ(Count("Can't write to \""), 1);
  EXPECT_TRUE(windowedStored);
  EXPECT_TRUE(saved);
  const std::string copy = testsupport::ReadFile(fallback);
  ASSERT_FALSE(copy.empty());

  fs::remove(mDocs + "/Quillon Games");
  struct Start {
    const char* what;
    int created;
    int value; // "Sample Value" as the start reads it
  } starts[] = {{"a usable documents folder", 1, 0}, {"the next start", 0, 9}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    int value = -1;
    mSeen = {};
    ConsoleLines().clear();
    AtFrame(0, [&] {
      value = Get<int>(Prefs(), "Sample Value", 0);
      Put(*Prefs(), "Sample Value", 9);
    });
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(Count("Creating preferences!"), start.created);
    EXPECT_EQ(Count("Can't write to"), 0);
    EXPECT_EQ(value, start.value);
    EXPECT_TRUE(fs::exists(PlayerFile()));
    EXPECT_TRUE(testsupport::ReadFile(fallback) == copy) << "the data folder's copy changed";
  }
}

// A documents folder that takes the player's file but not its bytes (a
// full disk, here a file-size limit of 8 bytes): the save and the quick
// save fail, name the file with its stream's line and keep the old file
// whole; a later save on a disk with room writes the values. (The lines of
// that moment go to a pipe: the file that captures stderr is held to the
// limit too.)
TEST_F(LifecycleTest, PreferencesOnAFullDiskAreNamedAndKeepTheOldFile) {
  ASSERT_EQ(Run(), 0);
  bool saved = true, quickSaved = true;
  std::string before, during, said;
  AtFrame(0, [&] {
    Put(*Prefs(), "Sample Value", 3);
    before = testsupport::ReadFile(PlayerFile());
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    std::fflush(stderr);
    const int console = dup(2);
    dup2(lines[1], 2);
    {
      const filetest::FileSizeLimit full(8);
      saved = GameEngine::SavePreferences(true);
      quickSaved = GameEngine::Get()->mhPreferences.QuickSave();
    }
    std::fflush(stderr);
    dup2(console, 2);
    close(console);
    close(lines[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(lines[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(lines[0]);
    during = testsupport::ReadFile(PlayerFile());
  });
  ASSERT_EQ(Run(), 0);
  ASSERT_FALSE(before.empty());
  EXPECT_FALSE(saved);
  EXPECT_FALSE(quickSaved);
  EXPECT_EQ(during, before);
  const std::string line = "MetaStream::Close: Unable to open for writing \"prefs.prop\".\n";
  EXPECT_EQ(said, line + line);
  int value = -1;
  mSeen = {};
  AtFrame(0, [&] { value = Get<int>(Prefs(), "Sample Value", 0); });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(value, 3);
}

// A run killed between writing a rewrite and renaming it leaves a hidden
// temporary file; the next start removes those of the engine's own naming
// from the user folder it holds, and the downloads' ones.
TEST_F(LifecycleTest, StaleTemporariesGoAtStart) {
  ASSERT_EQ(Run(), 0);
  const std::string stale[] = {UserFolder() + "/.prefs.prop.0123456789ab.tmp",
                               UserFolder() + "/SyncFs/Temp/.0123456789abcdef0123456789abcdef.0123456789ab.tmp"};
  const std::string others[] = {UserFolder() + "/.prefs.prop.0123456789AB.tmp", UserFolder() + "/.notes.tmp",
                                UserFolder() + "/prefs.prop.0123456789ab.tmp"};
  for (const std::string& file : stale) std::ofstream(file) << "half";
  for (const std::string& other : others) std::ofstream(other) << "mine";
  ASSERT_EQ(Run(), 0);
  for (const std::string& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const std::string& other : others) EXPECT_TRUE(fs::exists(other)) << other;
  // A start that cannot hold the folder's lock (no process to hold it, a
  // lock that cannot be taken) cannot tell a leftover from the rewrite of a
  // copy playing there now: it leaves them.
  plat::FakeProcess unusable;
  unusable.unusable.insert(UserFolder());
  for (plat::Process* process : {static_cast<plat::Process*>(nullptr), static_cast<plat::Process*>(&unusable)}) {
    for (const std::string& file : stale) std::ofstream(file) << "half";
    SetProcess(process);
    ASSERT_EQ(Run(), 0);
    for (const std::string& file : stale) EXPECT_TRUE(fs::exists(file)) << file;
  }
  EXPECT_EQ(unusable.asked, std::vector<std::string>{UserFolder()});
}

// With an empty "SaveGameFolderName" the company folder is the user folder,
// and the settings store's temporary files stand in it too: another game
// writing its mark there now owns them. The start-up sweep takes the
// player's and leaves the store's.
TEST_F(LifecycleTest, TheCompanyFolderAsUserFolderSparesTheSettingsWrites) {
  const std::string company = mDocs + "/Quillon Games";
  SetSetting("GameEngine", "SaveGameFolderName", "");
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(fs::is_regular_file(company + "/prefs.prop"));
  const std::string players = company + "/.prefs.prop.0123456789ab.tmp";
  const std::string settings = company + "/.settings.ini.0123456789ab.tmp";
  std::ofstream(players) << "half";
  // Made once this start's own settings writes (whose first one sweeps the
  // store's leftovers under its lock) are over: another game's write in
  // flight.
  mAtStep = [&](LifecycleStage stage, int step) {
    if (stage == LifecycleStage::kInitialize && step == 23) std::ofstream(settings) << "another game's mark";
  };
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(players));
  EXPECT_EQ(testsupport::ReadFile(settings), "another game's mark");
  EXPECT_EQ(Guard(""), "false");
}

TEST(EngineNames, LongNamesAreCutWithoutAWord) {
  ::testing::internal::CaptureStderr();
  SetGameName(std::string(600, 'g').c_str());
  SetGameFriendlyName("");
  EXPECT_EQ(std::strlen(GetGameName()), 511u);
  EXPECT_EQ(GetGameFriendlyName(), GetGameName());
  SetGameFriendlyName("Friendly");
  EXPECT_STREQ(GetGameFriendlyName(), "Friendly");
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Warning"), std::string::npos);
  SetGameName(nullptr);
  SetGameFriendlyName(nullptr);
}

TEST_F(LifecycleTest, ProjectNameIsCutAt55) {
  const char* name = nullptr;
  AtFrame(0, [&] {
    EXPECT_STREQ(GetProjectName(), "");
    Put(*Prefs(), "Project Name", String(std::string(60, 'p').c_str()));
    name = GetProjectName();
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(std::strlen(name), 55u);
  EXPECT_EQ(Count("is cut to 55 characters"), 1);
}

TEST_F(LifecycleTest, StorageBracketReachesThePlatformOnlyOutermost) {
  struct Counting : Platform {
    std::vector<bool> calls;
    void SetStorageInUse(bool inUse) override { calls.push_back(inUse); }
  } platform;
  Platform::SetInstance(&platform);
  struct Step {
    bool raise;
    int count;
  } steps[] = {{true, 1}, {true, 2}, {false, 1}, {false, 0}, {false, -1}, {true, 0}, {false, -1}, {true, 0}};
  const int before = GetStorageInUseCount();
  for (const Step& s : steps) {
    SetStorageInUse(s.raise);
    EXPECT_EQ(GetStorageInUseCount() - before, s.count);
  }
  EXPECT_EQ(platform.calls, (std::vector<bool>{true, false, true, true}));
  Platform::SetInstance(nullptr);
}

TEST_F(LifecycleTest, ZipsInTheDataFolderMountAndThePadSizeFollowsThePlatform) {
  const testsupport::ProcessResult made = testsupport::RunPython(
      {"-c",
       "import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('inzip.txt', 'zipped')",
       mGame + "/Pack/default/content.zip"});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  KZArchive::SetPadSize(KZArchive::kDefaultPadSize);
  bool found = false;
  int32_t padSize = -1;
  AtFrame(0, [&] {
    found = FileSysBase::Get()->ExistsFile("inzip.txt");
    padSize = KZArchive::GetPadSize();
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(padSize, 0); // "Save Game Size" 0 in the fixture's platform settings
  KZArchive::SetPadSize(KZArchive::kDefaultPadSize);
}

TEST_F(LifecycleTest, SearchListOrderAndLocalizations) {
  fs::create_directories(mGame + "/Pack/default/Localized/german");
  fs::create_directories(mGame + "/Pack/default/Localized/french");
  fs::create_directories(mGame + "/Pack/default/Localized/extras");
  WriteData("german.langdb", "x");
  WriteData("english.langdb", "x");
  SetSetting("GameEngine", "Language", "german");
  std::vector<std::string> order;
  std::string data;
  Set<String> open;
  std::string database;
  bool german = false, french = true, extras = true, germanCaps = false;
  Map<String, bool> languages, others;
  AtFrame(0, [&] {
    FileSysBase* fsys = FileSysBase::Get();
    data = fsys->GetDirectoryPath(FileSysBase::eGameDataDirectory).c_str();
    for (int i = 0; i < fsys->GetSearchDirectoryCount(); ++i)
      order.push_back(fsys->GetSearchDirectory(i)->GetPath().c_str());
    Prefs()->GetKeyValue<Set<String>>(Symbol("Open Localizations"), open, 1);
    database = Get<String>(Prefs(), "Game Language Database", String()).c_str();
    Put(*Prefs(), "Game Language", String("german"));
    german = !FileSysBase::Get()->FindDirectory(String(data.c_str()) + "Localized\\german\\")->IsDisabled();
    germanCaps = MakeLocalizedPath("Localized\\GERMAN\\");
    french = MakeLocalizedPath("french");
    ListLocalizations(languages, others);
    SetOpenLocalizationPref("Extras", true);
    PropertySet::FlushPendingCallbacks();
    extras =
        MakeLocalizedPath(String((String(FileSysBase::Get()->GetDirectoryPath(2)) + "Localized\\extras\\").c_str()));
    GameEngine::Get()->mConsole.SetEchoThreshold(1); // the localisation lines are level 1
    SetOpenLocalizationPref("missing", true);
    PropertySet::FlushPendingCallbacks();
  });
  ASSERT_EQ(Run(), 0);

  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[0], order[1] + "SyncFs\\Data\\");             // synced files, in front of all
  EXPECT_NE(order[1].find("Quillon Games"), std::string::npos); // user
  EXPECT_EQ(order[2], data + "Localized\\");                    // localisations
  EXPECT_EQ(order[3], data);                                    // game data
  EXPECT_EQ(order[3], order[4] + "Pack\\default\\");            // tool: the start folder
  EXPECT_EQ(order[5], order[4] + "Pack\\");                     // project

  EXPECT_EQ(database, "german.langdb");
  EXPECT_EQ(std::vector<String>(open.begin(), open.end()), std::vector<String>{"german"});
  EXPECT_GE(Count("Enabled localization: \"german\""), 1);
  EXPECT_GE(Count("Enabled localization: \"extras\""), 1);
  EXPECT_TRUE(german);
  EXPECT_TRUE(germanCaps);
  EXPECT_FALSE(french);
  EXPECT_TRUE(extras);
  EXPECT_EQ(languages.size(), 2u);
  EXPECT_TRUE(languages[String("german")]);
  EXPECT_FALSE(languages[String("french")]);
  EXPECT_EQ(others.count(String("extras")), 1u);
  EXPECT_EQ(Count("Failed to enable localization: \"missing\""), 1);
}

TEST_F(LifecycleTest, SubProjects) {
  fs::create_directories(mGame + "/Pack/second");
  fs::create_directories(mRoot + "/sync/onlysync");
  bool exists = false, bare = true, syncExists = false;
  uint32_t code = 0, codeBare = 0, codeAfter = 0;
  AtFrame(0, [&] {
    // A sub-folder is listed with its final backslash, and is named so.
    exists = SubProjectExists("Second\\");
    bare = SubProjectExists("Second");
    SelectSubProject("SECOND");
    codeBare = GetResetCode() & 0xF;
    SelectSubProject("SECOND\\");
    code = GetResetCode() & 0xF;
    SelectSubProject("nowhere");
    auto* sync = new DirectoryWin32(diskpath::ToEnginePath(mRoot + "/sync/"), true);
    FileSysBase::Get()->SetDirectory(FileSysBase::eSyncFsDataDirectory, sync);
    syncExists = SubProjectExists("onlysync\\");
    SelectSubProject("onlysync\\");
    codeAfter = GetResetCode() & 0xF;
    FileSysBase::Get()->SetDirectory(FileSysBase::eSyncFsDataDirectory, nullptr);
    delete sync;
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(exists);
  EXPECT_FALSE(bare);
  EXPECT_EQ(codeBare, 0u);
  EXPECT_EQ(code, 2u); // "default", "second" as the disk lists them
  EXPECT_TRUE(syncExists);
  EXPECT_EQ(codeAfter, 2u); // a name only in the sync folder is not chosen
  EXPECT_EQ(Count("Failed to find subproject"), 3);

  // Only 15 subprojects can be numbered: the 16th is refused.
  for (int i = 0; i < 16; ++i) fs::create_directories(mGame + "/Pack/p" + std::to_string(i));
  std::string sixteenth;
  {
    DirectoryWin32 pack(diskpath::ToEnginePath(mGame + "/Pack/"), true);
    String name = pack.FindFirstSubdirectory("*");
    for (int i = 1; i < 16; ++i) name = pack.FindNextSubdirectory("*");
    pack.EndSearch();
    sixteenth = diskpath::FileNamePart(String(std::string(name.c_str(), name.size() - 1).c_str())).c_str();
    sixteenth += '\\';
  }
  mSeen = {};
  AtFrame(0, [&] {
    SetResetSubProject(0);
    SelectSubProject(sixteenth.c_str());
    code = GetResetCode() & 0xF;
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Count("only the first 15 can be chosen"), 1);
  SetResetSubProject(0);
}

// The per-frame objects that live for the process (the acting-palette
// monitor, the idle manager, the physics movers' manager) are on the
// per-frame list when the first frame runs, whether or not anything used
// them yet.
TEST_F(LifecycleTest, TheProcessWidePerFrameObjectsAreListedByTheFirstFrame) {
  bool monitor = false, idles = false, physics = false;
  AtFrame(0, [&] {
    for (Periodic* p = Periodic::GetList().GetHead(); p; p = p->mpNext) {
      monitor |= dynamic_cast<ActingPaletteClass::PaletteClassMonitor*>(p) != nullptr;
      idles |= dynamic_cast<IdleManager*>(p) != nullptr;
      physics |= dynamic_cast<Physics::Manager*>(p) != nullptr;
    }
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(monitor);
  EXPECT_TRUE(idles);
  EXPECT_TRUE(physics);
}

// With "Dialog System Version" 2 start-up takes step 37: the dialog
// manager exists from then on, is on the list of periodic objects the
// frame loop steps, and shutdown removes it.
TEST_F(LifecycleTest, DialogSystemTwoStartsTheManagerUntilShutdown) {
  WriteData("dialog_system_info.prop", StoredSet([](PropertySet& s) { Put(s, "Dialog System Version", 2); }));
  DlgManager* seen = nullptr;
  bool periodic = false;
  AtFrame(0, [&] {
    seen = DlgManager::GetManager();
    for (Periodic* p = Periodic::GetList().GetHead(); p; p = p->mpNext)
      if (seen && p == static_cast<Periodic*>(seen)) periodic = true;
  });
  const int result = Run();
  // The next start reads the file again; other tests start without it.
  ResetDialogSystemVersionCache();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(Steps(StepTrace(), LifecycleStage::kInitialize), Range(1, 44, {36}));
  EXPECT_NE(seen, nullptr);
  EXPECT_TRUE(periodic);
  EXPECT_EQ(DlgManager::GetManager(), nullptr);
}

// With dialog system 2 off, start-up step 39 makes the five default dialog sets: all are
// cached by the first frame, the item set with its four keys.
TEST_F(LifecycleTest, DialogSystemOneStartCachesTheDefaultDialogSets) {
  ASSERT_FALSE(IsDialogSystemVersion2());
  int cached = 0, itemKeys = -1;
  AtFrame(0, [&] {
    ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
    for (const String& name : {DefaultDialogDialogProps(), DefaultDialogBranchProps(), DefaultDialogItemProps(),
                               DefaultDialogExchangeProps(), DefaultDialogLineProps()})
      if (HandleObjectInfo* record = cache->FindCachedObject(name); record != cache->GetNullRecord()) {
        ++cached;
        if (name == DefaultDialogItemProps())
          itemKeys = static_cast<PropertySet*>(record->GetObject())->GetNumKeys(false);
      }
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(cached, 5);
  EXPECT_EQ(itemKeys, 4);
}

// The branch-dialog UI across a run: whether start-up step 39 made it (it
// joins the Periodic list when made) and, at each shutdown step as it is
// reported, how many timed texts it holds. A timed text is added when
// shutdown steps 1 and 4 are reported (after the count), so the resets
// show: closing all scenes (step 3) and step 14 reset it with dialog
// system 1 only.
struct DialogUITrace {
  bool madeByStep40 = false;
  std::vector<size_t> timedTexts;
};
DialogUITrace& DialogUISteps() {
  static DialogUITrace trace;
  return trace;
}
bool DialogUIListed() {
  for (Periodic* p = Periodic::GetList().GetHead(); p; p = p->mpNext)
    if (dynamic_cast<DialogUI*>(p)) return true;
  return false;
}
void TraceDialogUI(LifecycleStage stage, int step) {
  StepTrace().push_back({stage, step});
  if (stage == LifecycleStage::kInitialize && step == 40) DialogUISteps().madeByStep40 = DialogUIListed();
  if (stage != LifecycleStage::kShutdown) return;
  DialogUISteps().timedTexts.push_back(DialogUI::GetTimedTexts().size());
  if (step == 1 || step == 4) DialogUIAddTimedText(step, Ptr<DialogExchange>());
}

TEST_F(LifecycleTest, DialogSystemOneMakesAndResetsTheDialogUI) {
  ASSERT_FALSE(IsDialogSystemVersion2());
  DialogUISteps() = {};
  SetLifecycleStepListener(&TraceDialogUI);
  // The test function's reference goes with the script state.
  int testReference = 0;
  AtFrame(1, [&] {
    DialogUI::SetDlgTestCallback(String("print"));
    testReference = DialogUI::GetDlgTestCallbackRef();
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_GT(testReference, 0);
  EXPECT_EQ(DialogUI::GetDlgTestCallbackRef(), 0);
  EXPECT_TRUE(DialogUISteps().madeByStep40);
  std::vector<size_t> expected(40, 0);
  std::fill(expected.begin() + 1, expected.begin() + 3, 1);
  std::fill(expected.begin() + 4, expected.begin() + 14, 1);
  EXPECT_EQ(DialogUISteps().timedTexts, expected);
  EXPECT_TRUE(DialogUI::GetTimedTexts().empty());
}

// Dialog system 2 (switched on by the preference, for the rest of the
// process, so the run is in a process of its own): the dialog UI is never
// made at start-up and never reset.
TEST_F(LifecycleTest, DialogSystemTwoLeavesTheDialogUIAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WriteData("prefs_general.prop", StoredSet([](PropertySet& s) {
                    Put(s, "Enable Subtitles", true);
                    Put(s, "Enable Dialog System 2.0", true);
                  }));
        DialogUISteps() = {};
        SetLifecycleStepListener(&TraceDialogUI);
        const int result = Run();
        std::vector<size_t> expected(40, 2);
        std::fill(expected.begin(), expected.begin() + 4, 1);
        expected[0] = 0;
        const bool ok = result == 0 && IsDialogSystemVersion2() && !DialogUISteps().madeByStep40 &&
                        DialogUISteps().timedTexts == expected;
        std::fprintf(stderr, "dialog system 2 run: result %d, made %d, %zu shutdown steps\n", result,
                     int(DialogUISteps().madeByStep40), DialogUISteps().timedTexts.size());
        DialogUI::Reset();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "dialog system 2 run: result 0, made 0, 40 shutdown steps");
}

} // namespace
