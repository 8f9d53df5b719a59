// The script state: creation and re-creation, the replaced globals, the
// registration of script functions, the key references, the metatables
// and the built-in chunks.
#include "ScriptTestKit.h"
#include "app/ScriptHostHooks.h"
#include "meta/MetaBuilder.h"
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace {

using scripttest::ConsoleCapture;
using scripttest::ScriptHostTest;

// Each test gets a fresh host state in L and an empty console capture. TearDown destroys the state
// and checks that script memory and every object list are back to zero.
class ScriptState : public ScriptHostTest {};

// A type whose objects have a name (meta operation 24), and one without.
struct NamedThing {
  static constexpr char kMetaTypeName[] = "class NamedThing";
  // Writes the name into the String that userData points to and reports the operation done; print
  // shows that name quoted, as the "named" case expects.
  static int ObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = "Lamp";
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    // One slot, for the one operation installed below.
    static constinit MetaOperationDescription sOps[1]{};
    InstallMetaOperations(d, sOps, {{eMetaOperation_GetObjectName, ObjectName}});
  }
  int mValue = 0;
};
// It has no InitMetaClassDescription and so no name operation, which is why print falls back to
// "Z7 Object" for it.
struct PlainThing {
  static constexpr char kMetaTypeName[] = "class PlainThing";
  int mValue = 0;
};

TEST_F(ScriptState, PrintWritesOneOutputLineWithoutSeparators) {
  NamedThing named;
  PlainThing plain;
  // PushTable pushes the wrapper's table and lua_setglobal pops it into a global, so the stack
  // stays empty between steps.
  ScriptManager::GetScriptObject(&named, GetMetaClassDescription<NamedThing>())->PushTable(L);
  lua_setglobal(L, "named");
  ScriptManager::GetScriptObject(&plain, GetMetaClassDescription<PlainThing>())->PushTable(L);
  lua_setglobal(L, "plain");
  // Ptr holds these records until the test body ends, before TearDown counts the object lists.
  Ptr<ScriptObject> symbol(new ScriptObject());
  symbol->SetSymbol(Symbol("hero"));
  symbol->PushTable(L);
  lua_setglobal(L, "symbol");
  Ptr<ScriptObject> thread(new ScriptObject());
  thread->SetKind(ScriptObject::eKind_Thread);
  thread->PushTable(L);
  lua_setglobal(L, "thread");

  struct Case {
    const char* code;
    const char* line;
  };
  // Each case is one print call and the single line it must produce. 0.1 printing as
  // 0.10000000149012, like the 1.0f compare later, fits numbers held as float.
  const Case cases[] = {
      {"print(1, 'a', nil)", "1anil\n"},
      {"print()", "\n"},
      {"print(0.1, true)", "0.10000000149012true\n"},
      {"print(named, plain)", "\"Lamp\"\"Z7 Object\"\n"},
      {"print(symbol)", "symbol: \"\"\n"},
      {"print(thread)", "\"Z7 Object\"\n"}, // a record without a type
      {"print('x', {}, 'y')", nullptr},     // a plain table prints as the library's tostring does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Clearing first lets Lines and AllTexts count only this case's print.
    mConsole.Clear();
    ASSERT_EQ(Run(c.code), "");
    const std::vector<std::string> lines = Lines("ScriptOutput");
    ASSERT_EQ(lines.size(), 1u);
    // A null line means only the prefix is checked, because a table's text carries its address;
    // rfind at position 0 tests starts-with.
    if (c.line) EXPECT_EQ(lines[0], c.line);
    else EXPECT_EQ(lines[0].rfind("xtable: ", 0), 0u) << lines[0];
    // Level 0 and a single line overall: print writes to no other channel.
    EXPECT_EQ(mConsole.Lines()[0].level, 0);
    EXPECT_EQ(AllTexts().size(), 1u);
  }
}

