// The string library: positions, plain and pattern searches, substitutions,
// the iterator and format, called as scripts call them.

#include "LibraryFixture.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

class StringLib : public LibraryTest {};

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

TEST_F(StringLib, PositionsAndSimpleFunctions) {
  // The embedded zero bytes make string.len report 5 below, so lengths count every byte rather
  // than stopping at the first zero.
  StringGlobal("zeros", Bytes("a\0bc\0", 5));
  // At 9000 bytes, string.byte over the whole string would push 9000 results, and the case below
  // expects a stack overflow error instead of a partial result.
  StringGlobal("big", std::string(9000, 'x'));
  // Negative positions count from the end and then clamp. For sub("hello", -100, -4), the start is
  // 5-100+1, which clamps to 1, and the end is 5-4+1 = 2, giving "he". A start past the end, as in
  // byte("abc", 10), returns no values, and rep with a count of zero or less gives the empty
  // string.
  RunCases({
      {"string.sub", {"\"hello\"", "#-3"}, {"llo"}},
      {"string.sub", {"\"hello\"", "#2", "#100"}, {"ello"}},
      {"string.sub", {"\"hello\"", "#0"}, {"hello"}},
      {"string.sub", {"\"hello\"", "#-100", "#-4"}, {"he"}},
      {"string.sub", {"\"hello\"", "#4", "#2"}, {""}},
      {"string.sub", {"\"hello\""}, {"error: pos: bad argument #2 to 'sub' (number expected, got no value)"}},
      {"string.len", {"@zeros"}, {"5"}},
      {"string.upper", {"\"aBc1\""}, {"ABC1"}},
      {"string.lower", {"\"aBc1\""}, {"abc1"}},
      {"string.reverse", {"\"abc\""}, {"cba"}},
      {"string.rep", {"\"ab\"", "#0"}, {""}},
      {"string.rep", {"\"ab\"", "#-1"}, {""}},
      {"string.rep", {"\"ab\"", "#3"}, {"ababab"}},
      {"string.byte", {"\"abc\""}, {"97"}},
      {"string.byte", {"\"abc\"", "#-1"}, {"99"}},
      {"string.byte", {"\"abc\"", "#1", "#-1"}, {"97", "98", "99"}},
      {"string.byte", {"\"abc\"", "#10"}, {}},
      {"string.byte", {"\"\\xff\""}, {"255"}},
      {"string.byte", {"@big", "#1", "#-1"}, {"error: pos: stack overflow (string slice too long)"}},
      {"string.char", {"#72", "#105"}, {"Hi"}},
      {"string.char", {}, {""}},
      {"string.char", {"#65", "#256"}, {"error: pos: bad argument #2 to 'char' (invalid value)"}},
      {"string.char", {"#-1"}, {"error: pos: bad argument #1 to 'char' (invalid value)"}},
      {"string.dump", {"@print"}, {"error: pos: unable to dump given function"}},
      {"string.dump", {"#1"}, {"error: pos: bad argument #1 to 'dump' (function expected, got number)"}},
  });
  // Every string indexes the string table.
  lua_pushliteral(L, "abc");
  // Indexing the string itself goes through the string metatable and leaves the function at index
  // 2. The global table's field lands at index 4, so -1 and -3 name the two functions, and
  // rawequal checks that they are the identical object.
  lua_getfield(L, -1, "upper");
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "upper");
  EXPECT_EQ(lua_rawequal(L, -1, -3), 1);
  // The stack is emptied so that the next test starts from a clean state.
  lua_settop(L, 0);
}

