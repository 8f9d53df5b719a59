// Text layout: the page table, the measurements, line splitting and the
// rebuild that turns the current page into glyph quads grouped by texture
// page, plus the background panel. Everything is in glyph units of the
// object's font. Without a font that loads nothing is measured (0), the
// pages come from the line ends alone, and nothing is built.
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "render/objects/RenderObjectText.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A character's advance as the measurements count it: a tab twice its own.
float MeasuredAdvance(const Font::GlyphInfo& glyph, char c, float kerning) {
  const float advance = kerning * glyph.mWidth;
  return c == '\t' ? 2.0f * advance : advance;
}

// The panel's triangles: the box with its corners cut.
constexpr uint16_t kPanelTriangles[RenderObject_Text::kPanelIndices] = {0,  1,  3, 3, 1, 4, 2, 3, 6, 6, 3,  7,  7,  3,
                                                                        4,  7,  4, 8, 8, 4, 5, 8, 5, 9, 7,  8,  10, 8,
                                                                        11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8,  9};

// The index format and usage of the buffers the object fills.
constexpr int32_t kDynamic = 1;

} // namespace

// The passes read the text and the tables through locals: the engine builds
// without strict aliasing, so a member read in a loop would be read again
// after every store.
struct RenderObject_Text::MeasureView {
  const RenderObject_Text& mObject;
  const Font& mFont;
  const char* mpText;
  int32_t mLength;
  float mKerning;
  bool mbWrap;
  float mWrapWidth;          // GetWrapWidth
  const float* mpAdvances;   // while a rebuild runs, else null
  const float* mpWordWidths; // at every whitespace position; null without word wrap outside a rebuild

  float Advance(char c) const {
    return mpAdvances ? mpAdvances[uint8_t(c)] : MeasuredAdvance(mFont.GetGlyphInfo(uint8_t(c)), c, mKerning);
  }
  // GetWordWidth at a whitespace position.
  float WordWidth(int32_t position) const {
    return mpWordWidths ? mpWordWidths[position] : mObject.WordWidthAt(mFont, position);
  }
  // GetLineWidth's walk from position. stop receives where it stopped (the
  // character it did not count, or the text's length); sums, when given,
  // the width before each character from position to stop, stop's last.
  float LineWidth(int32_t position, int32_t& stop, std::vector<float>* sums) const {
    const char* const text = mpText;
    const bool wrap = mbWrap;
    const float w = mWrapWidth;
    if (sums) sums->clear();
    const int32_t from = std::max(position, 0);
    float acc = 0.0f;
    int32_t i = from;
    for (; i < mLength; ++i) {
      const char c = text[i];
      if (wrap && IsWhitespace(c) && w < WordWidth(i) + acc) break;
      if (IsLineEnd(c)) break;
      if (sums) sums->push_back(acc);
      acc += Advance(c);
    }
    if (sums) sums->push_back(acc);
    mObject.mMeasuredCharacters += i - from + 1;
    stop = i;
    return acc;
  }
};

// A pass asks for the start of each line it begins, and each line is
// measured afresh from its first character to where the measurement stops
// it, as GetLineStartX measures it. A pass may begin a line inside text an
// earlier measurement walked: a forced break in a word wider than the line
// does, and pens that move backwards (negative kerning) may begin a line at
// nearly every glyph, each measured to the paragraph's end. What is
// measured twice is counted against the object's measuring budget, far
// above what any text a game shows needs; only once it is spent does a line
// begun inside the last measurement take what that measurement had left
// from its first character on, which may differ from a fresh one in
// rounding and in where the line ends. So no pass walks more than the
// budget and a few times the text's length.
class RenderObject_Text::LineStarts {
public:
  explicit LineStarts(const MeasureView& view)
      : mView(view),
        mbLeft(view.mObject.HasFlag(kAlignLeft)),
        mbCentred(view.mObject.HasFlag(kAlignCentered)),
        mRemeasureBudget(view.mObject.MeasureBudget()) {}

