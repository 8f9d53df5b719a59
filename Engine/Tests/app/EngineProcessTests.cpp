// The real engine binary on game folders: the staged sample through the
// launcher ./play.sh uses, a folder without data, and one copy per
// executable name.
#include "Platform/Process/Process.h"
#include "Platform/Settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kEngine = ENGINE_BINARY;
const std::string kStage = SAMPLE_STAGE_DIR;

testsupport::ProcessResult Launch(const std::string& engine, const std::string& game, const std::string& docs,
                                  const std::string& frames, const std::string& runtimeDir,
                                  const std::string& input = "", std::vector<std::string> env = {}) {
  const std::string launcher = testsupport::SourcePath("scripts/launch_sample.sh");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  return testsupport::Run({"/bin/bash", "-c", "exec \"$0\" \"$@\" 2>&1", launcher, engine, game, docs, frames, input},
                          env);
}

testsupport::ProcessResult Launch(const std::string& engine, const std::string& game, const std::string& docs,
                                  int frames, const std::string& runtimeDir, const std::string& input = "") {
  return Launch(engine, game, docs, std::to_string(frames), runtimeDir, input);
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The run's console with the documents folder, which differs from run to
// run, written as "<docs>" (the engine prints paths in its own form, with
// backslashes).
std::string WithDocsMarked(std::string text, const std::string& docs) {
  std::string enginePath = docs;
  for (char& c : enginePath)
    if (c == '/') c = '\\';
  for (size_t at = text.find(enginePath); at != std::string::npos; at = text.find(enginePath, at))
    text.replace(at, enginePath.size(), "<docs>");
  return text;
}

std::string Guard(const std::string& docs) {
  std::string value;
  plat::FileSettingsStore(docs + "/Quillon Games").GetValue("kzg", "initializationInProgress", value);
  return value;
}

class EngineProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    mRuntime = mTemp.Path() + "/run";
    mDocs = mTemp.Path() + "/docs";
    mGame = mTemp.Path() + "/game";
    fs::create_directories(mRuntime);
  }
  testsupport::TempDir mTemp;
  std::string mRuntime, mDocs, mGame;
};

// The sample as ./play.sh plays it: the whole console of a first run is the
// checked-in transcript. The new preferences say full screen, so the device
// leaves the window where it was made (a stored position applies only to a
// windowed device), in the second run too.
TEST_F(EngineProcessTest, TheStagedSampleRunsTwiceAndKeepsItsPreferences) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  auto first = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(WithDocsMarked(first.out, mDocs), ReadText(testsupport::SourcePath("Sample/expected_output.txt")));
  auto second = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
  EXPECT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(second.out.find("Creating preferences!"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Sample run 2\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Saved Sample - 02.save\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Restored run 2\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Game window \"Quillon Sample\" at (30, 30), client 800 x 450\n"), std::string::npos)
      << second.out;
  EXPECT_TRUE(fs::exists(mDocs + "/Quillon Games/game/prefs.prop"));
  EXPECT_EQ(Guard(mDocs), "false");
}

// A start cut short leaves the crash guard set (as a kill does), so the
// next start is a safe start that writes new preferences: the player's file
// is kept beside them first, and the safe start's run counts from 1 again.
TEST_F(EngineProcessTest, AStartAfterAnUnfinishedOneKeepsThePlayersFile) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  for (int run = 1; run <= 2; ++run) {
    auto played = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
    ASSERT_EQ(played.exitCode, 0) << played.out;
    ASSERT_NE(played.out.find("Sample run " + std::to_string(run) + "\n"), std::string::npos) << played.out;
  }
  const std::string user = mDocs + "/Quillon Games/game/";
  const std::string players = ReadText(user + "prefs.prop");
  plat::FileSettingsStore(mDocs + "/Quillon Games").SetValue("kzg", "initializationInProgress", "true");
  auto safe = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
  EXPECT_EQ(safe.exitCode, 0) << safe.out;
  EXPECT_NE(safe.out.find("The previous start did not finish; \"prefs.prop\" is kept as "
                          "\"prefs.prop.unfinished-start\".\nCreating preferences!\n"),
            std::string::npos)
      << safe.out;
  EXPECT_NE(safe.out.find("Sample run 1\n"), std::string::npos) << safe.out;
  EXPECT_EQ(ReadText(user + "prefs.prop.unfinished-start"), players);
  EXPECT_EQ(Guard(mDocs), "false");
}

// A damaged game file the sample needs is named in one line with what was
// wrong, and the game goes on: one read by the resource cache, one the
// sound library opens, and a texture whose pixel mask's byte count wraps
// 64 bits (the fuzz corpus's), whose reader once threw out of the load.
TEST_F(EngineProcessTest, TheSampleNamesADamagedFileOnce) {
  struct Case {
    const char* file;
    size_t keep;             // bytes kept
    const char* replacement; // or the file in its place
    int loads;               // the tour's loads of the file, each named once
  } cases[] = {{"tavern.dlog", 100, nullptr, 1},
               {"door.wav", 30, nullptr, 1},
               // The splash, then each of the tour's three boots asks for it.
               {"kzg_splash_01.d3dtx", 0, "Engine/Fuzz/corpus/d3dtx/mask-size-wraps", 4}};
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(mGame);
    fs::remove_all(mDocs);
    fs::copy(kStage, mGame, fs::copy_options::recursive);
    const std::string path = mGame + "/Pack/default/" + c.file;
    const std::string bytes = ReadText(path);
    ASSERT_GT(bytes.size(), c.keep);
    const std::string damaged =
        c.replacement ? ReadText(testsupport::SourcePath(c.replacement)) : bytes.substr(0, c.keep);
    ASSERT_FALSE(damaged.empty());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    auto run = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    int naming = 0;
    const std::string quoted = std::string("\"") + c.file + "\"";
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) naming += line.find(quoted) != std::string::npos;
    EXPECT_EQ(naming, c.loads) << run.out;
    EXPECT_NE(run.out.find(std::string("Unable to read \"") + c.file + "\": "), std::string::npos) << run.out;
  }
}

