// The code generator, on the emitted instructions (through the test
// assembler's disassembler): load-nil merging, constant folding, conditions,
// constants past the operand range, list stores and the jump range.

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace vmtest;
using ::testing::HasSubstr;
using ::testing::Not;

// The main function's code without the header lines.
std::string Code(lua_State* L, const std::string& source) {
  if (Compile(L, source) != 0) return "error: " + Text(Slot(L, -1));
  std::string text = Disassemble(TopPrototype(L));
  Pop(L, 1);
  std::string code;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos + 1);
    if (line[0] != '.') code += line;
    pos = end + 1;
  }
  return code;
}

TEST(Codegen, LoadNil) {
  TestState s;
  // registers start out nil: nothing to load at the start of a function
  EXPECT_EQ(Code(s.L, "local a, b, c"), "  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "local a; local b"), "  return 0 1 0\n");
  // after a jump target each declaration loads its own nil ...
  EXPECT_EQ(Code(s.L, "if x then end local a if y then end local b"),
            "  getglobal 0 \"x\"\n  test 0 0 0\n  jmp 0 @L3\nL3:\n  loadnil 0 0 0\n"
            "  getglobal 1 \"y\"\n  test 1 0 0\n  jmp 0 @L7\nL7:\n  loadnil 1 1 0\n  return 0 1 0\n");
  // ... and one that directly follows another widens it
  EXPECT_EQ(Code(s.L, "if x then end local a; local b"),
            "  getglobal 0 \"x\"\n  test 0 0 0\n  jmp 0 @L3\nL3:\n  loadnil 0 1 0\n  return 0 1 0\n");
}

TEST(Codegen, FoldsConstantArithmetic) {
  TestState s;
  EXPECT_EQ(Code(s.L, "x = 1 + 2"), "  loadk 0 #3\n  setglobal 0 \"x\"\n  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "x = 1 / 0"), "  div 0 #1 #0\n  setglobal 0 \"x\"\n  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "x = 0 % 0"), "  mod 0 #0 #0\n  setglobal 0 \"x\"\n  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "x = -(1)"), "  loadk 0 #-1\n  setglobal 0 \"x\"\n  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "x = 2 ^ 10 - 7 % 4 * 2"), "  loadk 0 #1018\n  setglobal 0 \"x\"\n  return 0 1 0\n");
  // folded in single precision, as the loop computes
  EXPECT_EQ(Outcome(s.L, "return 0.1 + 0.2, 16777216 + 1"), "0.30000001192093|16777216");
  // infinity minus infinity would be NaN: left to run time
  EXPECT_THAT(Code(s.L, "x = 1e39 - 1e39"), HasSubstr("sub 0"));
  EXPECT_EQ(Code(s.L, "x = #\"abc\""), "  loadk 0 \"abc\"\n  len 0 0 0\n  setglobal 0 \"x\"\n  return 0 1 0\n");
}

TEST(Codegen, Conditions) {
  TestState s;
  // not not y: two nots give a boolean
  EXPECT_EQ(Code(s.L, "x = not not y"),
            "  getglobal 0 \"y\"\n  not 0 0 0\n  not 0 0 0\n  setglobal 0 \"x\"\n  return 0 1 0\n");
  EXPECT_EQ(Outcome(s.L, "y = 5 x = not not y return x, not not nil"), "true|false");
  // a comparison's value is loaded as a boolean
  EXPECT_EQ(Code(s.L, "local a, b x = a < b"),
            "  lt 1 0 1\n  jmp 0 @L3\n  loadbool 2 0 1\nL3:\n  loadbool 2 1 0\n  setglobal 2 \"x\"\n  return 0 1 0\n");
  // a test of a not tests its operand the other way round
  EXPECT_EQ(Code(s.L, "local a if not a then a = 1 end"),
            "  test 0 0 1\n  jmp 0 @L3\n  loadk 0 #1\nL3:\n  return 0 1 0\n");
}

TEST(Codegen, ConstantsPastTheOperandRange) {
  TestState s;
  std::string source = "local a = 0\n";
  for (int k = 1; k <= 300; ++k) source += "a = a + " + std::to_string(k) + "\n";
  std::string code = Code(s.L, source + "return a");
  EXPECT_THAT(code, HasSubstr("  add 0 0 #255\n"));
  EXPECT_THAT(code, Not(HasSubstr("add 0 0 #256")));
  EXPECT_THAT(code, HasSubstr("  loadk 1 #256\n  add 0 0 1\n"));
  EXPECT_THAT(code, HasSubstr("  loadk 1 #300\n  add 0 0 1\n"));
  EXPECT_EQ(Outcome(s.L, source + "return a"), "45150");
}

TEST(Codegen, ListStores) {
  TestState s;
  // a final call stores all its results: B = 0
  EXPECT_EQ(
      Code(s.L, "t = {f()}"),
      "  newtable 0 0 0\n  getglobal 1 \"f\"\n  call 1 1 0\n  setlist 0 0 1\n  setglobal 0 \"t\"\n  return 0 1 0\n");
  std::string items;
  for (int i = 1; i <= 120; ++i) items += (i > 1 ? "," : "") + std::to_string(i);
  std::string code = Code(s.L, "local t = {" + items + "}");
  EXPECT_THAT(code, HasSubstr("setlist 0 50 1\n"));
  EXPECT_THAT(code, HasSubstr("setlist 0 50 2\n"));
  EXPECT_THAT(code, HasSubstr("setlist 0 20 3\n"));
  EXPECT_EQ(Outcome(s.L, "local t = {" + items + "} return #t, t[50], t[51], t[120]"), "120|50|51|120");
  // past 511 batches the batch number moves into a word of its own
  std::string many = "local t = {";
  for (int i = 1; i <= 25600; ++i) many += "1,";
  code = Code(s.L, many + "2} return #t, t[25601]");
  EXPECT_THAT(code, HasSubstr("setlist 0 1 0\n  .word 513\n"));
  EXPECT_EQ(Outcome(s.L, many + "2} return #t, t[25551], t[25601]"), "25601|1|2");
}

TEST(Codegen, CallsAndReturns) {
  TestState s;
  EXPECT_EQ(Code(s.L, "return f(x)"),
            "  getglobal 0 \"f\"\n  getglobal 1 \"x\"\n  tailcall 0 2 0\n  return 0 0 0\n  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "return (f(x))"),
            "  getglobal 0 \"f\"\n  getglobal 1 \"x\"\n  call 0 2 2\n  return 0 2 0\n  return 0 1 0\n");
  EXPECT_EQ(Code(s.L, "f()"), "  getglobal 0 \"f\"\n  call 0 1 1\n  return 0 1 0\n");
}

TEST(Codegen, JumpRange) {
  TestState s;
  // each 'y = 1' is two instructions
  auto body = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "y = 1 ";
    return text;
  };
  EXPECT_EQ(Outcome(s.L, "if x then " + body(65535) + "end return 1"), "1");
  EXPECT_EQ(Outcome(s.L, "if x then " + body(65540) + "end"), "error: t:1: control structure too long near '<eof>'");
  EXPECT_EQ(Outcome(s.L, "while x do " + body(65540) + "end"), "error: t:1: control structure too long near 'end'");
}

} // namespace