TEST_F(ScriptState, ErrorAndAlertReportStringsAndNeverRaise) {
  // Each error only reports, so "after = 1" runs. error(5) adds no line, and _ALERT reports each
  // string argument as its own line, skipping the 2.
  ASSERT_EQ(Run("error('x') after = 1 error(5) _ALERT('one', 2, 'two')"), "");
  EXPECT_EQ(Lines("ScriptError"), (std::vector<std::string>{"x\n", "one\n", "two\n"}));
  lua_getglobal(L, "after");
  EXPECT_EQ(lua_tonumber(L, -1), 1.0f); // the statement after error ran
  lua_pop(L, 1);
  EXPECT_EQ(mConsole.Lines()[0].level, 0);
}

// lua_error outside any protected call goes to the panic handler, which logs the prefix and
// message as one line on the empty channel and lets control return here.
TEST_F(ScriptState, AnUnprotectedErrorPanicsWithOneLineAndTheStateGoesOn) {
  lua_pushstring(L, "boom");
  lua_error(L);
  const std::vector<ConsoleCapture::Line> lines = mConsole.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "PANIC: unprotected error in call to Lua APIboom\n");
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].channel, "");
  // Drops the error value the failed call left, so the next run starts from an empty stack.
  lua_settop(L, 0);
  EXPECT_EQ(Run("x = 1"), "");
}

TEST_F(ScriptState, HasFunctionLooksAtGlobalFunctionsOnly) {
  ASSERT_EQ(Run("t = {} f = function() end"), "");
  // Both script functions and C functions such as print count; a table, an absent name and an
  // empty name do not.
  EXPECT_TRUE(ScriptManager::HasFunction("f"));
  EXPECT_TRUE(ScriptManager::HasFunction("print"));
  EXPECT_FALSE(ScriptManager::HasFunction("t"));
  EXPECT_FALSE(ScriptManager::HasFunction("missing"));
  EXPECT_FALSE(ScriptManager::HasFunction(""));
  // The lookups leave nothing on the stack.
  EXPECT_EQ(lua_gettop(L), 0);
  ScriptManager::DestroyState();
  EXPECT_EQ(ScriptManager::GetState(), nullptr);
  // With no state, HasFunction answers false instead of touching a null state.
  EXPECT_FALSE(ScriptManager::HasFunction("print"));
}

TEST_F(ScriptState, ReCreationGivesAFreshStateWithTheFlagsOfItsTime) {
  EXPECT_EQ(lua_gettop(L), 0); // creation leaves the main stack empty
  ASSERT_EQ(Run("left = 1 assert(loaded == false and sceneOpenedFromTool == false)"), "");
  // The next CreateState starts with loaded true. The global "left" is gone because that call
  // builds a new state.
  ScriptManager::SetBootScript("game.lua", true);
  ASSERT_TRUE(ScriptManager::CreateState());
  // CreateState replaces the lua_State, so L must be fetched again or it would point at the old
  // one.
  L = ScriptManager::GetState();
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Run("assert(left == nil) assert(loaded == true) assert(sceneOpenedFromTool == false)"), "");
  // The flag was used up by that state.
  ASSERT_TRUE(ScriptManager::CreateState());
  L = ScriptManager::GetState();
  EXPECT_EQ(Run("assert(loaded == false)"), "");
}

TEST_F(ScriptState, TheMetatablesAndKeysAreMadeWithTheState) {
  // The order follows ScriptMetatable, because the loop below indexes names by that value.
  const char* const names[] = {"PropertySetMetaTable", "SymbolMetaTable", "GarbageCollectedScriptObjectMetaTable"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
    lua_pop(L, 1);
  }
  luaL_getmetatable(L, "GarbageCollectedScriptObjectMetaTable");
  lua_getfield(L, -1, "__gc");
  // Tables with this metatable reach the host through CollectScriptObject when the collector frees
  // them.
  EXPECT_EQ(lua_tocfunction(L, -1), &ScriptManager::CollectScriptObject);
  lua_pop(L, 2);
  // The metatables' references name those tables.
  for (int which = 0; which < kScriptMetatableCount; ++which) {
    ScriptManager::PushMetatable(L, ScriptMetatable(which));
    lua_getfield(L, LUA_REGISTRYINDEX, names[which]);
    // rawequal compares identity, so the reference must name the registry's very table, not a
    // copy.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
  }
  // The list is sized by kScriptKeyCount and in ScriptKey order. An extra key fails to compile,
  // and a missing one leaves a null that STREQ rejects.
  const char* const keys[kScriptKeyCount] = {
      "__ScriptObject", "x",    "y",          "z",     "w",         "r",   "g",     "b",   "a",
      "code",           "type", "controller", "agent", "agentName", "yaw", "pitch", "min", "max"};
  for (int key = 0; key < kScriptKeyCount; ++key) {
    ScriptManager::PushKey(L, ScriptKey(key));
    EXPECT_STREQ(lua_tostring(L, -1), keys[key]);
    lua_pop(L, 1);
  }
  EXPECT_EQ(ScriptManager::GetKeyRefX(), ScriptManager::GetKeyRef(eScriptKey_X));
}

