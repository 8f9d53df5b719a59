// The frame step's order, the low-memory collection policy on a clock and a
// memory measure the test sets, and the order of teardown.
#include "ScriptThreadKit.h"
#include "core/runtime/Callbacks.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using scripttest::ManualHandler;
using scripttest::ScriptThreadTest;
using scripttest::ThreadWorld;

// A clock in seconds (one tick a microsecond) and a memory measure that
// reads as low for a number of queries.
class FakePolicy : public ScriptPolicyEnvironment {
public:
  uint64_t Now() override { return uint64_t(std::llround(mSeconds * 1e6)); }
  double GetSecondsPerTick() override { return 1e-6; }
  uint64_t GetBytesInMainHeap() override {
    if (mLowQueries > 0) --mLowQueries;
    else if (mLowQueries == 0) return 0;
    return 6000000;
  }
  float GetHeapPercentUsed() override { return mHeapUsed; }

  double mSeconds = 100.0;
  int mLowQueries = -1; // -1: always low
  float mHeapUsed = 0.0f;
};

class ScriptUpdate : public ScriptThreadTest {
protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    ScriptManager::SetPolicyEnvironment(&mPolicy);
  }
  void TearDown() override {
    ScriptManager::SetPolicyEnvironment(nullptr);
    ScriptManager::Hooks().mRunPendingWebCallbacks = nullptr;
    ScriptManager::SetTeardownListener(nullptr);
    ScriptThreadTest::TearDown();
  }
  int LowMemoryReports() { return metatest::CountLines(mConsole, "Lua memory is low, running partial collection"); }

  FakePolicy mPolicy;
  scripttest::ScriptFolder mFolder;
};

TEST_F(ScriptUpdate, TheFrameStepRunsItsPartsInOrder) {
  ManualHandler::Flags parked;
  parked.finished = true;
  // A handler parked by an earlier wake, the web callbacks and the boot
  // script each leave a console line.
  struct Reporting : ManualHandler {
    using ManualHandler::ManualHandler;
    void Update() override {
      ConsoleHookPrint(0, nullptr, "reap\n");
      ManualHandler::Update();
    }
  };
  ThreadWorld::Get().mMakeHandler = [&parked] { return new Reporting(parked); };
  Ptr<ScriptObject> waiter = Start("TestWaitHandler()");
  ScriptManager::WakeThread(waiter.Get(), 0); // not done yet: parked
  waiter.Clear();
  ScriptManager::Hooks().mRunPendingWebCallbacks = [](lua_State* L) {
    lua_pushstring(L, "left by a callback");
    ConsoleHookPrint(0, nullptr, "web\n");
  };
  mFolder.Write("boot.lua", "print('boot') TestStart(\"print('thread 1') TestYield() print('thread 2')\")");
  ScriptManager::SetBootScript("boot.lua", false);
  mPolicy.mSeconds += 1.0; // memory is low and the last collection long ago
  mConsole.Clear();
  ScriptManager::Update(0.016f);
  std::vector<std::string> lines;
  for (const auto& line : mConsole.Lines()) lines.push_back(line.text);
  ASSERT_GE(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "Lua memory is low, running partial collection...\n");
  EXPECT_EQ(lines[1], "  sLuaInMainHeap() 6000000\n");
  EXPECT_EQ(lines[2], "  sLuaHeap.GetPercentUsed()    0\n");
  EXPECT_EQ(lines[3].rfind("  LuaGetRemainingPoolObjects() ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"reap\n", "web\n", "Failed to open \"boot.lenc\"\n", "boot\n", "thread 1\n",
                                      "thread 2\n"}));
  EXPECT_TRUE(parked.deleted);
  EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);
  L = ScriptManager::GetState();
}

TEST_F(ScriptUpdate, LowMemoryStepsAreSpacedByTimeNotByCalls) {
  for (int i = 0; i < 10; ++i) Start("while true do TestYield() end");
  mPolicy.mSeconds += 1.0;
  mConsole.Clear();
  ScriptManager::StepThreads(0.016f); // ten resumes, each offering a step
  EXPECT_EQ(LowMemoryReports(), 1);
  // 1/3 s after the last one, not before.
  mPolicy.mSeconds += 0.3;
  EXPECT_EQ(ScriptManager::CollectIfMemoryLow(), 0);
  mPolicy.mSeconds += 0.04;
  EXPECT_GT(ScriptManager::CollectIfMemoryLow(), 0);
  // A full collection counts as the last one.
  mPolicy.mSeconds += 1.0;
  ScriptManager::CollectGarbage();
  EXPECT_TRUE(mConsole.Has("Forcing full Lua garbage collection...\n"));
  mPolicy.mSeconds += 0.3;
  EXPECT_EQ(ScriptManager::CollectIfMemoryLow(), 0);
  mPolicy.mSeconds += 0.04;
  EXPECT_GT(ScriptManager::CollectIfMemoryLow(), 0);
  for (ScriptObject* thread = ScriptObject::ThreadList().GetHead(); thread; thread = ScriptObject::List::Next(thread))
    thread->SetThreadState(ScriptObject::kThreadDead);
}