  // GetLineStartX at position.
  float At(int32_t position) {
    if (mbLeft) return 0.0f;
    const float width = Width(position);
    return mbCentred ? -width / 2.0f : -width;
  }

private:
  float Width(int32_t position) {
    if (position == mFrom) return mWidth;
    const bool again = position < mFurthest;
    // Past the budget the lines begun inside the last measurement are
    // answered from it; any other line is measured, and those re-walk
    // disjoint stretches, so at most the text's length more.
    if (again && mRemeasureBudget < 0 && position > mFrom && position < mStop)
      return mWidth - mSums[size_t(position - mFrom)];
    int32_t stop = 0;
    mWidth = mView.LineWidth(position, stop, &mSums);
    if (again) mRemeasureBudget -= std::min(stop, mFurthest) - position;
    mFrom = position;
    mStop = stop;
    mFurthest = std::max(mFurthest, stop);
    return mWidth;
  }

  const MeasureView& mView;
  const bool mbLeft, mbCentred;
  int64_t mRemeasureBudget;
  // The last measurement: from its first character to where it stopped,
  // its width and the width before each of its characters.
  int32_t mFrom = -1, mStop = -1;
  float mWidth = 0.0f;
  std::vector<float> mSums;
  // The furthest any measurement of the pass walked.
  int32_t mFurthest = 0;
};

RenderObject_Text::MeasureView RenderObject_Text::MakeMeasureView(const Font& font, std::vector<float>& scratch) const {
  const bool wrap = HasFlag(kWordWrap);
  const float* widths = nullptr;
  if (mbWordWidthsCached && mWordWidths.size() == mText.size()) {
    widths = mWordWidths.data();
  } else if (wrap) {
    FillWordWidths(font, scratch);
    widths = scratch.data();
  }
  return {*this,
          font,
          mText.c_str(),
          int32_t(mText.size()),
          mKerning,
          wrap,
          mWrapWidth / font.mFontScale,
          mbGlyphTableFilled ? mMeasuredAdvances : nullptr,
          widths};
}

// ------------------------------------------------------------------ measurements

float RenderObject_Text::GetWrapWidth() const {
  const Font* font = GetFont();
  return font ? mWrapWidth / font->mFontScale : 0.0f;
}

float RenderObject_Text::WordWidthAt(const Font& font, int32_t position) const {
  const int32_t length = int32_t(mText.size());
  float width = 0.0f;
  bool counted = false;
  for (int32_t i = std::max(position, 0); i < length; ++i) {
    const char c = mText[size_t(i)];
    if (c == '\n' || c == '\t' || c == '\r') break;
    if (c == ' ' && counted) break;
    if (c != ' ') counted = true;
    width += mKerning * Glyph(font, c).mWidth;
  }
  return width;
}

float RenderObject_Text::GetWordWidth(int32_t position) const {
  if (mbWordWidthsCached && position >= 0 && size_t(position) < mWordWidths.size() &&
      IsWhitespace(mText[size_t(position)]))
    return mWordWidths[size_t(position)];
  const Font* font = GetFont();
  return font ? WordWidthAt(*font, position) : 0.0f;
}

// WordWidthAt at every whitespace position (0 at a line feed, tab or
// carriage return, where its walk ends at once). From a space of a run the
// walk sums the run's spaces from there, then the word after the run. The
// spaces of a run share one advance, so the sum of the spaces from a
// position depends only on how many follow it: the run is walked once from
// its end, each position's spaces summed in the walk's order, and the
// word's advances added on in the walk's order, giving the walk's own
// floats. A run of k spaces before a word of n letters costs k times n.
// Only past the object's measuring budget, far above what any text a game
// shows needs, is the word added as one sum instead: the same value
// whenever the advances add exactly (as whole-number widths with kerning 1,
// 0.5 or -1 do while the sums stay in the millions), otherwise it may
// differ in rounding.
void RenderObject_Text::FillWordWidths(const Font& font, std::vector<float>& widths) const {
  const int32_t length = int32_t(mText.size());
  widths.assign(size_t(length), 0.0f);
  const char* const text = mText.c_str();
  const float kerning = mKerning;
  const float* const table = mbGlyphTableFilled ? mMeasuredAdvances : nullptr;
  // The walk's advance: the kerned width (a tab ends a word uncounted).
  auto advance = [&](char c) {
    return table ? table[uint8_t(c)] : MeasuredAdvance(font.GetGlyphInfo(uint8_t(c)), c, kerning);
  };
  const int64_t budget = MeasureBudget();
  int64_t walked = 0;
  for (int32_t i = 0; i < length;) {
    if (text[i] != ' ') {
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < length && text[end] == ' ') ++end;
    int32_t wordEnd = end;
    while (wordEnd < length && !IsWhitespace(text[wordEnd])) ++wordEnd;
    const float space = advance(' ');
    float spaces = 0.0f, lastSpaces = 0.0f, lastWidth = 0.0f, word = 0.0f;
    bool wordSummed = false;
    for (int32_t p = end - 1; p >= i; --p) {
      spaces += space;
      float width = spaces;
      if (p < end - 1 && spaces == lastSpaces) {
        width = lastWidth; // a space of no width: the same sum again
      } else if (walked <= budget) {
        for (int32_t j = end; j < wordEnd; ++j) width += advance(text[j]);
        walked += wordEnd - end;
      } else {
        if (!wordSummed) {
          for (int32_t j = end; j < wordEnd; ++j) word += advance(text[j]);
          walked += wordEnd - end;
          wordSummed = true;
        }
        width += word;
      }
      widths[size_t(p)] = width;
      lastSpaces = spaces;
      lastWidth = width;
    }
    walked += end - i;
    i = end;
  }
  mMeasuredCharacters += walked;
}

