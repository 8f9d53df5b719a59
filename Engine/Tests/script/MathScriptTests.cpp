// The math script functions against oracles/script_math.py, which applies
// their formulas one single-precision operation at a time; and the in-place
// forms' writes through the table's own assignment.
#include "ScriptTestKit.h"
#include "core/Geometry.h"
#include "script/MathScriptFunctions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptHostTest;

// Each test gets the math functions registered and an agent-box hook installed, and TearDown
// removes the hook afterwards.
class MathFunctions : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterMathScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eMath).mpFirst);
    // The agent "box" has the selection box -1..1 on every axis; no other
    // value names an agent.
    ScriptManager::Hooks().mGetAgentSelectionBox = [](lua_State* L, int index, BoundingBox& box) {
      // lua_isstring also accepts numbers, but only a value whose text is exactly "box" gets a
      // box. Any other value makes the hook report failure.
      const char* name = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
      if (!name || std::strcmp(name, "box") != 0) return false;
      box = BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
      return true;
    };
  }
  void TearDown() override {
    // The hook lives on the shared ScriptManager hooks, so it is cleared here rather than left in
    // place for later tests.
    ScriptManager::Hooks().mGetAgentSelectionBox = nullptr;
    ScriptHostTest::TearDown();
  }

  // The expression's results flattened: a table to its x, y, z (and w),
  // a number to itself, booleans and nil to words.
  std::vector<std::string> Results(const std::string& expression, std::vector<float>& numbers) {
    // The expression is run as "return ..." with LUA_MULTRET so every result stays on the stack. A
    // load or runtime error gives one "error: " word instead.
    std::vector<std::string> words;
    if (luaL_loadstring(L, ("return " + expression).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      words.push_back(std::string("error: ") + lua_tostring(L, -1));
      lua_settop(L, 0);
      return words;
    }
    // Each number becomes a "#" word and its value goes into numbers. Callers can then match the
    // shape of the results exactly and compare the values within a tolerance.
    auto number = [&](float n) {
      numbers.push_back(n);
      words.push_back("#");
    };
    for (int i = 1; i <= lua_gettop(L); ++i) {
      switch (lua_type(L, i)) {
        case LUA_TNUMBER: number(lua_tonumber(L, i)); break;
        case LUA_TBOOLEAN: words.push_back(lua_toboolean(L, i) ? "true" : "false"); break;
        case LUA_TNIL: words.push_back("nil"); break;
        case LUA_TTABLE:
          // Only the fields a table has are read, so a Vector3 gives three numbers and a
          // Quaternion gives four. Each lua_getfield is popped, so lua_gettop stays equal to the
          // result count for the loop.
          for (const char* key : {"x", "y", "z", "w"}) {
            lua_getfield(L, i, key);
            if (!lua_isnil(L, -1)) number(lua_tonumber(L, -1));
            lua_pop(L, 1);
          }
          break;
        // Any other type is recorded by its type name, for example "string" or "function".
        default: words.push_back(lua_typename(L, lua_type(L, i)));
      }
    }
    lua_settop(L, 0);
    return words;
  }
};

// Whether a lies within 2 units in the last place of b, the unit taken at
// |b| or 1, whichever is larger (angles and unit vectors near 0 come from
// differences of values near 1).
bool WithinTwoUnits(float a, float b) {
  // NaN matches only NaN.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  const float scale = std::fmax(std::fabs(b), 1.0f);
  // The unit is the gap to the next float above the scale. For b = 0.001 the scale is 1 and the
  // gap is 2^-23, so a may differ by about 2.4e-7. For b = 3 the gap is 2^-22, which allows about
  // 4.8e-7.
  const float unit = std::nextafter(scale, INFINITY) - scale;
  return std::fabs(a - b) <= 2.0f * unit;
}

TEST_F(MathFunctions, AgreeWithTheOracle) {
  // Each line of the oracle's output is an expression, a tab, a kind, a tab, then the expected
  // results separated by spaces.
  const testsupport::ProcessResult oracle = testsupport::RunPython({"Engine/Tests/oracles/script_math.py"});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.out;
  std::istringstream lines(oracle.out);
  int cases = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << line;
    const std::string expression = line.substr(0, tab1), kind = line.substr(tab1 + 1, tab2 - tab1 - 1);
    SCOPED_TRACE(expression);
    std::vector<std::string> expectedWords;
    std::vector<float> expected;
    std::istringstream tokens(line.substr(tab2 + 1));
    for (std::string token; tokens >> token;) {
      if (token == "true" || token == "false" || token == "nil") {
        expectedWords.push_back(token);
      } else {
        expectedWords.push_back("#");
        // The words true, false and nil must match as words. Every other token is a number, and
        // "nan" is mapped to NaN explicitly.
        expected.push_back(token == "nan" ? NAN : std::strtof(token.c_str(), nullptr));
      }
    }
    std::vector<float> got;
    // The words must match exactly, so got and expected hold the same number of values before they
    // are indexed together below.
    ASSERT_EQ(Results(expression, got), expectedWords);
    for (size_t i = 0; i < got.size(); ++i) {
      // An "exact" case needs the bit-equal float unless NaN is expected; every other case, and
      // any NaN, goes through WithinTwoUnits.
      if (kind == "exact" && !std::isnan(expected[i])) {
        EXPECT_EQ(got[i], expected[i]) << "value " << i;
      } else {
        EXPECT_TRUE(WithinTwoUnits(got[i], expected[i])) << "value " << i << ": " << got[i] << " for " << expected[i];
      }
    }
    ++cases;
  }
  // Requires more than 200 cases and no script errors, so an oracle that prints too few lines also
  // fails the test.
  EXPECT_GT(cases, 200);
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{});
}

