/*
 * Google Test cases pin down the engine's String class and its free helpers: path splitting,
 * in-place edits, trimming and case, replacement and word matching, wildcard matching, number
 * formatting, the move from inline to heap storage, and agreement with std::string. Most tests are
 * tables. Each row builds a String from its input, applies one edit through a std::function and
 * compares the result with the expected text. The row's name or input is streamed into the
 * assertion, so a failure names its row. The growth test compares StringHeap::GetUsedBytes
 * exactly, so it holds only while nothing else allocates from that heap during the test.
 */
#include "core/Heap.h"
#include "core/String.h"
#include "core/StringHeap.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// One row of the path table: an input path and what FileName, DirectoryPart, Extension and
// ParentDirectoryName must return for it, with an empty string where a part is absent.
struct PathCase {
  const char* input;
  const char* fileName;
  const char* directory;
  const char* extension;
  const char* parent;
};

// In the first row, the backslash splits the path and the forward slash stays inside the file
// name. In the second row, with no backslash, the forward slash splits it. A trailing backslash
// gives an empty file name and a directory equal to the whole input.
TEST(String, PathsAndFileNames) {
  const PathCase cases[] = {
      {"a\\b/c", "b/c", "a\\", "", "a"},
      {"a/b/c", "c", "a/b/", "", "a/b/c"},
      {"abc", "abc", "", "", "abc"},
      {"archive.tar.gz", "archive.tar.gz", "", "gz", "archive.tar.gz"},
      {"readme", "readme", "", "", "readme"},
      {"C:\\Game\\Data\\scene.lua", "scene.lua", "C:\\Game\\Data\\", "lua", "Data"},
      {"x\\", "", "x\\", "", "x"},
  };
  for (const auto& c : cases) {
    String s(c.input);
    EXPECT_EQ(s.FileName(), c.fileName) << c.input;
    EXPECT_EQ(s.DirectoryPart(), c.directory) << c.input;
    EXPECT_EQ(s.Extension(), c.extension) << c.input;
    EXPECT_EQ(s.ParentDirectoryName(), c.parent) << c.input;
  }
  EXPECT_EQ(String("dir\\file.name.txt").FileNameNoExtension(), "file.name");
  EXPECT_TRUE(String("a/b").HasPathSeparator());
  EXPECT_TRUE(String("a\\b").HasPathSeparator());
  EXPECT_FALSE(String("ab").HasPathSeparator());
}

using Edit = std::function<void(String&)>;
// A named in-place edit: the name is streamed into failure messages, and edit mutates the String
// it is given.
struct EditCase {
  const char* name;
  const char* input;
  Edit edit;
  const char* expected;
};

// The first SetExtension row and the first RemoveExtension row show that the last dot is found
// over the whole string, past a later backslash, so the directory-looking tail is dropped.
// MakeFileNameSafe turns each of : " < > space * ? into an underscore but keeps | / and backslash,
// giving seven underscores here.
TEST(String, InPlaceUtilities) {
  const EditCase cases[] = {
      {"SetExtension over the whole string", "old.dir\\file", [](String& s) { s.SetExtension("txt"); }, "old.txt"},
      {"SetExtension without dot", "file", [](String& s) { s.SetExtension("lua"); }, "file.lua"},
      {"SetExtension null", "a.b", [](String& s) { s.SetExtension(nullptr); }, "a."},
      {"RemoveExtension", "a.b\\c", [](String& s) { s.RemoveExtension(); }, "a"},
      {"RemoveExtension none", "abc", [](String& s) { s.RemoveExtension(); }, "abc"},
      {"TruncateAtSecondDot", "a.b.c.d", [](String& s) { s.TruncateAtSecondDot(); }, "a.b"},
      {"TruncateAtSecondDot one dot", "a.b", [](String& s) { s.TruncateAtSecondDot(); }, "a.b"},
      {"StripToLastColonAndBar", "x:y:z|w|v", [](String& s) { s.StripToLastColonAndBar(); }, "v"},
      {"StripToLastColonAndBar bar first", "a|b:c", [](String& s) { s.StripToLastColonAndBar(); }, "c"},
      {"ToBackslashes", "a/b/c", [](String& s) { s.ToBackslashes(); }, "a\\b\\c"},
      {"ToForwardSlashes", "a\\b", [](String& s) { s.ToForwardSlashes(); }, "a/b"},
      {"SpacesToUnderscores", "a b  c", [](String& s) { s.SpacesToUnderscores(); }, "a_b__c"},
      {"MakeFileNameSafe", "a:\"<> *?|/\\", [](String& s) { s.MakeFileNameSafe(); }, "a_______|/\\"},
      {"EscapeBackslashes", "a\\b\\\\", [](String& s) { s.EscapeBackslashes(); }, "a\\\\b\\\\\\\\"},
      {"EscapeQuotes", "say \"hi\"", [](String& s) { s.EscapeQuotes(); }, "say \\\"hi\\\""},
      {"EncodeSpaces", "a b c", [](String& s) { s.EncodeSpaces(); }, "a%20b%20c"},
      {"RemoveSpaces", " a b ", [](String& s) { s.RemoveSpaces(); }, "ab"},
      {"RemoveChars", "a-b_c-d", [](String& s) { s.RemoveChars("-_"); }, "abcd"},
  };
  for (const auto& c : cases) {
    String s(c.input);
    c.edit(s);
    EXPECT_EQ(s, c.expected) << c.name;
  }
}

