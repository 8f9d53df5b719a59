// The real engine binary on game folders: the staged sample through the
// launcher ./play.sh uses, a folder without data, and one copy per
// executable name.
#include "Platform/Process/Process.h"
#include "Platform/Settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kEngine = ENGINE_BINARY;
const std::string kStage = SAMPLE_STAGE_DIR;

// wrapper: a command the launcher runs under (with its arguments).
testsupport::ProcessResult Launch(const std::string& engine, const std::string& game, const std::string& docs,
                                  const std::string& frames, const std::string& runtimeDir,
                                  const std::string& input = "", std::vector<std::string> env = {},
                                  std::vector<std::string> wrapper = {}) {
  const std::string launcher = testsupport::SourcePath("scripts/launch_sample.sh");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  for (const std::string& arg : {std::string("/bin/bash"), std::string("-c"), std::string("exec \"$0\" \"$@\" 2>&1"),
                                 launcher, engine, game, docs, frames, input})
    wrapper.push_back(arg);
  return testsupport::Run(wrapper, env);
}

// Root writes into folders whatever their permissions say; without the
// capability to override them it is held to them, as a player is.
std::vector<std::string> HeldToPermissions() {
  if (geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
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

// The crash guard of a player, kept in the section named after its user
// folder ("game", the test's game folder, by default).
const std::string kEngineName = fs::path(kEngine).filename().string();
std::string Guard(const std::string& docs, const std::string& userFolder = "game") {
  std::string value;
  plat::FileSettingsStore(docs + "/Quillon Games").GetValue("kzg/" + userFolder, "initializationInProgress", value);
  return value;
}
void LeaveGuardSet(const std::string& docs, const std::string& userFolder = "game") {
  plat::FileSettingsStore(docs + "/Quillon Games").SetValue("kzg/" + userFolder, "initializationInProgress", "true");
}

// A copy of an engine file playing a game folder in the background until
// the object ends it: no frame limit, so it plays until it is killed (or
// steps aside). Its console goes to a file, so a test can wait for a line
// its boot script prints, which it prints only once it holds its locks.
class RunningCopy {
public:
  // wrapper: a command it runs under (with its arguments).
  RunningCopy(const std::string& engine, const std::string& game, const std::string& docs,
              const std::string& runtimeDir, const std::string& console, std::vector<std::string> wrapper = {})
      : mConsole(console) {
    const std::string docsArg = "XDG_DOCUMENTS_DIR=" + docs, runtimeArg = "XDG_RUNTIME_DIR=" + runtimeDir;
    std::vector<char*> env;
    // The copy's own folders replace the caller's (ctest gives every test a
    // runtime folder): with two entries of a name the engine reads the first.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ENGINE_HEADLESS_FRAMES=", 23) != 0 && std::strncmp(*e, "XDG_DOCUMENTS_DIR=", 18) != 0 &&
          std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
        env.push_back(*e);
    env.push_back(const_cast<char*>(docsArg.c_str()));
    env.push_back(const_cast<char*>(runtimeArg.c_str()));
    env.push_back(nullptr);
    wrapper.push_back(engine);
    std::vector<char*> argv;
    for (std::string& arg : wrapper) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // It ends with the test program, however that ends (a sanitizer's
    // report, a crash): a copy playing on would keep ctest's output open
    // until its time-out.
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
      testsupport::EndWithParent(parent);
      const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out >= 0 && dup2(out, 2) == 2 && chdir(game.c_str()) == 0) execve(argv[0], argv.data(), env.data());
      _exit(127);
    }
    if (mPid < 0) mPid = 0;
  }
  ~RunningCopy() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    int status = 0;
    waitpid(mPid, &status, 0);
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  // Looked at, not reaped (the destructor reaps it).
  bool StillRunning() const {
    siginfo_t info{};
    return mPid > 0 && waitid(P_PID, id_t(mPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // Whether it printed the line while it still runs (false once it ended).
  bool Printed(const std::string& line) const {
    return testsupport::PollUntil(
               [&] { return ReadText(mConsole).find(line + "\n") != std::string::npos || !StillRunning(); }) &&
           StillRunning();
  }

private:
  std::string mConsole;
  pid_t mPid = 0;
};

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
// checked-in transcript.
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
  EXPECT_TRUE(fs::exists(mDocs + "/Quillon Games/game/prefs.prop"));
  EXPECT_EQ(Guard(mDocs), "false");
}

// A start cut short leaves the crash guard set (as a kill does), so the
// next start is a safe start that writes new preferences: the player's file
// is kept beside them first, and the safe start's run counts from 1 again.
// The guard is the player's own: another game folder played by the same
// engine file on the same documents folder in between is an ordinary start
// that keeps its player's file.
TEST_F(EngineProcessTest, AStartAfterAnUnfinishedOneKeepsThePlayersFile) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string otherGame = mTemp.Path() + "/other";
  fs::copy(kStage, otherGame, fs::copy_options::recursive);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  for (int run = 1; run <= 2; ++run) {
    auto played = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
    ASSERT_EQ(played.exitCode, 0) << played.out;
    ASSERT_NE(played.out.find("Sample run " + std::to_string(run) + "\n"), std::string::npos) << played.out;
  }
  auto first = Launch(kEngine, otherGame, mDocs, 3000, mRuntime, input);
  ASSERT_NE(first.out.find("Sample run 1\n"), std::string::npos) << first.out;
  const std::string user = mDocs + "/Quillon Games/game/";
  const std::string players = ReadText(user + "prefs.prop");
  LeaveGuardSet(mDocs);
  auto beside = Launch(kEngine, otherGame, mDocs, 3000, mRuntime, input);
  EXPECT_EQ(beside.exitCode, 0) << beside.out;
  EXPECT_EQ(beside.out.find("The previous start did not finish"), std::string::npos) << beside.out;
  EXPECT_NE(beside.out.find("Sample run 2\n"), std::string::npos) << beside.out;
  EXPECT_FALSE(fs::exists(mDocs + "/Quillon Games/other/prefs.prop.unfinished-start"));
  EXPECT_EQ(Guard(mDocs, "other"), "false");
  EXPECT_EQ(Guard(mDocs), "true");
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

// A damaged game file the sample needs is named once in the run, in one
// line with what was wrong, however often the game asks for it: files read
// by the resource cache (the node defaults are asked for by every dialog
// node, the mesh and the lookup map several times), sounds the sound
// library opens (cut in the header, and cut inside the samples, which would
// play as if whole), the word list a script loads, walk boxes whose corner
// names no vertex (the robot would walk to the origin), and a texture whose
// pixel mask's byte count wraps 64 bits (the fuzz corpus's), whose reader
// once threw out of the load. Nor does what the game says next about a file
// it did not get name it again: the chunk of an archive every read of its
// files meets, a cut mesh's triangle sets. The game's own lines about such a
// file, which it says each time it asks for it (the actor map's warning at
// each lookup, the walk animator's "Can't find" at each boot, "Failed to
// open movie" for each scene that plays it, the script functions Load and
// PreLoad at each call that gets nothing, as the language database a script
// loads shows), are no naming of the refusal and are not counted.
// A mesh whose header says its
// types are stored in another layout is named as refused, not only as
// "Need to remap"; a whole mesh whose triangle set names a vertex it does
// not have is named once, though each scene that shows it loads it again.
// The game goes on.
TEST_F(EngineProcessTest, TheSampleNamesADamagedFileOnce) {
  // Four vertices, a triangle over three and one whose corner is vertex 4.
  const auto wbox = testsupport::RunPython({"Engine/Tests/oracles/walkboxes.py", "write"}, {},
                                           R"({"name": "Sample.wbox", "verts": [[0,0,0],[0,0,1],[1,0,0],[1,0,1]],
                                               "tris": [[0,1,2],[3,2,4]]})");
  ASSERT_EQ(wbox.exitCode, 0) << wbox.out;
  std::string badBoxes;
  for (size_t i = 0; i + 1 < wbox.out.size() && wbox.out[i] != '\n'; i += 2)
    badBoxes += char(std::stoi(wbox.out.substr(i, 2), nullptr, 16));
  // Every version CRC of a plain stream's header changed.
  const auto otherLayouts = [](std::string b) {
    uint32_t count = 0;
    std::memcpy(&count, b.data() + 4, 4);
    for (size_t i = 0; i < count && 8 + 12 * i + 12 <= b.size(); ++i) b[8 + 12 * i + 8] ^= 0x01;
    return b;
  };
  const auto half = [](const std::string& b) { return b.substr(0, b.size() / 2); };
  // The box's last triangle (22 21 23, plain 16-bit indices) names vertex
  // 24 of 24 instead: the file reads whole, its one triangle set is not
  // drawn.
  const auto vertexOutside = [](std::string b) {
    const std::string last("\x16\x00\x15\x00\x17\x00", 6);
    const size_t at = b.find(last);
    if (at != std::string::npos && b.find(last, at + 1) == std::string::npos) b[at + 4] = '\x18';
    return b;
  };
  size_t splashChunk = 0; // where that chunk is stored in the packed archive
  struct Case {
    const char* file;
    std::function<std::string(const std::string&)> damage;
    const char* reason;
    const char* alsoSaid;    // a line the damage makes the game print instead
    const char* naming = ""; // the line that names it, when not its reader's "Unable to read"
    bool packed = false;     // the data folder packed into the file first, a chunked archive
  } cases[] = {
      {"tavern.dlog", [](const std::string& b) { return b.substr(0, 100); }, "", ""},
      {"dialog_node_defaults.prop", [](const std::string& b) { return b.substr(0, b.size() / 2); }, "", ""},
      {"sample_box.d3dmesh", [](const std::string& b) { return b.substr(0, b.size() / 2); }, "", ""},
      {"LanguageLookup.llm", [](const std::string& b) { return b.substr(0, b.size() - 1); }, "", ""},
      {"door.wav", [](const std::string& b) { return b.substr(0, 30); }, "", ""},
      {"door.wav", [](const std::string& b) { return b.substr(0, b.size() - 1000); }, "the file ends early", ""},
      // Cut inside "house": the list would hold another word.
      {"words.dic", [](const std::string& b) { return b.substr(0, 13); }, "a word past the end of the file",
       "dictionary: nil\n"},
      {"Sample.wbox", [&](const std::string&) { return badBoxes; }, "a corner index past the vertices", ""},
      // The splash, then each of the tour's three boots asks for it.
      {"kzg_splash_01.d3dtx",
       [](const std::string&) { return ReadText(testsupport::SourcePath("Engine/Fuzz/corpus/d3dtx/mask-size-wraps")); },
       "", ""},
      {"sample_box.d3dmesh", otherLayouts, "a type stored in another layout", ""},
      {"sample_box.d3dmesh", vertexOutside, "", "",
       "Warning, mesh sample_box.d3dmesh: 1 triangle set(s) name "
       "indices or vertices outside the mesh and are not drawn\n"},
      {"sample.aam", half, "", "warning: unable to open actor agent map: sample.aam\n"},
      {"robot_walk.anm", half, "", "", "Warning, animation \"robot_walk.anm\" refused: "},
      {"sample_english.landb", half, "", ": Failed to load \"sample_english.landb\"\n"},
      {"sample.hmov", half, "", "", "Failed to open movie \"Pack\\default\\sample.hmov\".\n"},
      // The chunk that holds the splash texture's start made no deflate
      // stream (an invalid block type).
      {"sample.kzarch",
       [&](std::string b) {
         b[splashChunk] = '\x07';
         return b;
       },
       "", "", "Failed to inflate archive data of \"", true},
  };
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  for (const Case& c : cases) {
    const std::string data = mGame + "/Pack/default";
    const std::string path = data + "/" + c.file;
    fs::remove_all(mGame);
    fs::remove_all(mDocs);
    fs::copy(kStage, mGame, fs::copy_options::recursive);
    if (c.packed) {
      const std::string archive = mTemp.Path() + "/" + c.file;
      auto packed = testsupport::Run({ARCHTOOL_PATH, "build", data, archive, "--chunked"});
      ASSERT_EQ(packed.exitCode, 0) << packed.out;
      fs::remove_all(data);
      fs::create_directories(data);
      fs::rename(archive, path);
      // The header's stored chunk sizes (words from 16: the count, then
      // each size), and the splash's offset in the data (archtool list:
      // name, offset, size).
      auto listed = testsupport::Run({ARCHTOOL_PATH, "list", path});
      ASSERT_EQ(listed.exitCode, 0) << listed.out;
      const std::string header = ReadText(path);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(listed.out, m, std::regex("data offset: (\\d+)"))) << listed.out;
      size_t at = std::stoul(m[1]);
      ASSERT_TRUE(std::regex_search(listed.out, m, std::regex("chunk size KiB: (\\d+)"))) << listed.out;
      const size_t chunkBytes = std::stoul(m[1]) * 1024;
      ASSERT_TRUE(std::regex_search(listed.out, m, std::regex("kzg_splash_01\\.d3dtx (\\d+) "))) << listed.out;
      const size_t chunk = std::stoul(m[1]) / chunkBytes;
      for (size_t i = 0; i < chunk; ++i) {
        uint32_t stored = 0;
        std::memcpy(&stored, header.data() + 20 + 4 * i, 4);
        at += stored;
      }
      splashChunk = at;
    }
    const std::string bytes = ReadText(path);
    const std::string damaged = c.damage(bytes);
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(damaged.size()) + " bytes");
    ASSERT_NE(damaged, bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    auto run = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The engine names a file as the game asked for it, in any letter case.
    const auto lower = [](std::string text) {
      for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return text;
    };
    // Quoted or not, alone or at the end of a path; a "Need to remap" line,
    // which says what the engine would need, comes before the refusal's.
    const auto saidEachTime = [](const std::string& line) {
      return line.starts_with("WalkAnimation - Can't find ") || line.starts_with("Failed to open movie ") ||
             line.starts_with("warning: unable to open actor agent map: ") || line.starts_with(": Failed to load \"") ||
             line.starts_with(": Failed to preload \"");
    };
    const std::string said = *c.naming ? c.naming : std::string("Unable to read \"") + c.file + "\": " + c.reason;
    int naming = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      naming += lower(line).find(lower(c.file)) != std::string::npos && !line.starts_with("Need to remap ") &&
                !saidEachTime(line);
    EXPECT_EQ(naming, saidEachTime(said) ? 0 : 1) << run.out;
    EXPECT_NE(lower(run.out).find(lower(said)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.alsoSaid), std::string::npos) << run.out;
  }
}

