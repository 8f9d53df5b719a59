// Fonts and text objects: the ".font" format against the independent
// Python writer (Engine/Tests/oracles/font.py), the memory report, glyph
// look-up; the text object's keys, paging and reveal; layout over an
// in-memory font of chosen widths on two pages; drawing into pass 14.
#include "../meta/MetaTestSupport.h"
#include "RenderDeviceTestKit.h"
#include "animation/controller/PlaybackController.h"
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "core/Timer.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaStream.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7EffectMaterialInterface.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/Font.h"
#include "render/objects/RenderObjectText.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"
#include "scene/agent/Agent.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

using namespace rendertest;
using testsupport::RunPython;
using Text = RenderObject_Text;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ReadFont(const std::string& bytes, Font& font) {
  FileMemory file;
  file.Write(bytes.data(), int32_t(bytes.size()));
  file.Seek(0, 0);
  MetaStream stream;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return false;
  const int result =
      PerformMetaOperation(&font, GetMetaClassDescription<Font>(), nullptr, eMetaOperation_Serialize, &stream);
  return result != eMetaOpFailed && !stream.HasError();
}

// The engine's values in the oracle's dump format.
std::string Dump(const Font& f) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof(line), "font %s %d %.9g %.9g %.9g %d %d\n", f.mName.c_str(), int(f.mbFiltered),
                double(f.mHeight), double(f.mWiiScale), double(f.mFontScale), f.mGlyphInfo.mSize,
                f.mTexturePages.mSize);
  out += line;
  for (int32_t i = 0; i < f.mGlyphInfo.mSize; ++i) {
    const Font::GlyphInfo& g = f.mGlyphInfo[i];
    std::snprintf(line, sizeof(line), "glyph %d %d %.9g %.9g %.9g %.9g %.9g %.9g\n", i, g.mTexturePage,
                  double(g.mGlyph.left), double(g.mGlyph.right), double(g.mGlyph.top), double(g.mGlyph.bottom),
                  double(g.mWidth), double(g.mHeight));
    out += line;
  }
  for (int32_t i = 0; i < f.mTexturePages.mSize; ++i) {
    std::snprintf(line, sizeof(line), "page %d %u %u\n", i, unsigned(f.mTexturePages[i].mWidth),
                  unsigned(f.mTexturePages[i].mHeight));
    out += line;
  }
  return out;
}

class FontTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    metatest::EnsureIntrinsics();
    GetMetaClassDescription<Font>();
    Put<bool>("Windowed", true);
    ASSERT_TRUE(Create());
  }
  void TearDown() override {
    RenderDevice::Shutdown();
    RenderDeviceTest::TearDown();
  }
  std::string Fixture(const char* name) {
    const std::string path = mTemp.Path() + "/" + name + ".font";
    auto py = RunPython({"Engine/Tests/oracles/font.py", "write", name, path});
    EXPECT_EQ(py.exitCode, 0) << py.out;
    return ReadAll(path);
  }
  std::string Expected(const char* name) {
    auto py = RunPython({"Engine/Tests/oracles/font.py", "dump", name});
    EXPECT_EQ(py.exitCode, 0) << py.out;
    return py.out;
  }
  testsupport::TempDir mTemp;
};

TEST_F(FontTest, PythonFontsReadEqual) {
  for (const char* name : {"empty", "glyphs", "paged"}) {
    SCOPED_TRACE(name);
    Font font;
    ASSERT_TRUE(ReadFont(Fixture(name), font));
    EXPECT_EQ(Dump(font), Expected(name));
  }
  // A new font's values; a cut-short file is refused, not taken as a font.
  Font fresh;
  EXPECT_TRUE(fresh.mbFiltered);
  EXPECT_EQ(fresh.mWiiScale, 0.5f);
  EXPECT_EQ(fresh.mFontScale, 1.0f);
  const std::string paged = Fixture("paged");
  Font cut;
  EXPECT_FALSE(ReadFont(paged.substr(0, paged.size() - 40), cut));
}

TEST_F(FontTest, MemoryReportAndGlyphLookup) {
  Font font;
  ASSERT_TRUE(ReadFont(Fixture("paged"), font));
  ASSERT_EQ(font.mTexturePages.mSize, 2);
  HandleObjectInfo info(String("paged.font"), GetMetaClassDescription<Font>(), nullptr);
  EXPECT_EQ(PerformMetaOperation(&font, GetMetaClassDescription<Font>(), nullptr, eMetaOperation_SetHandle, &info),
            eMetaOpDone);
  EXPECT_EQ(info.mHeapSizeKB,
            HandleObjectInfo::SizeInKB(sizeof(Font) + 256 * sizeof(Font::GlyphInfo) + 2 * sizeof(Z7Texture)));
  const uint64_t video =
      uint64_t(font.mTexturePages[0].GetVideoMemorySize()) + uint64_t(font.mTexturePages[1].GetVideoMemorySize());
  EXPECT_GT(video, 0u);
  EXPECT_EQ(info.mVramSizeKB, HandleObjectInfo::SizeInKB(video));
  // Glyph 7's rectangle is empty: it is measured and drawn as record 0.
  EXPECT_EQ(&font.GetGlyphInfo(7), &font.mGlyphInfo[0]);
  EXPECT_EQ(&font.GetGlyphInfo(8), &font.mGlyphInfo[8]);
  // Equal edges are empty whatever their value, infinite ones too.
  font.mGlyphInfo[9].mGlyph.left = font.mGlyphInfo[9].mGlyph.right = std::numeric_limits<float>::infinity();
  EXPECT_EQ(&font.GetGlyphInfo(9), &font.mGlyphInfo[0]);
  // A table without the character's record, or without record 0.
  Font small;
  EXPECT_EQ(small.GetGlyphInfo('a').mWidth, 0.0f);
  small.mGlyphInfo.Append(font.mGlyphInfo[3]);
  EXPECT_EQ(&small.GetGlyphInfo('a'), &small.mGlyphInfo[0]);
}

