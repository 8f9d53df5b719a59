// The parser: statements and expressions run through the execution loop,
// syntax errors and the compiler's limits. Messages and results agree with
// the reference interpreter (its upvalue limit is 60, ours 75).

#include "kit/VMTestKit.h"
#include "scriptvm/vm_opcodes.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace vmtest;

std::string Repeat(const std::string& piece, int n, const std::string& separator = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? separator : "") + piece;
  return out;
}

// "a1, a2, ..., an" with the given prefix.
std::string Names(const char* prefix, int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += (i > 1 ? ", " : "") + std::string(prefix) + std::to_string(i);
  return out;
}

TEST(Parser, StatementsAndExpressions) {
  TestState s;
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"local a = 1 local a = a + 1 return a", "2"},
      {"x = 5 local x = x return x", "5"},
      {"local a, b, c = 1 return a, b, c", "1|nil|nil"},
      {"local a, b = 1, 2 a, b = b, a return a, b", "2|1"},
      // both targets and both values use i as it was before the statement
      {"local t, i = {10, 20}, 1 t[i], i = i, t[i] return t[1], t[2], i", "1|20|10"},
      {"local t, i = {10, 20}, 1 i, t[i] = t[i], i return t[1], t[2], i", "1|20|10"},
      {"local a, b, c = (function() return 1, 2 end)() return a, b, c", "1|2|nil"},
      {"local function f() return 1, 2 end return (f())", "1"},
      {"local function f(...) return ... end return f(1, 2, 3)", "1|2|3"},
      {"local function f(...) local t = {...} return #t, t[3] end return f(1, 2, 3)", "3|3"},
      {"local function f(n) if n == 0 then return 0 end return n + f(n - 1) end return f(10)", "55"},
      {"local t = {v = 3} function t:get(k) return self.v + k end return t:get(4), t.get(t, 1)", "7|4"},
      {"local t = {a = {}} function t.a.f(x) return x * 2 end return t.a.f(21)", "42"},
      // 'arg' holds the extra arguments unless the body uses '...'
      {"local function f(a, ...) return arg.n, arg[1], arg[2] end return f(0, 'x', 'y')", "2|x|y"},
      {"local function f(...) return arg, ... end return f(1)", "nil|1"},
      {"return arg", "nil"}, // the main chunk has no 'arg' local
      {"return 2^3^2, -2^2, not 1 == 2, 1 .. 2 .. 3, 1 + 2 * 3, (1 + 2) * 3, 7 % 3, 2 < 3 == true",
       "512|-4|false|123|7|9|1|true"},
      {"return nil or false, false or nil, 1 and 2, nil and 1, false == false", "false|nil|2|nil|true"},
      {"return ((1 or false) and true) or false, (nil and 1) or 2, not (false or true)", "true|2|false"},
      {"local x = 3 if x > 5 then return 1 elseif x > 2 then return 2 else return 3 end", "2"},
      {"local s = 0 for i = 10, 1, -2 do s = s + i end return s", "30"},
      {"local s = 0 while true do s = s + 1 if s == 4 then break end end return s", "4"},
      {"local n = 0 repeat local m = n n = n + 1 until m >= 3 return n", "4"},
      {"local function iter(t, i) i = i + 1 if t[i] then return i, t[i] end end "
       "local s = 0 for i, v in iter, {5, 6, 7}, 0 do s = s + i * v end return s",
       "38"},
      // closures over loop variables get a fresh variable per iteration
      {"local fs = {} for i = 1, 3 do fs[i] = function() return i end end return fs[1](), fs[3]()", "1|3"},
      {"local fs, i = {}, 0 repeat local j = i fs[#fs + 1] = function() return j end i = i + 1 until j >= 2 "
       "return fs[1](), fs[3]()",
       "0|2"},
      {"local f while true do local x = 5 f = function() return x end break end return f()", "5"},
      {"local function counter() local n = 0 return function() n = n + 1 return n end end "
       "local c = counter() c() return c(), counter()()",
       "2|1"},
      {"do return 1 end", "1"},
      {"return", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(s.L, c.source), c.expected) << c.source;
}

TEST(Parser, SyntaxErrors) {
  TestState s;
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"f\n(g)", "t:2: ambiguous syntax (function call x new statement) near '('"},
      {"break", "t:1: no loop to break near '<eof>'"},
      {"for i = 1, 2 do break; x = 1 end", "t:1: 'end' expected near 'x'"},
      {"x", "t:1: '=' expected near '<eof>'"},
      {"(a) = 1", "t:1: syntax error near '='"},
      {"a, f() = 1, 2", "t:1: syntax error near '='"},
      {"a.b:c = 1", "t:1: function arguments expected near '='"},
      {"function f() return ... end", "t:1: cannot use '...' outside a vararg function near '...'"},
      {"if x then", "t:1: 'end' expected near '<eof>'"},
      {"if x then\n\nx = 1", "t:3: 'end' expected (to close 'if' at line 1) near '<eof>'"},
      {"x = f(1,\n2", "t:2: ')' expected (to close '(' at line 1) near '<eof>'"},
      {"for i do end", "t:1: '=' or 'in' expected near 'do'"},
      {"function f(a,) end", "t:1: <name> or '...' expected near ')'"},
      {"x = }", "t:1: unexpected symbol near '}'"},
      {"f:g", "t:1: function arguments expected near '<eof>'"},
      {"local 1 = 2", "t:1: '<name>' expected near '1'"},
      {"t = {[1] 2}", "t:1: '=' expected near '2'"},
      {"return 1 return 2", "t:1: '<eof>' expected near 'return'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(s.L, c.source), std::string("error: ") + c.expected) << c.source;
}