// What the engine reads at start-up is never waited on, and what it cannot
// use is named once in the run: settings.ini's unreadable lines (the engine
// makes its settings store again for each engine cycle), and a pipe by the
// name of settings.ini or of the input file, which would hold the start
// until something wrote to it. The run plays on to its end.
TEST_F(EngineProcessTest, StartUpFilesAreNamedOnceAndNeverWaitedOn) {
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  const std::string settings = mDocs + "/Quillon Games/settings.ini";
  const std::string pipe = mTemp.Path() + "/input.pipe";
  const std::string badInput = mTemp.Path() + "/bad_input.txt";
  const std::string inputText = ReadText(input);
  const long inputLines = std::count(inputText.begin(), inputText.end(), '\n');
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string input;
    std::string line; // said once
  } cases[] = {
      {"lines settings.ini cannot read", [&] { std::ofstream(settings) << "[kzg\nno separator\n"; }, input,
       "Warning, \"" + settings + "\" lines 1 and 2 cannot be read; they are kept as they are and skipped.\n"},
      {"a pipe as settings.ini", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); }, input,
       "Warning, unable to read \"" + settings +
           "\": it is not a file; its settings are not used and it is not rewritten.\n"},
      {"a pipe as the input file", [&] { ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0); }, pipe,
       "Warning, unable to read headless input \"" + pipe + "\": it is not a file.\n"},
      // The line's bytes are shown as the tools show theirs, never sent to
      // the terminal.
      {"an input line with a bell in it", [&] { std::ofstream(badInput) << inputText << "1 be\aep\n"; }, badInput,
       "Warning, headless input \"" + badInput + "\" line " + std::to_string(inputLines + 1) +
           " is skipped: \"be\\x07ep\" is not an input.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(mGame);
    fs::remove_all(mDocs);
    fs::remove(pipe);
    fs::copy(kStage, mGame, fs::copy_options::recursive);
    fs::create_directories(mDocs + "/Quillon Games");
    c.make();
    // A start that waited would be ended here, not by the test's time-out.
    auto run = Launch(kEngine, mGame, mDocs, "3000", mRuntime, c.input, {}, {"/usr/bin/timeout", "300"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    int said = 0;
    for (size_t at = run.out.find(c.line); at != std::string::npos; at = run.out.find(c.line, at + 1)) ++said;
    EXPECT_EQ(said, 1) << run.out;
    EXPECT_EQ(run.out.find('\x07'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Sample run 1\n"), std::string::npos) << run.out;
  }
}

// A pipe by the name of a game file that a library opens by its path (a
// sound, the movie, the word list) is refused as its reader refuses a file
// it cannot use, in its usual line, once (the movie player's line comes
// with each scene that plays the movie); nothing waits for a writer that
// never comes, and the run plays on to its end.
TEST_F(EngineProcessTest, APipeInTheGameDataIsNeverWaitedOn) {
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  const struct {
    const char* file;
    std::string line;
    int times; // the sample's tour plays the movie in two scenes
  } cases[] = {
      {"door.wav", "Unable to read \"door.wav\": the file cannot be opened.\n", 1},
      {"sample.hmov", "Failed to open movie \"Pack\\default\\sample.hmov\".\n", 2},
      {"words.dic", "Unable to read \"words.dic\": it is not a file.\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(mGame);
    fs::remove_all(mDocs);
    fs::copy(kStage, mGame, fs::copy_options::recursive);
    const std::string path = mGame + "/Pack/default/" + c.file;
    ASSERT_TRUE(fs::remove(path));
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A run that waited would be ended here, not by the test's time-out.
    auto run = Launch(kEngine, mGame, mDocs, "3000", mRuntime, input, {}, {"/usr/bin/timeout", "300"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    int said = 0;
    for (size_t at = run.out.find(c.line); at != std::string::npos; at = run.out.find(c.line, at + 1)) ++said;
    EXPECT_EQ(said, c.times) << run.out;
    EXPECT_NE(run.out.find("Sample run 1\n"), std::string::npos) << run.out;
  }
}

// The staged effect binaries serve the quality probe: nothing fails to load
// and the device settles on the index it starts from, 1 with two or more
// processors (level 5), 2 with one (level 4); the splash image shows.
TEST_F(EngineProcessTest, TheSampleEffectsPassTheQualityProbe) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  auto run = Launch(kEngine, mGame, mDocs, "3", mRuntime, input, {"ENGINE_RENDER_TRACE=1"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find("Failed to load effect"), std::string::npos) << run.out;
  // The engine runs on the processors this process may use.
  cpu_set_t processors;
  CPU_ZERO(&processors);
  const bool one = sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) == 1;
  EXPECT_NE(run.out.find(std::string("render: effect quality index ") + (one ? "2" : "1") + "\n"), std::string::npos)
      << run.out;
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

// The engine run from the game folder as the authoring guide runs it, the
// scripted input and the frame record named relative to that folder. The
// start-up makes the tool folder's Temp current before the input is read,
// but a path the engine was given starts where it was started: the player's
// input plays (the console is the sample's transcript, which a run without
// it is not) and the record lands in the game folder. The guide's forms: a
// bare name, "./", and a way back in through the parent folder.
TEST_F(EngineProcessTest, PathsTheEnvironmentNamesStartWhereTheEngineWasStarted) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  fs::copy_file(testsupport::SourcePath("Sample/headless_input.txt"), mGame + "/input.txt");
  const std::string expected = ReadText(testsupport::SourcePath("Sample/expected_output.txt"));
  const std::string game = fs::path(mGame).filename().string();
  for (const std::string& prefix : {std::string(), std::string("./"), "../" + game + "/"}) {
    SCOPED_TRACE(prefix + "input.txt");
    fs::remove_all(mDocs);
    fs::remove(mGame + "/trace.txt");
    auto run = testsupport::Run(
        {"/bin/bash", "-c", "cd \"$0\" && exec \"$1\" 2>&1", mGame, kEngine},
        {"XDG_DOCUMENTS_DIR=" + mDocs, "XDG_RUNTIME_DIR=" + mRuntime, "ENGINE_HEADLESS_FRAMES=3000",
         "ENGINE_HEADLESS_INPUT=" + prefix + "input.txt", "ENGINE_FRAME_TRACE=" + prefix + "trace.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(WithDocsMarked(run.out, mDocs), expected);
    EXPECT_NE(ReadText(mGame + "/trace.txt").find(" input line "), std::string::npos);
  }
}

// The launcher run from elsewhere with every path relative to where it runs:
// the engine, the game, documents and runtime folders and the input file.
// It moves into the game folder before it starts the engine, and the engine
// takes a relative documents or runtime folder for none, so the launcher
// makes them whole first: the game plays with the input, and its
// preferences and lock land in the folders named, not in $HOME/Documents.
TEST_F(EngineProcessTest, TheLauncherTakesRelativePathsFromWhereItIsRun) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  fs::copy_file(testsupport::SourcePath("Sample/headless_input.txt"), mTemp.Path() + "/input.txt");
  const std::string home = mTemp.Path() + "/home";
  const auto relative = [&](const std::string& path) { return fs::relative(path, mTemp.Path()).string(); };
  auto run = Launch(relative(kEngine), relative(mGame), relative(mDocs), "3000", relative(mRuntime), "input.txt",
                    {"HOME=" + home}, {"/bin/bash", "-c", "cd \"$0\" && exec \"$@\"", mTemp.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(WithDocsMarked(run.out, mDocs), ReadText(testsupport::SourcePath("Sample/expected_output.txt")));
  EXPECT_TRUE(fs::exists(mDocs + "/Quillon Games/game/prefs.prop"));
  EXPECT_FALSE(fs::exists(home));
  EXPECT_TRUE(fs::exists(plat::InstanceLockPath(fs::path(kEngine).filename().string(),
                                                plat::InstanceLockPlace{mRuntime, uint32_t(getuid())})));
}

// Without its engine, game and documents folder the launcher says how it is
// called, as a wrong argument (exit 2), before it makes or starts anything.
TEST_F(EngineProcessTest, TheLauncherWithoutItsArgumentsPrintsItsUsage) {
  const std::string launcher = testsupport::SourcePath("scripts/launch_sample.sh");
  const std::vector<std::vector<std::string>> tooFew = {{}, {kEngine}, {kEngine, mGame}};
  for (const std::vector<std::string>& given : tooFew) {
    SCOPED_TRACE(std::to_string(given.size()) + " arguments");
    std::vector<std::string> argv = {"/bin/bash", "-c", "exec \"$0\" \"$@\" 2>&1", launcher};
    argv.insert(argv.end(), given.begin(), given.end());
    const auto run = testsupport::Run(argv, {"XDG_RUNTIME_DIR=" + mRuntime});
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_EQ(run.out, "usage: launch_sample.sh <engine binary> <game folder> <documents folder> [frames] [input]\n");
  }
  EXPECT_FALSE(fs::exists(mGame));
  EXPECT_TRUE(fs::is_empty(mRuntime));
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

// A read-only documents folder: the player's file goes to the game data
// folder for that run, and the crash guard that cannot be stored is named.
// The next start, on a writable documents folder, is a first start there:
// its console is the checked-in transcript, the data folder's copy unused.
TEST_F(EngineProcessTest, AReadOnlyDocumentsFolderFallsBackForThatRunOnly) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  fs::create_directories(mDocs);
  fs::permissions(mDocs, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  auto readOnly = Launch(kEngine, mGame, mDocs, "3000", mRuntime, input, {}, HeldToPermissions());
  fs::permissions(mDocs, fs::perms::owner_all);
  EXPECT_EQ(readOnly.exitCode, 0) << readOnly.out;
  const std::string marked = WithDocsMarked(readOnly.out, mDocs);
  EXPECT_NE(marked.find("Can't write to \"<docs>\\Quillon Games\\game\\\", writing to \""), std::string::npos)
      << readOnly.out;
  EXPECT_NE(readOnly.out.find("Warning, unable to write [kzg/game] initializationInProgress to \"" + mDocs +
                              "/Quillon Games/settings.ini\": Permission denied.\n"),
            std::string::npos)
      << readOnly.out;
  const std::string fallback = mGame + "/Pack/default/prefs.prop";
  const std::string copy = ReadText(fallback);
  ASSERT_FALSE(copy.empty());
  EXPECT_FALSE(fs::exists(mDocs + "/Quillon Games"));

  auto writable = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
  EXPECT_EQ(writable.exitCode, 0) << writable.out;
  EXPECT_EQ(WithDocsMarked(writable.out, mDocs), ReadText(testsupport::SourcePath("Sample/expected_output.txt")));
  EXPECT_TRUE(fs::exists(mDocs + "/Quillon Games/game/prefs.prop"));
  EXPECT_TRUE(ReadText(fallback) == copy) << "the data folder's copy changed";
}

// Without the game's window defaults, missing or damaged, the window takes
// the render device's size: the scripted clicks land and the sample ends by
// itself.
TEST_F(EngineProcessTest, WithoutItsWindowDefaultsTheSampleStillPlaysToItsEnd) {
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    fs::remove_all(mGame);
    fs::remove_all(mDocs);
    fs::copy(kStage, mGame, fs::copy_options::recursive);
    const std::string defaults = mGame + "/Pack/default/prefs_gamewindow.prop";
    const std::string bytes = ReadText(defaults);
    fs::remove(defaults);
    if (damaged) std::ofstream(defaults, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    auto run = Launch(kEngine, mGame, mDocs, 3000, mRuntime, input);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("Headless window: closing after"), std::string::npos) << run.out;
  }
}

TEST_F(EngineProcessTest, WithoutPackTheStartEndsInFatalErrorThree) {
  fs::create_directories(mGame);
  auto run = Launch(kEngine, mGame, mDocs, 3, mRuntime);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("Could not load game data!"), std::string::npos) << run.out;
  EXPECT_EQ(Guard(mDocs), "true");
}

// A frame count that is not a whole number above 0 would run for ever
// with no output, or trace nothing: it is refused before anything starts.
// A good trace count prints the heap's figure every that many frames.
TEST_F(EngineProcessTest, ABadFrameCountIsRefused) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  for (const std::string variable : {"ENGINE_HEADLESS_FRAMES", "ENGINE_HEAP_TRACE"}) {
    for (const std::string frames : {"abc", "0", "-1", "4294967296", "3x"}) {
      SCOPED_TRACE(variable + "=" + frames);
      auto run = variable == "ENGINE_HEADLESS_FRAMES"
                     ? Launch(kEngine, mGame, mDocs, frames, mRuntime)
                     : Launch(kEngine, mGame, mDocs, "2", mRuntime, "", {variable + "=" + frames});
      EXPECT_EQ(run.exitCode, 1) << run.out;
      EXPECT_NE(run.out.find(variable + " must be a number of frames"), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(mDocs + "/Quillon Games")) << run.out;
    }
  }
  auto traced = Launch(kEngine, mGame, mDocs, "4", mRuntime, "", {"ENGINE_HEAP_TRACE=2"});
  EXPECT_EQ(traced.exitCode, 0) << traced.out;
  std::regex heapLine("^heap: frame ([0-9]+), [1-9][0-9]* bytes$");
  int lines = 0;
  std::istringstream out(traced.out);
  for (std::string line; std::getline(out, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, heapLine)) continue;
    EXPECT_EQ(match[1], std::to_string(2 * ++lines)) << line;
  }
  EXPECT_GE(lines, 2) << traced.out;
}

// A game's boot script that prints a line and leaves the game running.
void MakeGame(const std::string& game, const std::string& line) {
  fs::create_directories(game + "/Pack/default");
  std::ofstream(game + "/Pack/default/_boot.lua") << "print(\"" << line << "\")\n";
}

// Every user folder the file system can hold has a lock of its own, which
// meets no other file's name: a game folder "x.lock" beside "x" is a
// player of its own (its user folder is made, and its preferences go
// there), and names as long as a name may be (252 bytes; two parts of 130)
// keep one copy per player. While the first copy plays, a second, under
// another runtime folder, steps aside without a word and leaves the save
// under way in the user folder as it is.
TEST_F(EngineProcessTest, EveryUserFolderKeepsOneCopy) {
  const std::string company = mDocs + "/Quillon Games";
  const std::string part(130, 'p');
  fs::create_directories(company + "/" + part);
  const std::string elsewhere = mTemp.Path() + "/session2";
  fs::create_directories(elsewhere);
  const struct {
    std::string game;   // the game folder's name
    std::string stored; // "SaveGameFolderName", or none
    std::string user;   // the user folder below the company folder
  } rows[] = {
      {"x", "", "x"},
      {"x.lock", "", "x.lock"},
      {std::string(252, 'n'), "", std::string(252, 'n')},
      {"nested", part + "/" + part, part + "/" + part},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.user.substr(0, 20));
    const std::string game = mTemp.Path() + "/" + r.game;
    MakeGame(game, "playing " + r.game);
    // Longer than the store writes a value, as an installer may write it.
    if (!r.stored.empty())
      std::ofstream(company + "/settings.ini", std::ios::app)
          << "[" << kEngineName << "]\nSaveGameFolderName=" << r.stored << "\n";
    RunningCopy first(kEngine, game, mDocs, mRuntime, mTemp.Path() + "/first.txt");
    ASSERT_TRUE(first.Printed("playing " + r.game)) << ReadText(mTemp.Path() + "/first.txt");
    EXPECT_TRUE(fs::is_regular_file(company + "/" + r.user + "/prefs.prop"));
    const std::string saving = company + "/" + r.user + "/.slot1.save.0123456789ab.tmp";
    std::ofstream(saving) << "a save being written";
    const auto second = Launch(kEngine, game, mDocs, 3, elsewhere);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(ReadText(saving), "a save being written");
    EXPECT_TRUE(first.StillRunning());
  }
  EXPECT_EQ(Guard(mDocs, "x"), "false");
  EXPECT_EQ(Guard(mDocs, "x.lock"), "false");
}

// Where a copy has no user folder it can use, the player's files go to
// its data folder ("Can't write to ..."), and that is the folder one copy
// plays: while the first plays, a second copy of the game (another
// executable name, another runtime folder) steps aside without a word. A
// game that falls back too plays beside it, on its own data folder.
TEST_F(EngineProcessTest, ACopyWithoutAUserFolderKeepsItsDataFolderToItself) {
  const std::string company = mDocs + "/Quillon Games";
  fs::create_directories(company);
  const std::string renamed = mTemp.Path() + "/OtherGame";
  fs::copy_file(kEngine, renamed);
  fs::permissions(renamed, fs::perms::owner_all);
  const std::string elsewhere = mTemp.Path() + "/session2";
  fs::create_directories(elsewhere);
  const std::vector<std::string> none;
  const struct {
    const char* what;
    std::string game, beside;                           // two games that fall back
    std::function<void(const std::string&)> standInWay; // at a user folder's place
    std::vector<std::string> wrapper;
    const char* stored = nullptr; // "SaveGameFolderName", for both executables
  } rows[] = {
      {"a file", "file", "file2", [](const std::string& at) { std::ofstream(at) << "x"; }, none},
      {"a link to a file", "tofile", "tofile2",
       [](const std::string& at) {
         std::ofstream(at + ".txt") << "x";
         fs::create_symlink(at + ".txt", at);
       },
       none},
      {"a link that leads nowhere", "nowhere", "nowhere2",
       [](const std::string& at) { fs::create_symlink(at + ".gone", at); }, none},
      {"a folder that cannot be opened", "shut", "shut2",
       [](const std::string& at) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::none);
       },
       HeldToPermissions()},
      {"a game folder named like the settings", "settings.ini", "Settings.INI.lock", nullptr, none},
      // Only the last part of a nested name is made, as a single name is.
      {"a nested name in a missing folder", "nested", "nested2", nullptr, none, "Saves/Slot"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (const std::string& name : {r.game, r.beside}) {
      MakeGame(mTemp.Path() + "/" + name, "playing " + name);
      if (r.standInWay) r.standInWay(company + "/" + name);
    }
    if (r.stored)
      for (const std::string& program : {kEngineName, std::string("OtherGame")})
        plat::FileSettingsStore(company).SetValue(program, "SaveGameFolderName", r.stored);
    const std::string game = mTemp.Path() + "/" + r.game, console = mTemp.Path() + "/first.txt";
    RunningCopy first(kEngine, game, mDocs, mRuntime, console, r.wrapper);
    ASSERT_TRUE(first.Printed("playing " + r.game)) << ReadText(console);
    EXPECT_NE(ReadText(console).find("Can't write to"), std::string::npos) << ReadText(console);
    EXPECT_TRUE(fs::is_regular_file(game + "/Pack/default/prefs.prop"));
    const auto second = Launch(renamed, game, mDocs, "3", elsewhere, "", {}, r.wrapper);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "");
    const auto beside = Launch(kEngine, mTemp.Path() + "/" + r.beside, mDocs, "3", elsewhere, "", {}, r.wrapper);
    EXPECT_EQ(beside.exitCode, 0) << beside.out;
    EXPECT_NE(beside.out.find("playing " + r.beside + "\nHeadless window: closing after 3 frames."), std::string::npos)
        << beside.out;
    EXPECT_TRUE(first.StillRunning());
  }
  EXPECT_FALSE(fs::exists(company + "/Saves"));
  fs::permissions(company + "/shut", fs::perms::owner_all);
}

// Twins in other letters, "Game" and "game" (an earlier build made the
// second beside the first), are two players: the game folders "A/Game" and
// "B/game" play one each, with a crash guard and a lock each. A start of
// one that did not finish sets only that one's preferences aside, and
// either plays while a copy plays the other.
TEST_F(EngineProcessTest, TwinsInOtherLettersAreTwoPlayers) {
  const std::string company = mDocs + "/Quillon Games";
  fs::create_directories(company + "/Game");
  fs::create_directories(company + "/game");
  const std::string upper = mTemp.Path() + "/A/Game", lower = mTemp.Path() + "/B/game";
  MakeGame(upper, "playing Game");
  MakeGame(lower, "playing game");
  for (const std::string& game : {upper, lower}) {
    const auto run = Launch(kEngine, game, mDocs, 3, mRuntime);
    EXPECT_EQ(run.exitCode, 0) << run.out;
  }
  ASSERT_TRUE(fs::is_regular_file(company + "/Game/prefs.prop"));
  ASSERT_TRUE(fs::is_regular_file(company + "/game/prefs.prop"));
  const char* keptLine = "The previous start did not finish;";
  LeaveGuardSet(mDocs, "Game"); // "Game" was killed while it started
  const auto other = Launch(kEngine, lower, mDocs, 3, mRuntime);
  EXPECT_EQ(other.out.find(keptLine), std::string::npos) << other.out;
  EXPECT_FALSE(fs::exists(company + "/game/prefs.prop.unfinished-start"));
  const auto safe = Launch(kEngine, upper, mDocs, 3, mRuntime);
  EXPECT_NE(safe.out.find(keptLine), std::string::npos) << safe.out;
  EXPECT_TRUE(fs::exists(company + "/Game/prefs.prop.unfinished-start"));

  const std::string elsewhere = mTemp.Path() + "/session2";
  fs::create_directories(elsewhere);
  for (const auto& [playing, beside] : {std::pair{upper, lower}, std::pair{lower, upper}}) {
    SCOPED_TRACE(playing);
    RunningCopy first(kEngine, playing, mDocs, mRuntime, mTemp.Path() + "/first.txt");
    ASSERT_TRUE(first.Printed("playing " + fs::path(playing).filename().string()));
    const auto run = Launch(kEngine, beside, mDocs, 3, elsewhere);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Headless window: closing after 3 frames."), std::string::npos) << run.out;
  }
}

// Game folders named like the settings file, in any letters, start and
// end as any game does (their user folder cannot stand where the settings
// are, so they play on their data folder), and every other game on that
// documents folder still keeps its settings.
TEST_F(EngineProcessTest, GameFoldersNamedLikeTheSettingsStartAndExit) {
  const std::vector<std::string> timeout = {"/usr/bin/timeout", "120"};
  for (const char* name : {"settings.ini", "Settings.INI", "settings.ini.lock", "plain"}) {
    SCOPED_TRACE(name);
    const std::string game = mTemp.Path() + "/" + name;
    MakeGame(game, "started");
    const auto run = Launch(kEngine, game, mDocs, "3", mRuntime, "", {}, timeout);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("started\nHeadless window: closing after 3 frames."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Warning, unable to write"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_regular_file(mDocs + "/Quillon Games/settings.ini"));
  }
  EXPECT_EQ(Guard(mDocs, "plain"), "false");
}

// One copy per executable name in a runtime folder, and one copy per
// player: a copy on the same user folder steps aside whatever its
// executable's name, letter case or link, its runtime folder (another login
// session) or the place of its game folder, before it reads or writes
// anything in the documents folder. So the save the first copy is writing
// (its temporary file, as a rename held up leaves it) is not swept away
// under it. A copy on another user folder, by the same engine file or
// another, plays beside it. A copy that steps aside returns 0 and says
// nothing.
TEST_F(EngineProcessTest, OneCopyPerExecutableNameAndPerPlayer) {
  fs::copy(kStage, mGame, fs::copy_options::recursive);
  // The first copy never closes its window on its own (no frame limit, and a
  // boot script that does not end the game).
  std::ofstream(mGame + "/Pack/default/_boot.lua", std::ios::trunc) << "print(\"running on\")\n";
  RunningCopy first(kEngine, mGame, mDocs, mRuntime, mTemp.Path() + "/first.txt");
  const auto stillRunning = [&] { return first.StillRunning(); };

  // It takes its lock before anything else, so once its crash guard is in
  // the settings the lock is held (a probe before then could take the lock
  // from it); then the test's own attempt is refused. A copy that ended
  // without a guard fails the probe below.
  ASSERT_TRUE(testsupport::PollUntil([&] {
    return fs::exists(mDocs + "/Quillon Games/settings.ini") || !stillRunning();
  })) << "the running copy neither wrote its settings nor ended";
  const plat::InstanceLockPlace place{mRuntime, uint32_t(getuid())};
  const std::string name = fs::path(kEngine).filename().string();
  {
    plat::LinuxProcess probe(place);
    ASSERT_EQ(probe.LockSingleInstance(name), plat::InstanceLock::kHeld);
  }

  auto second = Launch(kEngine, mGame, mDocs + "2", 3, mRuntime);
  EXPECT_EQ(second.exitCode, 0);
  // Returned before anything ran: no window, no line, nothing written.
  EXPECT_EQ(second.out, "");
  EXPECT_TRUE(fs::is_empty(mDocs + "2"));

  const std::string renamed = mTemp.Path() + "/OtherGame";
  fs::copy_file(kEngine, renamed);
  fs::permissions(renamed, fs::perms::owner_all);
  auto other = Launch(renamed, mGame, mDocs + "3", 2, mRuntime);
  EXPECT_EQ(other.exitCode, 0) << other.out;
  EXPECT_NE(other.out.find("Headless window: closing after 2 frames."), std::string::npos) << other.out;

  // Once the first copy's start-up is over it writes nothing more there
  // until it saves; a save under way stands beside its file.
  ASSERT_TRUE(testsupport::PollUntil([&] { return Guard(mDocs) == "false" || !stillRunning(); }))
      << "the first copy's start-up guard stayed set";
  ASSERT_TRUE(stillRunning());
  const std::string company = mDocs + "/Quillon Games";
  std::ofstream(company + "/game/.Sample - 02.save.0123456789ab.tmp") << "a save being written";
  const auto listing = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(company))
      files.emplace_back(entry.path().string(), entry.is_regular_file() ? ReadText(entry.path().string()) : "");
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = listing();
  const std::string runtime = mTemp.Path() + "/session2";
  fs::create_directories(runtime);
  std::string lower = kEngineName;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(lower, kEngineName);
  const std::string lowerCase = mTemp.Path() + "/" + lower, linked = mTemp.Path() + "/Linked";
  fs::copy_file(kEngine, lowerCase);
  fs::permissions(lowerCase, fs::perms::owner_all);
  fs::create_symlink(kEngine, linked);
  const std::string elsewhere = mTemp.Path() + "/elsewhere/GAME";
  fs::create_directories(elsewhere);
  fs::copy(mGame, elsewhere, fs::copy_options::recursive);
  const struct {
    const char* what;
    std::string engine, game, runtime;
  } copies[] = {
      {"the same name, another session", kEngine, mGame, runtime},
      {"another name", renamed, mGame, runtime},
      {"the name in other letters, the same runtime folder", lowerCase, mGame, mRuntime},
      {"through a link", linked, mGame, runtime},
      {"from a game folder of the same name elsewhere", renamed, elsewhere, runtime},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.what);
    auto run = Launch(copy.engine, copy.game, mDocs, 3, copy.runtime);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listing(), before);
  }
  ASSERT_TRUE(stillRunning());
  const std::string otherGame = mTemp.Path() + "/other";
  fs::copy(mGame, otherGame, fs::copy_options::recursive);
  for (const std::string& engine : {kEngine, renamed}) {
    SCOPED_TRACE(engine);
    auto beside = Launch(engine, otherGame, mDocs, 3, runtime);
    EXPECT_EQ(beside.exitCode, 0);
    EXPECT_NE(beside.out.find("Headless window: closing after 3 frames."), std::string::npos) << beside.out;
  }
}

} // namespace

