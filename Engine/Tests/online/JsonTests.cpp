// JSON through yajl: the parser's events, flat key-value objects, integer
// texts, and script values both ways (HttpToJson checked by python's json,
// HttpParseJson on texts and their edge cases).
#include "../script/ScriptTestKit.h"
#include "online/Json.h"
#include "online/JsonScript.h"
#include "online/WebScriptFunctions.h"
#include "script/ScriptFunctionRegistration.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Recorder : JsonEvent::Handler {
  void OnEvent(const JsonValue& value) override { events.push_back(value); }
  std::vector<JsonValue> events;
};

JsonValue Event(int kind, const char* text = "", double number = 0, bool b = false) {
  JsonValue v;
  v.mKind = kind;
  v.mText = text;
  v.mBool = b;
  if (kind == JsonValue::eInteger) v.mInteger = int32_t(number);
  if (kind == JsonValue::eDouble) v.mDouble = number;
  return v;
}

TEST(JsonEvents, EveryKindInOrderWithCommentsAllowed) {
  Recorder r;
  ASSERT_TRUE(ParseJsonEvents(String("/* lead */ {\"a\": [1, -2.5, \"s\", true, null], \"b\": {}} // tail\n"), r));
  const std::vector<JsonValue> expected = {Event(JsonValue::eStartObject),       Event(JsonValue::eKey, "a"),
                                           Event(JsonValue::eStartArray),        Event(JsonValue::eInteger, "", 1),
                                           Event(JsonValue::eDouble, "", -2.5),  Event(JsonValue::eString, "s"),
                                           Event(JsonValue::eBool, "", 0, true), Event(JsonValue::eNull),
                                           Event(JsonValue::eEndArray),          Event(JsonValue::eKey, "b"),
                                           Event(JsonValue::eStartObject),       Event(JsonValue::eEndObject),
                                           Event(JsonValue::eEndObject)};
  ASSERT_EQ(r.events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(r.events[i] == expected[i]) << i;
  // Payloads count for the kinds that carry them, and only for those.
  EXPECT_TRUE(Event(JsonValue::eInteger, "", 1) != Event(JsonValue::eInteger, "", 2));
  EXPECT_TRUE(Event(JsonValue::eKey, "a") != Event(JsonValue::eString, "a"));
  EXPECT_TRUE(Event(JsonValue::eNull, "x") == Event(JsonValue::eNull, "y"));
}

TEST(JsonEvents, RefusedTexts) {
  metatest::ConsoleCapture console;
  for (const char* text : {"[2147483648]", "[-2147483649]", "5", "", "[1,", "{\"a\" 1}", "[\"\xC3\x28\"]"}) {
    Recorder r;
    EXPECT_FALSE(ParseJsonEvents(String(text), r)) << text;
  }
  EXPECT_FALSE(console.Lines().empty());
  for (const char* text : {"[2147483647, -2147483648]", "5 ", "[5]", "\"s\"", "true"}) {
    Recorder r;
    EXPECT_TRUE(ParseJsonEvents(String(text), r)) << text;
  }
}

// The answers of the parser line the engine's JSON was first read with:
// the text after the top-level value is not read, a text that ends early
// fails with the library's "unknown error" (it asked for more text), and an
// integer past 32 bits stops with "integer overflow", the arrow under its
// first byte as under one past the library's own 64 bits (the last row,
// the library's message itself).
TEST(JsonEvents, TrailingTextEarlyEndsAndWideIntegers) {
  const std::string arrow = "                     (right here) ------^\n";
  // The verbose message's second line: the text placed so that the byte at
  // offset stands in column 41.
  const auto at = [](const std::string& text, size_t offset) { return std::string(40 - offset, ' ') + text + "\n"; };
  const struct {
    std::string text;
    bool read;
    size_t events;
    std::string message; // the console's text, "" for none
  } cases[] = {
      {"[1] x", true, 3, ""},
      {"{\"a\":1}{\"b\":2}", true, 4, ""},
      {"5 x", true, 1, ""},
      {"\"s\"]]", true, 1, ""},
      {"[1,", false, 2, "unknown error\n" + at("[1,", 3) + arrow},
      {"", false, 0, "unknown error\n" + at("", 0) + arrow},
      {"5", false, 0, "unknown error\n" + at("5", 1) + arrow},
      {"[2147483648]", false, 1, "parse error: integer overflow\n" + at("[2147483648]", 1) + arrow},
      {"[1, -2147483649]", false, 2, "parse error: integer overflow\n" + at("[1, -2147483649]", 4) + arrow},
      {"[99999999999999999999]", false, 1, "parse error: integer overflow\n" + at("[99999999999999999999]", 1) + arrow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    metatest::ConsoleCapture console;
    Recorder r;
    EXPECT_EQ(ParseJsonEvents(String(c.text.c_str()), r), c.read);
    EXPECT_EQ(r.events.size(), c.events);
    std::string printed;
    for (const auto& line : console.Lines()) printed += line.text;
    EXPECT_EQ(printed, c.message);
  }
  // Read in pieces, a number past 32 bits that began in an earlier piece
  // points at the start of the piece that ended it, and every later piece
  // gives the same message.
  Recorder r;
  JsonEventStream stream(r);
  String error;
  EXPECT_EQ(stream.Parse("[12345", 6, error), JsonStatus::eMoreText);
  EXPECT_EQ(stream.Parse("678901]", 7, error), JsonStatus::eError);
  EXPECT_EQ(std::string(error.c_str()), "parse error: integer overflow\n" + at("678901]", 0) + arrow);
  EXPECT_EQ(stream.Parse("[1]", 3, error), JsonStatus::eError);
  EXPECT_EQ(std::string(error.c_str()), "parse error: integer overflow\n" + at("[1]", 0) + arrow);
  EXPECT_EQ(stream.Complete(error), JsonStatus::eError);
}

TEST(JsonKeyValueSetTest, FlatObjectsOnly) {
  JsonKeyValueSet set(String("{\"s\": \"x\", \"i\": 7, \"d\": 1.5, \"b\": false, \"n\": null, \"i\": 8}"));
  EXPECT_EQ(set.mState, JsonKeyValueSet::eFinished);
  String s;
  int32_t i = -1;
  double d = 0;
  bool b = true;
  EXPECT_TRUE(set.GetString(String("s"), s));
  EXPECT_STREQ(s.c_str(), "x");
  EXPECT_TRUE(set.GetInt(String("i"), i));
  EXPECT_EQ(i, 8); // the later value wins
  EXPECT_TRUE(set.GetDouble(String("d"), d));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(set.GetBool(String("b"), b));
  EXPECT_FALSE(b);
  // No conversion between types; the out value stays.
  i = 99;
  EXPECT_FALSE(set.GetInt(String("s"), i));
  EXPECT_FALSE(set.GetInt(String("d"), i));
  EXPECT_FALSE(set.GetString(String("n"), s));
  EXPECT_FALSE(set.GetInt(String("missing"), i));
  EXPECT_EQ(i, 99);
  metatest::ConsoleCapture console;
  for (const char* text : {"{\"a\": {\"b\": 1}}", "[1]", "1 ", "{\"a\": [1]}", "{\"a\": 1"}) {
    JsonKeyValueSet bad{String(text)};
    EXPECT_EQ(bad.mState, JsonKeyValueSet::eFailed) << text;
    EXPECT_TRUE(bad.mValues.empty()) << text;
  }
  // What follows the object is not read.
  JsonKeyValueSet first(String("{\"a\": 1} {\"b\": 2}"));
  EXPECT_EQ(first.mState, JsonKeyValueSet::eFinished);
  EXPECT_TRUE(first.GetInt(String("a"), i));
  EXPECT_EQ(first.mValues.size(), 1u);
}

TEST(JsonIntegerText, Table) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    int64_t value;
  };
  const Case cases[] = {{"12", 10, true, 12},
                        {"", 10, true, 0},
                        {"ff", 16, true, 255},
                        {"FF", 16, true, 255},
                        {"1a", 10, false, 0},
                        {"-1", 10, false, 0},
                        {"z", 36, true, 35},
                        {"00000000000000FF", 16, true, 255},
                        {"18446744073709551617", 10, true, 1}};
  for (const Case& c : cases) {
    int64_t out = -7;
    EXPECT_EQ(ParseIntegerText(c.text, c.base, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

class JsonScripts : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterWebScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eWeb).mpFirst);
  }
};