TEST_F(StringLib, FindAndMatch) {
  // The %z class below matches this zero byte at position 2.
  StringGlobal("nul", Bytes("x\0y", 3));
  // A fourth argument of true makes the search plain, so "." is found literally at 2 rather than
  // matching any character at 1. An empty pattern matches before the start, giving end = start -
  // 1, and a start beyond the end clamps to length + 1, so find("abc", "", 10) gives 4 and 3.
  // Captures follow the two positions, and position captures "()" yield numbers.
  RunCases({
      {"string.find", {"\"a.b\"", "\".\"", "#1", "true"}, {"2", "2"}},
      {"string.find", {"\"a.b\"", "\".\""}, {"1", "1"}},
      {"string.find", {"\"a+b\"", "\"+b\"", "#1", "true"}, {"2", "3"}},
      {"string.find", {"\"hello\"", "\"l\""}, {"3", "3"}},
      {"string.find", {"\"hello\"", "\"l\"", "#-2"}, {"4", "4"}},
      {"string.find", {"\"hello\"", "\"xyz\""}, {"nil"}},
      {"string.find", {"\"hello\"", "\"\""}, {"1", "0"}},
      {"string.find", {"\"abc\"", "\"\"", "#10"}, {"4", "3"}},
      {"string.find", {"\"hello world\"", "\"(o)(r)\""}, {"8", "9", "o", "r"}},
      {"string.find", {"\"hello\"", "\"^h\""}, {"1", "1"}},
      {"string.find", {"\"hello\"", "\"^e\""}, {"nil"}},
      {"string.find", {"\"a)\"", "\")\""}, {"2", "2"}}, // no special: a plain search
      {"string.find", {"@nul", "\"%z\""}, {"2", "2"}},
      {"string.match", {"\"key=val\"", "\"(%w+)=(%w+)\""}, {"key", "val"}},
      {"string.match", {"\"  x\"", "\"()x()\""}, {"3", "4"}},
      {"string.match", {"\"hello\"", "\".-l\""}, {"hel"}},
      {"string.match", {"\"hello\"", "\".*l\""}, {"hell"}},
      {"string.match", {"\"hello\"", "\"l+\""}, {"ll"}},
      {"string.match", {"\"abc\"", "\"a?b?c?d?$\""}, {"abc"}},
      {"string.match", {"\"a$b\"", "\"$b\""}, {"$b"}},
      {"string.match", {"\"aXb\"", "\"%u\""}, {"X"}},
      {"string.match", {"\"a1\"", "\"%D%d\""}, {"a1"}},
      {"string.match", {"\"  \\t x\"", "\"%S\""}, {"x"}},
      {"string.match", {"\"abab\"", "\"(ab)%1\""}, {"ab"}},
      {"string.match", {"\"f(a(b)c)d\"", "\"%b()\""}, {"(a(b)c)"}},
      {"string.match", {"\"THE (quick) fox\"", "\"%f[%a]%a+\"", "#5"}, {"quick"}},
      {"string.match", {"\"x-1\"", "\"[%d-]+\""}, {"-1"}},
      {"string.match", {"\"abc]\"", "\"[]]\""}, {"]"}},
      {"string.match", {"\"hello\"", "\"[^hel]\""}, {"o"}},
      {"string.match", {"\"b-z\"", "\"[a-c]+\""}, {"b"}},
      {"string.match", {"\"a.b\"", "\"%.(.)\""}, {"b"}},
      {"string.match", {"\"hello\"", "\"xyz\""}, {"nil"}},
      {"string.match", {"\"a\"", "\"%\""}, {"error: pos: malformed pattern (ends with '%')"}},
      {"string.match", {"\"a\"", "\"[a\""}, {"error: pos: malformed pattern (missing ']')"}},
      {"string.match", {"\"a\"", "\"[a%\""}, {"error: pos: malformed pattern (missing ']')"}},
      {"string.match", {"\"a\"", "\"%b\""}, {"error: pos: unbalanced pattern"}},
      {"string.match", {"\"a\"", "\"%bx\""}, {"error: pos: unbalanced pattern"}},
      {"string.match", {"\"a\"", "\"%fa\""}, {"error: pos: missing '[' after '%f' in pattern"}},
      {"string.match", {"\"aa\"", "\"(a)%2\""}, {"error: pos: invalid capture index"}},
      {"string.match", {"\"aa\"", "\"(a%1)\""}, {"error: pos: invalid capture index"}},
      {"string.match", {"\"a\"", "\"a)\""}, {"error: pos: invalid pattern capture"}},
      {"string.match", {"\"a\"", "\"(a\""}, {"error: pos: unfinished capture"}},
  });
}

