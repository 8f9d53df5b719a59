// Calls from the engine into scripts: script text run as a thread, calls by
// name and by reference, input events, references, and the rule that every
// operation engine code calls leaves the stack it uses as it found it.
#include "ScriptThreadKit.h"
#include "meta/MetaBuilder.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using scripttest::ManualHandler;
using scripttest::ScriptThreadTest;
using scripttest::ThreadWorld;

// A type with nothing but a meta type name, enough for GetMetaClassDescription so that
// GetScriptObject can wrap a plain stack instance as a script object.
struct CalledThing {
  static constexpr char kMetaTypeName[] = "class CalledThing";
};

// Copies the engine's results into a std::vector so that EXPECT_EQ can compare them with a case's
// list; an empty result array gives an empty vector.
std::vector<std::string> ResultTexts(const DCArray<String>& results) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < results.mSize; ++i) out.push_back(results[i].c_str());
  return out;
}

class ScriptCalls : public ScriptThreadTest {
protected:
  // The thread switch is turned back on before the base teardown runs, so a test that turned it
  // off does not change how the next test runs its scripts.
  void TearDown() override {
    ScriptManager::SetThreadSwitch(true);
    ScriptThreadTest::TearDown();
  }
  // The global's value as text ("nil" for nil).
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    // lua_tostring gives null for a value that is neither a string nor a number, such as a table,
    // so that case becomes "(no text)". A number is converted in place, which does no harm because
    // the value is popped next.
    const char* text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
    std::string out = text ? text : "(no text)";
    lua_pop(L, 1);
    return out;
  }
  ManualHandler::Flags mHandler; // outlives the handlers teardown parks
};

