// The argument readers: one table per reader of (value, result, the exact
// lines printed). Symbols are checked against the CRC-64 oracle, parsed
// numbers against python3's float32 rounding.
#include "ScriptTestKit.h"
#include "core/Color.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/Vector.h"
#include "dialog/ids/DlgObjID.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptHostTest;

const char* const kNoTable = ": Parameter at index 1 is not a valid Z7 object! (no table)\n";
const char* const kNoScriptObject = ": Parameter at index 1 is not a valid Z7 object! (no script object)\n";
const char* const kNotUserdata = ": Parameter at index 1 is not a valid Z7 object! (script object not userdata)\n";
const char* const kInvalidSymbol = ":Invalid Symbol\n";
using Texts = std::vector<std::string>;

// The expected values, or the sentinel when the output must stay untouched.
std::vector<float> OrUntouched(const std::vector<float>& expected, size_t n) {
  return expected.empty() ? std::vector<float>(n, 9.0f) : expected;
}

// The Symbol of each text by the independent CRC-64 oracle.
std::map<std::string, uint64_t> OracleSymbols(const std::vector<std::string>& texts) {
  std::string input;
  for (const std::string& text : texts)
    input += (text.empty() ? "-" : testsupport::Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size())) +
             "\n";
  testsupport::ProcessResult run = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, input);
  EXPECT_EQ(run.exitCode, 0);
  std::map<std::string, uint64_t> symbols;
  std::istringstream out(run.out);
  for (const std::string& text : texts) {
    std::string crc, symbol;
    out >> crc >> symbol;
    symbols[text] = std::stoull(symbol, nullptr, 16);
  }
  return symbols;
}

// python3's float32 rounding of decimal texts.
std::vector<float> OracleFloats(const std::vector<std::string>& texts) {
  std::string code = "import struct\nfor t in [";
  for (const std::string& text : texts) code += "'" + text + "',";
  code += "]: print(struct.unpack('<I', struct.pack('<f', float(t)))[0])";
  testsupport::ProcessResult run = testsupport::RunPython({"-c", code});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<float> values;
  std::istringstream out(run.out);
  for (uint32_t bits; out >> bits;) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(f);
  }
  return values;
}

class ScriptReaders : public ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    ScriptManager::GetScriptObject(&mHeld, GetMetaClassDescription<Held>())->PushTable(L);
    lua_setglobal(L, "held");
    Ptr<ScriptObject> symbol(new ScriptObject());
    symbol->SetSymbol(Symbol("door"));
    symbol->PushTable(L);
    lua_setglobal(L, "door");
  }

  // Runs a reader on the value of the expression at index 1 (nothing there
  // for an empty expression) and answers the lines it printed; the reader
  // must leave the stack as it found it.
  template <class F>
  Texts Read(const std::string& expression, F&& reader) {
    lua_settop(L, 0);
    if (!expression.empty()) Push(expression);
    const int top = lua_gettop(L);
    mConsole.Clear();
    reader();
    EXPECT_EQ(lua_gettop(L), top) << expression;
    lua_settop(L, 0);
    return AllTexts();
  }

  struct Held {
    static constexpr char kMetaTypeName[] = "class ReaderHeld";
    int mValue = 0;
  } mHeld;
};

TEST_F(ScriptReaders, ObjectArg) {
  ScriptObject* held = ScriptManager::FindScriptObject(&mHeld).Get();
  struct Case {
    const char* expression;
    bool quiet;
    ScriptObject* result;
    Texts lines;
  };
  const Case cases[] = {
      {"", false, nullptr, {kNoTable}}, // a missing argument
      {"nil", false, nullptr, {}},
      {"5", false, nullptr, {kNoTable}},
      {"'text'", true, nullptr, {kNoTable}},
      {"{}", false, nullptr, {kNoScriptObject}},
      {"{}", true, nullptr, {}},
      {"{__ScriptObject = 5}", false, nullptr, {kNotUserdata}},
      {"{__ScriptObject = 5}", true, nullptr, {kNotUserdata}},
      {"setmetatable({}, {__index = held})", false, nullptr, {kNoScriptObject}}, // read raw
      {"{__ScriptObject = foreign}", true, nullptr, {kNotUserdata}},             // same size, not ours
      {"{__ScriptObject = short}", true, nullptr, {kNotUserdata}},
      {"held", false, held, {}},
  };
  // Userdata of the record's size and of another, neither carrying its tag.
  std::memset(lua_newuserdata(L, sizeof(ScriptObjectUserdata)), 0, sizeof(ScriptObjectUserdata));
  lua_setglobal(L, "foreign");
  std::memset(lua_newuserdata(L, 4), 0, 4);
  lua_setglobal(L, "short");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Ptr<ScriptObject> result;
    EXPECT_EQ(Read(c.expression, [&] { result = ScriptManager::GetObjectArg(L, 1, c.quiet); }), c.lines);
    EXPECT_EQ(result.Get(), c.result);
  }
}