// The pages are a container of their own: a position past the end takes
// the last page, a negative one takes none.
TEST_F(FontTest, TexturePagesRemovedThroughTheContainer) {
  Font font;
  ASSERT_TRUE(ReadFont(Fixture("paged"), font));
  ASSERT_EQ(font.mTexturePages.mSize, 2);
  const uint32_t firstWidth = font.mTexturePages[0].mWidth;
  ContainerInterface& pages = font.mTexturePages;
  pages.RemoveElement(-1);
  EXPECT_EQ(pages.GetSize(), 2);
  pages.RemoveElement(10);
  ASSERT_EQ(pages.GetSize(), 1);
  EXPECT_EQ(font.mTexturePages[0].mWidth, firstWidth);
  pages.RemoveElement(0);
  pages.RemoveElement(0);
  EXPECT_EQ(pages.GetSize(), 0);
}

// ------------------------------------------------------------------ layout

// A font of 256 glyphs 10 wide and 20 high; capitals on texture page 1,
// the tab 7 wide, code 1 undefined (empty rectangle) and record 0 of width
// 0. The pages are textures without images.
Font* MakeFont() {
  auto* font = new Font;
  font->mHeight = 20.0f;
  for (int c = 0; c < 256; ++c) {
    Font::GlyphInfo g;
    g.mTexturePage = c >= 'A' && c <= 'Z' ? 1 : 0;
    g.mGlyph = TRect<float>{float(c) / 256.0f, float(c + 1) / 256.0f, 0.25f, 0.5f};
    g.mWidth = c == '\t' ? 7.0f : 10.0f;
    g.mHeight = 20.0f;
    if (c == 0) g.mWidth = 0.0f;
    if (c == 1) g.mGlyph.right = g.mGlyph.left;
    font->mGlyphInfo.Append(g);
  }
  font->mTexturePages.Resize(2);
  return font;
}

class TextLayoutTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    metatest::EnsureIntrinsics();
    mpFont = MakeFont();
    mCache.AddCachedObject("test.font", mpFont);
    mText.SetFont(Handle<Font>(String("test.font")));
    Text::RenderEmptyChars() = false;
  }
  void TearDown() override {
    Text::RenderEmptyChars() = false;
    RenderDeviceTest::TearDown();
  }
  void Align(int32_t horizontal, int32_t vertical = 0) {
    mText.SetAlignmentHorizontal(TextAlignmentType{horizontal});
    mText.SetAlignmentVertical(TextAlignmentType{vertical});
  }
  // Quad q's lower-left corner (vertex 1) as written.
  std::pair<float, float> Corner(int q) const {
    const float* p = &mText.mGlyphPositionData[size_t(q) * 12 + 3];
    return {p[0], p[1]};
  }
  // Quads written (non-zero index runs).
  int Quads() const {
    return mText.mTexturePageEnds[0] / 6 + (mText.mTexturePageEnds[1] - mText.mTexturePageEnds[0]) / 6;
  }
  Font* mpFont = nullptr;
  Text mText{nullptr};
};