TEST_F(ScriptState, TheBuiltInChunksDefineTheEngineGlobals) {
  // The folder is the file system's search directory only while this object lives.
  scripttest::ScriptFolder folder; // dofile reads through the engine's file system
  const std::string file = "system.lua";
  // The file records the flag as it is while kzDoSystemFile runs it. The script expects true there
  // even though it was just set false.
  folder.Write(file, "ran = _kzbCollectGlobals");
  // Traced: resume with 1 yields 1 + 1 = 2; resume with 5 makes b = 5 and returns 10.
  EXPECT_EQ(Run(R"(
    assert(_kzbCollectGlobals == true)
    local co = kzCreateCoroutine(function(a) local b = coroutine.yield(a + 1) return b * 2 end)
    assert(type(co) == 'thread')
    local ok, v = kzResumeCoroutine(co, 1) assert(ok and v == 2)
    ok, v = kzResumeCoroutine(co, 5) assert(ok and v == 10)
    kzSetErrorOnGlobalCreation() assert(_kzbCollectGlobals == false)
    kzDoSystemFile(')" +
                file + R"(') assert(ran == true and _kzbCollectGlobals == true)
    assert(kzFixupLua50Script('for k, v in t do end') == 'for k, v in pairs( t ) do end')
  )"),
            "");
}

// The Lua 5.0 loop rewrite, against the reference interpreter running the
// same substitution.
TEST_F(ScriptState, FixupOfLua50LoopsAgreesWithTheReference) {
  // "xfor" and "dox" are near misses that the reference's frontier patterns leave unchanged; the
  // host must leave them the same way.
  const std::vector<std::string> inputs = {
      "for k, v in t do print(k) end",
      "for k,v in pairs(t) do end",
      "for i in a.b.c do x() end",
      "xfor k in t do end",
      "for k in t dox end",
      "for k in t do",
      "for  a , b  in   tbl   do",
      "for k in t do\nend\nfor a,b in c.d_e do end",
      "for _ in t_1 do end for q in  r do end",
      "if x then for k in t do end end",
      "for k in 12 do end",
  };
  std::string table = "{";
  for (const std::string& input : inputs) {
    // Long brackets carry quotes and newlines without escaping; none of the inputs holds "]==]".
    table += "[==[" + input + "]==],";
  }
  table += "}";
  // Each rewritten input is followed by a "\n==\n" separator. The extra parentheses drop gsub's
  // count.
  const std::string reference =
      "for _, s in ipairs(" + table +
      ") do io.write((string.gsub(s, \"%f[%w]for ([ %w,_]+) in +([%w_.]+) +do%f[%W]\", \"for %1 in pairs( %2 ) do\")), "
      "'\\n==\\n') end";
  // A nonzero exit, such as a missing interpreter, stops the test here.
  testsupport::ProcessResult expected = testsupport::Run({"/usr/bin/lua5.1", "-e", reference});
  ASSERT_EQ(expected.exitCode, 0) << "lua5.1 (Debian package lua5.1) is needed";
  // The same table and separators built in the host, so the two outputs compare byte for byte.
  ASSERT_EQ(Run("out = '' for _, s in ipairs(" + table + ") do out = out .. kzFixupLua50Script(s) .. '\\n==\\n' end"),
            "");
  lua_getglobal(L, "out");
  EXPECT_EQ(std::string(lua_tostring(L, -1)), expected.out);
  lua_pop(L, 1);
}

// Two test areas; their records stay linked for the rest of the program.
int ReturnsGame(lua_State* L) {
  lua_pushstring(L, "game");
  return 1;
}
int ReturnsStyle(lua_State* L) {
  lua_pushstring(L, "style");
  return 1;
}
int ReturnsOther(lua_State* L) {
  lua_pushstring(L, "other");
  return 1;
}

TEST_F(ScriptState, RegisteredFunctionsBecomeGlobalsOfEveryNewState) {
  static ScriptFunctionRegistration sGame[] = {{"TestShared", ReturnsGame}, {"TestGameOnly", ReturnsGame}};
  static ScriptFunctionRegistration sStyle[] = {{"TestShared", ReturnsStyle}, {"TestStyleOnly", ReturnsOther}};
  RegisterScriptFunctions(ScriptBindingArea::eGame, sGame);
  RegisterScriptFunctions(ScriptBindingArea::eStyle, sStyle);
  // A second call links nothing: the lists stay as they were.
  ScriptFunctionRegistration* gameFirst = GetScriptFunctionGroup(ScriptBindingArea::eGame).mpFirst;
  RegisterScriptFunctions(ScriptBindingArea::eGame, sGame);
  EXPECT_EQ(GetScriptFunctionGroup(ScriptBindingArea::eGame).mpFirst, gameFirst);
  int count = 0;
  for (ScriptFunctionRegistration* r = gameFirst; r; r = r->mpNext) ++count;
  EXPECT_EQ(count, 2);
  // Names map to their area's group; an unknown name gives null.
  EXPECT_EQ(FindScriptFunctionGroup("style"), &GetScriptFunctionGroup(ScriptBindingArea::eStyle));
  EXPECT_EQ(FindScriptFunctionGroup("engine-misc"), &GetScriptFunctionGroup(ScriptBindingArea::eEngineMisc));
  EXPECT_EQ(FindScriptFunctionGroup("nothing"), nullptr);

  // Two rounds show that the registrations reach every new state, not only the first.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    // Style is registered first and game last, so game's record wins.
    EXPECT_EQ(Run("assert(TestShared() == 'game') assert(TestGameOnly() == 'game') "
                  "assert(TestStyleOnly() == 'other')"),
              "");
  }
}