namespace {

// Threads that keep processors busy until destroyed: every processor this
// process may use, or only the one given.
class BusyMachine {
public:
  explicit BusyMachine(int onlyProcessor = -1) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    const int count = onlyProcessor >= 0 ? 2 : std::max(CPU_COUNT(&mine), 1);
    for (int i = 0; i < count; ++i)
      mThreads.emplace_back([this, onlyProcessor] {
        if (onlyProcessor >= 0) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(onlyProcessor, &one);
          pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        }
        volatile uint64_t spin = 0;
        while (!mStop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
  }
  ~BusyMachine() {
    mStop.store(true);
    for (std::thread& t : mThreads) t.join();
  }

private:
  std::atomic<bool> mStop{false};
  std::vector<std::thread> mThreads;
};

int FirstUsableProcessor() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  sched_getaffinity(0, sizeof mine, &mine);
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &mine)) return i;
  return 0;
}

// "" when the two records are the same, else their first differing lines.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string lx, ly;
  for (int line = 1;; ++line) {
    const bool gx = bool(std::getline(x, lx)), gy = bool(std::getline(y, ly));
    if (!gx && !gy) return "";
    if (!gx || !gy || lx != ly)
      return "line " + std::to_string(line) + ":\n  " + (gx ? lx : "(ended)") + "\n  " + (gy ? ly : "(ended)");
  }
}