TEST_F(MathFunctions, UnreadableArgumentsGiveZeroAndTheIdentity) {
  std::vector<float> got;
  // An unreadable Vector3 argument counts as zero, so 0 + (1, 2, 3) = (1, 2, 3). An unreadable
  // Quaternion counts as the identity, so the composite equals the other argument. Each unreadable
  // argument logs one ScriptError.
  EXPECT_EQ(Results("VectorAdd(true, {x = 1, y = 2, z = 3})", got), (std::vector<std::string>{"#", "#", "#"}));
  EXPECT_EQ(got, (std::vector<float>{1, 2, 3}));
  got.clear();
  Results("QuaternionComposite(nil, {x = 0, y = 0, z = 1, w = 0})", got);
  EXPECT_EQ(got, (std::vector<float>{0, 0, 1, 0}));
  EXPECT_EQ(Lines("ScriptError"), (std::vector<std::string>{" Vector3 parameter is not a string or lua table!\n",
                                                            " Quaternion parameter is not a string or lua table!\n"}));
  // Without the hook no agent is found.
  ScriptManager::Hooks().mGetAgentSelectionBox = nullptr;
  // "got" is not cleared here; only the words are checked.
  EXPECT_EQ(Results("MathRayAgentIntersect({x = 0, y = 0, z = 0}, {x = 1, y = 0, z = 0}, 'box')", got),
            std::vector<std::string>{"nil"});
}

TEST_F(MathFunctions, InPlaceFormsAssignThroughTheTable) {
  // t = (3, 0, 4) has length 5, and setting the length to 2 scales it by 0.4, giving (1.2, 0, 1.6)
  // and returning t itself. The __newindex table records VectorSet's writes in order, which shows
  // they go through ordinary assignment. u doubled is (2, 4, 6), and crossed with (0, 0, 1) it
  // becomes (4, -2, 0). A zero vector stays zero when normalised. count is the number of values
  // VectorScaleInPlace returns.
  ASSERT_EQ(Run("t = {x = 3, y = 0, z = 4}\n"
                "same = VectorSetLengthInPlace(t, 2) == t\n"
                "seen = ''\n"
                "w = setmetatable({}, {__newindex = function(t, k, v) seen = seen .. k .. '=' .. v .. ' ' end})\n"
                "VectorSet(w, 1, 2, 3)\n"
                "u = {x = 1, y = 2, z = 3} VectorAddInPlace(u, u) VectorCrossInPlace(u, {x = 0, y = 0, z = 1})\n"
                "n = {x = 0, y = 0, z = 0} VectorNormalizeInPlace(n)\n"
                "c = {x = 0, y = 0, z = 10} VectorClampInPlace(c, 5)\n"
                "count = select('#', VectorScaleInPlace(c, 2))"),
            "");
  for (const char* check : {"same", "t.x == 1.2 and t.y == 0 and t.z == 1.6", "seen == 'x=1 y=2 z=3 '",
                            "u.x == 4 and u.y == -2 and u.z == 0", "n.x == 0 and n.y == 0 and n.z == 0",
                            "c.x == 0 and c.y == 0 and c.z == 10", "count == 0"}) {
    // Each check is evaluated, and its result is read as a boolean from the top of the stack.
    Push(check);
    EXPECT_TRUE(lua_toboolean(L, -1)) << check;
    lua_settop(L, 0);
  }
  // Anything but a table in argument 1 ends in the interpreter's indexing
  // error, which pcall catches.
  ASSERT_EQ(Run("ok, message = pcall(VectorNegateInPlace, 5, {x = 1, y = 1, z = 1})"), "");
  // This yields the error text only when the call failed; otherwise it yields false, lua_tostring
  // gives null, and the search runs on "".
  Push("not ok and message");
  EXPECT_NE(std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "").find("attempt to index"), std::string::npos);
  lua_settop(L, 0);
}

} // namespace
