// The string and symbol script functions, and the debug and SQL stubs that
// shared scripts rely on.
#include "ScriptTestKit.h"
#include "script/DebugScriptFunctions.h"
#include "script/SqlScriptFunctions.h"
#include "script/StringScriptFunctions.h"

#include <string>
#include <vector>

namespace {

using scripttest::ScriptHostTest;
using Texts = std::vector<std::string>;

class StringAndStubFunctions : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    // The three Register calls fill their groups first; the loop then hands each area's function
    // list to ScriptManager, so these scripts can call the string, debug and SQL functions.
    RegisterStringScriptFunctions();
    RegisterDebugScriptFunctions();
    RegisterSqlScriptFunctions();
    for (ScriptBindingArea area : {ScriptBindingArea::eString, ScriptBindingArea::eDebug, ScriptBindingArea::eSql})
      ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(area).mpFirst);
  }
  // Every result of the expression through tostring, joined by ",".
  std::string Eval(const std::string& expression) {
    mConsole.Clear();
    // pack records the count with select('#'), so trailing nils survive. A call returning nothing
    // gives "" and one returning nil gives "nil". For example, SQLConnect('db', 1) returning 'db',
    // 1 and false gives "db,1,false".
    const std::string code =
        "local function pack(...) return {n = select('#', ...), ...} end\n"
        "local r = pack(" +
        expression +
        ")\n"
        "local out = {} for i = 1, r.n do out[i] = tostring(r[i]) end\n"
        "return table.concat(out, ',')";
    // A load or runtime error leaves "(error)", which no expected result uses, so a broken
    // expression cannot pass by accident.
    std::string out = "(error)";
    if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0) out = lua_tostring(L, -1);
    // Emptying the stack keeps each Eval starting at top 0, whatever the chunk or an error left
    // behind.
    lua_settop(L, 0);
    return out;
  }
};

TEST_F(StringAndStubFunctions, PathsAndSymbols) {
  // A real Symbol value, pushed through the native API, shows that SymbolStringCompare and
  // SymbolCompare take it as readily as plain text.
  LuaPushSymbol(L, Symbol("Agent"));
  lua_setglobal(L, "agentSymbol");
  struct Case {
    const char* expression;
    const char* results;
  } cases[] = {
      {"StringPath('Data\\\\Scenes\\\\intro.scene')", "Data\\Scenes\\"},
      {"StringFilename('Data\\\\Scenes\\\\intro.scene')", "intro.scene"},
      {"StringPath('a\\\\b/c.lua')", "a\\"}, // the backslash wins
      {"StringFilename('a\\\\b/c.lua')", "b/c.lua"},
      {"StringPath('a/b/c.lua')", "a/b/"},
      {"StringPath('c.lua')", ""},
      {"StringFilename('c.lua')", "c.lua"},
      {"StringFilename('dir\\\\')", ""},
      {"StringFilename(12.5)", "12.5"},
      {"StringPath({})", ""},
      {"StringFilename()", ""},
      {"SymbolStringCompare('agent', 'Agent')", "true"},
      {"SymbolStringCompare('agent', 'AGENT')", "true"},
      {"SymbolStringCompare(agentSymbol, 'AGENT')", "true"},
      {"SymbolStringCompare('agent', 'agents')", "false"},
      {"SymbolStringCompare('', nil)", "true"}, // nil text is the Symbol 0
      {"SymbolStringCompare('x', nil)", "false"},
      {"SymbolStringCompare(5, 5)", "true"},
      {"SymbolCompare(agentSymbol, 'aGeNt')", "true"},
      {"SymbolCompare('a', 'b')", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.results) << c.expression;
  // None of the odd inputs above may report a script error: a table, a number or no argument at
  // all.
  EXPECT_EQ(Lines("ScriptError"), Texts{});
  // An unreadable Symbol is the empty one, after the reader's messages.
  EXPECT_EQ(Eval("SymbolCompare({}, '')"), "true");
  // Both messages come from the one call, in this order: the object reader's complaint first, then
  // the Symbol conversion's.
  EXPECT_EQ(Lines("ScriptError"),
            (Texts{": Parameter at index 1 is not a valid Z7 object! (no script object)\n", ":Invalid Symbol\n"}));
}

// Each stub either hands back its arguments or returns nothing, and must print nothing at all;
// AllTexts is checked after every case.
TEST_F(StringAndStubFunctions, DebugAndSqlStubsChangeNothing) {
  struct Case {
    const char* expression;
    const char* results;
  } cases[] = {
      {"SQLConnect()", "false"},         {"SQLConnect('db', 1)", "db,1,false"},
      {"SQLDisconnect('db')", "db"},     {"SQLSetProjectName('game')", ""},
      {"SQLSetLanguage('english')", ""}, {"BreakIntoDebugger(1, 2)", "1,2"},
      {"ValidateMemory(true)", "true"},  {"DisableStats(1)", ""},
      {"Trace('x', true)", ""},          {"Trace({}, true)", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.expression), c.results) << c.expression;
    EXPECT_EQ(AllTexts(), Texts{}) << c.expression;
  }
  // TrackZ7Object stays out of the loop because it does print: a non-table argument gives exactly
  // one ScriptError line.
  EXPECT_EQ(Eval("TrackZ7Object(5)"), "");
  EXPECT_EQ(Lines("ScriptError"), (Texts{": Parameter at index 1 is not a valid Z7 object! (no table)\n"}));
}

} // namespace
