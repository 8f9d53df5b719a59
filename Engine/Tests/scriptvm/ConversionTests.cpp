// Number conversions, checked against single-precision values computed by
// python's struct module.

#include "kit/VMTestKit.h"
#include "scriptvm/vm_state.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

// Checks the VM's number conversions: NumberToInteger's rounding and its INT32_MIN result for NaN
// or out-of-range input, which texts TextToNumber accepts or rejects, and NumberToText's "%.14g"
// output. Expected values come from a Python child process through PythonFloats, so each
// expectation is the exact single-precision result rather than a hand-typed literal. The tests
// list their Python expressions in case order and walk the results in step with the cases. Bits
// compares floats by their raw pattern, so it tells -0.0 from 0.0 and a float from its neighbour.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// For each python expression, the bit pattern of its value rounded to float
// and the "%.14g" text of that float.
std::vector<std::pair<uint32_t, std::string>> PythonFloats(const std::vector<std::string>& exprs) {
  // Packing with '<f' rounds each value to single precision; the program prints the unsigned
  // 32-bit view of that float and its %.14g text, one line per expression.
  std::string code = "import struct\nfor e in [";
  // A trailing comma after the last expression is legal in a Python list, and an empty exprs gives
  // an empty loop.
  for (const auto& e : exprs) code += e + ",";
  code += "]:\n  b = struct.pack('<f', e)\n  print(struct.unpack('<I', b)[0], '%.14g' % struct.unpack('<f', b)[0])\n";
  auto result = testsupport::RunPython({"-c", code});
  // A failing script is only recorded as a failure; parsing still returns whatever lines were
  // printed, so callers must check the count.
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::pair<uint32_t, std::string>> out;
  std::istringstream in(result.out);
  uint32_t bits;
  std::string text;
  while (in >> bits >> text) out.emplace_back(bits, text);
  return out;
}

// 2.5 and -2.5 go to the even 2 and -2 while 3.5 goes up to 4; NaN, 3e9 and -3e9 all give
// INT32_MIN; 2147483520 is 2^31 - 128, the largest float below 2^31, and converts exactly.
TEST(Conversion, NumberToIntegerRoundsToEven) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int32_t out;
  } cases[] = {{2.5f, 2},         {3.5f, 4},          {-2.5f, -2},
               {-0.5f, 0},        {7.0f, 7},          {nan, INT32_MIN},
               {3e9f, INT32_MIN}, {-3e9f, INT32_MIN}, {2147483520.0f, 2147483520}};
  for (const Case& c : cases) EXPECT_EQ(svm::NumberToInteger(c.in), c.out) << c.in;
  // 16777217 is 2^24 + 1, which has no float form and rounds to 2^24, so both integers give the
  // same number.
  EXPECT_EQ(svm::IntegerToNumber(16777217), svm::IntegerToNumber(16777216));
  int32_t k;
  EXPECT_FALSE(svm::NumberIsInteger(1.5f, &k));
  EXPECT_FALSE(svm::NumberIsInteger(nan, &k));
  // Negative zero counts as whole and stores 0.
  EXPECT_TRUE(svm::NumberIsInteger(-0.0f, &k));
  EXPECT_EQ(k, 0);
}

TEST(Conversion, TextToNumberAgainstPython) {
  struct Case {
    const char* text;
    const char* python; // nullptr: the conversion fails
  } cases[] = {
      {"0x10", "16"},
      {" 12 ", "12"},
      {"1e2", "100"},
      {"0.1", "0.1"},
      {"  -3.25e1\t", "-32.5"},
      {".5", "0.5"},
      {"5.", "5"},
      {"16777217", "16777217"},
      {"0xffffffffff", "4294967295"}, // saturates like a 32-bit strtoul
      {"-0x10", "4294967296 - 16"},   // negated modulo 2^32
      {"1e50", "float('inf')"},
      {"12a", nullptr},
      {"", nullptr},
      {"  ", nullptr},
      {"inf", nullptr},
      {"nan", nullptr},
      {"0x1p4", nullptr},
      {"0x", nullptr},
      {"x10", nullptr},
      {"1e", nullptr},
      {"1.5x10", nullptr},
      {"- 1", nullptr},
  };
  std::vector<std::string> exprs;
  for (const Case& c : cases)
    if (c.python) exprs.push_back(c.python);
  // Only accepted cases add expressions, so expected has one entry per non-null python field, in
  // case order.
  auto expected = PythonFloats(exprs);
  ASSERT_EQ(expected.size(), exprs.size());
  // next advances only on accepted cases, which keeps it aligned with expected while rejected
  // cases are skipped.
  size_t next = 0;
  for (const Case& c : cases) {
    float n = 0;
    bool ok = svm::TextToNumber(c.text, &n);
    if (c.python == nullptr) {
      EXPECT_FALSE(ok) << "'" << c.text << "'";
      continue;
    }
    ASSERT_TRUE(ok) << "'" << c.text << "'";
    EXPECT_EQ(Bits(n), expected[next++].first) << "'" << c.text << "'";
  }
}

