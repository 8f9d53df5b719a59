// The frame-loop shell, the hardware-exit handlers, the engine commands and
// the command-line tokeniser.
#include "Platform/Access/Access.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/SystemInfo/SystemInfo.h"
#include "Platform/Window/AppServices.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/NativeWindow.h"
#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"
#include "app/engine/Application.h"
#include "app/engine/EngineCommands.h"
#include "app/engine/GameWindow.h"
#include "app/input/Cursor.h"
#include "app/linux/Platform_PC.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "sound/SoundSystem.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tokenises text with the default separators when none are given, else with the given set, and
// copies the words into a std::vector for comparison.
std::vector<std::string> Words(const char* text, const char* separators = nullptr) {
  DCArray<String> tokens;
  const String seps(separators);
  TokenizeString(String(text), tokens, separators ? &seps : nullptr);
  std::vector<std::string> out;
  for (int32_t i = 0; i < tokens.mSize; ++i) out.push_back(tokens[i].c_str());
  return out;
}

using W = std::vector<std::string>;

TEST(TokenizeString, Cases) {
  struct Case {
    const char* text;
    const char* separators;
    W words;
  } cases[] = {
      {"a  b", nullptr, {"a", "b"}},
      {"", nullptr, {}},
      {" \t\r\n ", nullptr, {}},
      {"a \"\" b", nullptr, {"a", "", "b"}},
      {"a '' b", nullptr, {"a", "b"}},
      {"x \"one two\" y", nullptr, {"x", "one two", "y"}},
      {"x \" padded \"", nullptr, {"x", "padded"}},
      {"x \"open rest", nullptr, {"x", "\"open rest"}},
      {"don't stop", nullptr, {"don't", "stop"}},
      {"'single quoted' z", nullptr, {"single quoted", "z"}},
      {"a, b,,c", ",", {"a", "b", "c"}},
      {"tail\"quote", nullptr, {"tail\"quote"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.text, c.separators), c.words) << c.text;

  // Appends: the array is not cleared first.
  DCArray<String> tokens;
  tokens.Append(String("kept"));
  TokenizeString(String("new"), tokens);
  ASSERT_EQ(tokens.mSize, 2);
  EXPECT_STREQ(tokens[0].c_str(), "kept");
}

class CommandTest : public ::testing::Test {
protected:
  void SetUp() override { RegisterEngineCommands(); }
  void TearDown() override { DeleteEngineCommands(); }
};

TEST_F(CommandTest, RegisterAndDeleteCounts) {
  // Three engine commands are registered; deleting them leaves none, and registering again
  // restores all three.
  EXPECT_EQ(GetEngineCommandCount(), 3);
  DeleteEngineCommands();
  EXPECT_EQ(GetEngineCommandCount(), 0);
  RegisterEngineCommands();
  EXPECT_EQ(GetEngineCommandCount(), 3);
}

TEST_F(CommandTest, RunnerAndCheck) {
  // The script function the language command calls records what it gets.
  ASSERT_TRUE(ScriptManager::CreateState());
  lua_State* L = ScriptManager::GetState();
  // This script function joins whatever it receives with '|' into the global "received", so a
  // table case can see both whether it was called and with what.
  ASSERT_EQ(luaL_dostring(L, "function LanguageSetDatabase(...) received = table.concat({...}, '|') end"), 0);
  struct Case {
    const char* line;
    bool result;
    const char* received; // by LanguageSetDatabase; null: not called
  } cases[] = {
      {nullptr, false, nullptr},
      {"", false, nullptr},
      {"run", true, nullptr}, // letter case counts: no command
      {"Unknown x y", true, nullptr},
      {"SetLanguageDatabase \"a b\"", true, "a b"},
      // A name that would end the script text's string stays one value.
      {"SetLanguageDatabase 'x\") os.exit(\"'", true, "x\") os.exit(\""},
      {"LoadScript", false, nullptr}, // no argument: nothing runs
      {"SetLanguageDatabase", false, nullptr},
  };
  // received is reset before each case, and results starts with a "stale" entry that must be gone
  // afterwards, so RunEngineCommand clears it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(null)");
    ASSERT_EQ(luaL_dostring(L, "received = nil"), 0);
    DCArray<String> results;
    results.Append(String("stale"));
    // Any line with a first word answers true, even an unknown one or "run" in the wrong letter
    // case; null, empty, or a known command missing its argument answers false.
    EXPECT_EQ(RunEngineCommand(c.line, results), c.result);
    EXPECT_EQ(results.mSize, 0);
    lua_getfield(L, LUA_GLOBALSINDEX, "received");
    const char* received = lua_tostring(L, -1);
    EXPECT_EQ(received ? std::string(received) : "(not called)", c.received ? c.received : "(not called)");
    lua_pop(L, 1);
  }
  ScriptManager::DestroyState();
  // The check: no command wants its own thread; nothing matches otherwise.
  for (const char* line : {"Run now please", "Run", "LoadScript a", "nothing", "", " Run"})
    EXPECT_FALSE(CheckEngineCommand(line)) << line;
  EXPECT_FALSE(CheckEngineCommand(nullptr));
}