void RenderObject_Text::CacheWordWidths(const Font& font) {
  FillWordWidths(font, mWordWidths);
  mbWordWidthsCached = true;
}

float RenderObject_Text::GetLineWidth(int32_t position) const {
  const Font* font = GetFont();
  if (!font) return 0.0f;
  std::vector<float> scratch;
  const MeasureView view = MakeMeasureView(*font, scratch);
  int32_t stop = 0;
  return view.LineWidth(position, stop, nullptr);
}

float RenderObject_Text::GetLineStartX(int32_t position) const {
  if (HasFlag(kAlignLeft)) return 0.0f;
  if (HasFlag(kAlignCentered)) return -GetLineWidth(position) / 2.0f;
  return -GetLineWidth(position);
}

float RenderObject_Text::GetTextHeight() const {
  const Font* font = GetFont();
  if (!font) return 0.0f;
  std::vector<float> scratch;
  const MeasureView view = MakeMeasureView(*font, scratch);
  const bool wrap = view.mbWrap;
  const float w = view.mWrapWidth;
  const int32_t lastBreak = mMaxLinesToDisplay - 1;
  int32_t breaks = 0;
  float acc = 0.0f;
  for (int32_t i = 0; i < view.mLength; ++i) {
    const char c = view.mpText[i];
    bool lineBreak = false;
    if (wrap && IsWhitespace(c) && w < view.WordWidth(i) + acc) {
      lineBreak = true;
    } else {
      acc += view.Advance(c);
      lineBreak = IsLineEnd(c);
    }
    if (!lineBreak) continue;
    acc = 0.0f;
    if (breaks == lastBreak) break;
    ++breaks;
  }
  return float(breaks - 1) * font->mHeight;
}

float RenderObject_Text::GetStartY() const {
  const Font* font = GetFont();
  if (!font) return 0.0f;
  if (HasFlag(kAlignTop)) return -font->mHeight;
  if (HasFlag(kAlignBottom)) return GetTextHeight() + font->mHeight;
  return GetTextHeight() / 2.0f;
}

float RenderObject_Text::GetLineHeight() const {
  const Font* font = GetFont();
  return font ? font->mHeight * mLeading : 0.0f;
}

float RenderObject_Text::MeasureWidth(const String& text) {
  String saved = mText;
  mText = text;
  const float width = GetFirstLineWidth();
  mText = saved;
  return width;
}

float RenderObject_Text::MeasureHeight(const String& text) {
  String saved = mText;
  mText = text;
  const float height = GetTextHeight();
  mText = saved;
  return height;
}

// ------------------------------------------------------------------ pages

