// Script threads: starting, the thread pass with its timed sleeps, the
// waits on controllers, dialogs and sleep handlers, waking, the dead-thread
// sweep, and handlers abandoned while their work still runs on the pool.
#include "ScriptThreadKit.h"
#include "core/runtime/Callbacks.h"
#include "resource/io/ThreadPool.h"
#include "support/TestSupport.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using scripttest::ManualHandler;
using scripttest::ScriptThreadTest;
using scripttest::ThreadWorld;

class ScriptThreads : public ScriptThreadTest {
protected:
  // One step of a scenario: an action, then (unless frame is false) one
  // thread pass and sweep with the delta, then what the script log holds.
  struct Step {
    std::function<void()> action;
    bool frame;
    float delta;
    std::string trace;
    std::function<void()> check;
  };
  struct Scenario {
    const char* what;
    std::vector<std::string> threads; // started in this order before the steps
    std::string afterStart;
    std::vector<Step> steps;
  };

  ScriptObject* T(size_t i) { return mThreads.at(i).Get(); }
  int DeadReports() { return metatest::CountLines(mConsole, "Dead thread still referenced! Refs: 1 id: \n"); }

  std::vector<Ptr<ScriptObject>> mThreads;
  CallbackList mDialogEnd, mDlgEnd; // the running instances' end callbacks
  PlaybackController mController;
  ManualHandler::Flags mHandler;
};