TEST_F(JsonScripts, ToJsonAsPythonReadsIt) {
  struct Case {
    const char* lua;
    const char* python; // the value python's json.loads must give
  };
  const Case cases[] = {
      {"{a = 1}", "{'a': 1}"},
      {"{1, 2.5, 'x', true, false}", "[1, 2.5, 'x', True, False]"},
      {"{}", "[]"},
      {"{['1'] = 'one'}", "['one']"},
      {"1234567", "1234570.0"},
      {"0.1", "0.1"},
      {"nil", "None"},
      {"print", "None"},
      {"{n = {m = {'deep'}}}", "{'n': {'m': ['deep']}}"},
      {"(function() local s = {1} return {s, s} end)()", "[[1], None]"},
      {"(function() local t = {} t.self = t t.v = 2 return t end)()", "{'self': None, 'v': 2}"},
      {"'tab\\tquote\"'", "'tab\\tquote\"'"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("out = HttpToJson(") + c.lua + ")"), "") << c.lua;
    const std::string out = Eval("out");
    auto py = testsupport::RunPython({"-c", std::string("import json,sys; v=json.loads(sys.stdin.read()); "
                                                        "print(v == ") +
                                                c.python + ")"},
                                     {}, out);
    EXPECT_EQ(py.out, "True\n") << c.lua << " gave " << out;
  }
  // One tab a level, a line per element.
  EXPECT_EQ(Eval("HttpToJson({1, 2.5, 'x'})"), "[\n\t1,\n\t2.5,\n\t\"x\"\n]\n");
  EXPECT_EQ(Eval("HttpToJson({a = {1}})"), "{\n\t\"a\": [\n\t\t1\n\t]\n}\n");
  // Refused: number keys of an object, numbers that are not finite.
  for (const char* lua : {"{[2] = 'b', [3] = 'c'}", "{1/0}", "0/0", "{a = {[5] = 1}}"})
    EXPECT_EQ(Eval(std::string("HttpToJson(") + lua + ")"), "") << lua;
}