TEST_F(StringLib, CaptureAndNestingLimits) {
  std::string positions;
  // Thirty-two empty position captures is the largest count the cases below accept; a 33rd fails
  // with "too many captures".
  for (int i = 0; i < 32; ++i) positions += "()";
  StringGlobal("p32", positions);
  StringGlobal("p33", positions + "()");
  // Against "a", every "()" captures position 1 of the empty match, so the expected result is 32
  // copies of "1".
  Values ones(32, "1");
  EXPECT_EQ(Call("string.match", {"\"a\"", "@p32"}), ones);
  EXPECT_EQ(Call("string.match", {"\"a\"", "@p33"}), Values{"error: pos: too many captures"});
  // Each optional item nests the matcher once more; the native stack is
  // spared.
  std::string deep;
  // Each "a?" adds one level of nesting to the matcher. With 3000 of them against 3000 'a's, the
  // limit is reached and the call reports "pattern too complex" instead of running out of native
  // stack.
  for (int i = 0; i < 3000; ++i) deep += "a?";
  StringGlobal("deep", deep);
  StringGlobal("as", std::string(3000, 'a'));
  EXPECT_EQ(Call("string.match", {"@as", "@deep"}), Values{"error: pos: pattern too complex"});
  // One thousand items stay under the limit. The first three consume the three 'a's and the rest
  // match empty, so the whole "aaa" is returned.
  StringGlobal("shallow", deep.substr(0, 1000));
  EXPECT_EQ(Call("string.match", {"\"aaa\"", "@shallow"}), Values{"aaa"});
}

// A false result from the replacement function makes gsub keep the matched text. The "@keep" case
// therefore returns "abc" while still counting 3 matches.
int NoReplacement(lua_State* L) {
  lua_pushboolean(L, 0);
  return 1;
}

TEST_F(StringLib, Substitutions) {
  // map sends "o" to false, which keeps the match; "w" to "1", which replaces it; and "x" to a
  // table, which gsub rejects as a replacement value. A key absent from map, such as "y", also
  // keeps the match.
  lua_newtable(L);
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "o");
  lua_pushliteral(L, "1");
  lua_setfield(L, -2, "w");
  lua_newtable(L);
  lua_setfield(L, -2, "x");
  lua_setglobal(L, "map");
  // string.upper is copied into a global so that a case can pass it as "@upper".
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "upper");
  lua_setglobal(L, "upper");
  // This drops the string table that was left on the stack.
  lua_settop(L, 0);
  FunctionGlobal("keep", NoReplacement);
  // An empty pattern matches at each of the 4 gaps, so "abc" becomes "-a-b-c-" with a count of 4.
  // In a replacement string, "%" followed by a character that is neither a digit nor "%" stands
  // for that character, so "%x" gives "x". A number replacement is used as text, "^a" is anchored
  // to the first match only, and a fourth argument caps the count at 2. With "(x)" and map, the
  // capture "x" looks up map.x, which is a table, so the call errors.
  RunCases({
      {"string.gsub", {"\"abc\"", "\"\"", "\"-\""}, {"-a-b-c-", "4"}},
      {"string.gsub", {"\"hello world\"", "\"o\"", "@map"}, {"hello world", "2"}},
      {"string.gsub", {"\"hello world\"", "\"w\"", "@map"}, {"hello 1orld", "1"}},
      {"string.gsub", {"\"hello world\"", "\"(%w+)\"", "\"%1 %1\""}, {"hello hello world world", "2"}},
      {"string.gsub", {"\"hello world\"", "\"%w+\"", "\"%0 %0\"", "#1"}, {"hello hello world", "1"}},
      {"string.gsub", {"\"hello world\"", "\"(%w+)%s*(%w+)\"", "\"%2 %1\""}, {"world hello", "1"}},
      {"string.gsub", {"\"abc\"", "\"b\"", "\"%%\""}, {"a%c", "1"}},
      {"string.gsub", {"\"abc\"", "\"b\"", "\"%x\""}, {"axc", "1"}},
      {"string.gsub", {"\"abc\"", "\"b\"", "#5"}, {"a5c", "1"}},
      {"string.gsub", {"\"abc\"", "\"%w\"", "@upper"}, {"ABC", "3"}},
      {"string.gsub", {"\"abc\"", "\"%w\"", "@keep"}, {"abc", "3"}},
      {"string.gsub", {"\"aaa\"", "\"^a\"", "\"x\""}, {"xaa", "1"}},
      {"string.gsub", {"\"aaa\"", "\"a\"", "\"x\"", "#2"}, {"xxa", "2"}},
      {"string.gsub", {"\"abc\"", "\"b\"", "\"%2\""}, {"error: pos: invalid capture index"}},
      {"string.gsub",
       {"\"x\"", "\"x\"", "true"},
       {"error: pos: bad argument #3 to 'gsub' (string/function/table expected)"}},
      {"string.gsub", {"\"y\"", "\"y\"", "@map"}, {"y", "1"}},
      {"string.gsub", {"\"x\"", "\"(x)\"", "@map"}, {"error: pos: invalid replacement value (a table)"}},
  });
  // A '%' at the very end stands for the terminating zero byte.
  EXPECT_EQ(Call("string.gsub", {"\"abc\"", "\"b\"", "\"%\""}), (Values{Bytes("a\0c", 3), "1"}));
}

