// The math library in single precision (python3's float32 rounding as the
// oracle) and the runtime's generator that math.random shares with the
// engine.

#include "LibraryFixture.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vmtest;

// Adds nothing to LibraryTest, so each test here starts from a new state with every standard
// library open and an empty stack.
class MathLib : public LibraryTest {};

// Prints '%.14g' of each python expression, after the prelude (f32 rounds
// to single precision).
Values PythonFloat32(const std::vector<std::string>& expressions, const std::string& prelude = "") {
  // The f32 helper packs a Python double into four bytes and unpacks it again, so any expression
  // wrapped in it is rounded to single precision before it is printed.
  std::string code =
      "import math, struct\n"
      "f32 = lambda x: struct.unpack('f', struct.pack('f', x))[0]\n" +
      prelude;
  // Each expression gets its own print statement, so output line i answers expression i. An
  // expression that raises stops the script, and the exit code is then nonzero.
  for (const std::string& e : expressions) code += "print('%.14g' % (" + e + "))\n";
  testsupport::ProcessResult r = testsupport::RunPython({"-c", code});
  // A failed Python run is recorded but still returns whatever lines were printed, so callers
  // check the count before indexing.
  EXPECT_EQ(r.exitCode, 0);
  Values lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(MathLib, FunctionsRoundToSinglePrecision) {
  struct Case {
    const char* fn;
    std::vector<std::string> args;
    std::vector<std::string> python; // one expression per result
  } cases[] = {
      {"math.sqrt", {"#2"}, {"f32(math.sqrt(2))"}},
      {"math.sin", {"#1"}, {"f32(math.sin(1))"}},
      {"math.cosh", {"#1"}, {"f32(math.cosh(1))"}},
      {"math.tanh", {"#0.5"}, {"f32(math.tanh(0.5))"}},
      {"math.exp", {"#1"}, {"f32(math.exp(1))"}},
      {"math.log", {"#10"}, {"f32(math.log(10))"}},
      {"math.log10", {"#2"}, {"f32(math.log10(2))"}},
      {"math.atan2", {"#1", "#1"}, {"f32(math.atan2(1, 1))"}},
      {"math.asin", {"#0.3"}, {"f32(math.asin(f32(0.3)))"}},
      {"math.pow", {"#2", "#0.5"}, {"f32(math.pow(2, 0.5))"}},
      {"math.deg", {"#1"}, {"f32(1 / (math.pi / 180))"}},
      {"math.rad", {"#180"}, {"f32(180 * (math.pi / 180))"}},
      {"math.modf", {"#3.7"}, {"3", "f32(math.modf(f32(3.7))[0])"}},
      {"math.fmod", {"#-7", "#3"}, {"math.fmod(-7, 3)"}},
      {"math.frexp", {"#8"}, {"0.5", "4"}},
      {"math.ldexp", {"#0.5", "#4"}, {"8"}},
  };
  // All the expressions go to one Python run in table order. Each case then takes its own run of
  // lines, and the two-result cases (modf, frexp) take two.
  std::vector<std::string> expressions;
  for (const Case& c : cases) expressions.insert(expressions.end(), c.python.begin(), c.python.end());
  Values expected = PythonFloat32(expressions);
  ASSERT_EQ(expected.size(), expressions.size());
  size_t next = 0;
  for (const Case& c : cases) {
    Values want(expected.begin() + static_cast<ptrdiff_t>(next),
                expected.begin() + static_cast<ptrdiff_t>(next + c.python.size()));
    next += c.python.size();
    EXPECT_EQ(Call(c.fn, c.args), want) << c.fn;
  }
}

TEST_F(MathLib, EdgeCases) {
  lua_pushnumber(L, NAN);
  lua_setglobal(L, "nan");
  // With NaN the result depends on argument order: max(1, nan) is 1 but max(nan, 1) is nan.
  // ceil(-0.5) keeps the sign, giving -0.
  RunCases({
      {"math.floor", {"#-0.5"}, {"-1"}},
      {"math.ceil", {"#-0.5"}, {"-0"}},
      {"math.abs", {"#-2"}, {"2"}},
      {"math.mod", {"#7", "#3"}, {"1"}},
      {"math.fmod", {"#7", "#3"}, {"1"}},
      {"math.max", {"#3", "#1", "#2"}, {"3"}},
      {"math.min", {"#3", "#1", "#2"}, {"1"}},
      {"math.max", {"#1", "@nan"}, {"1"}},
      {"math.max", {"@nan", "#1"}, {"nan"}},
      {"math.min", {"#1", "@nan"}, {"1"}},
      {"math.min", {}, {"error: pos: bad argument #1 to 'min' (number expected, got no value)"}},
      {"math.ldexp", {"#1", "\"x\""}, {"error: pos: bad argument #2 to 'ldexp' (number expected, got string)"}},
  });
  lua_getglobal(L, "math");
  lua_getfield(L, -1, "pi");
  // Narrowing to float and comparing bits passes only if math.pi already holds the
  // single-precision value; its 14-digit text shows the float's digits past 3.141592.
  float pi = lua_tonumber(L, -1);
  uint32_t bits;
  std::memcpy(&bits, &pi, sizeof bits);
  EXPECT_EQ(bits, 0x40490FDBu);
  EXPECT_STREQ(lua_tostring(L, -1), "3.1415927410126");
  lua_getfield(L, -2, "huge");
  EXPECT_TRUE(std::isinf(lua_tonumber(L, -1)) && lua_tonumber(L, -1) > 0);
  // Each getfield pushes one value, so math sinks one slot deeper each time (-2, -3, -4). mod and
  // fmod must be the very same function, not just give equal results.
  lua_getfield(L, -3, "mod");
  lua_getfield(L, -4, "fmod");
  EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
  lua_settop(L, 0);
}

TEST_F(MathLib, RandomFollowsTheRuntimeGenerator) {
  // After seed 1 the raw draws are 41, 18467, 6334. random(100) is floor(41/32767*100)+1 =
  // floor(0.125)+1 = 1, and random() is the second draw divided by 32767. random(5, 5) returns 5
  // because the interval holds one value.
  RunCases({
      {"math.randomseed", {"#1"}, {}},
      {"math.random", {"#100"}, {"1"}},
      {"math.random", {}, PythonFloat32({"f32(18467 / 32767)"})},
      {"math.random", {"#0"}, {"error: pos: bad argument #1 to 'random' (interval is empty)"}},
      {"math.random", {"#3", "#2"}, {"error: pos: bad argument #2 to 'random' (interval is empty)"}},
      {"math.random", {"#1", "#2", "#3"}, {"error: pos: wrong number of arguments"}},
      {"math.random", {"#5", "#5"}, {"5"}},
      {"math.randomseed", {}, {"error: pos: bad argument #1 to 'randomseed' (number expected, got no value)"}},
  });
  // The engine draws from the same sequence.
  Call("math.randomseed", {"#1"});
  // The engine's draw after the script's reseed is the first raw value, 41, so both use one state.
  // The next script draw gets 18467 and the engine then sees 6334.
  EXPECT_EQ(svm::RuntimeRandom(), 41);
  EXPECT_EQ(Call("math.random"), PythonFloat32({"f32(18467 / 32767)"}));
  EXPECT_EQ(svm::RuntimeRandom(), 6334);

  // An independent generator and the three forms over a longer run.
  const char* generator =
      "s = 12345\n"
      "def draw():\n"
      "  global s\n"
      "  s = (s * 214013 + 2531011) % 2**32\n"
      "  return f32(((s >> 16) & 32767) % 32767 / 32767)\n"
      "out = []\n"
      "for i in range(20):\n"
      "  out.append(draw())\n"
      "  out.append(math.floor(f32(draw() * 10)) + 1)\n"
      "  out.append(math.floor(f32(draw() * 7)) - 3)\n";
  std::vector<std::string> expressions;
  for (int i = 0; i < 60; ++i) expressions.push_back("out[" + std::to_string(i) + "]");
  // The Python model takes the step s = s*214013 + 2531011 mod 2^32 and uses bits 16 to 30 of s,
  // reduced mod 32767 and divided by 32767. random(m) is floor(x*m)+1 and random(-3, 3) is
  // floor(x*7)-3.
  Values expected = PythonFloat32(expressions, generator);
  ASSERT_EQ(expected.size(), 60u);
  Call("math.randomseed", {"#12345"});
  Values got;
  for (int i = 0; i < 20; ++i) {
    // Elements of a braced initializer list are evaluated left to right. The three calls in each
    // round therefore draw in the same order as the three appends in the Python loop.
    for (const Values& v : {Call("math.random"), Call("math.random", {"#10"}), Call("math.random", {"#-3", "#3"})})
      got.insert(got.end(), v.begin(), v.end());
  }
  EXPECT_EQ(got, expected);
}

TEST(RuntimeRandom, EachThreadHasItsOwnStateStartingAtOne) {
  // Seeding changes only this thread's state. The new thread still starts as if seeded with 1, so
  // its first draw is 41.
  svm::RuntimeRandomSeed(99);
  int first = -1;
  std::thread([&] { first = svm::RuntimeRandom(); }).join();
  EXPECT_EQ(first, 41);
  // Seeding this thread with 1 replays the raw sequence seen through the script above: 41, 18467,
  // 6334.
  svm::RuntimeRandomSeed(1);
  EXPECT_EQ(svm::RuntimeRandom(), 41);
  EXPECT_EQ(svm::RuntimeRandom(), 18467);
  EXPECT_EQ(svm::RuntimeRandom(), 6334);
}

} // namespace