TEST_F(JsonScripts, SymbolsTravelAsTaggedStrings) {
  LuaPushSymbol(L, Symbol(uint64_t(255)));
  lua_setglobal(L, "sym");
  EXPECT_EQ(Eval("HttpToJson({sym})"), "[\n\t\"#symbol:00000000000000FF\"\n]\n");
  for (const char* text : {"\"#symbol:00000000000000FF\"", "\"#symbol:ff\""}) {
    ASSERT_EQ(Run(std::string("back = HttpParseJson('[") + text + "]')[1]"), "") << text;
    EXPECT_EQ(Eval("type(back)"), "table") << text;
    EXPECT_EQ(Eval("HttpToJson({back})"), "[\n\t\"#symbol:00000000000000FF\"\n]\n") << text;
  }
  EXPECT_EQ(Eval("HttpParseJson('[\"#symbol:xyz\"]')[1]"), "#symbol:xyz");
}

TEST_F(JsonScripts, ParseJsonBuildsValues) {
  ASSERT_EQ(Run("t = HttpParseJson('[1, null, 3]')"), "");
  EXPECT_EQ(Eval("#t .. ' ' .. t[1] .. ' ' .. t[2]"), "2 1 3");
  ASSERT_EQ(Run("o = HttpParseJson('{\"12\": 1, \"\": 2, \"k\": {\"x\": [true, \"s\"]}} /* c */')"), "");
  EXPECT_EQ(Eval("o[12] .. ' ' .. o[0] .. ' ' .. tostring(o.k.x[1]) .. ' ' .. o.k.x[2]"), "1 2 true s");
  EXPECT_EQ(Eval("HttpParseJson('[5]')[1]"), "5");
  EXPECT_EQ(Eval("HttpParseJson('5 ')"), "5");
  EXPECT_EQ(Eval("HttpParseJson(HttpToJson({a = 1})).a"), "1");
  // The text after the value is not read.
  EXPECT_EQ(Eval("HttpToJson(HttpParseJson('[1] x'))"), "[\n\t1\n]\n");
  EXPECT_EQ(Eval("HttpToJson(HttpParseJson('{\"a\":1}{\"b\":2}'))"), "{\n\t\"a\": 1\n}\n");
  metatest::ConsoleCapture console;
  for (const char* text : {"'5'", "''", "'[1,'", "'[\"\\195\\040\"]'", "nil", "string.rep('[', 100000)"}) {
    EXPECT_EQ(Eval(std::string("HttpParseJson(") + text + ")"), "nil") << text;
  }
  EXPECT_GE(console.Lines().size(), 5u);
  // Nesting deep enough to need stack room, within it.
  ASSERT_EQ(Run("v = HttpParseJson(string.rep('[', 200) .. '7' .. string.rep(']', 200)) "
                "for i = 1, 200 do v = v[1] end"),
            "");
  EXPECT_EQ(Eval("v"), "7");
}