TEST_F(ScriptThreads, TheThreadPassWakesAndResumesInCreationOrder) {
  ScriptManager::Hooks().mFindDialogEndCallbacks = [this](int32_t id) { return id == 7 ? &mDialogEnd : nullptr; };
  ScriptManager::Hooks().mFindDlgEndCallbacks = [this](int32_t id) { return id == 9 ? &mDlgEnd : nullptr; };
  ThreadWorld::Get().mMakeHandler = [this] { return new ManualHandler(mHandler, "xy"); };
  const float f = 0.016f;
  auto noFrame = [](std::function<void()> action, std::string trace, std::function<void()> check = nullptr) {
    return Step{std::move(action), false, 0.0f, std::move(trace), std::move(check)};
  };
  auto frame = [f](std::string trace, std::function<void()> check = nullptr) {
    return Step{nullptr, true, f, std::move(trace), std::move(check)};
  };
  auto frameOf = [](float delta, std::string trace) { return Step{nullptr, true, delta, std::move(trace), nullptr}; };
  const Scenario scenarios[] = {
      {"a sleep of 0 or less wakes at the next pass",
       {"log'a' TestSleep(0) log'b'", "log'c' TestSleep(-1) log'd'"},
       "ac",
       {frame("acbd")}},
      {"a timed sleep counts down the frame deltas",
       {"TestSleep(0.05) log'w'"},
       "",
       {frame(""), frame(""), frame(""), frame("w")}},
      // A sleep of a whole number of frames is used up exactly on its last
      // frame (nothing left) and wakes on it, not a frame later.
      {"a sleep of four quarter-second frames wakes on the fourth",
       {"TestSleep(1) log'w'"},
       "",
       {frameOf(0.25f, ""), frameOf(0.25f, ""), frameOf(0.25f, ""), frameOf(0.25f, "w")}},
      {"a sleep of two 16 ms frames (the headless display's refresh) wakes on the second",
       {"TestSleep(0.032) log'w'"},
       "",
       {frameOf(0.016f, ""), frameOf(0.016f, "w")}},
      {"a sleep of three 33 ms frames (30 a second on the millisecond clock) wakes on the third",
       {"TestSleep(0.099) log'w'"},
       "",
       {frameOf(0.033f, ""), frameOf(0.033f, ""), frameOf(0.033f, "w")}},
      {"two sleeps ending in one frame resume in creation order",
       {"TestSleep(0.03) log'A'", "TestSleep(0.02) log'B'"},
       "",
       {frame(""), frame("AB")}},
      {"a thread started during the pass runs a second slice in it",
       {"TestYield() log'A' TestStart(\"log'B1' TestYield() log'B2'\")"},
       "",
       {frame("AB1B2"), frame("AB1B2")}},
      {"a wait on no controller sleeps until woken",
       {"TestWaitController() log'w'"},
       "",
       {frame(""), frame(""), noFrame([this] { ScriptManager::WakeThread(T(0), 0); }, "w")}},
      {"a controller's end wakes its waiting thread, which lets the controller go",
       {"TestWaitController() log'c'"},
       "",
       {noFrame([] {}, "", [this] { EXPECT_EQ(mController.GetRefCount(), 1); }),
        noFrame(
            [this] {
              Callbacks::Call(mController.mEndCallbacks, &mController, GetMetaClassDescription<PlaybackController>());
            },
            "c",
            [this] {
              EXPECT_EQ(mController.GetRefCount(), 0);
              EXPECT_EQ(mController.mEndCallbacks.GetCount(), 0);
            })}},
      {"a dialog wait on no dialog at all does nothing",
       {"TestWaitDialog(-1, -1) log'x'"},
       "",
       {noFrame([] {}, "",
                [this] {
                  EXPECT_EQ(T(0)->GetThreadState(), ScriptObject::kThreadExecuting);
                  EXPECT_EQ(T(0)->miWaitCount, 0);
                }),
        frame("x")}},
      {"dialog waits wake through their instances' end callbacks; one without an instance sleeps on",
       {"TestWaitDialog(7, -1) log'D'", "TestWaitDialog(-1, 9) log'G'", "TestWaitDialog(8, -1) log'X'"},
       "",
       {frame(""), noFrame([this] { Callbacks::Call(mDlgEnd, 9); }, "G"),
        noFrame([this] { Callbacks::Call(mDialogEnd, 7); }, "GD",
                [this] {
                  EXPECT_EQ(mDialogEnd.GetCount(), 0);
                  EXPECT_EQ(mDlgEnd.GetCount(), 0);
                  EXPECT_EQ(T(2)->miWaitDialogInstanceID, 8); // its instance never ran
                }),
        frame("GD"), noFrame([this] { ScriptManager::WakeThread(T(2), 0); }, "GDX")}},
      {"two sleeps need one wake",
       {"TestYield() log'y'"},
       "",
       {noFrame(
            [this] {
              ScriptManager::SleepCurrentThread(T(0));
              ScriptManager::SleepCurrentThread(T(0));
            },
            ""),
        frame(""), noFrame([this] { ScriptManager::WakeThread(T(0), 0); }, "y")}},
      {"a finished handler wakes its thread with its results",
       {"local a, b = TestWaitHandler() log(a .. b)"},
       "",
       {frame("", [this] { EXPECT_EQ(mHandler.updates, 1); }), noFrame([this] { mHandler.finished = true; }, ""),
        frame("xy", [this] { EXPECT_TRUE(mHandler.deleted); })}},
      {"a dead thread still referenced is reported each pass and kept",
       {"log'r'"},
       "r",
       {frame("r", [this] { EXPECT_EQ(DeadReports(), 1); }),
        frame("r",
              [this] {
                EXPECT_EQ(DeadReports(), 2);
                EXPECT_EQ(T(0)->GetTypeName(), "Dead Thread");
              }),
        noFrame([this] { mThreads.clear(); }, "r"),
        frame("r",
              [this] {
                EXPECT_EQ(DeadReports(), 2);
                EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
              })}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    ThreadWorld::Get().mpController = &mController;
    if (std::string(s.what).find("no controller") != std::string::npos) ThreadWorld::Get().mpController = nullptr;
    mHandler = {};
    mConsole.Clear();
    ASSERT_EQ(luaL_dostring(L, "trace = ''"), 0);
    for (const std::string& text : s.threads) mThreads.push_back(Start(text));
    EXPECT_EQ(Trace(), s.afterStart);
    int n = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      if (step.action) step.action();
      if (step.frame) Frame(step.delta);
      EXPECT_EQ(Trace(), step.trace);
      if (step.check) step.check();
    }
    // Every thread ends with the scenario.
    for (Ptr<ScriptObject>& thread : mThreads)
      if (thread) thread->SetThreadState(ScriptObject::kThreadDead);
    mThreads.clear();
    Frame(f);
    EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
    ASSERT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(ScriptThreads, StartingRunsTheFirstSliceAndRefusesWhatIsNoScriptFunction) {
  ASSERT_EQ(luaL_dostring(L, "function f(a, b) log(a .. b) TestYield() log('!') return 'done' end"), 0);
  lua_pushstring(L, "below");
  lua_getglobal(L, "f");
  lua_pushstring(L, "1");
  lua_pushstring(L, "2");
  Ptr<ScriptObject> thread = ScriptManager::StartThreadAndRun(L, 2);
  ASSERT_TRUE(thread);
  EXPECT_EQ(Trace(), "12");
  EXPECT_EQ(thread->GetTypeName(), "Executing Thread");
  EXPECT_EQ(lua_gettop(L), 1); // it yielded nothing: only what lay below stays
  EXPECT_EQ(ScriptManager::GetCurrentThread(), nullptr);
  Frame(0.016f);
  EXPECT_EQ(Trace(), "12!");
  EXPECT_EQ(thread->GetTypeName(), "Dead Thread");

  // A value coroutine.create refuses starts nothing and leaves the stack.
  for (const char* value : {"42", "print", "nil"}) {
    SCOPED_TRACE(value);
    lua_settop(L, 1);
    Push(value);
    lua_pushstring(L, "argument");
    EXPECT_FALSE(ScriptManager::StartThread(L, 2));
    EXPECT_EQ(lua_gettop(L), 3);
    EXPECT_FALSE(ScriptManager::StartThreadAndRun(L, 2));
    EXPECT_EQ(lua_gettop(L), 3);
  }
  lua_settop(L, 0);
  EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 1); // only the dead one still held
}

// A wake resumes its thread inside the end callbacks; what that thread
// does there may take other callbacks off the same list (it ends another
// thread waiting on the same end): those are not called, and the rest are.
TEST_F(ScriptThreads, AThreadWokenInsideAnEndMayEndAnotherWaitingOnIt) {
  ScriptManager::Hooks().mFindDialogEndCallbacks = [this](int32_t id) { return id == 7 ? &mDialogEnd : nullptr; };
  ThreadWorld::Get().mpController = &mController;
  static ScriptObject* sVictim = nullptr;
  lua_register(L, "EndVictim", [](lua_State*) {
    sVictim->SetThreadState(ScriptObject::kThreadDead);
    return 0;
  });
  struct Case {
    const char* wait;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"TestWaitDialog(7, -1)", [this] { Callbacks::Call(mDialogEnd, 7); }},
      {"TestWaitController()",
       [this] {
         Callbacks::Call(mController.mEndCallbacks, &mController, GetMetaClassDescription<PlaybackController>());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    ASSERT_EQ(luaL_dostring(L, "trace = ''"), 0);
    Ptr<ScriptObject> first = Start(std::string(c.wait) + " log'1' EndVictim()");
    Ptr<ScriptObject> second = Start(std::string(c.wait) + " log'2'");
    Ptr<ScriptObject> third = Start(std::string(c.wait) + " log'3'");
    sVictim = second.Get();
    c.end();
    EXPECT_EQ(Trace(), "13");
    EXPECT_TRUE(second->IsThreadDead());
    EXPECT_EQ(mDialogEnd.GetCount(), 0);
    EXPECT_EQ(mController.mEndCallbacks.GetCount(), 0);
    first = second = third = nullptr;
    Frame(0.016f);
    EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
  }
}

TEST_F(ScriptThreads, AThreadThatMayNotSleepIsWarnedAndSleepsAnyway) {
  Ptr<ScriptObject> thread = Start("TestYield() TestSleep(0.01) log'z'");
  thread->mFlags |= ScriptObject::kNoSleep;
  Frame(0.016f);
  EXPECT_TRUE(mConsole.Has("This thread is not allowed to sleep!\n", "ScriptError"));
  EXPECT_TRUE(thread->IsThreadSleeping());
  Frame(0.016f);
  EXPECT_EQ(Trace(), "z");
}

// A pool job the test lets end when it chooses.
class LatchedHandler : public ScriptSleepHandlerThreaded {
public:
  struct Flags {
    std::atomic<bool> open{false};
    std::atomic<bool> ran{false};
    bool cancelled = false, deleted = false;
  };
  explicit LatchedHandler(Flags& flags) : mFlags(flags) {}
  ~LatchedHandler() override { mFlags.deleted = true; }
  void Run() override {
    // Given up on, the job ends without running: the test fails on "ran".
    if (testsupport::PollUntil([this] { return mFlags.open.load(); })) mFlags.ran = true;
  }
  void Cancel() override { mFlags.cancelled = true; }

private:
  Flags& mFlags;
};

TEST_F(ScriptThreads, AHandlerWokenBeforeItsWorkEndsIsParkedPolledAndDeletedWhenDone) {
  ThreadPool::CreateDefault();
  LatchedHandler::Flags flags;
  ThreadWorld::Get().mMakeHandler = [&flags]() -> ScriptSleepHandler* {
    auto* handler = new LatchedHandler(flags);
    EXPECT_TRUE(handler->SubmitToDefaultPool());
    return handler;
  };
  Ptr<ScriptObject> thread = Start("TestWaitHandler() log'woken'");
  Frame(0.016f);
  EXPECT_TRUE(thread->IsThreadSleeping());
  ScriptManager::WakeThread(thread.Get(), 0); // as ThreadWake would
  EXPECT_EQ(Trace(), "woken");
  EXPECT_TRUE(flags.cancelled);
  EXPECT_FALSE(flags.deleted);
  EXPECT_EQ(ScriptObject::GetAbandonedHandlerCount(), 1);
  for (int i = 0; i < 3; ++i) ScriptManager::Update(0.016f); // polled, still running
  EXPECT_FALSE(flags.deleted);
  flags.open = true;
  EXPECT_TRUE(testsupport::PollUntil([&] {
    ScriptManager::Update(0.016f);
    return flags.deleted;
  })) << "the parked handler was never deleted once its work ended";
  EXPECT_TRUE(flags.ran);
  EXPECT_EQ(ScriptObject::GetAbandonedHandlerCount(), 0);
  thread.Clear();
  ThreadPool::DestroyDefault();
}

} // namespace

// Threads resume through kzResumeCoroutine, which calls coroutine.resume as
// its environment has it when the resume comes; the pass calls the cached
// function itself only where that cannot differ. Each case changes the
// environment from inside the first thread's first pass slice, so the
// second thread's resume later in that pass already meets the change.
TEST_F(ScriptThreads, ResumesFollowWhatScriptsDidToTheResumeFunctions) {
  struct Case {
    const char* what;
    const char* change; // run by thread A before it yields
    std::string trace;  // two passes over A and B
  };
  const std::string wrap =
      "local real = coroutine.resume "
      "local function wrapped(co, ...) log'r' return real(co, ...) end ";
  const Case cases[] = {
      {"nothing changed", "", "abab"},
      {"coroutine.resume replaced", "coroutine.resume = wrapped", "arbrarb"},
      {"the coroutine table replaced", "coroutine = {resume = wrapped}", "arbrarb"},
      {"kzResumeCoroutine's environment replaced",
       "setfenv(kzResumeCoroutine, setmetatable({coroutine = {resume = wrapped}}, {__index = _G}))", "arbrarb"},
      {"the global kzResumeCoroutine replaced (the host keeps its own)",
       "kzResumeCoroutine = function(co, ...) log'k' return coroutine.resume(co, ...) end", "abab"},
      {"coroutine found through the globals' __index",
       "local co = coroutine coroutine = nil "
       "setmetatable(_G, {__index = function(t, k) if k == 'coroutine' then log'i' return co end end})",
       "aibiaib"},
      {"coroutine.resume removed: the resumes fail, the threads wait", "coroutine.resume = nil", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(luaL_dostring(L, "trace = ''"), 0);
    Ptr<ScriptObject> a = Start(wrap + "TestYield() " + c.change + " while true do log'a' TestYield() end");
    Ptr<ScriptObject> b = Start("TestYield() while true do log'b' TestYield() end");
    Frame(0.016f);
    Frame(0.016f);
    EXPECT_EQ(Trace(), c.trace);
    a = nullptr;
    b = nullptr;
    ScriptManager::DestroyState(); // every change goes with its state
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    scripttest::RegisterThreadTestFunctions(L);
  }
}

// A resume that fails before the coroutine runs (here coroutine.resume is
// gone) leaves the thread suspended where it yielded: once resuming works
// again, the thread goes on from there.
TEST_F(ScriptThreads, AResumeThatFailsBeforeTheCoroutineRunsKeepsTheThread) {
  ASSERT_EQ(luaL_dostring(L, "trace = '' saved = coroutine.resume"), 0);
  Ptr<ScriptObject> thread = Start("TestYield() coroutine.resume = nil TestYield() log'a' TestYield() log'b'");
  Frame(0.016f); // to the second yield, taking coroutine.resume away
  Frame(0.016f); // the resume fails
  Frame(0.016f);
  EXPECT_FALSE(thread->IsThreadDead());
  EXPECT_EQ(Trace(), "");
  ASSERT_EQ(luaL_dostring(L, "coroutine.resume = saved"), 0);
  Frame(0.016f);
  EXPECT_EQ(Trace(), "a");
  Frame(0.016f);
  EXPECT_EQ(Trace(), "ab");
  EXPECT_TRUE(thread->IsThreadDead());
  thread = nullptr;
}

// A debug hook on the main state sees every call a resume makes: the pass
// then goes through kzResumeCoroutine, a script call and coroutine.resume.
TEST_F(ScriptThreads, AHookOnTheMainStateSeesTheResumeFunctionsCalls) {
  Ptr<ScriptObject> thread = Start("while true do TestYield() end");
  ASSERT_EQ(luaL_dostring(L,
                          "calls = {} debug.sethook(function() "
                          "local info = debug.getinfo(2, 'S') calls[#calls + 1] = info.what end, 'c')"),
            0);
  Frame(0.016f);
  lua_sethook(L, nullptr, 0, 0);
  ASSERT_EQ(luaL_dostring(L, "trace = table.concat(calls, ' ')"), 0);
  EXPECT_EQ(Trace(), "Lua C");
  thread = nullptr;
}

// The pass walks the list in creation order however threads come and go
// between passes, also when new records take the places of swept ones.
TEST_F(ScriptThreads, ThePassKeepsCreationOrderAsThreadsComeAndGo) {
  const char* names = "ABCDEFGHIJ";
  std::vector<Ptr<ScriptObject>> threads;
  auto start = [&](char name) {
    threads.push_back(Start(std::string("TestYield() while true do log'") + name + "' TestYield() end"));
  };
  for (int i = 0; i < 6; ++i) start(names[i]);
  Frame(0.016f);
  EXPECT_EQ(Trace(), "ABCDEF");
  // B, D and F end; G, H and I start in the records they leave.
  for (int i : {1, 3, 5}) threads[i]->SetThreadState(ScriptObject::kThreadDead);
  for (int i : {1, 3, 5}) threads[i] = nullptr;
  Frame(0.016f);
  ASSERT_EQ(luaL_dostring(L, "trace = ''"), 0);
  for (int i = 6; i < 9; ++i) start(names[i]);
  Frame(0.016f);
  EXPECT_EQ(Trace(), "ACEGHI");
  // The head goes, J joins, and the list is walked from its new head.
  threads[0]->SetThreadState(ScriptObject::kThreadDead);
  threads[0] = nullptr;
  start('J');
  Frame(0.016f);
  Frame(0.016f);
  EXPECT_EQ(Trace(), "ACEGHICEGHIJCEGHIJ");
  threads.clear();
}