// The frame of the record's first line that ends with the text, or -1.
long FrameOf(const std::string& record, const std::string& ending) {
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);)
    if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
      return std::stol(line);
  return -1;
}

} // namespace

// A headless run depends on its frame count alone: the sample played from a
// new documents folder gives the same per-frame record (ENGINE_FRAME_TRACE:
// console lines, input, sounds, dialogs and chores, each with its frame)
// every time, whether the machine is idle, busy on every processor, or the
// engine shares its one processor with busy threads. The same holds on a
// safe start, which turns "Enable Subtitles" on (and plays windowed). Where
// this failed, the intro's wait and the sounds followed the machine's
// clocks and the worker threads' progress: the intro ended hundreds of
// frames apart, and the tavern's menu came up after the player's last key.
TEST_F(EngineProcessTest, TheSamplePlaysFrameForFrameTheSameEveryTime) {
  const std::string input = testsupport::SourcePath("Sample/headless_input.txt");
  struct Variant {
    const char* name;
    bool safeStart;
    int busy; // 0: idle; 1: every processor busy; 2: one processor, shared
  };
  const Variant variants[] = {
      {"plain", false, 0},     {"plain, busy", false, 1},     {"plain, one busy processor", false, 2},
      {"safe start", true, 0}, {"safe start, busy", true, 1},
  };
  std::string first[2];
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    fs::remove_all(mGame);
    fs::remove_all(mDocs);
    fs::copy(kStage, mGame, fs::copy_options::recursive);
    if (v.safeStart) LeaveGuardSet(mDocs);
    const std::string trace = mTemp.Path() + "/trace.txt";
    fs::remove(trace);
    std::vector<std::string> wrapper;
    const int processor = FirstUsableProcessor();
    if (v.busy == 2) wrapper = {"/usr/bin/taskset", "-c", std::to_string(processor)};
    testsupport::ProcessResult run;
    {
      std::unique_ptr<BusyMachine> busy;
      if (v.busy) busy = std::make_unique<BusyMachine>(v.busy == 2 ? processor : -1);
      run = Launch(kEngine, mGame, mDocs, "3000", mRuntime, input, {"ENGINE_FRAME_TRACE=" + trace}, wrapper);
    }
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string record = ReadText(trace);
    // The tour played to its end, and the record holds each kind of event.
    EXPECT_NE(record.find(" console tour: done\n"), std::string::npos) << record;
    for (const char* kind : {" input line ", " sound play ", " dialog begin ", " dialog end ", " chore start ",
                             " chore end ", " console intro finished\n"})
      EXPECT_NE(record.find(kind), std::string::npos) << kind;
    std::string& same = first[v.safeStart];
    if (same.empty()) {
      same = record;
      continue;
    }
    EXPECT_EQ(FirstDifference(same, record), "")
        << "the intro ended at frame " << FrameOf(same, " console intro finished") << ", now at "
        << FrameOf(record, " console intro finished");
  }
}

// What a script reads of time in a headless run is the frame clock's too:
// the stopwatch read before any PerfReset has run from the stepped clock's
// start, as os.clock has (a frame's time by the boot script), and both come
// out the same however long the process took to get to the first script.
TEST_F(EngineProcessTest, AHeadlessRunsScriptClocksAreTheSameEveryRun) {
  fs::create_directories(mGame + "/Pack/default");
  std::ofstream(mGame + "/Pack/default/_boot.lua")
      << "print(string.format(\"clocks %.9f %.9f\", PerfElapsed(), os.clock()))\n";
  std::string first;
  for (int i = 0; i < 3; ++i) {
    auto run = Launch(kEngine, mGame, mDocs + std::to_string(i), 3, mRuntime);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const size_t at = run.out.find("clocks ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    double stopwatch = -1, clock = -1;
    std::istringstream(line.substr(7)) >> stopwatch >> clock;
    EXPECT_GT(clock, 0.0) << line;
    EXPECT_NEAR(stopwatch, clock, 1e-6) << line;
    if (i == 0) first = line;
    else EXPECT_EQ(line, first);
  }
}