TEST(HardwareExit, SuspendResumeAndForce) {
  GameEngine::HardwareExitManual& h = *GameEngine::GetHardwareExitManual();
  // Without a request, Handle answers false even when forced.
  EXPECT_FALSE(h.Handle(false)); // nothing requested
  EXPECT_FALSE(h.Handle(true));  // forced, but unrequested
  h.Request();
  // Each Enable(false) suspends once and answers -1; after two suspends and one resume, an
  // unforced Handle still answers false.
  EXPECT_EQ(h.Enable(false), -1);
  EXPECT_EQ(h.Enable(false), -1);
  EXPECT_FALSE(h.Handle(false));
  h.Enable(true);
  EXPECT_FALSE(h.Handle(false)); // two suspends need two resumes
  // A forced Handle answers true despite the remaining suspend; after the second resume, IsHandled
  // is true, and the request and pending state remain.
  EXPECT_TRUE(h.Handle(true));   // force ignores the count
  h.Enable(true);
  EXPECT_TRUE(h.IsHandled());
  EXPECT_TRUE(h.Handle(false));
  EXPECT_TRUE(h.IsRequested()); // only the reset handler clears its request
  EXPECT_TRUE(h.IsPending());
}

// A platform object with stand-in services for the length of a test.
struct ScopedPlatform {
  // Builds the platform with a fake access check whose allowed flag decides whether the game body
  // may start, plus a recording message box and fake system info; the destructor releases the
  // platform again.
  explicit ScopedPlatform(bool accessAllowed = true) {
    PlatformServices services;
    auto access = std::make_unique<plat::FakeAccess>();
    access->allowed = accessAllowed;
    services.access = std::move(access);
    services.messageBox = std::make_unique<plat::RecordingMessageBox>();
    services.systemInfo = std::make_unique<plat::FakeSystemInfo>();
    CreatePlatform(std::move(services));
  }
  ~ScopedPlatform() { ReleasePlatform(); }
};

TEST(HardwareExit, ResetRunsOncePowerKeepsTheEvent) {
  ScopedPlatform platform;
  ClearRestartRequest();
  GameEngine::GetHardwareExitReset()->Request();
  // A reset request turns into a restart request and clears its own request.
  GameEngine::HandleHardwareExit(false);
  EXPECT_TRUE(IsRestartRequested());
  EXPECT_FALSE(GameEngine::GetHardwareExitReset()->IsRequested());
  ClearRestartRequest();

  GameEngine::HardwareExitPower& power = *GameEngine::GetHardwareExitPower();
  power.Request();
  // The power handler takes the event on every pass and keeps its request.
  for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(power.Handle(false));
  // While the power handler takes the event, a reset request still goes first.
  GameEngine::GetHardwareExitReset()->Request();
  GameEngine::HandleHardwareExit(false);
  EXPECT_TRUE(IsRestartRequested());
  ClearRestartRequest();
}

// ---- the shell

struct Recorder : Application::MessageFilter, Application::IdleHandler, plat::MessageTarget {
  // Message ids in the order the filter and the window target saw them.
  std::vector<uint32_t> filtered, dispatched;
  int idles = 0;
  // What PreTranslateMessage answers: true consumes the message so it is not dispatched.
  bool consume = false;
  bool PreTranslateMessage(const plat::Message& m) override {
    filtered.push_back(m.message);
    return consume;
  }
  void OnIdle() override { ++idles; }
  bool OnMessage(const plat::Message& m) override {
    dispatched.push_back(m.message);
    return true;
  }
};