TEST_F(StringLib, GmatchIteratesAndGfindIsTheSameFunction) {
  // steps lists the expected result of each successive iterator call. The final empty entry is the
  // call after the matches run out, which returns no values.
  struct Case {
    const char* subject;
    const char* pattern;
    std::vector<Values> steps;
  } cases[] = {
      {"\"hello world from Lua\"", "\"%a+\"", {{"hello"}, {"world"}, {"from"}, {"Lua"}, {}}},
      {"\"from=world, to=Lua\"", "\"(%w+)=(%w+)\"", {{"from", "world"}, {"to", "Lua"}, {}}},
      {"\"abc\"", "\"x*\"", {{""}, {""}, {""}, {""}, {}}},
      {"\"^a^a\"", "\"^a\"", {{"^a"}, {"^a"}, {}}}, // no anchor here
  };
  for (const Case& c : cases) {
    // The returned iterator is kept under the global "it", which the inner loop then calls step by
    // step.
    ASSERT_EQ(Call("string.gfind", {c.subject, c.pattern}, "it"), Values{"<function>"});
    for (const Values& step : c.steps) EXPECT_EQ(Call("it"), step) << c.subject << " " << c.pattern;
  }
  // gfind is fetched at -2 and gmatch at -1, and rawequal requires that both names hold one and
  // the same function.
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "gfind");
  lua_getfield(L, -2, "gmatch");
  EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
  lua_settop(L, 0);
}