TEST_F(TextLayoutTest, WrapBreaksAtTheWordThatDoesNotFitAndSkipsTheSpace) {
  Align(Text::kAlignLeft);
  mText.SetWidth(1.0f); // wrap width 100
  mText.SetMaxLines(0);
  mText.SetText("aaaa aaaa aaaa");
  mText.Rebuild();
  EXPECT_EQ(mText.GetPageCount(), 1);
  ASSERT_EQ(mText.mGlyphVertexCount, 14 * 4);
  EXPECT_EQ(mText.mTexturePageEnds[0], 12 * 6);
  // Two lines: the third word starts the second, 20 lower.
  EXPECT_EQ(Corner(7), std::make_pair(80.0f, 0.0f));
  EXPECT_EQ(Corner(8), std::make_pair(0.0f, -20.0f));
  EXPECT_EQ(Corner(11), std::make_pair(30.0f, -20.0f));
  // Unused index slots are 0.
  EXPECT_EQ(mText.mGlyphIndexData[12 * 6], 0);
  EXPECT_EQ(mText.mGlyphIndexData.size(), size_t(14 * 6));
  // The measurements agree.
  EXPECT_EQ(mText.GetFirstLineWidth(), 90.0f);
  EXPECT_EQ(mText.GetTextHeight(), 0.0f);
  DCArray<String> lines;
  EXPECT_EQ(mText.SplitLines(&lines), 2);
  ASSERT_EQ(lines.mSize, 2);
  EXPECT_EQ(lines[0], "aaaa aaaa ");
  EXPECT_EQ(lines[1], "aaaa");
  // A split stopped by the line limit at a break still hands over the
  // empty line the break began.
  mText.SetMaxLines(1);
  lines.Clear();
  EXPECT_EQ(mText.SplitLines(&lines), 1);
  ASSERT_EQ(lines.mSize, 2);
  EXPECT_EQ(lines[0], "aaaa aaaa ");
  EXPECT_EQ(lines[1], "");
  mText.SetMaxLines(0);
  // After a text that filled every slot, a rebuild zeroes the slots it
  // leaves unused again.
  mText.SetText("bbbbbbbbbbbbbb");
  mText.Rebuild();
  ASSERT_EQ(mText.mGlyphIndexData[13 * 6 + 1], 13 * 4 + 1);
  mText.SetText("aaaa aaaa aaaa");
  mText.Rebuild();
  for (size_t i = 12 * 6; i < 14 * 6; ++i) EXPECT_EQ(mText.mGlyphIndexData[i], 0) << i;
  for (size_t i = 12 * 12; i < 14 * 12; ++i) EXPECT_EQ(mText.mGlyphPositionData[i], 0.0f) << i;
  for (size_t i = 12 * 8; i < 14 * 8; ++i) EXPECT_EQ(mText.mGlyphTexCoordData[i], 0.0f) << i;
  EXPECT_EQ(Corner(8), std::make_pair(0.0f, -20.0f));
  // A word passing the wrap width by less than half its width moves too:
  // in the layout, its height and the page table of the same rebuild.
  mText.SetText("aaaa aaaaaa");
  mText.Rebuild();
  EXPECT_EQ(Corner(0), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(Corner(4), std::make_pair(0.0f, -20.0f));
  mText.SetMaxLines(1);
  mText.Rebuild();
  EXPECT_EQ(mText.mPageStarts.mSize, 3);
}

TEST_F(TextLayoutTest, LineFeedsForcedBreaksAndTheLineLimit) {
  Align(Text::kAlignLeft);
  mText.SetWidth(1.0f);
  mText.SetMaxLines(2);
  // Twelve letters pass the wrap width: a forced break after eleven; the
  // line feed adds a third line that the limit does not count.
  mText.SetText("aaaaaaaaaaaa\naa");
  mText.Rebuild();
  EXPECT_EQ(mText.GetPageCount(), 1);
  EXPECT_EQ(Quads(), 14);
  EXPECT_EQ(Corner(10), std::make_pair(100.0f, 0.0f));
  EXPECT_EQ(Corner(11), std::make_pair(0.0f, -20.0f));
  EXPECT_EQ(Corner(12), std::make_pair(0.0f, -40.0f));
  // Forced breaks that need a third line drop the rest of the page.
  mText.SetText(String(std::string(25, 'a').c_str()));
  mText.Rebuild();
  EXPECT_EQ(Quads(), 22);
  // The page table counts line feeds as lines: two lines a page.
  mText.SetWidth(0.0f);
  mText.SetText("aa\naa\naa");
  EXPECT_EQ(mText.GetPageCount(), 2);
  mText.SetCurrentPage(1);
  mText.Rebuild();
  EXPECT_EQ(mText.GetCurrentPage(), 1);
}

TEST_F(TextLayoutTest, TexturePagesTabsAndEmptyGlyphs) {
  Align(Text::kAlignLeft);
  mText.SetText("aAaA");
  mText.Rebuild();
  // Page 0's quads first (characters 0 and 2), then page 1's (1 and 3).
  EXPECT_EQ(mText.mTexturePageEnds[0], 12);
  EXPECT_EQ(mText.mTexturePageEnds[1], 24);
  EXPECT_EQ(Corner(0).first, 0.0f);
  EXPECT_EQ(Corner(1).first, 20.0f);
  EXPECT_EQ(Corner(2).first, 10.0f);
  EXPECT_EQ(Corner(3).first, 30.0f);
  EXPECT_EQ(mText.mGlyphIndexData[12], 8); // quad 2 = vertex 8
  // u, v of vertex 0 of quad 0: the glyph's left and top.
  EXPECT_EQ(mText.mGlyphTexCoordData[0], float('a') / 256.0f);
  EXPECT_EQ(mText.mGlyphTexCoordData[1], 0.25f);
  // A tab draws as two spaces, but measures as two tabs times kerning.
  mText.SetKerning(2.0f);
  mText.SetText("a\ta");
  mText.Rebuild();
  EXPECT_EQ(Corner(1).first, 20.0f + 2.0f * 10.0f);
  EXPECT_EQ(mText.GetFirstLineWidth(), 20.0f + 2.0f * 2.0f * 7.0f + 20.0f);
  // Code 1 falls back to record 0, of width 0: not drawn, no advance.
  mText.SetKerning(1.0f);
  mText.SetText(
      "a\x01"
      "a");
  mText.Rebuild();
  EXPECT_EQ(Quads(), 2);
  EXPECT_EQ(Corner(1).first, 10.0f);
  Text::RenderEmptyChars() = true;
  mText.SetText(
      "a\x01"
      "b");
  mText.Rebuild();
  EXPECT_EQ(Quads(), 3);
  Text::RenderEmptyChars() = false;
  // Past what 16-bit indices address nothing is written, counted in page
  // order: 10,000 capitals (page 1) then 10,000 small letters (page 0) fill
  // the 16,384 quads with every small letter and the first 6,384 capitals.
  mText.SetMaxLines(0);
  mText.SetText(String((std::string(10000, 'A') + std::string(10000, 'a')).c_str()));
  mText.Rebuild();
  ASSERT_EQ(mText.mGlyphVertexCount, Text::kMaxQuads * 4);
  EXPECT_EQ(mText.mTexturePageEnds[0], 10000 * 6);
  EXPECT_EQ(mText.mTexturePageEnds[1], Text::kMaxQuads * 6);
  EXPECT_EQ(Corner(0).first, 100000.0f);
  EXPECT_EQ(Corner(9999).first, 199990.0f);
  EXPECT_EQ(Corner(10000).first, 0.0f);
  EXPECT_EQ(Corner(Text::kMaxQuads - 1).first, 63830.0f);
  EXPECT_EQ(mText.mGlyphIndexData[size_t(Text::kMaxQuads) * 6 - 1], uint16_t((Text::kMaxQuads - 1) * 4));
}

TEST_F(TextLayoutTest, HeightsStartAndLineSplitting) {
  Align(Text::kAlignCentered);
  mText.SetMaxLines(0);
  struct Case {
    const char* text;
    int32_t maxLines;
    float height;
  } cases[] = {{"a", 0, -20.0f}, {"a\na\na", 0, 20.0f}, {"a\na\na\na\na", 2, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mText.SetMaxLines(c.maxLines);
    mText.SetText(c.text);
    EXPECT_EQ(mText.GetTextHeight(), c.height);
  }
  mText.SetMaxLines(0);
  mText.SetText("a");
  Align(Text::kAlignCentered, Text::kAlignTop);
  EXPECT_EQ(mText.GetStartY(), -20.0f);
  Align(Text::kAlignCentered, Text::kAlignBottom);
  EXPECT_EQ(mText.GetStartY(), 0.0f);
  EXPECT_EQ(mText.GetLineHeight(), 20.0f);
  EXPECT_EQ(mText.CountLines("abc\nabc"), 2);
  DCArray<String> lines;
  const String two("abc\nabc");
  EXPECT_EQ(mText.SplitLines(&lines, &two), 2);
  ASSERT_EQ(lines.mSize, 2);
  EXPECT_EQ(lines[0], "abc\n");
  EXPECT_EQ(lines[1], "abc");
  EXPECT_EQ(mText.mText, "a"); // restored
  EXPECT_EQ(mText.MeasureWidth("abcd"), 40.0f);
  EXPECT_EQ(mText.mText, "a");
  // Without a font nothing is measured.
  Text bare(nullptr);
  bare.SetText("abc");
  EXPECT_EQ(bare.GetFirstLineWidth(), 0.0f);
  EXPECT_EQ(bare.GetPageCount(), 1);
  EXPECT_EQ(bare.CountLines("abc"), 0);
}

// A rebuild, a line split and a height walk a number of characters in
// proportion to the text's length however its lines fall: lines the pen
// breaks inside a line's measurement (a word wider than the line, advances
// below zero), long runs of spaces, a long run before a long word. 14,000
// characters measured line by line from each break would be some 10^8.
// The measuring budget's floor, far above these texts' needs, is lowered to
// none so that the bound shows: what remains is 64 characters a character
// for each of the five walks (three of word widths, two of line starts).
TEST_F(TextLayoutTest, MeasuringGrowsWithTheTextsLengthOnly) {
  mText.mMeasureBudgetFloor = 0;
  const std::string word(14000, 'a'), spaces(14000, ' ');
  std::string words;
  for (int i = 0; i < 2800; ++i) words += "aaaa ";
  struct Case {
    const char* what;
    int32_t alignment;
    float kerning;
    std::string text;
  } cases[] = {
      {"a word wider than the line, centred", Text::kAlignCentered, 1.0f, word},
      {"a word wider than the line, right, negative kerning", Text::kAlignRight, -1.0f, word},
      {"words, centred", Text::kAlignCentered, 1.0f, words},
      {"a run of spaces", Text::kAlignLeft, 1.0f, spaces + "a"},
      {"spaces of negative width", Text::kAlignCentered, -1.0f, spaces},
      {"a run of spaces before a long word", Text::kAlignRight, 1.0f, std::string(7000, ' ') + std::string(7000, 'a')},
  };
  mText.SetWidth(1.0f);
  mText.SetMaxLines(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Align(c.alignment);
    mText.SetKerning(c.kerning);
    mText.SetText(String(c.text.c_str()));
    const int64_t before = mText.mMeasuredCharacters;
    mText.Rebuild();
    DCArray<String> lines;
    mText.SplitLines(&lines);
    (void)mText.GetTextHeight();
    EXPECT_LE(mText.mMeasuredCharacters - before, (40 + 5 * Text::kMeasureBudgetPerCharacter) * int64_t(c.text.size()));
  }
  mText.SetKerning(1.0f);

  // Ordinary text keeps the starts fresh measurements give: each line of a
  // centred word wider than the line starts where GetLineStartX says.
  Align(Text::kAlignCentered);
  mText.SetText(String(word.c_str()));
  mText.Rebuild();
  int starts = 0;
  for (int q = 0; q < int(word.size()); ++q) {
    if (q > 0 && Corner(q).second == Corner(q - 1).second) continue;
    ++starts;
    EXPECT_EQ(Corner(q).first, mText.GetLineStartX(q)) << q;
  }
  EXPECT_GT(starts, 2);
}

// The layout as the plain walks give it, written out here as the reference:
// each word width walked from its position, each line start measured afresh
// from the line's first character, the glyph pass and the line split over
// those. Word wrap, the kerning, the wrap width and the horizontal alignment
// are the object's; the vertical alignment is top (the first baseline -20).
struct PlainLayout {
  std::string text;
  std::vector<float> advances; // kerning times width, by character code
  float kerning = 1.0f, wrapWidth = 0.0f, spaceWidth = 0.0f;
  bool wrap = false, left = false, centred = false, right = false;
  std::vector<float> wordWidths; // at every position

  static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool LineEnd(char c) { return c == '\n' || c == '\r'; }
  float Advance(char c) const { return advances[uint8_t(c)]; }

  PlainLayout(const Font& font, const std::string& s, float k, bool wordWrap, float w, int32_t alignment)
      : text(s), kerning(k), wrapWidth(w), wrap(wordWrap) {
    left = alignment == Text::kAlignLeft;
    centred = alignment == Text::kAlignCentered;
    right = alignment == Text::kAlignRight;
    spaceWidth = font.GetGlyphInfo(uint8_t(' ')).mWidth;
    for (int c = 0; c < 256; ++c) advances.push_back(k * font.GetGlyphInfo(uint8_t(c)).mWidth);
    for (size_t p = 0; p < s.size(); ++p) {
      float width = 0.0f;
      bool counted = false;
      for (size_t i = p; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n' || c == '\t' || c == '\r' || (c == ' ' && counted)) break;
        counted = counted || c != ' ';
        width += Advance(c);
      }
      wordWidths.push_back(width);
    }
  }
  float LineWidth(size_t p) const {
    float acc = 0.0f;
    for (size_t i = p; i < text.size(); ++i) {
      const char c = text[i];
      if ((wrap && Blank(c) && wrapWidth < wordWidths[i] + acc) || LineEnd(c)) break;
      acc += c == '\t' ? 2.0f * Advance(c) : Advance(c);
    }
    return acc;
  }
  float LineStart(size_t p) const {
    if (left) return 0.0f;
    return centred ? -LineWidth(p) / 2.0f : -LineWidth(p);
  }
  // The glyph pass without a line limit: each drawn glyph's corner; and the
  // split's lines and count (a break at the text's end hands over an empty
  // line it does not count).
  int32_t Run(std::vector<std::pair<float, float>>& corners, std::vector<std::string>& lines) const {
    const size_t n = text.size();
    float x = LineStart(0), y = -20.0f;
    std::string line;
    int32_t count = 1;
    size_t k = 0;
    while (k < n) {
      const char c = text[k];
      if (wrap && Blank(c) && (right ? 0.0f : wrapWidth) < wordWidths[k] + (centred ? 2.0f * x : x)) {
        line += c;
        lines.push_back(line);
        line.clear();
        const size_t from = k;
        while (k < n - 1 && text[k] == ' ') ++k;
        if (k == from) ++k;
        if (k >= n) break;
        ++count;
        x = LineStart(k);
        y -= 20.0f;
        continue;
      }
      if (wrap && !Blank(c) && wrapWidth < x) {
        ++count;
        lines.push_back(line);
        line.clear();
        x = LineStart(k);
        y -= 20.0f;
      }
      line += c;
      if (LineEnd(c)) {
        lines.push_back(line);
        line.clear();
        ++count;
        x = LineStart(k + 1);
        y -= 20.0f;
      } else if (c == '\t') {
        x += 2.0f * spaceWidth;
      } else {
        if (c != ' ') corners.emplace_back(x, y);
        x += Advance(c);
      }
      ++k;
    }
    lines.push_back(line);
    return count;
  }
};

// Every word width, line start and line break of a rebuild and a line
// split is the one the plain walks give, for kerning of either sign,
// fractional advances, forced breaks inside long words, long runs of
// spaces, tabs and line ends.
TEST_F(TextLayoutTest, LayoutMatchesFreshMeasurements) {
  // Widths with fractions that do not add exactly in floats; no capitals,
  // so every glyph is on texture page 0 and the quads are in text order.
  for (int c = 32; c < 256; ++c) mpFont->mGlyphInfo[c].mWidth = 7.3f + float((c * 7) % 11) * 0.37f;
  std::string prose;
  for (int i = 0; i < 6; ++i) prose += "the quick brown fox jumps over the lazy dog;  then it rests. ";
  prose += "\nand again, with a  double space\tand a tab.\r\nend.";
  const std::string longWord =
      "see http://example.org/" + std::string(150, 'q') + "/index for the rest of it, and then some more words here.";
  const std::string spacesThenWord = "open " + std::string(80, ' ') + std::string(70, 'w') + " shut" +
                                     std::string(30, ' ') + "the door\n" + std::string(40, ' ') + "x";
  std::string paragraph;
  for (int i = 0; i < 40; ++i) paragraph += "word" + std::to_string(i) + " ";
  const std::string texts[] = {prose, longWord, spacesThenWord, paragraph, "a", ""};
  const float kernings[] = {1.0f, 0.0f, -1.0f, 0.37f, -0.61f, 1.25f};
  const float widths[] = {0.0f, 0.6f, 1.5f, 3.7f}; // wrap widths 0 (no wrap), 60, 150, 370
  const int32_t alignments[] = {Text::kAlignLeft, Text::kAlignCentered, Text::kAlignRight, 0};
  mText.SetMaxLines(0);
  for (const std::string& text : texts)
    for (float kerning : kernings)
      for (float width : widths)
        for (int32_t alignment : alignments) {
          SCOPED_TRACE(testing::Message() << "text " << text.substr(0, 12) << "..., kerning " << kerning << ", width "
                                          << width << ", alignment " << alignment);
          Align(alignment, Text::kAlignTop);
          mText.SetKerning(kerning);
          mText.SetWidth(width);
          mText.SetText(String(text.c_str()));
          mText.Rebuild();
          const PlainLayout plain(*mpFont, text, kerning, width > 0.0f, mText.GetWrapWidth(), alignment);
          std::vector<std::pair<float, float>> corners;
          std::vector<std::string> lines;
          const int32_t count = plain.Run(corners, lines);

          if (plain.wrap) {
            ASSERT_EQ(mText.mWordWidths.size(), text.size());
            int wrong = 0;
            for (size_t p = 0; p < text.size(); ++p)
              if (text[p] == ' ' && mText.mWordWidths[p] != plain.wordWidths[p] && ++wrong <= 3)
                ADD_FAILURE() << "word width at " << p << ": " << mText.mWordWidths[p] << ", walked "
                              << plain.wordWidths[p];
            EXPECT_EQ(wrong, 0);
          }
          if (!text.empty()) {
            EXPECT_EQ(Quads(), int(corners.size()));
            int wrong = 0;
            for (size_t q = 0; q < std::min(corners.size(), size_t(Quads())); ++q)
              if (Corner(int(q)) != corners[q] && ++wrong <= 3)
                ADD_FAILURE() << "glyph " << q << " at " << Corner(int(q)).first << ", " << Corner(int(q)).second
                              << "; measured afresh " << corners[q].first << ", " << corners[q].second;
            EXPECT_EQ(wrong, 0);
          }
          DCArray<String> split;
          EXPECT_EQ(mText.SplitLines(&split), count);
          EXPECT_EQ(split.mSize, int32_t(lines.size()));
          for (size_t i = 0; i < std::min(lines.size(), size_t(split.mSize)); ++i)
            EXPECT_EQ(std::string(split[int32_t(i)].c_str()), lines[i]) << i;
        }
}

TEST_F(TextLayoutTest, BackgroundPanel) {
  Align(Text::kAlignCentered);
  mText.SetBackground(true);
  mText.SetMinWidth(0.5f);
  mText.SetExtrudeX(3.0f);
  mText.SetExtrudeY(2.0f);
  mText.SetText("");
  mText.Rebuild();
  EXPECT_EQ(mText.mMinX, -25.0f);
  EXPECT_EQ(mText.mMaxX, 25.0f);
  EXPECT_EQ(mText.mGlyphVertexCount, 0);
  const float expected[12][2] = {{-28, 0}, {-28, 0}, {-25, 2}, {-25, 0}, {-25, 0}, {-25, -2},
                                 {25, 2},  {25, 0},  {25, 0},  {25, -2}, {28, 0},  {28, 0}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(mText.mPanelPositionData[i * 3], expected[i][0]) << i;
    EXPECT_EQ(mText.mPanelPositionData[i * 3 + 1], expected[i][1]) << i;
    EXPECT_EQ(mText.mPanelPositionData[i * 3 + 2], 1.0f) << i;
  }
  const uint16_t triangles[42] = {0, 1, 3, 3, 1, 4,  2, 3,  6,  6, 3, 7, 7, 3, 4, 7, 4, 8,  8,  4, 5,
                                  8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};
  EXPECT_TRUE(std::equal(std::begin(triangles), std::end(triangles), mText.mPanelIndexData));
  // Extrude 0: the corners collapse onto the box.
  mText.SetExtrudeX(-3.0f);
  EXPECT_EQ(mText.mExtrudeX, 0.0f);
  mText.SetExtrudeY(0.0f);
  mText.Rebuild();
  EXPECT_EQ(mText.mPanelPositionData[0], -25.0f);
  EXPECT_EQ(mText.mPanelPositionData[2 * 3 + 1], 0.0f);
}

// ------------------------------------------------------------------ the object

TEST_F(TextLayoutTest, KeysPagingAndReveal) {
  // Construction values.
  Text fresh(nullptr);
  EXPECT_EQ(fresh.mFlags.mFlags, 0);
  EXPECT_EQ(fresh.mMaxLinesToDisplay, 2);
  EXPECT_EQ(fresh.mReferenceScreenSize, Vector2(800.0f, 450.0f));
  EXPECT_EQ(fresh.mExtrudeX, 20.0f);
  EXPECT_EQ(fresh.mShadowHeight, 2.0f);
  // Width 0.1 leaves wrap off, 0.11 turns it on; the shadow height sets its
  // flag without a rebuild.
  fresh.SetWidth(0.1f);
  EXPECT_FALSE(fresh.HasFlag(Text::kWordWrap));
  fresh.SetWidth(0.11f);
  EXPECT_TRUE(fresh.HasFlag(Text::kWordWrap));
  fresh.mbDirty = false;
  fresh.SetShadowHeight(0.1f);
  EXPECT_TRUE(fresh.HasFlag(Text::kShadow));
  fresh.SetShadowHeight(0.09f);
  EXPECT_FALSE(fresh.HasFlag(Text::kShadow));
  EXPECT_FALSE(fresh.mbDirty);
  // An equal text changes nothing; a new one resets the page.
  mText.SetMaxLines(1);
  mText.SetText("aa\nbb\ncc");
  mText.mbDirty = false;
  EXPECT_EQ(mText.GetPageCount(), 3);
  mText.SetCurrentPage(2);
  EXPECT_TRUE(mText.mbDirty);
  mText.mbDirty = false;
  mText.SetText("aa\nbb\ncc");
  EXPECT_FALSE(mText.mbDirty);
  EXPECT_EQ(mText.GetCurrentPage(), 2);
  for (int page : {-1, 3}) mText.SetCurrentPage(page);
  EXPECT_EQ(mText.GetCurrentPage(), 2);
  mText.SetText("aa\nbb\ncd");
  EXPECT_EQ(mText.GetCurrentPage(), 0);
  // Pages start at 0, 3 and 6 of 8: a fraction equal to a start selects
  // that page (a controller of length 8.75 gives time / 8).
  Ptr<PlaybackController> pacer = new PlaybackController;
  pacer->SetLength(8.75f);
  mText.SetPlaybackController(pacer.Get());
  struct Case {
    float time;
    int page;
  } cases[] = {{0.0f, 0}, {2.99f, 0}, {3.0f, 1}, {5.99f, 1}, {6.0f, 2}, {8.75f, 2}};
  for (const Case& c : cases) {
    pacer->SetTime(c.time);
    EXPECT_EQ(mText.GetPageFromDisplay(), c.page) << c.time;
  }
  mText.SetPercentToDisplay(0.5f);
  EXPECT_FLOAT_EQ(mText.GetDisplayFraction(), 0.500001f);
  mText.SetPercentToDisplay(1.0f);
  // A controller of length 10 reveals all from 9.25.
  Ptr<PlaybackController> controller = new PlaybackController;
  controller->SetLength(10.0f);
  mText.SetPlaybackController(controller.Get());
  EXPECT_EQ(controller->GetRefCount(), 2);
  controller->SetTime(9.25f);
  EXPECT_EQ(mText.GetDisplayFraction(), 1.0f);
  controller->SetTime(4.625f);
  EXPECT_EQ(mText.GetDisplayFraction(), 0.5f);
  // Advancing from page 0 jumps to the start of page 1 (3 / 8 of 10).
  controller->SetTime(1.0f);
  mText.Rebuild();
  ASSERT_EQ(mText.GetCurrentPage(), 0);
  EXPECT_TRUE(mText.AdvancePage());
  EXPECT_FLOAT_EQ(controller->GetTime(), 3.75f);
  EXPECT_TRUE(controller->HasFlag(0x100000));
  EXPECT_TRUE(controller->HasFlag(0x2000000));
  mText.SetPlaybackController(nullptr);
  EXPECT_EQ(controller->GetRefCount(), 1);
  EXPECT_FALSE(mText.AdvancePage());
  // Reveal: half of a 20-letter page at speed 1 is 10 letters, counted per
  // texture page.
  mText.SetMaxLines(0);
  mText.SetText("aaaaaAAAAAaaaaaAAAAA");
  pacer->SetLength(20.75f);
  pacer->SetTime(10.0f);
  mText.SetPlaybackController(pacer.Get());
  mText.SetPlaybackSpeed(1.0f);
  mText.Rebuild();
  EXPECT_EQ(mText.CountShownGlyphs(0), 5);
  EXPECT_EQ(mText.CountShownGlyphs(1), 5);
  mText.SetPlaybackSpeed(0.0f);
  EXPECT_EQ(mText.CountShownGlyphs(0), 0);
  // An empty text: one empty page, nothing to advance.
  mText.SetText("");
  EXPECT_EQ(mText.GetPageFromDisplay(), 0);
  EXPECT_FALSE(mText.AdvancePage());
  mText.SetPlaybackController(nullptr);
}

// ------------------------------------------------------------------ drawing

class TextDrawTest : public TextLayoutTest {
protected:
  void SetUp() override {
    TextLayoutTest::SetUp();
    mpAgent = Agent::Create("caption", nullptr);
    mText.RenderObjectInterface::SetAgent(mpAgent.Get());
    RenderHooks& hooks = RenderDevice::Hooks();
    hooks.mAgentScene = [](Agent*) { return reinterpret_cast<Scene*>(0x10); };
    hooks.mSceneView = [](Scene*, SceneRenderView& v) {
      v.mpViewCamera = reinterpret_cast<Camera*>(0x20);
      return true;
    };
    hooks.mCameraView = [this](Camera*, CameraRenderView& v) {
      v = mView;
      return true;
    };
    hooks.mAgentWorld = [](Agent*, Transform& t) {
      t = Transform();
      return true;
    };
    hooks.mCameraForProjection = [this](const Matrix4& projection) {
      mProjection = projection;
      return reinterpret_cast<Camera*>(0x30);
    };
    hooks.mGetClientRect = [](Rect& r) {
      r = Rect{0, 0, 1920, 1080};
      return true;
    };
    TextRenderHooks& text = Text::RenderHooks();
    text.mGameWindowExists = [] { return true; };
    text.mWorldToViewport = [this](Camera*, const Vector3&) { return mProjected; };
    text.mClipPlanes = [](Camera*, float& n, float& f) {
      n = 1.0f;
      f = 50.0f;
      return true;
    };
    text.mSelectableBox = nullptr;
    mContext.mpPassLists = &mLists;
    mContext.mFlags = 1u << 14;
  }
  void TearDown() override {
    mLists.Clear();
    RenderFrameHeap().DestroyObjects();
    Text::RenderHooks() = TextRenderHooks();
    mText.RenderObjectInterface::SetAgent(nullptr);
    Agent::Delete(mpAgent);
    TextLayoutTest::TearDown();
  }
  std::vector<Z7RenderInst*> Queued() {
    std::vector<Z7RenderInst*> out;
    for (Z7RenderInst* i = mLists.GetHead(14); i; i = i->mpNextInPass) out.insert(out.begin(), i);
    return out;
  }
  static const Matrix4& World(Z7RenderInst* i) {
    return static_cast<Z7EffectMatricesInterface*>(i->mpInterfaces[Z7EffectParameterInterface::kMatrices])->mWorld;
  }
  static const Color& ColorOf(Z7RenderInst* i) {
    return static_cast<Z7EffectMaterialInterface*>(i->mpInterfaces[Z7EffectParameterInterface::kMaterial])
        ->mDiffuseColor;
  }
  Ptr<Agent> mpAgent;
  CameraRenderView mView;
  Matrix4 mProjection;
  Vector3 mProjected{0.5f, 0.5f, 0.0f};
  Z7RenderPassLists mLists;
  RenderInstContext mContext;
};

TEST_F(TextDrawTest, ScreenSpaceShadowAndKeys) {
  Align(Text::kAlignCentered);
  mText.SetReferenceScreenSize(Vector2(800.0f, 600.0f));
  mText.SetText("aaaA");
  mText.SetColor(Color(1.0f, 1.0f, 1.0f, 0.5f));
  mText.SetShadowColor(Color(0.0f, 0.0f, 1.0f, 0.5f));
  mText.SetShadowHeight(3.0f);
  mText.SetAlphaMultiply(0.5f);
  mText.SetTextRenderLayer(2);
  mText.AddRenderInsts(&mContext);
  // Shadow pass then text pass, each one instance per texture page.
  std::vector<Z7RenderInst*> queued = Queued();
  ASSERT_EQ(queued.size(), 4u);
  // E = 600 * 1920 / 1080.
  const float H = 600.0f, E = 600.0f * (1920.0f / 1080.0f);
  EXPECT_FLOAT_EQ(E, 1066.6666f);
  Matrix4 ortho;
  ortho.SetOrthoOffCenterLH(0.0f, E, 0.0f, H, 0.0f, 100.0f);
  EXPECT_EQ(0, std::memcmp(&ortho, &mProjection, sizeof(ortho)));
  EXPECT_FLOAT_EQ(World(queued[2]).m[3][0], 533.3333f);
  EXPECT_FLOAT_EQ(World(queued[2]).m[3][1], 300.0f);
  EXPECT_FLOAT_EQ(World(queued[0]).m[3][0], (0.5f + 3.0f / E) * E);
  EXPECT_FLOAT_EQ(World(queued[0]).m[3][1], (0.5f - 3.0f / H) * H);
  EXPECT_EQ(ColorOf(queued[0]), Color(0.0f, 0.0f, 1.0f, 0.5f * 0.5f * 0.5f));
  EXPECT_EQ(ColorOf(queued[2]), Color(1.0f, 1.0f, 1.0f, 0.25f));
  for (size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(queued[i]->mSortKey, Z7RenderInst::MakeSortKey(1, 2, int32_t(i), 0.0f, true));
    const Z7RenderStateBlock& s = queued[i]->mStateBlock;
    EXPECT_EQ(Z7RenderStateBlock::GetField(s, Z7RenderStateBlock::kZEnable), 1u);
    EXPECT_EQ(Z7RenderStateBlock::GetField(s, Z7RenderStateBlock::kZWriteEnable), 0u);
    EXPECT_EQ(Z7RenderStateBlock::GetField(s, Z7RenderStateBlock::kZFunc), 4u);
    EXPECT_EQ(Z7RenderStateBlock::GetField(s, Z7RenderStateBlock::kCullMode), 1u);
    EXPECT_EQ(Z7RenderStateBlock::GetField(s, Z7RenderStateBlock::kColorWriteEnable), 7u);
  }
  // Page 0's three quads from index 0, page 1's one from index 18.
  EXPECT_EQ(queued[2]->mpDraws->mStart, 0u);
  EXPECT_EQ(queued[2]->mpDraws->mCount, 6u);
  EXPECT_EQ(queued[3]->mpDraws->mStart, 18u);
  EXPECT_EQ(queued[3]->mpDraws->mCount, 2u);
  EXPECT_EQ(queued[3]->mMaxVertex, 15u);
}

TEST_F(TextDrawTest, BackgroundConfinementAlphaAndDepth) {
  Align(Text::kAlignLeft);
  mText.SetReferenceScreenSize(Vector2(800.0f, 600.0f));
  mText.SetBackground(true);
  mText.SetShadowHeight(0.0f);
  mText.SetText("aaaaaaaaaaaaaaaaaaaa"); // 200 wide
  mText.SetConfine(true);
  mProjected = Vector3(0.99f, 0.5f, 0.0f);
  mText.AddRenderInsts(&mContext);
  std::vector<Z7RenderInst*> queued = Queued();
  ASSERT_EQ(queued.size(), 2u);
  // Background first: white, 14 triangles over 12 vertices.
  EXPECT_EQ(queued[0]->mpDraws->mCount, 14u);
  EXPECT_EQ(queued[0]->mMaxVertex, 11u);
  EXPECT_FLOAT_EQ(World(queued[1]).m[3][0], 0.775f * 600.0f * (1920.0f / 1080.0f));
  mLists.Clear();
  // Transparent text without background queues nothing; with it, both.
  mText.SetConfine(false);
  mText.SetAlphaMultiply(0.0f);
  mText.SetBackground(false);
  mText.AddRenderInsts(&mContext);
  EXPECT_TRUE(Queued().empty());
  mText.SetBackground(true);
  mText.AddRenderInsts(&mContext);
  EXPECT_EQ(Queued().size(), 2u);
  mLists.Clear();
  // No pass-14 bit: nothing.
  mContext.mFlags = 0;
  mText.AddRenderInsts(&mContext);
  EXPECT_TRUE(Queued().empty());
  mContext.mFlags = 1u << 14;
  // World-space depth: a camera 10 in front on z, perspective 1..50.
  mText.SetAlphaMultiply(1.0f);
  mText.SetBackground(false);
  mText.SetWorldSpaceZ(true);
  mView.mView.SetIdentity();
  mView.mView.m[3][2] = 10.0f;
  mView.mProjection.SetPerspectiveFovLH(1.0f, 1.0f, 1.0f, 50.0f);
  mText.AddRenderInsts(&mContext);
  queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  // Left-handed perspective: clip z = 10 * 50 / 49 - 50 / 49, w = 10.
  const float ndc = (10.0f * (50.0f / 49.0f) - 50.0f / 49.0f) / 10.0f;
  EXPECT_FLOAT_EQ(World(queued[0]).m[3][2], ndc - 1.0f);
  EXPECT_EQ(queued[0]->mSortKey, Z7RenderInst::MakeSortKey(1, 0, 0, 10.0f, true));
  EXPECT_EQ(mProjection.m[2][2], 1.0f);
  EXPECT_EQ(mProjection.m[3][2], 0.0f);
}

// Only a screen no projection can be made for queues nothing: a
// reference height of 0 or NaN, a window without height. A negative
// reference height is drawn, mirrored.
TEST_F(TextDrawTest, ScreensWithoutSizeQueueNothing) {
  mText.SetText("aa");
  struct Case {
    float height;
    bool queued;
  } const cases[] = {{0.0f, false}, {std::nanf(""), false}, {600.0f, true}, {-600.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    mLists.Clear();
    mText.SetReferenceScreenSize(Vector2(800.0f, c.height));
    mText.AddRenderInsts(&mContext);
    EXPECT_EQ(!Queued().empty(), c.queued);
  }
  Matrix4 mirrored;
  mirrored.SetOrthoOffCenterLH(0.0f, -600.0f * (1920.0f / 1080.0f), 0.0f, -600.0f, 0.0f, 100.0f);
  EXPECT_EQ(0, std::memcmp(&mirrored, &mProjection, sizeof(mirrored)));
  RenderDevice::Hooks().mGetClientRect = [](Rect& r) {
    r = Rect{0, 0, 1920, 0};
    return true;
  };
  mLists.Clear();
  mText.AddRenderInsts(&mContext);
  EXPECT_TRUE(Queued().empty());
}

TEST_F(TextDrawTest, RefreshRebuildsOnce) {
  mText.SetText("aa");
  mText.AddRenderInsts(&mContext);
  const int32_t built = mText.mBuildFrame;
  mText.mGlyphVertexCount = 0; // marks whether a rebuild ran
  mText.AddRenderInsts(&mContext);
  EXPECT_EQ(mText.mGlyphVertexCount, 0);
  Text::RefreshFrame() = uint32_t(built) + 1;
  FrameClock::Update();
  mText.AddRenderInsts(&mContext);
  EXPECT_EQ(mText.mGlyphVertexCount, 8);
  mText.mGlyphVertexCount = 0;
  mText.AddRenderInsts(&mContext);
  EXPECT_EQ(mText.mGlyphVertexCount, 0);
  Text::RefreshFrame() = 0;
}

// Font handles: stored as the resource name (an empty name read back
// leaves the handle empty), converted from a name or from a handle by its
// name, and animated through a computed value whose block goes
// back to its pool when the value is deleted.
TEST(FontHandles, ReadConvertAndAnimate) {
  metatest::EnsureIntrinsics();
  ObjCacheMgr cache; // handles name their resources through it
  MetaClassDescription* type = GetMetaClassDescription<Handle<Font>>();
  FileMemory file;
  {
    MetaStream s;
    s.ReadHeader(&file, eMetaStreamMode_Write);
    Handle<Font> named(String("Comic Sans MS_12.font")), empty;
    PerformMetaOperation(&named, type, nullptr, eMetaOperation_Serialize, &s);
    PerformMetaOperation(&empty, type, nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  file.Seek(0, 0);
  {
    MetaStream s;
    ASSERT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    Handle<Font> named, empty;
    EXPECT_EQ(PerformMetaOperation(&named, type, nullptr, eMetaOperation_Serialize, &s), eMetaOpDone);
    EXPECT_EQ(PerformMetaOperation(&empty, type, nullptr, eMetaOperation_Serialize, &s), eMetaOpDone);
    EXPECT_EQ(std::string(named.GetObjectName().c_str()), "comic sans ms_12.font"); // the cache folds case
    EXPECT_TRUE(empty.IsEmpty());
  }

  Handle<Font> font;
  String name("Comic Sans MS_12.font");
  ConvertFromRecord byName{&name, GetMetaClassDescription<String>()};
  EXPECT_EQ(PerformMetaOperation(&font, type, nullptr, eMetaOperation_ConvertFrom, &byName), eMetaOpDone);
  EXPECT_EQ(std::string(font.GetObjectName().c_str()), "comic sans ms_12.font");
  Handle<Font> page(String("page.font"));
  ConvertFromRecord byHandle{&page, type};
  EXPECT_EQ(PerformMetaOperation(&font, type, nullptr, eMetaOperation_ConvertFrom, &byHandle), eMetaOpDone);
  EXPECT_EQ(std::string(font.GetObjectName().c_str()), "page.font");

  Pool* pool = Pool::FindForSize(sizeof(ComputedValueDerived<Handle<Font>>));
  ASSERT_NE(pool, nullptr);
  const uint64_t before = pool->GetUsedBytes();
  CreateComputedValueInfo info{nullptr, &font};
  EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateComputedValue, &info), eMetaOpDone);
  auto* value = static_cast<ComputedValueDerived<Handle<Font>>*>(info.mpComputedValue);
  ASSERT_NE(value, nullptr);
  EXPECT_GT(pool->GetUsedBytes(), before);
  EXPECT_TRUE(value->mValue.IsEmpty()); // a handle starts empty whatever is offered
  EXPECT_TRUE(value->mAdditiveValue.IsEmpty());
  EXPECT_EQ(value->mContribution, 0.0f);
  EXPECT_EQ(value->mAdditivePassThrough, 1.0f);
  value->mValue = font;
  value->mContribution = 1.0f;
  Handle<Font> target;
  value->BlendInto(&target, 0.25f);
  EXPECT_EQ(std::string(target.GetObjectName().c_str()), "page.font");
  delete value;
  EXPECT_EQ(pool->GetUsedBytes(), before);
}

} // namespace