// The staged effect binaries serve the quality probe: nothing fails to load
// and the device settles on index 1 (level 5: two or more processors); the
// splash image shows.
TEST_F(EngineProcessTest, TheSampleEffectsPassTheQualityProbe) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  auto run = Launch(kEngine, mGame, mDocs, "3", mRuntime, input, {"ENGINE_RENDER_TRACE=1"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find("Failed to load effect"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("render: effect quality index 1\n"), std::string::npos) << run.out;
  // The staged splash image shows on the first frame.
  EXPECT_NE(run.out.find("render: splash kzg_splash_01.d3dtx\n"), std::string::npos) << run.out;
}

// Without the Steam library the game plays on: one line says so, and the
// sample's statistic reads as absent.
TEST_F(EngineProcessTest, WithoutSteamTheSampleReadsNoStatistic) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  auto run = Launch(kEngine, mGame, mDocs, "3000", mRuntime, input, {"ENGINE_STEAM=absent"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Sample Wins nil\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Sample Wins 1"), std::string::npos) << run.out;
}

// A scripted close ends the run before the cap; a bad line is reported and
// skipped, the good ones still play.
TEST_F(EngineProcessTest, ScriptedInputClosesTheWindowAndReportsBadLines) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string input = mTemp.Path() + "/input.txt";
  std::ofstream(input) << "5 keydown 999\n6 close\n";
  auto run = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("line 1 is skipped: a virtual key is a number of 1 to 254."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Headless window: closing"), std::string::npos) << run.out;
}

TEST_F(EngineProcessTest, WithoutPackTheStartEndsInFatalErrorThree) {
  fs::create_directories(mGame);
  auto run = Launch(kEngine, mGame, mDocs, 3, mRuntime);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("Could not load game data!"), std::string::npos) << run.out;
  EXPECT_EQ(Guard(mDocs), "true");
}

// A frame count that is not a whole number above 0 would run for ever
// with no output: it is refused before anything starts.
TEST_F(EngineProcessTest, ABadHeadlessFrameCountIsRefused) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  for (const char* frames : {"abc", "0", "-1", "4294967296", "3x"}) {
    SCOPED_TRACE(frames);
    auto run = Launch(kEngine, mGame, mDocs, frames, mRuntime);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("ENGINE_HEADLESS_FRAMES must be a number of frames"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(mDocs + "/Quillon Games")) << run.out;
  }
  EXPECT_EQ(Launch(kEngine, mGame, mDocs, "2", mRuntime).exitCode, 0);
}

TEST_F(EngineProcessTest, OneCopyPerExecutableName) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  // The first copy never closes its window on its own (no frame limit, and a
  // boot script that does not end the game).
  std::ofstream(mGame + "/Pack/default/_boot.lua", std::ios::trunc) << "print(\"running on\")\n";
  const std::string docsArg = "XDG_DOCUMENTS_DIR=" + mDocs, runtimeArg = "XDG_RUNTIME_DIR=" + mRuntime;
  std::vector<char*> env;
  // The test's own folders replace the caller's (ctest gives every test a
  // runtime folder): with two entries of a name the engine reads the first.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ENGINE_HEADLESS_FRAMES=", 23) != 0 && std::strncmp(*e, "XDG_DOCUMENTS_DIR=", 18) != 0 &&
        std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
      env.push_back(*e);
  env.push_back(const_cast<char*>(docsArg.c_str()));
  env.push_back(const_cast<char*>(runtimeArg.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(kEngine.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, mGame.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t running = 0;
  ASSERT_EQ(posix_spawn(&running, kEngine.c_str(), &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  struct Ender {
    pid_t pid;
    ~Ender() {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  } ender{running};

  // It takes its lock before anything else, so once its crash guard is in
  // the settings the lock is held (a probe before then could take the lock
  // from it); then the test's own attempt is refused.
  // No cap of its own: the copy may start slowly on a loaded machine, and one
  // that ended without a guard fails the probe below (looked at, not reaped:
  // the ender reaps it).
  const auto stillRunning = [&] {
    siginfo_t info{};
    return waitid(P_PID, id_t(running), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  while (!fs::exists(mDocs + "/Quillon Games/settings.ini") && stillRunning())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const plat::InstanceLockPlace place{mRuntime, uint32_t(getuid())};
  const std::string name = fs::path(kEngine).filename().string();
  {
    plat::LinuxProcess probe(place);
    ASSERT_EQ(probe.LockSingleInstance(name), plat::InstanceLock::kHeld);
  }

  auto second = Launch(kEngine, mGame, mDocs + "2", 3, mRuntime);
  EXPECT_EQ(second.exitCode, 1);
  // Returned before anything ran, saying why.
  EXPECT_EQ(second.out, "Another copy of " + name + " is running; this one exits.\n");

  const std::string renamed = mTemp.Path() + "/OtherGame";
  fs::copy_file(kEngine, renamed);
  fs::permissions(renamed, fs::perms::owner_all);
  auto other = Launch(renamed, mGame, mDocs + "3", 2, mRuntime);
  EXPECT_EQ(other.exitCode, 0) << other.out;
  EXPECT_NE(other.out.find("Headless window: closing after 2 frames."), std::string::npos) << other.out;
}

} // namespace
