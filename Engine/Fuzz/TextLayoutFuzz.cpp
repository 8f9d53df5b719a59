// Arbitrary bytes as a text object's settings, its font's glyph table
// (of any length, page count and page indices) and its text, through the
// rebuild, the measurements, paging and line splitting. Nothing may read
// past the glyph table, the pages or the text, or hang.
#include "QuietConsole.h"
#include "core/Thread.h"
#include "meta/IntrinsicMeta.h"
#include "render/objects/RenderObjectText.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <cstring>

namespace {

// Reads bytes from the front; zeros once they run out.
struct Reader {
  const uint8_t* mpData;
  size_t mSize;
  uint8_t Byte() {
    if (mSize == 0) return 0;
    --mSize;
    return *mpData++;
  }
  float Small(float scale) { return (float(Byte()) - 64.0f) * scale; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    InitMainThread();
    RegisterIntrinsicMetaOperations();
    QuietConsole();
    return true;
  }();
  (void)ready;
  Reader in{data, size};
  ObjCacheMgr cache;
  auto* font = new Font;
  font->mHeight = in.Small(0.5f);
  font->mFontScale = 0.25f + float(in.Byte()) / 32.0f;
  const int glyphs = in.Byte() + (in.Byte() & 1) * 256;
  font->mTexturePages.Resize(in.Byte() % 7);
  const uint8_t pageSpread = in.Byte();
  for (int c = 0; c < glyphs; ++c) {
    const uint8_t b = in.Byte();
    Font::GlyphInfo g;
    g.mTexturePage = int32_t(b % 9) - (pageSpread & 1 ? 2 : 0);
    g.mGlyph = TRect<float>{0.0f, b & 0x80 ? 0.0f : 0.5f, 0.0f, 0.5f};
    g.mWidth = float(b & 0x1F) - 4.0f;
    g.mHeight = float(b >> 3);
    font->mGlyphInfo.Append(g);
  }
  cache.AddCachedObject("fuzz.font", font);
  {
    RenderObject_Text text(nullptr);
    // The measuring budget without its floor: what a pass measures again is
    // bound by 64 characters a character of the text, so a long text laid
    // out a glyph a line walks some millions of characters, not the floor's
    // 67 million, and the answers past the budget are reached by texts of
    // a few hundred characters.
    text.mMeasureBudgetFloor = 0;
    text.SetFont(Handle<Font>(String("fuzz.font")));
    text.SetAlignmentHorizontal(TextAlignmentType{int32_t(in.Byte() & 0x7)});
    text.SetAlignmentVertical(TextAlignmentType{int32_t(in.Byte() & 0x38)});
    text.SetWidth(in.Small(0.05f));
    text.SetMaxLines(int32_t(in.Byte() % 6) - 1);
    text.SetKerning(in.Small(0.05f));
    text.SetLeading(in.Small(0.05f));
    text.SetSkew(in.Small(0.1f));
    text.SetBackground(in.Byte() & 1);
    text.SetMinWidth(in.Small(0.05f));
    text.SetMinHeight(in.Small(0.05f));
    text.SetPercentToDisplay(float(in.Byte()) / 200.0f);
    text.SetPlaybackSpeed(in.Small(0.1f));
    RenderObject_Text::RenderEmptyChars() = in.Byte() & 1;
    text.SetText(String(reinterpret_cast<const char*>(in.mpData), in.mSize));
    text.Rebuild();
    text.SetCurrentPage(text.GetPageCount() - 1);
    text.Prepare();
    for (int t = -1; t < 6; ++t) (void)text.CountShownGlyphs(t);
    (void)text.GetTextHeight();
    (void)text.GetStartY();
    (void)text.MeasureWidth(String("a b\tc\nd"));
    DCArray<String> lines;
    (void)text.SplitLines(&lines);
    (void)text.AdvancePage();
  }
  RenderObject_Text::RenderEmptyChars() = false;
  return 0;
}