void RenderObject_Text::RebuildPageTable() {
  mPageStarts.Clear();
  mPageStarts.Append(0);
  const int32_t length = int32_t(mText.size()), maxLines = mMaxLinesToDisplay;
  const char* const text = mText.c_str();
  int32_t lines = 0;
  float acc = 0.0f;
  auto countLine = [&](int32_t i) {
    acc = 0.0f;
    if (++lines == maxLines) {
      mPageStarts.Append(i + 1);
      lines = 0;
    }
  };
  // Line ends and the line limit need no font; only word wrap measures, so
  // without a loadable font the pages come from the line ends alone.
  const Font* font = GetFont();
  std::vector<float> scratch;
  std::optional<MeasureView> view;
  if (font && HasFlag(kWordWrap)) view.emplace(MakeMeasureView(*font, scratch));
  for (int32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (view) {
      if (IsWhitespace(c) && view->mWrapWidth < view->WordWidth(i) + acc) {
        while (i < length - 1 && text[i + 1] == ' ') ++i;
        countLine(i);
        continue;
      }
      acc += view->Advance(c);
    }
    if (IsLineEnd(c)) countLine(i);
  }
  mPageStarts.Append(length);
}

// ------------------------------------------------------------------ line splitting

int32_t RenderObject_Text::SplitLines(DCArray<String>* out, const String* text) {
  String saved;
  const bool swapped = text && !text->empty();
  if (swapped) {
    saved = mText;
    mText = *text;
  }
  int32_t lines = 1;
  const Font* font = GetFont();
  if (!font) {
    if (swapped) mText = saved;
    return 0;
  }
  std::vector<float> scratch;
  const MeasureView view = MakeMeasureView(*font, scratch);
  LineStarts starts(view);
  const bool wrap = view.mbWrap;
  const bool centred = HasFlag(kAlignCentered), right = HasFlag(kAlignRight);
  const float w = view.mWrapWidth;
  const int32_t n = int32_t(mText.size());
  String line;
  auto endLine = [&]() {
    if (out) out->Append(line);
    line.clear();
  };
  auto lineLimit = [&]() { return mMaxLinesToDisplay != 0 && lines >= mMaxLinesToDisplay; };
  float x = starts.At(0);
  int32_t k = 0;
  while (k < n) {
    const char c = mText[size_t(k)];
    const Font::GlyphInfo& g = font->GetGlyphInfo(uint8_t(c));
    if (wrap && IsWhitespace(c)) {
      const float u = centred ? 2.0f * x : x;
      const float r = right ? 0.0f : w;
      if (r < view.WordWidth(k) + u) {
        // The break character ends the line; the further spaces skipped
        // belong to no line. A split that ends here still hands over the
        // new, empty line.
        line.push_back(c);
        endLine();
        const int32_t from = k;
        while (k < n - 1 && mText[size_t(k)] == ' ') ++k;
        if (k == from) ++k;
        if (k >= n || lineLimit()) break;
        ++lines;
        x = starts.At(k);
        continue;
      }
    }
    if (wrap && !IsWhitespace(c) && w < x) {
      if (lineLimit()) break;
      ++lines;
      endLine();
      x = starts.At(k);
    }
    line.push_back(c);
    if (IsLineEnd(c)) {
      endLine();
      ++lines;
      x = starts.At(k + 1);
    } else if (c == '\t') {
      x += 2.0f * font->GetGlyphInfo(uint8_t(' ')).mWidth;
    } else if (g.mWidth > 0.0f || RenderEmptyChars()) {
      x += mKerning * g.mWidth;
    }
    ++k;
  }
  endLine();
  if (swapped) mText = saved;
  return lines;
}

// ------------------------------------------------------------------ rebuild

void RenderObject_Text::PickTextSource() {
  TextSourceHooks& hooks = SourceHooks();
  if (mhDialogFile.GetHandleObjectPointer()) {
    HandleLock<DialogResource> lock(mhDialogFile.GetHandleObjectInfo());
    String found;
    if (hooks.mDialogText && hooks.mDialogText(mhDialogFile, mDialogTextResource, found)) mText = found;
    return;
  }
  if (!mDlgNodeName.empty() && mhDlgFile.GetHandleObjectPointer()) {
    String found;
    if (hooks.mDlgNodeText && hooks.mDlgNodeText(mhDlgFile, mDlgNodeName, found)) mText = found;
  }
}