TEST_F(ScriptReaders, Symbol) {
  std::map<std::string, uint64_t> oracle = OracleSymbols({"12", "Hero", "0.10000000149012", "door"});
  struct Case {
    const char* expression;
    uint64_t result;
    Texts lines;
  };
  const Case cases[] = {
      {"12", oracle["12"], {}},
      {"'Hero'", oracle["Hero"], {}},
      {"0.1", oracle["0.10000000149012"], {}}, // the number's text
      {"door", oracle["door"], {}},
      {"true", 0, {kNoTable, kInvalidSymbol}},
      {"{}", 0, {kNoScriptObject, kInvalidSymbol}},
      {"nil", 0, {kInvalidSymbol}},
      {"held", 0, {kInvalidSymbol}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Symbol result(uint64_t(1));
    EXPECT_EQ(Read(c.expression, [&] { result = ScriptManager::GetSymbol(L, 1); }), c.lines);
    EXPECT_EQ(result.GetCRC(), c.result);
  }
}

// Strings made and collected one after another (their places reused) and
// texts of the same length each give their own Symbol; a NUL ends the text
// as it does for Symbol(text).
TEST_F(ScriptReaders, SymbolsOfChangingStrings) {
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 300; ++i) {
      const std::string text = "key" + std::to_string(i);
      lua_settop(L, 0);
      lua_pushlstring(L, text.data(), text.size());
      ASSERT_EQ(ScriptManager::GetSymbol(L, 1), Symbol(text.c_str())) << text;
      lua_settop(L, 0);
      lua_gc(L, LUA_GCCOLLECT, 0);
    }
  lua_pushlstring(L, "Hero\0ic", 7);
  EXPECT_EQ(ScriptManager::GetSymbol(L, -1), Symbol("hero"));
  lua_settop(L, 0);
}

// The readers of plain tables: every field written, missing ones 0; the
// output untouched and one line for anything but a table.
TEST_F(ScriptReaders, TablesOfNumbers) {
  const Texts colorLine = {" Color parameter is not a lua table!\n"};
  const Texts vector2Line = {" Vector2 parameter is not a lua table!\n"};
  const Texts polarLine = {" Polar parameter is not a lua table!\n"};
  const Texts rangeLine = {" Range parameter is not a lua table!\n"};
  struct Case {
    const char* expression;
    std::vector<float> color, vector2, polar, range; // empty: untouched
  };
  const Case cases[] = {
      {"{r = 1, g = 0.5}", {1, 0.5f, 0, 0}, {0, 0}, {1, 0, 0}, {0, 0}},
      {"{x = 3, y = '4', r = 2, yaw = 0.5, pitch = -1, min = -2, max = 8}",
       {2, 0, 0, 0},
       {3, 4},
       {2, 0.5f, -1},
       {-2, 8}},
      {"{r = 'red', a = true}", {0, 0, 0, 0}, {0, 0}, {0, 0, 0}, {0, 0}},
      {"setmetatable({}, {__index = function() return 3 end})", {3, 3, 3, 3}, {3, 3}, {3, 3, 3}, {3, 3}},
      {"5", {}, {}, {}, {}},
      {"'1,2'", {}, {}, {}, {}},
      {"", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Color color(9, 9, 9, 9);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetColor(L, 1, color); }), c.color.empty() ? colorLine : Texts{});
    const std::vector<float> colorOut = {color.r, color.g, color.b, color.a};
    EXPECT_EQ(colorOut, OrUntouched(c.color, 4));

    Vector2 v2(9, 9);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetVector2(L, 1, v2); }),
              c.vector2.empty() ? vector2Line : Texts{});
    EXPECT_EQ((std::vector<float>{v2.x, v2.y}), OrUntouched(c.vector2, 2));

    Polar polar(9, 9, 9);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetPolar(L, 1, polar); }), c.polar.empty() ? polarLine : Texts{});
    EXPECT_EQ((std::vector<float>{polar.mR, polar.mTheta, polar.mPhi}), OrUntouched(c.polar, 3));

    TRange<float> range(9, 9);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetRange(L, 1, range); }), c.range.empty() ? rangeLine : Texts{});
    EXPECT_EQ((std::vector<float>{range.min, range.max}), OrUntouched(c.range, 2));
  }
}