// Documents repeat keys and shapes: 600 objects whose keys include integer
// texts, the empty key and more distinct names than the reader remembers,
// and arrays of changing lengths with nulls (which store nothing, so later
// elements move down); every value, length and array order must hold.
TEST_F(JsonScripts, ParseJsonRepeatedKeysAndShapes) {
  ASSERT_EQ(Run(R"(
    local parts = {}
    for i = 1, 600 do
      local tags = {}
      for j = 1, i % 6 do tags[#tags + 1] = (j == i % 4) and 'null' or tostring(j) end
      parts[#parts + 1] = string.format('{"id": %d, "12": %d, "": "e%d", "k%d": %d, "tags": [%s]}',
                                        i, i * 2, i, i % 300, i, table.concat(tags, ', '))
    end
    doc = HttpParseJson('[' .. table.concat(parts, ',') .. ']')
    function check()
      if #doc ~= 600 then return 'count ' .. #doc end
      for i = 1, 600 do
        local o = doc[i]
        if o.id ~= i or o[12] ~= i * 2 or o[0] ~= 'e' .. i or o['k' .. (i % 300)] ~= i then return 'object ' .. i end
        local keys = 0
        for _ in pairs(o) do keys = keys + 1 end
        if keys ~= 5 then return 'keys ' .. i end
        local want = {}
        for j = 1, i % 6 do if j ~= i % 4 then want[#want + 1] = j end end
        if #o.tags ~= #want then return 'length ' .. i end
        local n = 0
        for k, v in pairs(o.tags) do
          n = n + 1
          if k ~= n or v ~= want[n] then return 'tags ' .. i end
        end
        if n ~= #want then return 'count of tags ' .. i end
      end
      return 'ok'
    end)"),
            "");
  EXPECT_EQ(Eval("check()"), "ok");
}

// An object is an empty table filled key by key in the document's order, so
// pairs walks it as it walks a table a script filled the same way; also the
// second of two objects of one shape, and where keys share a slot.
TEST_F(JsonScripts, ParsedObjectsWalkAsTablesFilledInOrder) {
  ASSERT_EQ(Run(R"(
    local function order(t)
      local s = {}
      for k in pairs(t) do s[#s + 1] = tostring(k) end
      return table.concat(s, ' ')
    end
    function check()
      for n = 1, 40 do
        local members, filled = {}, {}
        for i = 1, n do
          members[i] = string.format('"key%d": %d', i * 7, i)
          filled['key' .. (i * 7)] = i
        end
        local object = '{' .. table.concat(members, ', ') .. '}'
        for _, o in ipairs(HttpParseJson('[' .. object .. ', ' .. object .. ']')) do
          if order(o) ~= order(filled) then return n .. ': ' .. order(o) .. ' / ' .. order(filled) end
        end
      end
      return 'ok'
    end)"),
            "");
  EXPECT_EQ(Eval("check()"), "ok");
}

// Number texts against strtod in the C locale, narrowed to the script
// number type: short decimals, exponents at and past the exact powers of
// ten, integers around 2^53, and texts with more digits than a double
// keeps.
TEST_F(JsonScripts, ParseJsonNumbersAsStrtodReadsThem) {
  const char* texts[] = {"0",
                         "-0",
                         "1.5",
                         "0.05",
                         "123.456",
                         "-2.5E-3",
                         "1e22",
                         "1e23",
                         "1e-22",
                         "1e-23",
                         "9007199254740992",
                         "9007199254740993",
                         "0.1",
                         "4.35",
                         "1234.5714285714",
                         "3.14159265358979323846",
                         "12345678901234567890",
                         "1e400",
                         "-1e-400",
                         "0.000001",
                         "7E+10",
                         "100000000000000000000000",
                         "16777217",
                         "0.3",
                         "2.5e+3"};
  for (const char* text : texts) {
    const double parsed = std::strtod(text, nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.9g", double(lua_Number(parsed)));
    EXPECT_EQ(Eval(std::string("string.format('%.9g', HttpParseJson('[") + text + "]')[1])"), expected) << text;
  }
}

} // namespace

// The stack runs out at one nesting whatever holds the levels: each open
// array or object takes the same room (an element's place or a key, and the
// container), so arrays and objects, and the two mixed, nest equally deep.
TEST_F(JsonScripts, ArraysAndObjectsNestEquallyDeep) {
  ASSERT_EQ(Run(R"(
function nested(kind, d)
  if kind == 1 then return string.rep('[', d) .. '7' .. string.rep(']', d) end
  if kind == 2 then return string.rep('{"a":', d) .. '7' .. string.rep('}', d) end
  if kind == 3 then return string.rep('[1,', d) .. '7' .. string.rep(']', d) end
  if kind == 4 then return string.rep('[{"a":', d) .. '7' .. string.rep('}]', d) end
  return string.rep('{"a":[', d) .. '7' .. string.rep(']}', d)
end
function deepest(kind)
  local lo, hi = 1, 20000
  while lo < hi do
    local m = math.floor((lo + hi + 1) / 2)
    if HttpParseJson(nested(kind, m)) ~= nil then lo = m else hi = m - 1 end
  end
  return lo
end
)"),
            "");
  metatest::ConsoleCapture console;
  const std::string depths = Eval(
      "deepest(1) .. ' ' .. deepest(2) .. ' ' .. deepest(3) .. ' ' .. deepest(4) .. ' ' .. "
      "deepest(5)");
  int d[5] = {};
  ASSERT_EQ(std::sscanf(depths.c_str(), "%d %d %d %d %d", &d[0], &d[1], &d[2], &d[3], &d[4]), 5) << depths;
  EXPECT_LT(d[0], 20000) << depths;
  EXPECT_EQ(d[1], d[0]) << depths;
  EXPECT_EQ(d[2], d[0]) << depths;
  EXPECT_EQ(d[3], d[4]) << depths;
  EXPECT_EQ(2 * d[3], d[0]) << depths;
}