class ShellTest : public ::testing::Test {
protected:
  // Every test starts with a reset Application, an empty queue, and mRecorder as both the target
  // of window 1000 and the only filter.
  void SetUp() override {
    Application::Reset();
    plat::MessageQueue::Get().Clear();
    plat::MessageQueue::Get().Register(kWindow, &mRecorder);
    Application::AddMessageFilter(&mRecorder);
  }
  // TearDown also destroys the frame window, desktop, cursors and render delay, which some tests
  // create or change.
  void TearDown() override {
    plat::MessageQueue::Get().Unregister(kWindow);
    plat::MessageQueue::Get().Clear();
    Application::Reset();
    GameWindow_WTL::DestroyFrameWindow();
    plat::ResetDesktop();
    Cursor::DestroyAll();
    GameEngine::SetRenderDelay(0);
  }
  static void Post(uint32_t message, int64_t lParam = 0) {
    plat::MessageQueue::Get().Post({kWindow, message, 0, lParam});
  }
  static constexpr plat::WindowHandle kWindow = 1000;
  Recorder mRecorder;
};

TEST_F(ShellTest, PumpDropsRepeatsAndStopsAtQuit) {
  // Key-down and sys-key-down with the previous-state bit set are auto-repeats and are dropped
  // before any filter sees them; a key-up with the same bit passes.
  Post(plat::kMsgKeyDown);
  Post(plat::kMsgKeyDown, plat::kKeyPreviousStateBit);    // auto-repeat
  Post(plat::kMsgSysKeyDown, plat::kKeyPreviousStateBit); // auto-repeat
  Post(plat::kMsgKeyUp, plat::kKeyPreviousStateBit);      // key-up keeps the bit
  plat::MessageQueue::Get().PostQuit(1);
  Post(plat::kMsgMouseMove);
  // The quit is filtered but not dispatched, and the pump stops there, so the mouse move after it
  // stays in the queue.
  Application::PumpMessages();
  EXPECT_EQ(mRecorder.filtered, (std::vector<uint32_t>{plat::kMsgKeyDown, plat::kMsgKeyUp, plat::kMsgQuit}));
  EXPECT_EQ(mRecorder.dispatched, (std::vector<uint32_t>{plat::kMsgKeyDown, plat::kMsgKeyUp}));
  EXPECT_TRUE(Application::IsWindowClosed());
  EXPECT_EQ(plat::MessageQueue::Get().Count(), 1u); // later messages stay queued
}

TEST_F(ShellTest, FiltersLastRegisteredFirstAndConsume) {
  Recorder first;
  first.consume = true;
  Application::RemoveMessageFilter(&mRecorder);
  // Filters are asked last-registered first: mRecorder sees the key-up and declines, then first
  // consumes it, so nothing is dispatched.
  Application::AddMessageFilter(&first);
  Application::AddMessageFilter(&mRecorder);
  Post(plat::kMsgKeyUp);
  Application::PumpMessages();
  EXPECT_EQ(mRecorder.filtered.size(), 1u); // asked first, declined
  EXPECT_EQ(first.filtered.size(), 1u);     // consumed
  EXPECT_TRUE(mRecorder.dispatched.empty());
}

TEST_F(ShellTest, PauseMutesAndResumeRaisesTheRenderDelay) {
  ObjCacheMgr cache;
  SoundSystemInitialize();
  plat::fmod::ChannelGroup* master = nullptr;
  GetSoundSystem()->getMasterChannelGroup(&master);
  bool muted = false;
  GameEngine::SetRenderDelay(0);
  // Pausing mutes the master channel group but adds no render delay; setting the same state again
  // changes nothing.
  Application::SetPaused(true);
  EXPECT_EQ(GameEngine::GetRenderDelay(), 0); // only a resume skips frames
  Application::SetPaused(true);               // no change: nothing happens
  EXPECT_EQ(GameEngine::GetRenderDelay(), 0);
  master->getMute(&muted);
  EXPECT_TRUE(muted);
  // The resume marks every root controller's time as changed from outside.
  Ptr<PlaybackController> root(new PlaybackController), child(new PlaybackController);
  child->SetParent(root);
  // Resuming unmutes, raises the delay to 4 and sets kTimeChanged on root controllers only, not on
  // their children.
  Application::SetPaused(false);
  Application::SetPaused(false);
  EXPECT_EQ(GameEngine::GetRenderDelay(), 4);
  master->getMute(&muted);
  EXPECT_FALSE(muted);
  EXPECT_TRUE(root->GetFlags() & PlaybackController::kTimeChanged);
  EXPECT_FALSE(child->GetFlags() & PlaybackController::kTimeChanged);
  // The controllers are detached and released, then purged, so no controller outlives the test.
  child->SetParent(nullptr);
  root = child = nullptr;
  PlaybackController::PurgeUnreferenced();
  GameEngine::SetRenderDelay(7);
  Application::SetPaused(true);
  Application::SetPaused(false);
  // With a delay of 7 already set, a resume leaves it at 7.
  EXPECT_EQ(GameEngine::GetRenderDelay(), 7); // raised to at least 4, never lowered
  SoundSystemShutdown();
}