// The ToLower and ToUpper rows expect the bytes 0xC4 and 0xE4 to pass through unchanged, so only
// ASCII letters change case.
TEST(String, TrimmingAndCase) {
  const EditCase cases[] = {
      {"TrimWhitespace", "  \t a b \r\n", [](String& s) { s.TrimWhitespace(); }, "a b"},
      {"TrimWhitespace all", " \t \n", [](String& s) { s.TrimWhitespace(); }, ""},
      {"TrimTrailingNewlines", "line\r\n\r\n", [](String& s) { s.TrimTrailingNewlines(); }, "line"},
      {"TrimTrailingNewlines keeps lead", "\nx\n", [](String& s) { s.TrimTrailingNewlines(); }, "\nx"},
      {"ToLower", "AbC-\xC4", [](String& s) { s.ToLower(); }, "abc-\xC4"},
      {"ToUpper", "aBc-\xE4", [](String& s) { s.ToUpper(); }, "ABC-\xE4"},
  };
  for (const auto& c : cases) {
    String s(c.input);
    c.edit(s);
    EXPECT_EQ(s, c.expected) << c.name;
  }
  EXPECT_TRUE(String("Hello").EqualsNoCase("hELLO"));
  EXPECT_FALSE(String("Hello").EqualsNoCase("Hell"));
  EXPECT_TRUE(String("Hello World").ContainsNoCase("o wOR"));
}

// ReplaceAll on "aaa" with "aa" gives six letters because the scan resumes after each inserted
// copy and never rematches it. ReplaceWord checks only the character after a match, unless an
// extra character list widens the identifier set. A word ending in a non-identifier character,
// such as "a+", is replaced even when a letter follows. In tidy mode, StripDelimitedText closes up
// the double space left behind, except after a full stop. A closing brace seen before any opening
// one leaves the whole string untouched, including the later {b}.
TEST(String, Replacement) {
  const EditCase cases[] = {
      {"ReplaceAll never rematches", "aaa", [](String& s) { s.ReplaceAll("a", "aa"); }, "aaaaaa"},
      {"ReplaceAll empty pattern", "abc", [](String& s) { s.ReplaceAll("", "x"); }, "abc"},
      {"ReplaceAll shrinking", "a--b--c", [](String& s) { s.ReplaceAll("--", "-"); }, "a-b-c"},
      {"ReplaceFirst only the first", "a.b.c", [](String& s) { s = String::ReplaceFirst(s, ".", "::"); }, "a::b.c"},
      {"ReplaceFirst exact case", "Ab ab", [](String& s) { s = String::ReplaceFirst(s, "ab", "cd"); }, "Ab cd"},
      {"ReplaceFirst absent", "abc", [](String& s) { s = String::ReplaceFirst(s, "x", "y"); }, "abc"},
      {"ReplaceFirst empty searched", "abc", [](String& s) { s = String::ReplaceFirst(s, "", "y"); }, "abc"},
      {"ReplaceFirst grows past inline", "<name>.txt",
       [](String& s) { s = String::ReplaceFirst(s, "<name>", "a rather long file name"); },
       "a rather long file name.txt"},
      {"ReplaceWord", "foo foobar", [](String& s) { s.ReplaceWord("foo", "x"); }, "x foobar"},
      {"ReplaceWord ignores before", "afoo b", [](String& s) { s.ReplaceWord("foo", "x"); }, "ax b"},
      {"ReplaceWord extra chars", "foo foo.x", [](String& s) { s.ReplaceWord("foo", "y", "."); }, "y foo.x"},
      {"ReplaceWord non-ident end", "a+ a+b", [](String& s) { s.ReplaceWord("a+", "c"); }, "c cb"},
      {"ReplaceWord skips identifier", "foobar foo", [](String& s) { s.ReplaceWord("foo", "z"); }, "foobar z"},
      {"Strip tidy", "Hello {x} world", [](String& s) { s.StripDelimitedText('{', '}', true); }, "Hello world"},
      {"Strip after full stop", "End. {x} Next", [](String& s) { s.StripDelimitedText('{', '}', true); }, "End.  Next"},
      {"Strip close first", "} a {b}", [](String& s) { s.StripDelimitedText('{', '}', true); }, "} a {b}"},
      {"Strip untidy", "a {x} b", [](String& s) { s.StripDelimitedText('{', '}', false); }, "a  b"},
      {"Strip several", "a {x} b {y} c", [](String& s) { s.StripDelimitedText('{', '}', true); }, "a b c"},
  };
  for (const auto& c : cases) {
    String s(c.input);
    c.edit(s);
    EXPECT_EQ(s, c.expected) << c.name;
  }
  EXPECT_TRUE(String("a foo b").ContainsWord("foo"));
  EXPECT_FALSE(String("a foobar foo").ContainsWord("foo")); // first occurrence only
  EXPECT_FALSE(String("abc").ContainsWord("x"));
}

