// The thread script functions driving the scheduler: a scenario of script
// steps, each followed by frames of a fake delta, with the trace the
// threads log and the lines they print.
#include "ScriptThreadKit.h"
#include "script/ThreadScriptFunctions.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptThreadTest;
using Texts = std::vector<std::string>;

class ThreadFunctions : public ScriptThreadTest {
protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    RegisterThreadScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eThread).mpFirst);
  }
  void ResetTrace() { ASSERT_EQ(Run("trace = ''"), ""); }
  bool Check(const std::string& expression) {
    Push(expression);
    const bool ok = lua_toboolean(L, -1) != 0;
    lua_settop(L, 0);
    return ok;
  }
};

constexpr char kNotAllowed[] = "This thread is not allowed to sleep!\n";

TEST_F(ThreadFunctions, Scenario) {
  struct Step {
    const char* code; // run on the main stack, outside any thread
    std::vector<float> frames;
    const char* trace; // what the threads logged meanwhile
    const char* check; // true afterwards
    Texts errors;      // "ScriptError" lines
  } steps[] = {
      // A thread that never yields is dead when ThreadStart returns.
      {"t = ThreadStart(function() log('a') end)", {}, "a", "not ThreadIsRunning(t) and type(t) == 'table'", {}},
      // Arguments reach the function; it runs up to its first yield at once.
      {"t = ThreadStart(function(x, y) log(x .. y) Yield() log('c') end, 1, 2)", {}, "12", "ThreadIsRunning(t)", {}},
      {"", {0.016f}, "c", "not ThreadIsRunning(t)", {}},
      {"n = select('#', ThreadStart('text'))", {}, "", "n == 0", {"Parameter is not a function!\n"}},
      {"t = 1 t = ThreadStart(print)", {}, "", "t == nil", {}},
      // Killed threads count until the sweep; with sweep true it is at once.
      {"before = GetNumExecutingThreads() t = ThreadStart(function() Yield() log('never') end) "
       "ThreadKill(t) killed = GetNumExecutingThreads()",
       {},
       "",
       "killed == before + 1 and not ThreadIsRunning(t) and not ThreadIsSleeping(t)",
       {}},
      {"", {0.016f}, "", "GetNumExecutingThreads() == before", {}},
      {"t = ThreadStart(function() Yield() end) ThreadKill(t, true)", {}, "", "GetNumExecutingThreads() == before", {}},
      {"ThreadKill(nil) ThreadKill({})",
       {},
       "",
       "true",
       {": Parameter at index 1 is not a valid Z7 object! (no script object)\n"}},
      // Two sleeps raise the wait count once: one wake resumes, inside the call.
      {"s = ThreadStart(function() Yield() log('w') end) ThreadSleep(s) ThreadSleep(s)",
       {0.016f, 0.016f},
       "",
       "ThreadIsSleeping(s) and ThreadIsRunning(s)",
       {}},
      {"ThreadWake(s) log('|')", {}, "w|", "not ThreadIsRunning(s)", {}},
      // A thread woken while it is still running (by itself, or by a thread
      // it started) runs on and is resumed at the next pass.
      {"r = ThreadStart(function() local me = GetCurrentThread() ThreadSleep(me) ThreadWake(me) log('a') "
       "Yield() log('b') end)",
       {},
       "a",
       "ThreadIsRunning(r) and not ThreadIsSleeping(r)",
       {}},
      {"", {0.016f}, "b", "not ThreadIsRunning(r)", {}},
      {"p = ThreadStart(function() local me = GetCurrentThread() ThreadSleep(me) "
       "ThreadStart(function() ThreadWake(me) end) log('p') Yield() log('q') end)",
       {},
       "p",
       "ThreadIsRunning(p) and not ThreadIsSleeping(p)",
       {}},
      {"", {0.016f}, "q", "not ThreadIsRunning(p)", {}},
      {"live = ThreadStart(function() Yield() Yield() end) dead = ThreadStart(function() end)",
       {},
       "",
       "not ThreadIsRunning(nil, live) and ThreadIsRunning(dead, live) and not ThreadIsRunning(dead)",
       {}},
      // Outside any thread Yield returns its arguments and Sleep does nothing.
      {"a, b = Yield(1, 2) Sleep(1)", {}, "", "a == 1 and b == 2", {}},
      {"c1, c2 = GetCurrentThread(5)", {}, "", "c1 == 5 and c2 == nil", {}},
      {"g = ThreadStart(function() local x, me = GetCurrentThread(5) log(x) same = me end)", {}, "5", "same == g", {}},
      {"k = ThreadSleepAll(1, 2) k2 = select(2, ThreadWakeAll(1, 2))", {}, "", "k == 1 and k2 == 2", {}},
      // The may-not-sleep option warns and sleeps all the same.
      {"z = ThreadStart(function() ThreadAllowSleep(GetCurrentThread(), false) Sleep(1) log('s') "
       "ThreadAllowSleep(GetCurrentThread(), true) Sleep(0) log('t') end)",
       {0.5f},
       "",
       "ThreadIsSleeping(z)",
       {kNotAllowed}},
      {"", {0.6f}, "s", "ThreadIsSleeping(z)", {}},
      {"", {0.016f}, "t", "not ThreadIsRunning(z)", {}},
      {"y = ThreadStart(function() Sleep(-1) log('n') end)", {}, "", "ThreadIsSleeping(y)", {}},
      {"", {0.016f}, "n", "not ThreadIsRunning(y)", {}},
      {"ThreadKill(Vector and 1 or 'x')",
       {},
       "",
       "true",
       {": Parameter at index 1 is not a valid Z7 object! (no table)\n"}},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.code);
    ResetTrace();
    mConsole.Clear();
    ASSERT_EQ(Run(step.code), "");
    for (float delta : step.frames) Frame(delta);
    EXPECT_EQ(Trace(), step.trace);
    EXPECT_TRUE(Check(step.check)) << step.check;
    EXPECT_EQ(Lines("ScriptError"), step.errors);
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

TEST_F(ThreadFunctions, KillWithSweepKeepsAThreadTheEngineStillCounts) {
  ASSERT_EQ(Run("t = ThreadStart(function() Yield() end)"), "");
  Push("t");
  Ptr<ScriptObject> held = ScriptManager::GetObjectArg(L, 1);
  lua_settop(L, 0);
  const int count = ScriptObject::ThreadList().GetCount();
  mConsole.Clear();
  ASSERT_EQ(Run("ThreadKill(t, true)"), "");
  EXPECT_EQ(ScriptObject::ThreadList().GetCount(), count);
  EXPECT_EQ(AllTexts(), Texts{"Dead thread still referenced! Refs: 1 id: \n"});
  held = nullptr;
  Frame(0.016f);
  EXPECT_EQ(ScriptObject::ThreadList().GetCount(), count - 1);
  // Not a thread: another kind of script object.
  mConsole.Clear();
  LuaPushSymbol(L, Symbol("s"));
  lua_setglobal(L, "symbol");
  ASSERT_EQ(Run("ThreadKill(symbol)"), "");
  EXPECT_EQ(Lines("ScriptError"), Texts{"Parameter is not a thread!\n"});
}

} // namespace