TEST(Parser, Limits) {
  TestState s;
  // 200 active locals per function, counted before the new ones are added
  EXPECT_EQ(Outcome(s.L, "local " + Names("a", 200) + " = 1 return a1, a200"), "1|nil");
  EXPECT_EQ(Outcome(s.L, "local " + Names("a", 201)), "error: t:1: main function has more than 200 local variables");
  EXPECT_EQ(Outcome(s.L, "\nlocal function f()\n local " + Names("a", 201) + "\nend"),
            "error: t:4: function at line 2 has more than 200 local variables"); // after reading the 201st name

  // 75 upvalues; the limit names the function that captures them
  std::string locals = "local " + Names("u", 76) + " = " + Repeat("1", 76, ", ") + "\n";
  std::string sum75, sum76;
  for (int i = 1; i <= 76; ++i) (i <= 75 ? sum75 : sum76) += "u" + std::to_string(i) + " + ";
  EXPECT_EQ(Outcome(s.L, locals + "return (function() return " + sum75 + "0 end)()"), "75");
  EXPECT_EQ(Outcome(s.L, locals + "return (function()\n return " + sum75 + sum76 + "0 end)()"),
            "error: t:3: function at line 2 has more than 75 upvalues");

  // Nesting counts on the native call depth: from the host, 198 parentheses
  // compile and 199 do not.
  EXPECT_EQ(Outcome(s.L, "return " + Repeat("(", 198) + "1" + Repeat(")", 198)), "1");
  EXPECT_EQ(Outcome(s.L, "return " + Repeat("(", 199) + "1" + Repeat(")", 199)),
            "error: t:1: chunk has too many syntax levels");

  // prototype vectors at their limits fail as runtime errors
  std::string constants = "local t = {0";
  for (int i = 1; i < 262143; ++i) constants += "," + std::to_string(i);
  EXPECT_EQ(Outcome(s.L, constants + "} return #t"), "262143");
  EXPECT_EQ(Outcome(s.L, constants + ",262143}"), "error: constant table overflow");
  EXPECT_EQ(Outcome(s.L, Repeat("do local a end ", 32767) + "return 1"), "1");
  EXPECT_EQ(Outcome(s.L, Repeat("do local a end ", 32768)), "error: too many local variables");

  // registers: the function, then one per argument
  EXPECT_EQ(Outcome(s.L, "function f(...) return #{...} end return f(" + Repeat("1", 248, ", ") + ")"), "248");
  EXPECT_EQ(Outcome(s.L, "f(" + Repeat("1", 250, ", ") + ")"),
            "error: t:1: function or expression too complex near '1'");
}

} // namespace

namespace {

using namespace vmtest;

// Every allocation of a compilation may fail: the load reports the memory
// error, leaves nothing half-built behind and the state compiles afterwards.
TEST(Parser, FailedAllocationsEndTheLoadCleanly) {
  const std::string source =
      "local t = {1, 2, x = 'a', [3] = {}}\n"
      "local function f(a, ...) local s = 0 for i = 1, #t do s = s + i end return s, ... end\n"
      "while t.x do t.x = nil end\n"
      "return f(1, 'b' .. 'c')";
  size_t compileCalls;
  {
    TestState s;
    size_t before = s.alloc.calls;
    ASSERT_EQ(Compile(s.L, source), 0);
    compileCalls = s.alloc.calls - before;
  }
  for (size_t i = 0; i < compileCalls; ++i) {
    TestState s;
    s.alloc.failAt = static_cast<long>(s.alloc.calls + i);
    int top = Top(s.L);
    EXPECT_EQ(Compile(s.L, source), LUA_ERRMEM) << "allocation " << i;
    EXPECT_EQ(Text(Slot(s.L, -1)), "not enough memory");
    EXPECT_EQ(Top(s.L), top + 1);
    EXPECT_EQ(s.L->nCcalls, 0) << "allocation " << i;
    EXPECT_EQ(Outcome(s.L, source), "6|bc") << "allocation " << i;
  }
}

// A chunk starting with byte 27 goes to the compiled-chunk loader, whose
// errors name the chunk as the compiler's do.
TEST(Parser, CompiledChunksGoToTheLoader) {
  TestState s;
  EXPECT_EQ(Outcome(s.L, "\x1bLua", "@game.lua"), "error: game.lua: unexpected end in precompiled chunk");
  EXPECT_EQ(Outcome(s.L, "\x1bLua", "\x1bLua"), "error: binary string: unexpected end in precompiled chunk");
  EXPECT_EQ(Outcome(s.L, "", "=empty"), "");
}

} // namespace
