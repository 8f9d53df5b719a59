// The lexer, through compiled chunks: line counting, long brackets, escapes,
// numerals and the messages of lexical errors. Expected texts agree with the
// reference interpreter except where noted (level-0 long brackets nest here).

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace vmtest;

TEST(Lexer, TokensLinesAndErrors) {
  TestState s;
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      // a line break is LF, CR, or one of each in either order
      {"x = 1\r\ny = nil + 1", "error: t:2: attempt to perform arithmetic on a nil value"},
      {"x = 1\n\ry = nil + 1", "error: t:2: attempt to perform arithmetic on a nil value"},
      {"x = 1\n\ny = nil + 1", "error: t:3: attempt to perform arithmetic on a nil value"},
      {"x = 1\r\ry = nil + 1", "error: t:3: attempt to perform arithmetic on a nil value"},
      // long brackets; level 0 nests (the reference refuses the nesting)
      {"return [[x [[y]] z]]", "x [[y]] z"},
      {"return [=[x [[y]] z]=]", "x [[y]] z"},
      {"return [=[ ]] ]=]", " ]] "},
      {"return [[\nfirst]], [==[a]=]b]==]", "first|a]=]b"},
      {"--[[ a [[ b ]] c ]] return 1", "1"},
      {"--[==[ ]] ]==] return 2", "2"},
      {"[==x", "error: t:1: invalid long string delimiter near '[=='"},
      {"local x = 'k' return ({[x] = 7}).k", "7"}, // '[' then the name x
      {"x = [[abc", "error: t:1: unfinished long string near '<eof>'"},
      {"--[[ abc", "error: t:1: unfinished long comment near '<eof>'"},
      // escapes: at most three digits
      {"return \"\\65\\066\\0673\"", "ABC3"},
      {"return \"\\256\"", "error: t:1: escape sequence too large near '\"'"},
      {"return 'a\\\nb', '\\q\\'\\\"', #'\\0'", "a\nb|q'\"|1"},
      {"return \"a\nb\"", "error: t:1: unfinished string near '\"a'"},
      {"x = \"abc", "error: t:1: unfinished string near '<eof>'"},
      // numerals
      {"return 3..2", "error: t:1: malformed number near '3..2'"},
      {"return 1e", "error: t:1: malformed number near '1e'"},
      {"return 5abc", "error: t:1: malformed number near '5abc'"},
      {"return 0x", "error: t:1: malformed number near '0x'"},
      {"return 3 .. 2, 0x10, .5, 1.5e2, 314.16e-2", "32|16|0.5|150|3.1415998935699"},
      // other tokens
      {"\1", "error: t:1: unexpected symbol near 'char(1)'"},
      {"return 1 @", "error: t:1: '<eof>' expected near '@'"},
      {"return a ~= b, 1 <= 2, 2 >= 3, 1 == 1", "false|true|false|true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(s.L, c.source), c.expected) << c.source;
  // A NUL byte belongs to no token (the reference reads it into some).
  EXPECT_EQ(Outcome(s.L, std::string("x = 1\0", 6)), "error: t:1: unexpected symbol near 'char(0)'");
  EXPECT_EQ(Outcome(s.L, std::string("return 'a\0b'", 12)), std::string("a\0b", 3));
  // The message names the chunk, the line the string began on and the text
  // read so far.
  EXPECT_EQ(Outcome(s.L, "\n\nx = \"abc\n", "=game"), "error: game:3: unfinished string near '\"abc'");
}

// The same chunk read in one piece and one byte at a time compiles to the
// same code.
TEST(Lexer, PiecesOfAnySizeReadTheSame) {
  TestState s;
  const std::string text =
      "local t = {[[long\nstring]], 'esc\\65', 12.5e1}\n"
      "-- comment\r\nfor i = 1, #t do t[i] = t[i] .. i end\n"
      "--[==[ long\ncomment ]==] return t[1], t[2], t[3]\n";
  ASSERT_EQ(Compile(s.L, text, "=t"), 0);
  std::string whole = PlainListing(TopPrototype(s.L));
  for (size_t piece : {1u, 2u, 7u}) {
    ASSERT_EQ(Compile(s.L, text, "=t", piece), 0);
    EXPECT_EQ(PlainListing(TopPrototype(s.L)), whole) << "pieces of " << piece;
  }
  EXPECT_EQ(Outcome(s.L, text), "long\nstring1|escA2|1253");
}

} // namespace