// Three checks per case: NumberToText's text, Python's %.14g of the same float, and the float's
// bits against Python's rounding of the expression; 16777217.0f already rounds to 16777216, so
// that is the text shown.
TEST(Conversion, NumberToTextAgainstPython) {
  struct Case {
    float value;
    const char* python;
    const char* text;
  } cases[] = {
      {0.1f, "0.1", "0.10000000149012"},
      {1.0f / 3.0f, "1/3", "0.33333334326744"},
      {1e15f, "1e15", "9.999999869911e+14"},
      {100.0f, "100", "100"},
      {-0.0f, "-0.0", "-0"},
      {16777217.0f, "16777217", "16777216"},
  };
  std::vector<std::string> exprs;
  for (const Case& c : cases) exprs.push_back(c.python);
  auto expected = PythonFloats(exprs);
  ASSERT_EQ(expected.size(), exprs.size());
  for (size_t i = 0; i < exprs.size(); ++i) {
    char text[svm::kNumberBufferSize];
    // The text is compared up to the returned length only, not to a terminator.
    int len = svm::NumberToText(cases[i].value, text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(len)), cases[i].text);
    EXPECT_EQ(expected[i].second, cases[i].text);
    EXPECT_EQ(Bits(cases[i].value), expected[i].first);
  }
}

// Whole numbers take a path of their own; the text must stay "%.14g"'s.
TEST(Conversion, WholeNumbersPrintAsTheGeneralFormatDoes) {
  // Seeds: both zeros, 1e14 and 1e15 where %.14g switches from fixed to exponent form, a value
  // near the float maximum, and two non-integers.
  std::vector<float> values = {0.0f, -0.0f, 1e14f, -1e14f, 1e15f, 3e38f, 0.5f, -2.5f};
  for (int i = -1100; i <= 1100; ++i) values.push_back(static_cast<float>(i));
  // Powers of two and of ten with their neighbours up to 1e16; once p passes 2^24, p - 1 and p + 1
  // round to floats near p rather than to exact neighbours.
  for (float p = 1; p < 1e16f; p *= 2) values.insert(values.end(), {p, -p, p - 1, p + 1});
  for (float p = 1; p < 1e16f; p *= 10) values.insert(values.end(), {p, -p, p - 1, p + 1});
  // Four successive floats just below 1e14 and their negatives: the largest whole values that
  // %.14g still prints in fixed form.
  for (float v = 1e14f, k = 0; k < 4; ++k) {
    v = std::nextafter(v, 0.0f);
    values.insert(values.end(), {v, -v});
  }
  // A linear congruential step in 32-bit unsigned wrap-around; each state read as a float and
  // truncated reaches every exponent range, and infinities and NaNs are dropped.
  uint32_t state = 12345; // integral floats of every magnitude from random bit patterns
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    float v;
    std::memcpy(&v, &state, sizeof v);
    if (std::isfinite(v)) values.push_back(std::trunc(v));
  }
  for (float v : values) {
    char ours[svm::kNumberBufferSize], general[64];
    int len = svm::NumberToText(v, ours);
    // Widening a float to double is exact, so C's %.14g of the double is the reference text.
    std::snprintf(general, sizeof general, "%.14g", static_cast<double>(v));
    ASSERT_EQ(std::string(ours, static_cast<size_t>(len)), general) << v;
  }
}

TEST(Conversion, TypeNames) {
  TestState s;
  EXPECT_STREQ(lua_typename(s.L, -1), "no value");
  EXPECT_STREQ(lua_typename(s.L, 2), "userdata");
  EXPECT_STREQ(lua_typename(s.L, 7), "userdata");
  EXPECT_STREQ(lua_typename(s.L, 8), "thread");
}

} // namespace