// Only the text that does not compile both answers the single result "FAILED" and writes the
// compile line to ScriptOutput. A statement with no return, such as "local x = 1", answers no
// results.
TEST_F(ScriptCalls, ExecuteNoThreadAnswersTheResultsAsText) {
  struct Case {
    const char* text;
    std::vector<std::string> results;
    bool compileLine;
  } cases[] = {
      {"return true", {"true"}, false},
      {"return 1, nil, 'two'", {"1", "nil", "two"}, false},
      {"local x = 1", {}, false},
      {"this is not a script", {"FAILED"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mConsole.Clear();
    EXPECT_EQ(ResultTexts(ScriptManager::ExecuteNoThread(c.text)), c.results);
    EXPECT_EQ(mConsole.Has(std::string("Command \"") + c.text + "\" failed to compile.\n", "ScriptOutput"),
              c.compileLine);
  }
  // A runtime error: its value is the one result, nothing is reported.
  mConsole.Clear();
  const std::vector<std::string> error = ResultTexts(ScriptManager::ExecuteNoThread("local t; return t.x"));
  ASSERT_EQ(error.size(), 1u);
  EXPECT_NE(error[0].find("attempt to index"), std::string::npos) << error[0];
  EXPECT_TRUE(mConsole.Lines().empty());
  EXPECT_EQ(lua_gettop(L), 0);
  // Dead thread records are swept before counting, so a count of zero shows that no live thread
  // was left behind by the failed run.
  ScriptManager::SweepDeadThreads();
  EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
}

// A text run again compiles once, yet every run is what loadstring gives:
// a closure of its own, a replaced loadstring called, a call hook told, a
// text that does not compile refused each time.
TEST_F(ScriptCalls, ATextRunAgainIsLoadedAsNew) {
  // On its first run this chunk sets an environment with seen = true on its own function. If a
  // later run reused that closure, it would find seen and return 'shared'. So 'fresh' on every run
  // proves each run gets a new closure.
  const char* ownEnv =
      "if seen then return 'shared' end "
      "setfenv(1, setmetatable({seen = true}, {__index = _G})) return 'fresh'";
  const auto run = [&](const char* text, const std::vector<std::string>& results, int times) {
    for (int i = 0; i < times; ++i) EXPECT_EQ(ResultTexts(ScriptManager::ExecuteNoThread(text)), results) << i;
  };
  const auto runTwice = [&](const char* text, const std::vector<std::string>& results) { run(text, results, 2); };
  // The library loadstring is kept as a global so the wrapper below can delegate to it and the
  // hook step can put it back.
  ASSERT_EQ(luaL_dostring(L, "library = loadstring"), 0);
  run(ownEnv, {"fresh"}, 3);

  ASSERT_EQ(luaL_dostring(L, "calls = 0 loadstring = function(s) calls = calls + 1 return library(s) end"), 0);
  runTwice(ownEnv, {"fresh"});
  // Two runs give calls of 2, so the global loadstring is looked up and called on each run and is
  // not cached from the first.
  EXPECT_EQ(Global("calls"), "2");

  // In a call hook, level 2 of debug.getinfo is the function whose call fired the hook. So hooked
  // counts only calls to the library loadstring.
  ASSERT_EQ(luaL_dostring(L,
                          "loadstring = library hooked = 0 debug.sethook(function() "
                          "if debug.getinfo(2, 'f').func == library then hooked = hooked + 1 end end, 'c')"),
            0);
  runTwice(ownEnv, {"fresh"});
  // The hook is cleared before reading the count, so later script calls are not counted too.
  ASSERT_EQ(luaL_dostring(L, "debug.sethook()"), 0);
  EXPECT_EQ(Global("hooked"), "2");

  mConsole.Clear();
  runTwice("return (", {"FAILED"});
  int refusals = 0;
  // Both runs write the exact compile line, which shows a text that fails to compile is refused
  // again each time rather than remembered.
  for (const auto& line : mConsole.Lines()) refusals += line.text == "Command \"return (\" failed to compile.\n";
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptCalls, AWaitingTextGoesOnAsAThreadUnlessTheSwitchIsOff) {
  // The text sleeps, so it answers no results right away and is left as a sleeping thread. A 0.016
  // s frame is longer than the 0.01 s sleep, so one frame wakes it and it logs "later".
  EXPECT_EQ(ResultTexts(ScriptManager::ExecuteNoThread("TestSleep(0.01) log'later'")), std::vector<std::string>());
  ASSERT_EQ(ScriptObject::ThreadList().GetCount(), 1);
  EXPECT_TRUE(ScriptObject::ThreadList().GetHead()->IsThreadSleeping());
  Frame(0.016f);
  EXPECT_EQ(Trace(), "later");

  // SetThreadSwitch answers the previous setting: true here, and false when the switch is turned
  // back on at the end. With the switch off, the sleeping text's thread is already dead. Two
  // frames then show that 'never' is not logged and that the list empties.
  EXPECT_TRUE(ScriptManager::SetThreadSwitch(false));
  ScriptManager::ExecuteNoThread("TestSleep(0.01) log'never'");
  EXPECT_TRUE(ScriptObject::ThreadList().GetHead()->IsThreadDead());
  Frame(0.016f);
  Frame(0.016f);
  EXPECT_EQ(Trace(), "later");
  EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
  EXPECT_FALSE(ScriptManager::SetThreadSwitch(true));
}

TEST_F(ScriptCalls, ExecuteNoThreadInsideAThreadRunsOnThatThread) {
  // The running thread has globals of its own: text compiled on it sees them.
  ASSERT_EQ(luaL_dostring(L, "marker = 'main'"), 0);
  // setfenv(0, env) gives the running thread its own globals. The text run from inside the thread
  // therefore reads marker as 'thread'. _G.seen still lands in the main globals, because _G
  // resolves through __index.
  Start(
      "local env = setmetatable({marker = 'thread'}, {__index = _G}) setfenv(0, env) "
      "_G.seen = TestExecute('return marker')");
  EXPECT_EQ(Global("seen"), "thread");
  EXPECT_EQ(ResultTexts(ScriptManager::ExecuteNoThread("return marker")), std::vector<std::string>{"main"});
}

TEST_F(ScriptCalls, CallsByNameAndReference) {
  ASSERT_EQ(luaL_dostring(L,
                          "function f(...) got = select('#', ...) .. ':' .. table.concat({...}, ',') end "
                          "function g(a, b) first, second = a, b end "
                          "notAFunction = {}"),
            0);
  // Strings go as values; a missing function is reported.
  ScriptManager::CallFunctionRef(ScriptManager::RefFunction("f"), "a");
  // got records the argument count, then the arguments joined by commas, so "1:a" means exactly
  // one argument, "a".
  EXPECT_EQ(Global("got"), "1:a");
  // The quote and parenthesis arrive unchanged, so arguments are passed as values and are not
  // spliced into script text.
  ScriptManager::CallFunctionRef(ScriptManager::RefFunction("f"), "a", "b\")");
  EXPECT_EQ(Global("got"), "2:a,b\")");
  ScriptManager::CallFunctionRefDirect(ScriptManager::RefFunction("f"), "d");
  EXPECT_EQ(Global("got"), "1:d");
  ScriptManager::RunGlobalFunction("f");
  EXPECT_EQ(Global("got"), "0:");
  ScriptManager::CallGlobalFunction("missing");
  EXPECT_TRUE(mConsole.Has("Function \"missing\" does not exist.\n", "ScriptError"));

  // A null first object: the second comes first.
  CalledThing thing;
  Ptr<ScriptObject> object = ScriptManager::GetScriptObject(&thing, GetMetaClassDescription<CalledThing>());
  ScriptManager::CallWithObjects("g", nullptr, object);
  // first is pushed and read back through GetObjectArg at index 1, which checks that it holds the
  // same script object passed as the second argument.
  lua_getglobal(L, "first");
  EXPECT_EQ(ScriptManager::GetObjectArg(L, 1), object);
  lua_pop(L, 1);
  EXPECT_EQ(Global("second"), "nil");

  // References: a table is referenced after its line; nil gives 0.
  mConsole.Clear();
  // The name is found but is not a function. A line is logged, yet the value is still referenced:
  // reading that integer key from the globals table gives the same table as the global.
  const int table = ScriptManager::RefFunction("notAFunction");
  EXPECT_TRUE(mConsole.Has("Lua Function notAFunction can not be found!\n", "ScriptOutput"));
  lua_rawgeti(L, LUA_GLOBALSINDEX, table);
  lua_getglobal(L, "notAFunction");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  // A missing name and an empty name both give 0, and neither takes a reference.
  EXPECT_EQ(ScriptManager::RefFunction("nothing"), 0);
  EXPECT_EQ(ScriptManager::RefFunction(""), 0);
  // 0 names nothing: releasing it keeps the free list, so a released
  // reference is handed out again.
  ScriptManager::ReleaseRef(table);
  ScriptManager::ReleaseRef(0);
  EXPECT_EQ(ScriptManager::RefFunction("f"), table);
}

TEST_F(ScriptCalls, InputEventsReachCallbacksAndMethodsAsOneTable) {
  ASSERT_EQ(luaL_dostring(L,
                          "function OnInput(e) event = e end "
                          "mapper = {} function mapper:OnEvent(e) self.event = e end"),
            0);
  // Push evaluates the expression and leaves its value on top of the stack, which is read and
  // popped here. With no agent, agentName comes out empty, not nil, and that gives the trailing
  // space in the expected text.
  auto describe = [this](const char* expression) {
    Push(
        "(function(e) return table.concat({e.code, e.type, e.x, e.y, e.controller, tostring(e.agent ~= nil), "
        "e.agentName}, ' ') end)(" +
        std::string(expression) + ")");
    std::string out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  };
  ScriptManager::CallInputCallback(L, ScriptManager::RefFunction("OnInput"), 0x300, 1, 0.25f, 0.5f, nullptr, -1);
  // 0x300 shows up as 768. The callback gets one table holding the code, type, position and
  // controller, with agent absent.
  EXPECT_EQ(describe("event"), "768 1 0.25 0.5 -1 false ");
  Ptr<Agent> made = Agent::Create("hero", nullptr);
  Agent& agent = *made;
  lua_getglobal(L, "mapper");
  // mapper is referenced the same way RefFunction does, as an integer key in the globals table,
  // and CallInputMethod then calls OnEvent on it with mapper as self.
  const int mapper = luaL_ref(L, LUA_GLOBALSINDEX);
  ScriptManager::CallInputMethod(L, 801, 0, 0.125f, 1.0f, &agent, 2, mapper, "OnEvent");
  EXPECT_EQ(describe("mapper.event"), "801 0 0.125 1 2 true hero");
  Push("mapper.event.agent");
  // The event's agent field wraps the very agent that was passed in, not a copy.
  EXPECT_EQ(ScriptManager::GetObjectArg(L, 1)->GetObject(), &agent);
  lua_settop(L, 0);
  ScriptManager::DestroyState(); // the agent's record goes before the agent
  Agent::Delete(made);
}

// Every operation engine code calls, succeeding and failing, leaves the top
// of the stack it uses as it found it, whatever lay there.
TEST_F(ScriptCalls, EngineInitiatedOperationsLeaveTheStackAsTheyFoundIt) {
  scripttest::ScriptFolder folder;
  folder.Write("ok.lua", "return 1, 2, 3");
  folder.Write("raises.lua", "local t; return t.x");
  // ok echoes its arguments back, so every result a call produces must be dropped. TestSleep(0)
  // makes waits suspend, so RunGlobalFunction leaves a thread when the thread switch is on.
  ASSERT_EQ(luaL_dostring(L,
                          "function ok(...) return ... end function raises() local t; return t.x end "
                          "function waits() TestSleep(0) return 1 end "
                          "mapper = {OnEvent = ok}"),
            0);
  lua_getglobal(L, "mapper");
  const int mapper = luaL_ref(L, LUA_GLOBALSINDEX);
  CalledThing thing;
  Ptr<ScriptObject> object = ScriptManager::GetScriptObject(&thing, GetMetaClassDescription<CalledThing>());
  DCArray<String> words;
  words.Append(String("word"));
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"CallGlobalFunction", [] { ScriptManager::CallGlobalFunction("ok"); }},
      {"CallGlobalFunction raising", [] { ScriptManager::CallGlobalFunction("raises"); }},
      {"CallGlobalFunction missing", [] { ScriptManager::CallGlobalFunction("missing"); }},
      {"RunGlobalFunction", [] { ScriptManager::RunGlobalFunction("waits"); }},
      {"RunGlobalFunction raising", [] { ScriptManager::RunGlobalFunction("raises"); }},
      {"CallWithObjects", [&] { ScriptManager::CallWithObjects("ok", object, object); }},
      {"CallWithObjects missing", [&] { ScriptManager::CallWithObjects("missing", object, nullptr); }},
      {"CallFunctionRef", [] { ScriptManager::CallFunctionRef(ScriptManager::RefFunction("ok"), "a", "b"); }},
      {"CallFunctionRef raising", [] { ScriptManager::CallFunctionRef(ScriptManager::RefFunction("raises"), "a"); }},
      {"CallFunctionRefDirect raising",
       [] { ScriptManager::CallFunctionRefDirect(ScriptManager::RefFunction("raises"), "a"); }},
      {"CallGlobalWithStrings", [&] { ScriptManager::CallGlobalWithStrings("ok", words); }},
      {"CallInputCallback",
       [this] { ScriptManager::CallInputCallback(L, ScriptManager::RefFunction("ok"), 1, 0, 0, 0, nullptr, 0); }},
      {"CallInputMethod", [&] { ScriptManager::CallInputMethod(L, 1, 0, 0, 0, nullptr, 0, mapper, "OnEvent"); }},
      {"CallInputMethod missing", [&] { ScriptManager::CallInputMethod(L, 1, 0, 0, 0, nullptr, 0, mapper, "No"); }},
      {"ExecuteNoThread", [] { ScriptManager::ExecuteNoThread("return 1, 2"); }},
      {"ExecuteNoThread failing", [] { ScriptManager::ExecuteNoThread("return ("); }},
      {"StartThreadFromString", [] { ScriptManager::StartThreadFromString("TestYield() return 1"); }},
      {"DoLoad", [] { ScriptManager::DoLoad("ok.lua"); }},
      {"DoLoad raising", [] { ScriptManager::DoLoad("raises.lua"); }},
      {"DoLoad missing", [] { ScriptManager::DoLoad("missing.lua"); }},
      {"RefFunction and ReleaseRef", [] { ScriptManager::ReleaseRef(ScriptManager::RefFunction("raises")); }},
      {"HasFunction", [] { ScriptManager::HasFunction("ok"); }},
      {"CollectGarbage", [] { ScriptManager::CollectGarbage(); }},
      {"Update", [] { ScriptManager::Update(0.016f); }},
  };
  // Each case runs once as a thread and once directly. The stack is seeded with "below" and a nil,
  // and afterwards its top must still be 2 with "below" unchanged. A call that popped, replaced or
  // left extra values would fail either check.
  for (bool threads : {true, false}) {
    ScriptManager::SetThreadSwitch(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (threads ? " (as threads)" : " (direct)"));
      lua_settop(L, 0);
      lua_pushstring(L, "below");
      lua_pushnil(L);
      c.call();
      EXPECT_EQ(lua_gettop(L), 2);
      EXPECT_STREQ(lua_tostring(L, 1), "below");
    }
  }
  lua_settop(L, 0);

  // Over many frames nothing piles up: a raising post-update function, and
  // a thread woken by a handler with results each frame.
  ScriptManager::SetThreadSwitch(true);
  ASSERT_EQ(luaL_dostring(L, "function EnginePostUpdate() error_here() end"), 0);
  // A thousand raised errors leave the top at 0, so no error message stays behind on the stack.
  for (int i = 0; i < 1000; ++i) ScriptManager::CallGlobalFunction("EnginePostUpdate");
  EXPECT_EQ(lua_gettop(L), 0);
  mHandler.finished = true;
  // Each handler the thread waits on is built already finished, with the results given here, so
  // the thread gets past TestWaitHandler once per frame.
  ThreadWorld::Get().mMakeHandler = [this] { return new ManualHandler(mHandler, "abc"); };
  Ptr<ScriptObject> waiter = Start("while true do local a, b, c = TestWaitHandler() n = (n or 0) + 1 end");
  for (int i = 0; i < 1000; ++i) Frame(0.016f);
  // A thousand frames give n of 1000 with the top still at 0, so the handler's results go to the
  // thread and never pile up on the main stack.
  EXPECT_EQ(Global("n"), "1000");
  EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