TEST_F(StringLib, Format) {
  // At 150 bytes, the "%s" case shows that a long string is copied whole, while "%.3s" still cuts
  // it to three bytes.
  StringGlobal("long", std::string(150, 'y'));
  // Each of these five bytes needs escaping under %q: the carriage return and the zero byte become
  // "\r" and "\000", the quote and the backslash get a backslash, and the newline becomes a
  // backslash followed by a newline.
  StringGlobal("raw", Bytes("\r\0\"\\\n", 5));
  // A width or precision of three digits is rejected, as are six repeated flags, while five are
  // accepted. %d truncates toward zero (3.7 gives 3, -3.7 gives -3) and wraps to 32 bits
  // (3000000000 - 4294967296 = -1294967296). Numbers are single-precision floats, so 0.1 printed
  // with %.14g gives 0.10000000149012.
  RunCases({
      {"string.format", {"\"%5.2f\"", "#3.14159"}, {" 3.14"}},
      {"string.format", {"\"%q\"", "\"a\\nb\""}, {"\"a\\\nb\""}},
      {"string.format", {"\"%q\"", "@raw"}, {"\"\\r\\000\\\"\\\\\\\n\""}},
      {"string.format", {"\"%123d\"", "#1"}, {"error: pos: invalid format (width or precision too long)"}},
      {"string.format", {"\"%1.123f\"", "#1"}, {"error: pos: invalid format (width or precision too long)"}},
      {"string.format", {"\"%------5d\"", "#1"}, {"error: pos: invalid format (repeated flags)"}},
      {"string.format", {"\"%-----5d|\"", "#1"}, {"1    |"}},
      {"string.format", {"\"%d %i\"", "#3.7", "#-3.7"}, {"3 -3"}},
      {"string.format", {"\"%d\"", "#3000000000"}, {"-1294967296"}},
      {"string.format", {"\"%x\"", "#-1"}, {"ffffffff"}},
      {"string.format", {"\"%X %o %u\"", "#255", "#8", "#-1"}, {"FF 10 4294967295"}},
      {"string.format", {"\"%#x\"", "#4294967296"}, {"0"}},
      {"string.format", {"\"%c%c\"", "#65", "#66.7"}, {"AB"}},
      {"string.format", {"\"%e\"", "#1"}, {"1.000000e+00"}},
      {"string.format", {"\"%g %.14g\"", "#0.1", "#0.1"}, {"0.1 0.10000000149012"}},
      {"string.format", {"\"%5s|%-5s|%.2s\"", "\"ab\"", "\"cd\"", "\"xyz\""}, {"   ab|cd   |xy"}},
      {"string.format", {"\"%s\"", "#1"}, {"1"}},
      {"string.format", {"\"%s\"", "@long"}, {std::string(150, 'y')}},
      {"string.format", {"\"%.3s\"", "@long"}, {"yyy"}},
      {"string.format", {"\"100%%\""}, {"100%"}},
      {"string.format", {"\"%y\"", "#1"}, {"error: pos: invalid option '%y' to 'format'"}},
      {"string.format", {"\"%d\""}, {"error: pos: bad argument #2 to 'format' (no value)"}},
      {"string.format", {"\"%d\"", "\"x\""}, {"error: pos: bad argument #2 to 'format' (number expected, got string)"}},
      {"string.format", {"\"%s\"", "nil"}, {"error: pos: bad argument #2 to 'format' (string expected, got nil)"}},
  });
}

// ---- random cases against the reference interpreter ----------------------------

std::string Hex(const char* p, size_t n) { return testsupport::Hex(reinterpret_cast<const unsigned char*>(p), n); }

// The text is read two hex digits per byte, so "6869" becomes "hi"; a trailing odd digit is
// ignored.
std::string Unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

// The values from stack index first to last as string_cases.lua shows them.
std::string Show(lua_State* L, int first, int last) {
  // Values are separated by spaces. A string appears as "s:" followed by its bytes in hex, and a
  // number as "n:" followed by %.14g.
  std::string out;
  for (int i = first; i <= last; ++i) {
    if (i > first) out += " ";
    size_t n;
    switch (lua_type(L, i)) {
      case LUA_TSTRING: {
        const char* p = lua_tolstring(L, i, &n);
        out += "s:" + Hex(p, n);
        break;
      }
      case LUA_TNUMBER: {
        char text[64];
        // Widening to double before %.14g makes a float such as 0.1 print all of its digits, as
        // n:0.10000000149012.
        std::snprintf(text, sizeof text, "n:%.14g", static_cast<double>(lua_tonumber(L, i)));
        out += text;
        break;
      }
      case LUA_TBOOLEAN: out += lua_toboolean(L, i) ? "true" : "false"; break;
      // nil and every type not handled above print as "nil".
      default: out += "nil"; break;
    }
  }
  return out;
}