// One wildcard row: the text, the pattern, and whether they must match.
struct WildcardCase {
  const char* text;
  const char* pattern;
  bool match;
};

// The rows expect case-insensitive matching ("TEST.LUA" matches "*.lua"). An empty pattern matches
// only empty text, "*" matches empty text, and "?" needs exactly one character.
TEST(String, WildcardMatching) {
  const WildcardCase cases[] = {
      {"TEST.LUA", "*.lua", true},
      {"a.b", "a?b", false},
      {"abc", "a**", true},
      {"", "*", true},
      {"", "?", false},
      {"", "", true},
      {"abc", "a?c", true},
      {"abcbcd", "a*bcd", true},
      {"abcbce", "a*bcd", false},
      {"Scene_01.scene", "scene_??.*", true},
      {"x", "", false},
      {"abc", "*c", true},
      {"abc", "*b", false},
      {"mississippi", "*sip*", true},
      {"a", "a*", true},
  };
  for (const auto& c : cases) {
    // The free function and both member forms must agree. WildcardMismatches is always the
    // negation of WildcardMatches.
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(String(c.pattern).WildcardMatches(c.text), c.match);
    EXPECT_EQ(String(c.pattern).WildcardMismatches(c.text), !c.match);
  }
}

TEST(String, QueriesAndIdentifiers) {
  // A default-constructed String does not end with "", while a non-empty one does.
  EXPECT_FALSE(String().EndsWith(""));
  EXPECT_TRUE(String("abc").EndsWith(""));
  EXPECT_TRUE(String("abc").EndsWith("bc"));
  EXPECT_FALSE(String("abcbc").EndsWith("cb"));
  EXPECT_TRUE(String("abc").StartsWith(""));
  EXPECT_TRUE(String("abc").StartsWith("ab"));
  EXPECT_FALSE(String("xab").StartsWith("ab"));
  EXPECT_TRUE(String("abc").Contains(""));
  EXPECT_TRUE(IsIdentifierChar('_'));
  EXPECT_FALSE(IsIdentifierChar('.'));
  EXPECT_TRUE(IsIdentifierChar('.', ".-"));
  // The zero character is rejected even when an extra list is given, so the list's terminator
  // never counts as a member.
  EXPECT_FALSE(IsIdentifierChar('\0', ".-"));
}

TEST(String, NumberConversions) {
  EXPECT_EQ(String(int32_t(-12)), "-12");
  EXPECT_EQ(String(int32_t(0)), "0");
  EXPECT_EQ(String(uint32_t(4294967295u)), "4294967295");
  EXPECT_EQ(String(uint64_t(18446744073709551615ull)), "18446744073709551615");
  // Floats are formatted with six decimals, so 0.1f prints as 0.100000.
  EXPECT_EQ(String(0.1f), "0.100000");
  EXPECT_EQ(String(1.5f), "1.500000");
  // A null C string constructs an empty String.
  EXPECT_EQ(String(static_cast<const char*>(nullptr)), "");
}