void RenderObject_Text::LayoutGlyphs(const Font& font, int pages, int32_t start, int32_t n) {
  for (std::vector<PlacedGlyph>& placed : mPlacedGlyphs) placed.clear();
  std::vector<float> scratch;
  const MeasureView view = MakeMeasureView(font, scratch);
  LineStarts starts(view);
  const char* const text = view.mpText + start;
  const bool wrap = HasFlag(kWordWrap);
  const bool centred = HasFlag(kAlignCentered), right = HasFlag(kAlignRight);
  const bool renderEmpty = RenderEmptyChars();
  const float w = view.mWrapWidth;
  const float lineStep = font.mHeight * mLeading;
  const float spaceWidth = font.GetGlyphInfo(uint8_t(' ')).mWidth;
  const float kerning = mKerning;
  const int32_t lastLine = mMaxLinesToDisplay - 1;
  float minX = mMinX, maxX = mMaxX, minY = mMinY, maxY = mMaxY;
  float x = starts.At(start), y = GetStartY();
  int32_t line = 0, k = 0;
  while (k < n) {
    const char c = text[k];
    const Font::GlyphInfo& g = Glyph(font, c);
    if (wrap && IsWhitespace(c)) {
      const float u = centred ? 2.0f * x : x;
      const float r = right ? 0.0f : w;
      if (r < view.WordWidth(start + k) + u) {
        const int32_t from = k;
        while (k < n - 1 && text[k] == ' ') ++k;
        if (k == from) ++k;
        if (k >= n || line == lastLine) break;
        ++line;
        x = starts.At(start + k);
        y -= lineStep;
        continue;
      }
    }
    if (wrap && !IsWhitespace(c) && w < x) {
      if (line == lastLine) break;
      ++line;
      x = starts.At(start + k);
      y -= lineStep;
    }
    if (IsLineEnd(c)) {
      x = starts.At(start + k + 1);
      y -= lineStep;
    } else if (c == '\t') {
      x += 2.0f * spaceWidth;
    } else if (g.mWidth > 0.0f || renderEmpty) {
      // Glyphs on pages past the first four (or the font's count) are not
      // drawn.
      if (c != ' ' && g.mTexturePage >= 0 && g.mTexturePage < pages)
        mPlacedGlyphs[g.mTexturePage].push_back({&g, x, y});
      minX = std::min(minX, x);
      x += kerning * g.mWidth;
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y + g.mHeight);
    }
    ++k;
  }
  mMinX = minX, mMaxX = maxX, mMinY = minY, mMaxY = maxY;
}

// The quads of texture page 0 come first, then page 1's, each page's in
// text order, so a page is one index range; past kMaxQuads nothing is
// written. Answers the number of quads written.
int32_t RenderObject_Text::WriteGlyphQuads(int pages) {
  int32_t total = 0;
  for (int t = 0; t < pages; ++t) {
    total += int32_t(mPlacedGlyphs[t].size());
    mTexturePageEnds[t] = std::min(total, kMaxQuads) * 6;
  }
  // Locals: the stores below may alias any float member.
  const float skew = mSkew;
  float* const positions = mGlyphPositionData.data();
  float* const texCoords = mGlyphTexCoordData.data();
  uint16_t* const indices = mGlyphIndexData.data();
  int32_t quad = 0;
  for (int t = 0; t < pages; ++t) {
    const PlacedGlyph* placed = mPlacedGlyphs[t].data();
    const int32_t count = std::min(int32_t(mPlacedGlyphs[t].size()), kMaxQuads - quad);
    for (int32_t i = 0; i < count; ++i, ++quad) {
      const Font::GlyphInfo& g = *placed[i].mpGlyph;
      const int32_t b = quad * 4;
      float* p = positions + size_t(b) * 3;
      float* uv = texCoords + size_t(b) * 2;
      // Stored one by one: a small array copied in would make each wide
      // load wait for the narrow stores before it.
      const float x0 = placed[i].mX, x1 = placed[i].mX + g.mWidth, y0 = placed[i].mY, y1 = placed[i].mY + g.mHeight;
      p[0] = x0 + skew, p[1] = y1, p[2] = 1.0f;
      p[3] = x0 - skew, p[4] = y0, p[5] = 1.0f;
      p[6] = x1 - skew, p[7] = y0, p[8] = 1.0f;
      p[9] = x1 + skew, p[10] = y1, p[11] = 1.0f;
      const TRect<float>& r = g.mGlyph;
      uv[0] = r.left, uv[1] = r.top, uv[2] = r.left, uv[3] = r.bottom;
      uv[4] = r.right, uv[5] = r.bottom, uv[6] = r.right, uv[7] = r.top;
      uint16_t* index = indices + size_t(quad) * 6;
      const uint16_t b16 = uint16_t(b);
      index[0] = b16;
      index[1] = uint16_t(b16 + 1);
      index[2] = uint16_t(b16 + 2);
      index[3] = uint16_t(b16 + 2);
      index[4] = uint16_t(b16 + 3);
      index[5] = b16;
    }
  }
  return quad;
}