// One line of string_cases.py, run here as string_cases.lua runs it.
std::string RunCase(lua_State* L, const std::string& line) {
  // Fields are separated by tabs. The first field is the string function's name, and each later
  // field has a one-letter type and one separator character before its value: 's' for a
  // hex-encoded string, 'n' for a number, and anything else for true.
  std::vector<std::string> f;
  std::istringstream fields(line);
  for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
  // Clearing the stack puts the string table at index 1 and the function at index 2, which the
  // indexes used below depend on.
  lua_settop(L, 0);
  lua_getglobal(L, "string");
  lua_getfield(L, 1, f[0].c_str());
  for (size_t i = 1; i < f.size(); ++i) {
    std::string value = f[i].substr(2);
    if (f[i][0] == 's') {
      std::string bytes = Unhex(value);
      lua_pushlstring(L, bytes.data(), bytes.size());
    } else if (f[i][0] == 'n') {
      // The number is parsed as a float, matching the VM's number type.
      lua_pushnumber(L, std::stof(value));
    } else {
      lua_pushboolean(L, 1);
    }
  }
  // A failed call yields "err " followed by the error message, to be compared textually with the
  // reference output.
  if (lua_pcall(L, static_cast<int>(f.size()) - 1, LUA_MULTRET, 0) != 0)
    return std::string("err ") + lua_tostring(L, -1);
  // After the call consumes the function and its arguments, the results start at index 2, just
  // above the string table.
  if (f[0] != "gmatch") return "ok " + Show(L, 2, lua_gettop(L));
  int iterator = lua_gettop(L);
  std::string joined;
  // The loop makes at most 51 calls, so an iterator that never returns nil still ends the case.
  for (int n = 0; n <= 50; ++n) {
    lua_settop(L, iterator);
    // A copy of the iterator is called each time and padded to 3 results, so missing captures show
    // as nil. A nil first result ends the iteration.
    lua_pushvalue(L, iterator);
    if (lua_pcall(L, 0, 3, 0) != 0) return std::string("err ") + lua_tostring(L, -1);
    if (lua_isnil(L, iterator + 1)) break;
    if (n > 0) joined += "|";
    joined += Show(L, iterator + 1, iterator + 3);
  }
  // The joined steps are hex-encoded behind "s:", so the whole gmatch run compares like a single
  // string result.
  return "ok s:" + Hex(joined.data(), joined.size());
}

// Patterns, substitutions and formats drawn at random from the manual's
// grammar, errors included, give what the reference interpreter gives.
TEST_F(StringLib, RandomCasesMatchTheReferenceInterpreter) {
  // The generated case lines are fed to the reference interpreter's script on standard input, and
  // each line of its output is the expected result for the line at the same position.
  testsupport::ProcessResult cases = testsupport::RunPython({"Engine/Tests/oracles/string_cases.py", "7", "30000"});
  ASSERT_EQ(cases.exitCode, 0);
  testsupport::ProcessResult reference = testsupport::Run(
      {"/usr/bin/lua5.1", testsupport::SourcePath("Engine/Tests/oracles/string_cases.lua")}, {}, cases.out);
  ASSERT_EQ(reference.exitCode, 0);
  std::istringstream caseLines(cases.out), referenceLines(reference.out);
  std::string line, expected;
  int compared = 0, differing = 0;
  while (std::getline(caseLines, line)) {
    // The reference must answer every case line; running out of lines early stops the test at the
    // case that has no answer.
    ASSERT_TRUE(std::getline(referenceLines, expected)) << "the reference stopped at " << line;
    std::string got = RunCase(L, line);
    ++compared;
    // Every difference is counted, but only the first five are printed.
    if (got != expected && ++differing <= 5)
      ADD_FAILURE() << line << "\n  reference: " << expected << "\n  here:      " << got;
  }
  EXPECT_EQ(compared, 30000);
  EXPECT_EQ(differing, 0);
}

} // namespace