TEST_F(ScriptUpdate, TheStepLoopEndsWithACycleOrWhenMemoryIsNoLongerLow) {
  // Counted steps need the collector's own pace, not a stress mode's.
  svm::SetCollectorStress(L, svm::CollectorStress::Off);
  // Always low on a frozen clock: the steps go on to the end of a cycle,
  // which has collected what was garbage before. A full collection first,
  // so the cycle starts after the table is made: one that earlier work left
  // sweeping would end without having looked at the table.
  lua_gc(L, LUA_GCCOLLECT, 0);
  ASSERT_EQ(luaL_dostring(L, "weak = setmetatable({}, {__mode = 'v'}) weak[1] = {}"), 0);
  mPolicy.mSeconds += 1.0;
  EXPECT_GT(ScriptManager::CollectIfMemoryLow(), 0);
  ASSERT_EQ(luaL_dostring(L, "assert(weak[1] == nil)"), 0);
  // Low for the first check and two more: two steps.
  mPolicy.mSeconds += 1.0;
  mPolicy.mLowQueries = 3;
  EXPECT_EQ(ScriptManager::CollectIfMemoryLow(), 2);
  // The time budget: each reading of the clock here takes 1/50 s.
  struct Slow : FakePolicy {
    uint64_t Now() override {
      mSeconds += 1.0 / 50;
      return FakePolicy::Now();
    }
  } slow;
  ScriptManager::SetPolicyEnvironment(&slow);
  slow.mSeconds += 1.0;
  EXPECT_EQ(ScriptManager::CollectIfMemoryLow(), 2);
}

TEST_F(ScriptUpdate, LowMemoryStartsAtFiveMegabytesInTheGlobalHeapOrAFullerPrivateHeap) {
  struct Case {
    int lowQueries; // -1: the global heap holds 6,000,000 bytes; 0: none
    float heapUsed;
    bool low;
  } cases[] = {{-1, 0.0f, true}, {0, 0.79f, false}, {0, 0.8f, true}};
  for (const Case& c : cases) {
    mPolicy.mLowQueries = c.lowQueries;
    mPolicy.mHeapUsed = c.heapUsed;
    EXPECT_EQ(ScriptManager::IsLuaMemoryLow(), c.low) << c.heapUsed;
  }
  // The byte limit itself.
  struct Bytes : ScriptPolicyEnvironment {
    uint64_t mBytes = 0;
    uint64_t GetBytesInMainHeap() override { return mBytes; }
    float GetHeapPercentUsed() override { return 0.0f; }
  } bytes;
  ScriptManager::SetPolicyEnvironment(&bytes);
  bytes.mBytes = 5242879;
  EXPECT_FALSE(ScriptManager::IsLuaMemoryLow());
  bytes.mBytes = 5242880;
  EXPECT_TRUE(ScriptManager::IsLuaMemoryLow());
}

// Teardown's steps in order, with a state and twice without one.
TEST_F(ScriptUpdate, TeardownLetsGoInOrder) {
  static std::vector<int> steps;
  steps.clear();
  ScriptManager::SetTeardownListener([](int step) { steps.push_back(step); });
  ScriptManager::DestroyState();
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  for (int twice = 0; twice < 2; ++twice) {
    steps.clear();
    ScriptManager::DestroyState();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}));
  }
  ASSERT_TRUE(ScriptManager::CreateState());
  L = ScriptManager::GetState();
  scripttest::RegisterThreadTestFunctions(L);
}

// A thread waiting on a controller at teardown takes its wake callback off
// the controller before the controller is purged: the purge deletes the
// controller, whose list would otherwise delete a callback holding the
// deleted thread.
TEST_F(ScriptUpdate, TeardownTakesAControllerWaitOffBeforeThePurge) {
  static std::vector<PlaybackController*> controllers;
  controllers = {new PlaybackController, new PlaybackController};
  ScriptManager::Hooks().mPurgeUnreferencedControllers = [] {
    std::erase_if(controllers, [](PlaybackController* c) {
      if (c->GetRefCount() != 0) return false;
      delete c;
      return true;
    });
  };
  ThreadWorld::Get().mpController = controllers[0];
  Start("TestWaitController()");
  Start("TestWaitController()");
  EXPECT_EQ(controllers[0]->GetRefCount(), 2);
  EXPECT_EQ(controllers[0]->mEndCallbacks.GetCount(), 2);
  ScriptManager::DestroyState();
  EXPECT_TRUE(controllers.empty());
}

} // namespace
