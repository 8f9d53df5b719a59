// The mark-up functions on the texts dialog lines carry.
#include "core/runtime/TextMarkup.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<int, int>> Ranges(const char* text, const char* open, const char* close) {
  DCArray<Range> ranges;
  ranges.Append(Range{7, 7}); // emptied first
  FindDelimitedRanges(text, ranges, open, close);
  std::vector<std::pair<int, int>> out;
  for (int32_t i = 0; i < ranges.mSize; ++i) out.emplace_back(ranges[i].min, ranges[i].max);
  return out;
}

TEST(TextMarkup, RangesCoverEachClosedSectionWithItsDelimiters) {
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(Ranges("", "[", "]"), V{});
  EXPECT_EQ(Ranges("a [b] c {d}", "[", "]"), (V{{2, 4}}));
  EXPECT_EQ(Ranges("a [b] c {d}", "{", "}"), (V{{8, 10}}));
  // No nesting: the first closing bracket ends the section.
  EXPECT_EQ(Ranges("[[x]]", "[", "]"), (V{{0, 3}}));
  EXPECT_EQ(Ranges("[a] [b", "[", "]"), (V{{0, 2}}));
  // Letter delimiters match without regard to case; longer ones too.
  EXPECT_EQ(Ranges("xBEGINyENDz", "begin", "end"), (V{{1, 9}}));
  EXPECT_EQ(Ranges("<<a>> <<b>>", "<<", ">>"), (V{{0, 4}, {6, 10}}));
}

TEST(TextMarkup, ExtractEmptiesThenTakesTheInsides) {
  DCArray<String> sections;
  sections.Append(String("old"));
  DCArray<Range> ranges;
  ExtractDelimitedText(String("say [loud] it [unclosed"), sections, "[", "]", &ranges);
  ASSERT_EQ(sections.mSize, 1);
  EXPECT_EQ(sections[0], "loud");
  ASSERT_EQ(ranges.mSize, 1);
  EXPECT_EQ(ranges[0], (Range{4, 9}));

  ExtractDelimitedText(String("{a}{}{ bc }"), sections, "{", "}");
  ASSERT_EQ(sections.mSize, 3);
  EXPECT_EQ(sections[0], "a");
  EXPECT_EQ(sections[1], "");
  EXPECT_EQ(sections[2], " bc ");
}

TEST(TextMarkup, RemoveTakesOutEverySection) {
  String result("stale");
  RemoveDelimitedText(result, String("a[1]b[22]c[3"), "[", "]");
  EXPECT_EQ(result, "abc[3");
  RemoveDelimitedText(result, String("a[1]b"), nullptr, "]");
  EXPECT_EQ(result, "a[1]b");
  RemoveDelimitedText(result, String("Xx<TAG>yY"), "<tag", ">");
  EXPECT_EQ(result, "XxyY");
}

TEST(TextMarkup, RemoveRangesErasesTheGivenSpans) {
  DCArray<Range> ranges;
  ranges.Append(Range{1, 2});
  ranges.Append(Range{5, 5});
  String result("stale");
  RemoveRanges(result, String("abcdefg"), ranges);
  EXPECT_EQ(result, "adeg");
  ranges.Clear();
  RemoveRanges(result, String("abc"), ranges);
  EXPECT_EQ(result, "abc");
}

TEST(TextMarkup, OddDelimitersAndRangesNeverEraseTheWrongCharacters) {
  using V = std::vector<std::pair<int, int>>;
  // An empty delimiter would match everywhere: no sections.
  EXPECT_EQ(Ranges("a]b", "", "]"), V{});
  EXPECT_EQ(Ranges("a[b", "[", ""), V{});
  // A closing delimiter that overlaps the opening one: a section with no
  // inside (its length would come out negative).
  DCArray<String> sections;
  ExtractDelimitedText(String("[[]x"), sections, "[[", "[]");
  ASSERT_EQ(sections.mSize, 1);
  EXPECT_EQ(sections[0], "");
  // A closing delimiter whose tail opens the next section gives ranges that
  // overlap; the overlapping one is left out, not erased off by one.
  EXPECT_EQ(Ranges("x1yxzyx", "x", "yx"), (V{{0, 3}, {3, 6}}));
  String result;
  RemoveDelimitedText(result, String("x1yxzyx"), "x", "yx");
  EXPECT_EQ(result, "zyx");
  // Caller ranges out of order, reversed or past the end are skipped.
  DCArray<Range> ranges;
  ranges.Append(Range{4, 5});
  ranges.Append(Range{1, 1});
  ranges.Append(Range{3, 2});
  ranges.Append(Range{-2, 0});
  ranges.Append(Range{10, 12});
  RemoveRanges(result, String("abcdefg"), ranges);
  EXPECT_EQ(result, "abcdg");
}

TEST(TextMarkup, StripLeavesTheWordsSingleSpaced) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hello [waves] there {smile} friend", "Hello there friend"},
      {"  [only a direction]  ", ""},
      {"{cmd} Start", "Start"},
      {"End. [beat]", "End."},
      {"No mark-up", "No mark-up"},
  };
  for (const Case& c : cases) {
    String text(c.in);
    StripBracketedText(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
  for (const char* in : {"Hello [waves] there {smile} friend", " {a} [b] c "}) {
    String square(in), curly(in);
    StripSquareBracketText(square);
    StripCurlyBraceText(curly);
    EXPECT_EQ(square, String(in) == " {a} [b] c " ? "{a} c" : "Hello there {smile} friend") << in;
    EXPECT_EQ(curly, String(in) == " {a} [b] c " ? "[b] c" : "Hello [waves] there friend") << in;
  }
  EXPECT_EQ(kDirectionOpen, "[");
  EXPECT_EQ(kDirectionClose, "]");
  EXPECT_EQ(kCommandOpen, "{");
  EXPECT_EQ(kCommandClose, "}");
}

} // namespace