TEST_F(ScriptState, TheHooksSeeEachNewStateAndThePlatformTheRunningThread) {
  int created = 0;
  // This replaces the fixture's hook, so it sets the stress mode itself, and it sees each new
  // state with an empty stack.
  ScriptManager::Hooks().mStateCreated = [&](lua_State* state) {
    ++created;
    EXPECT_EQ(lua_gettop(state), 0);
    svm::SetCollectorStress(state, svm::CollectorStressFromEnvironment());
  };
  ASSERT_TRUE(ScriptManager::CreateState());
  L = ScriptManager::GetState();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(GetCurrentScriptCoroutineState(), nullptr);
  // Giving it the thread kind puts it at the tail of ThreadList.
  ScriptObject* thread = new ScriptObject();
  thread->SetKind(ScriptObject::eKind_Thread);
  EXPECT_EQ(ScriptObject::ThreadList().GetTail(), thread);
  // The coroutine stays on L's stack; recreating the state discards it.
  lua_State* coroutine = lua_newthread(L);
  ScriptManager::SetCurrentThread(thread, coroutine);
  // SetCurrentThread takes the only reference; the raw new gave none.
  EXPECT_EQ(thread->GetRefCount(), 1);
  EXPECT_EQ(ScriptManager::GetCurrentThread(), thread);
  EXPECT_EQ(GetCurrentScriptCoroutineState(), coroutine);
  // A new state starts outside any thread; the old thread went with the
  // old state.
  ASSERT_TRUE(ScriptManager::CreateState());
  L = ScriptManager::GetState();
  EXPECT_EQ(created, 2);
  EXPECT_EQ(ScriptManager::GetCurrentThread(), nullptr);
  EXPECT_EQ(GetCurrentScriptCoroutineState(), nullptr);
  // Recreation released the current thread, so no thread records remain.
  EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
}

} // namespace