// Vectors and rotations also come as text (or a number, as its text).
TEST_F(ScriptReaders, VectorsAndQuaternions) {
  const std::vector<float> f = OracleFloats({"0.10000000149012", "2.5e-3", "-7.25"});
  const Texts vector3Line = {" Vector3 parameter is not a string or lua table!\n"};
  const Texts quaternionLine = {" Quaternion parameter is not a string or lua table!\n"};
  struct Case {
    const char* expression;
    std::vector<float> vector3, quaternion; // empty: untouched
  };
  const Case cases[] = {
      {"'1,2,3'", {1, 2, 3}, {1, 2, 3, 3}},
      {"'1,2'", {1, 2, 2}, {1, 2, 2, 2}},
      {"5", {5, 5, 5}, {5, 5, 5, 5}},
      {"0.1", {f[0], f[0], f[0]}, {f[0], f[0], f[0], f[0]}},
      {"' 2.5e-3 ,-7.25x, 9'", {f[1], f[2], 9}, {f[1], f[2], 9, 9}},
      {"''", {0, 0, 0}, {0, 0, 0, 0}},
      {"'inf,nan,0x10'", {0, 0, 0}, {0, 0, 0, 0}},
      {"{x = 1}", {1, 0, 0}, {1, 0, 0, 0}},
      {"{x = 1, y = 2, z = 3, w = 4}", {1, 2, 3}, {1, 2, 3, 4}},
      {"true", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Vector3 v(9, 9, 9);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetVector3(L, 1, v); }),
              c.vector3.empty() ? vector3Line : Texts{});
    EXPECT_EQ((std::vector<float>{v.x, v.y, v.z}), OrUntouched(c.vector3, 3));
    Quaternion q(9, 9, 9, 9);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetQuaternion(L, 1, q); }),
              c.quaternion.empty() ? quaternionLine : Texts{});
    EXPECT_EQ((std::vector<float>{q.x, q.y, q.z, q.w}), OrUntouched(c.quaternion, 4));
  }
}

TEST_F(ScriptReaders, DialogIdOrName) {
  std::map<std::string, uint64_t> oracle = OracleSymbols({"dlg_id:42", "5", "intro", ""});
  constexpr uint64_t kUntouched = 77;
  struct Case {
    const char* expression;
    uint64_t id;   // kUntouched: the id output was left alone
    uint64_t name; // kUntouched: the name output was left alone
  };
  const Case cases[] = {
      {"'dlg_id: 42'", 42, kUntouched},
      {"'dlg_id:42'", kUntouched, oracle["dlg_id:42"]},
      {"'dlg_id: 99999999999999999999999'", UINT64_MAX, kUntouched},
      {"'dlg_id: 18446744073709551615'", UINT64_MAX, kUntouched},
      {"'dlg_id: 18446744073709551614'", UINT64_MAX - 1, kUntouched},
      {"'dlg_id: dlg_id: 7'", 7, kUntouched},
      {"'dlg_id:   12x3'", 12, kUntouched},
      {"'dlg_id: -5'", 0, kUntouched},
      {"'intro'", kUntouched, oracle["intro"]},
      {"5", kUntouched, oracle["5"]},
      {"{}", kUntouched, 0},
      {"nil", kUntouched, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    DlgObjID id;
    id.mID = Symbol(kUntouched);
    Symbol name(kUntouched);
    EXPECT_EQ(Read(c.expression, [&] { ScriptManager::GetDlgObjIDOrName(L, 1, id, name); }), Texts{});
    EXPECT_EQ(id.mID.GetCRC(), c.id);
    EXPECT_EQ(name.GetCRC(), c.name);
  }
}

// A reader called from a script thread: the keys come across from the main
// state, the table is read on the thread's own stack.
TEST_F(ScriptReaders, OnAnotherThread) {
  lua_State* thread = lua_newthread(L);
  lua_setglobal(L, "co");
  ASSERT_EQ(luaL_loadstring(thread, "return {x = 1, y = 2, z = 3}, held"), 0);
  ASSERT_EQ(lua_pcall(thread, 0, 2, 0), 0);
  Vector3 v;
  ScriptManager::GetVector3(thread, 1, v);
  EXPECT_EQ(v, Vector3(1, 2, 3));
  EXPECT_EQ(ScriptManager::GetObjectArg(thread, 2), ScriptManager::FindScriptObject(&mHeld));
  EXPECT_EQ(lua_gettop(thread), 2);
  EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
