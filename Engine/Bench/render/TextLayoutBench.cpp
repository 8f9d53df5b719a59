// Text layout against a plain peer, same run: rebuilding a page of 1,000
// or 10,000 characters (word wrap on, left aligned, a font on two texture
// pages, device buffers made and filled) costs at most three times a
// hand-written loop that writes the same four vertices and six indices per
// character into plain arrays.
#include "BenchDevice.h"
#include "render/objects/RenderObjectText.h"
#include "resource/ObjCacheMgr.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

// Glyphs 6 to 13 wide, 20 high; capitals on the second page.
Font* MakeFont() {
  auto* font = new Font;
  font->mHeight = 20.0f;
  for (int c = 0; c < 256; ++c) {
    Font::GlyphInfo g;
    g.mTexturePage = c >= 'A' && c <= 'Z' ? 1 : 0;
    g.mGlyph = TRect<float>{float(c) / 256.0f, float(c + 1) / 256.0f, 0.0f, 1.0f};
    g.mWidth = float(6 + c % 8);
    g.mHeight = 20.0f;
    font->mGlyphInfo.Append(g);
  }
  font->mTexturePages.Resize(2);
  return font;
}

// Words of 2 to 9 letters, a few capitalised, separated by single spaces.
std::string Words(int n) {
  std::mt19937 rng{uint32_t(n)};
  std::string out;
  while (int(out.size()) < n) {
    const int length = 2 + int(rng() % 8);
    for (int i = 0; i < length && int(out.size()) < n; ++i)
      out.push_back(char((rng() % 5 == 0 ? 'A' : 'a') + rng() % 26));
    if (int(out.size()) < n) out.push_back(' ');
  }
  return out;
}

struct Setup {
  ObjCacheMgr cache;
  Setup() {
    SetupBenchDevice();
    cache.AddCachedObject("bench.font", MakeFont());
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_TextRebuild(benchmark::State& state) {
  Shared();
  RenderObject_Text text(nullptr);
  text.SetFont(Handle<Font>(String("bench.font")));
  text.SetAlignmentHorizontal(TextAlignmentType{RenderObject_Text::kAlignLeft});
  text.SetWidth(4.0f);
  text.SetMaxLines(0);
  text.SetText(String(Words(int(state.range(0))).c_str()));
  for (auto _ : state) {
    text.Rebuild();
    benchmark::DoNotOptimize(text.mGlyphIndexData.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextRebuild)->Arg(1000)->Arg(10000);

// The peer: the glyph look-up, the advance, a wrap test per character and
// the quad written into plain arrays.
void BM_PlainQuadLoop(benchmark::State& state) {
  Shared();
  const Font& font = *Handle<Font>(String("bench.font")).GetObject();
  const std::string text = Words(int(state.range(0)));
  const size_t n = text.size();
  std::vector<float> positions(n * 12), uvs(n * 8);
  std::vector<uint16_t> indices(n * 6);
  for (auto _ : state) {
    float x = 0.0f, y = 0.0f;
    uint32_t quad = 0;
    for (char c : text) {
      const Font::GlyphInfo& g = font.GetGlyphInfo(uint8_t(c));
      if (x > 400.0f) {
        x = 0.0f;
        y -= font.mHeight;
      }
      float* p = &positions[quad * 12];
      p[0] = x, p[1] = y + g.mHeight, p[2] = 1.0f, p[3] = x, p[4] = y, p[5] = 1.0f;
      p[6] = x + g.mWidth, p[7] = y, p[8] = 1.0f, p[9] = x + g.mWidth, p[10] = y + g.mHeight, p[11] = 1.0f;
      float* t = &uvs[quad * 8];
      t[0] = g.mGlyph.left, t[1] = g.mGlyph.top, t[2] = g.mGlyph.left, t[3] = g.mGlyph.bottom;
      t[4] = g.mGlyph.right, t[5] = g.mGlyph.bottom, t[6] = g.mGlyph.right, t[7] = g.mGlyph.top;
      uint16_t* i = &indices[quad * 6];
      const uint16_t b = uint16_t(quad * 4);
      i[0] = b, i[1] = uint16_t(b + 1), i[2] = uint16_t(b + 2), i[3] = uint16_t(b + 2), i[4] = uint16_t(b + 3),
      i[5] = b;
      ++quad;
      x += g.mWidth;
    }
    benchmark::DoNotOptimize(indices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainQuadLoop)->Arg(1000)->Arg(10000);

} // namespace