void RenderObject_Text::WritePanel() {
  const float ex = mExtrudeX, ey = mExtrudeY;
  const float minX = mMinX, maxX = mMaxX, minY = mMinY, maxY = mMaxY;
  const float xy[kPanelVertices][2] = {{minX - ex, maxY}, {minX - ex, minY}, {minX, maxY + ey}, {minX, maxY},
                                       {minX, minY},      {minX, minY - ey}, {maxX, maxY + ey}, {maxX, maxY},
                                       {maxX, minY},      {maxX, minY - ey}, {maxX + ex, maxY}, {maxX + ex, minY}};
  for (int i = 0; i < kPanelVertices; ++i) {
    mPanelPositionData[i * 3] = xy[i][0];
    mPanelPositionData[i * 3 + 1] = xy[i][1];
    mPanelPositionData[i * 3 + 2] = 1.0f;
  }
  std::memcpy(mPanelIndexData, kPanelTriangles, sizeof(kPanelTriangles));
}

void RenderObject_Text::UploadGeometry(int32_t quadCount, bool panel) {
  if (quadCount > 0) {
    const int32_t vertices = quadCount * 4, indices = quadCount * 6;
    mGlyphPositions.Create(vertices, 12, Z7VertexBuffer::kPositions, kDynamic);
    mGlyphTexCoords.Create(vertices, 8, Z7VertexBuffer::kTexCoords, kDynamic);
    mGlyphIndices.Create(indices, Z7IndexBuffer::kFormat16, kDynamic);
    if (mGlyphPositions.Lock(false) && mGlyphPositions.GetLockedData()) {
      std::memcpy(mGlyphPositions.GetLockedData(), mGlyphPositionData.data(), size_t(vertices) * 12);
      mGlyphPositions.Unlock();
    }
    if (mGlyphTexCoords.Lock(false) && mGlyphTexCoords.GetLockedData()) {
      std::memcpy(mGlyphTexCoords.GetLockedData(), mGlyphTexCoordData.data(), size_t(vertices) * 8);
      mGlyphTexCoords.Unlock();
    }
    if (mGlyphIndices.Lock() && mGlyphIndices.GetLockedData()) {
      std::memcpy(mGlyphIndices.GetLockedData(), mGlyphIndexData.data(), size_t(indices) * 2);
      mGlyphIndices.Unlock();
    }
    mTextVertexArray.SetVertexBuffer(&mGlyphPositions);
    mTextVertexArray.SetVertexBuffer(&mGlyphTexCoords);
    mTextVertexArray.SetIndexBuffer(&mGlyphIndices);
  }
  if (panel) {
    mBackgroundPositions.Create(kPanelVertices, 12, Z7VertexBuffer::kPositions, kDynamic);
    mBackgroundTexCoords.Create(kPanelVertices, 8, Z7VertexBuffer::kTexCoords, kDynamic);
    mBackgroundIndices.Create(kPanelIndices, Z7IndexBuffer::kFormat16, kDynamic);
    if (mBackgroundPositions.Lock(false) && mBackgroundPositions.GetLockedData()) {
      std::memcpy(mBackgroundPositions.GetLockedData(), mPanelPositionData, sizeof(mPanelPositionData));
      mBackgroundPositions.Unlock();
    }
    if (mBackgroundTexCoords.Lock(false) && mBackgroundTexCoords.GetLockedData()) {
      std::memset(mBackgroundTexCoords.GetLockedData(), 0, size_t(kPanelVertices) * 8);
      mBackgroundTexCoords.Unlock();
    }
    if (mBackgroundIndices.Lock() && mBackgroundIndices.GetLockedData()) {
      std::memcpy(mBackgroundIndices.GetLockedData(), mPanelIndexData, sizeof(mPanelIndexData));
      mBackgroundIndices.Unlock();
    }
    mBackgroundVertexArray.SetVertexBuffer(&mBackgroundPositions);
    mBackgroundVertexArray.SetVertexBuffer(&mBackgroundTexCoords);
    mBackgroundVertexArray.SetIndexBuffer(&mBackgroundIndices);
  }
}