TEST_F(ShellTest, RunCallsTheFrameStepUntilClosedAndIdleHandlersEachPass) {
  // The counters are static so the frame-step and idle lambdas can use them without captures.
  static int frames;
  frames = 0;
  Application::AddIdleHandler(&mRecorder);
  Application::SetFrameStep([] { return ++frames < 3; });
  Application::Run();
  // The third step answers false, a quit is posted, and the pump ends the loop, while that pass
  // still makes its idle call.
  EXPECT_EQ(frames, 3);          // the third answers false: quit posted, pump ends the loop
  EXPECT_EQ(mRecorder.idles, 3); // the pass that takes the quit still makes its idle calls
}

TEST_F(ShellTest, PausedLoopWaitsWithoutFrames) {
  static int frames;
  frames = 0;
  Application::SetFrameStep([] { return ++frames > 0; });
  Application::SetPaused(true);
  // While paused, Run waits for messages instead of calling the frame step; the wait count before
  // Run lets the test count those waits.
  const int waits = plat::MessageQueue::Get().GetWaitCount();
  // An idle handler stands in for the activation that never comes: it
  // closes after two passes.
  struct Closer : Application::IdleHandler {
    int passes = 0;
    void OnIdle() override {
      if (++passes == 2) plat::MessageQueue::Get().PostQuit(0);
    }
  } closer;
  Application::AddIdleHandler(&closer);
  Application::Run();
  EXPECT_EQ(frames, 0);
  // No frame ran, and Run waited 3 times: the closer posts the quit on the second idle pass.
  EXPECT_EQ(plat::MessageQueue::Get().GetWaitCount() - waits, 3);
}

TEST_F(ShellTest, SystemCursorFollowsTheWindowCursorInsideIncludingEdges) {
  GameWindow* window = new GameWindow_WTL;
  plat::ActivateApplication(window->GetHandle(), true);
  window->SetShowSystemCursor(false);
  Cursor::CreateDefault();
  ConnectCursorHooks();
  Rect client;
  window->GetClientRect(client);
  struct Case {
    float x, y;
    bool shown;
  } cases[] = {{0.0f, 0.0f, false}, {1.0f, 1.0f, false}, {0.5f, 1.01f, true}, {-0.01f, 0.5f, true}};
  for (const Case& c : cases) {
    Cursor::GetFirst()->mPosX = int32_t(c.x * float(client.Width()));
    Cursor::GetFirst()->mPosY = int32_t(c.y * float(client.Height()));
    static int once;
    once = 0;
    // Each Run makes one frame step that answers true and then one that answers false, giving one
    // frame with the cursor at its new place.
    Application::SetFrameStep([] { return once++ == 0 ? true : false; });
    Application::Run();
    EXPECT_EQ(Application::IsSystemCursorShown(), c.shown) << c.x << "," << c.y;
    // A display count of zero or more is the platform's shown state, so it must agree with
    // IsSystemCursorShown.
    EXPECT_EQ(plat::GetCursorDisplayCount() >= 0, c.shown);
  }
}

TEST(GameBody, RefusedAccessPrintsAndAnswersOne) {
  ScopedPlatform platform(false);
  ::testing::internal::CaptureStderr();
  // With access refused, the game body prints its failure text to stderr and answers 1.
  EXPECT_EQ(RunGameBody(), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The application failed to intialize."), std::string::npos) << err;
  ShutdownApplicationServices();
}

} // namespace