TEST(String, InlineBoundaryAndGrowth) {
  String s("123456789012345");
  EXPECT_EQ(s.size(), 15u);
  EXPECT_EQ(s.capacity(), 15u); // inline
  size_t before = StringHeap::GetUsedBytes();
  s.push_back('6');
  EXPECT_EQ(s.capacity(), 31u);
  // The 32 bytes are the heap capacity of 31 plus one for the terminator.
  EXPECT_EQ(StringHeap::GetUsedBytes(), before + 32);
  EXPECT_EQ(s, "1234567890123456");
  s.append(16, 'x'); // needs 32: 32|15 = 47
  EXPECT_EQ(s.capacity(), 47u);
  s.append(16, 'y'); // needs 48: 63 < 1.5 * 47, so 47 + 23
  EXPECT_EQ(s.capacity(), 70u);
  s.clear();
  EXPECT_EQ(s.capacity(), 15u);
  EXPECT_EQ(s.size(), 0u);
  // clear drops the heap buffer and returns to the 15-byte inline capacity, so the heap count goes
  // back to its earlier value.
  EXPECT_EQ(StringHeap::GetUsedBytes(), before);
  EXPECT_EQ(String::EmptyString().size(), 0u);
}

TEST(String, StandardInterfaceAgreesWithStdString) {
  // Random edits applied to both; the results must agree at every step.
  std::string ref;
  String s;
  unsigned seed = 12345;
  // A fixed-seed linear congruential generator, so every run replays the same 3000 edits. Each
  // call yields bits 16 to 30 of the state, a value from 0 to 32767.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 3000; ++i) {
    unsigned op = next() % 7;
    // Pieces are 0 to 19 copies of one of 'a', 'b' or 'c'. Empty pieces test empty appends and
    // inserts, and the small alphabet makes find hits frequent.
    std::string piece(next() % 20, static_cast<char>('a' + next() % 3));
    // pos ranges over 0 to size inclusive, so edits at the end are covered. n, from 0 to 9, may
    // run past the end, which checks that counts are clamped as std::string clamps them.
    size_t pos = ref.empty() ? 0 : next() % (ref.size() + 1);
    size_t n = next() % 10;
    switch (op) {
      case 0:
        ref.append(piece);
        s.append(piece.c_str());
        break;
      case 1:
        ref.insert(pos, piece);
        s.insert(pos, piece.c_str());
        break;
      case 2:
        ref.erase(pos, n);
        s.erase(pos, n);
        break;
      case 3:
        ref.replace(pos, n, piece);
        s.replace(pos, n, piece.c_str());
        break;
      case 4:
        // Truncating to 100 characters keeps the string bounded and makes it cross the inline
        // limit repeatedly.
        if (ref.size() > 200) {
          ref = ref.substr(0, 100);
          s = s.substr(0, 100);
        }
        break;
      case 5:
        // The argument points into s's own characters, so the append must read them correctly even
        // if growth relocates the buffer.
        s.append(s.c_str() + s.size() / 2);
        ref.append(ref.substr(ref.size() / 2));
        break; // from itself
      case 6: {
        String& alias = s;
        // Self-assignment through a reference must leave the contents unchanged.
        s = alias;
        break;
      }
    }
    ASSERT_EQ(std::string(s.c_str(), s.size()), ref) << "step " << i;
    // The needle is the piece's first two characters, or fewer, or empty, so find of an empty
    // needle is compared too.
    std::string needle = piece.substr(0, 2);
    // std::string::npos is mapped to String::npos before comparing, since the two constants need
    // not share a type or value.
    ASSERT_EQ(s.find(needle.c_str()), ref.find(needle) == std::string::npos ? String::npos : ref.find(needle));
    ASSERT_EQ(s.rfind(needle.c_str()), ref.rfind(needle) == std::string::npos ? String::npos : ref.rfind(needle));
  }
  String a("abc"), b("abd"), c("ab");
  EXPECT_LT(a, b);
  EXPECT_LT(c, a);
  EXPECT_EQ(String("ab\xff").compare("ab\x01") > 0, true); // unsigned bytes
  // In "a b", position 0 is 'a' and position 1 is a space, both in the set, so the first other
  // character is 'b' at 2.
  EXPECT_EQ(String("a b").find_first_not_of("a "), 2u);
  EXPECT_EQ(String("a b").find_last_not_of("b "), 0u);
  EXPECT_EQ(String("hello").replace(1, 3, "ipp"), "hippo");
}

} // namespace