void RenderObject_Text::Rebuild() {
  mbDirty = false;
  mBuildFrame = int32_t(FrameClock::GetFrameCount());
  Font* font = GetFont();
  if (!font) return;
  PickTextSource();
  // The glyph records and word widths hold for this text, font and settings
  // until the rebuild ends.
  struct RebuildScope {
    RenderObject_Text& mText;
    ~RebuildScope() { mText.mbWordWidthsCached = mText.mbGlyphTableFilled = false; }
  } scope{*this};
  mGlyphTable.resize(256);
  for (int c = 0; c < 256; ++c) {
    mGlyphTable[size_t(c)] = &font->GetGlyphInfo(uint8_t(c));
    mMeasuredAdvances[c] = MeasuredAdvance(*mGlyphTable[size_t(c)], char(c), mKerning);
  }
  mbGlyphTableFilled = true;
  if (HasFlag(kWordWrap)) CacheWordWidths(*font);
  RebuildPageTable();
  const bool background = HasFlag(kBackground);
  if (mText.empty() && !background) return;
  mCurrentPage = GetPageFromDisplay();
  mMinX = mMaxX = mMinY = mMaxY = 0.0f;
  mTextVertexArray.Clear();
  mBackgroundVertexArray.Clear();
  mGlyphVertexCount = 0;
  for (int32_t& end : mTexturePageEnds) end = 0;
  int32_t quads = 0;
  if (!mText.empty()) {
    const int32_t start = mPageStarts[mCurrentPage], end = mPageStarts[mCurrentPage + 1];
    const int32_t n = std::max(end - start, 0);
    if (int64_t(n) * 6 > 65535) {
      ConsoleHookPrint(0, nullptr, "Text is too long...\n");
    }
    // Quads past what 16-bit indices address are not built.
    const int32_t slots = std::min(n, kMaxQuads);
    mGlyphPositionData.resize(size_t(slots) * 12);
    mGlyphTexCoordData.resize(size_t(slots) * 8);
    mGlyphIndexData.resize(size_t(slots) * 6);
    mGlyphVertexCount = slots * 4;
    const int pages = std::min(font->GetPageCount(), int32_t(kMaxTexturePages));
    int32_t written = 0;
    if (pages > 0) {
      LayoutGlyphs(*font, pages, start, n);
      written = WriteGlyphQuads(pages);
    }
    // The slots no glyph filled (spaces, line ends, skipped glyphs) are
    // zero, degenerate quads.
    std::fill(mGlyphPositionData.begin() + ptrdiff_t(written) * 12, mGlyphPositionData.end(), 0.0f);
    std::fill(mGlyphTexCoordData.begin() + ptrdiff_t(written) * 8, mGlyphTexCoordData.end(), 0.0f);
    std::fill(mGlyphIndexData.begin() + ptrdiff_t(written) * 6, mGlyphIndexData.end(), uint16_t(0));
    quads = slots;
  }
  if (background) {
    const float minW = mMinWidth, minH = mMinHeight;
    if (mMaxX - mMinX < minW) {
      if (HasFlag(kAlignLeft)) {
        mMaxX = minW;
      } else if (HasFlag(kAlignCentered)) {
        mMinX = -minW / 2.0f;
        mMaxX = minW / 2.0f;
      } else {
        mMinX = mMaxX - minW;
      }
    }
    if (mMaxY - mMinY < minH) {
      if (HasFlag(kAlignTop)) {
        mMinY = mMaxY - minH;
      } else if (HasFlag(kAlignBottom)) {
        mMaxY = minH;
      } else {
        const float d = (minH - (mMaxY - mMinY)) / 2.0f;
        mMinY -= d;
        mMaxY += d;
      }
    }
    WritePanel();
  }
  UploadGeometry(quads, background);
}
