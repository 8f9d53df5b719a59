#pragma once
// The bitmap font (extension "font"): one glyph record per 8-bit character
// code saying where its picture lies on one of the font's texture pages and
// how much room it takes, and the pages themselves, held by value and loaded
// with the font. Text layout and drawing read it; nothing edits it.
#include "core/DCArray.h"
#include "core/String.h"
#include "core/TypeName.h"
#include "render/device/Z7Texture.h"

#include <cstdint>

struct MetaClassDescription;

// A rectangle of four values, stored in the order left, right, top,
// bottom; a glyph's in texture coordinates (left/right along u, top/bottom
// along v).
template <class T>
struct TRect {
  T left{};
  T right{};
  T top{};
  T bottom{};

  friend constexpr bool operator==(const TRect&, const TRect&) = default;

  static void InitMetaClassDescription(MetaClassDescription& description);
};

template <class T>
struct MetaTypeName<TRect<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class TRect", MetaTypeName<T>::value);
};

// Written without blocks, its members too.
template <>
void TRect<float>::InitMetaClassDescription(MetaClassDescription& description);

// The pages are held by value in an array whose element operations assign
// elements; a texture has no assignment, so these make the element again
// as a copy (Font.cpp).
template <>
void DCArray<Z7Texture>::RemoveElement(int index);
template <>
void DCArray<Z7Texture>::AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType);
template <>
void DCArray<Z7Texture>::SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType);

class Font {
public:
  static constexpr char kMetaTypeName[] = "class Font";
  static void InitMetaClassDescription(MetaClassDescription& description);

  struct GlyphInfo {
    static constexpr char kMetaTypeName[] = "struct Font::GlyphInfo";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mTexturePage = 0;
    TRect<float> mGlyph;
    float mWidth = -1.0f;
    float mHeight = -1.0f;
  };

  // The record of the character, or record 0 when the character's
  // rectangle is empty (right equal to left). A code past the table also
  // answers record 0, and a table without record 0 answers the empty
  // glyph (width 0, draws nothing), so text never reads past the records.
  const GlyphInfo& GetGlyphInfo(uint8_t character) const {
    if (character < mGlyphInfo.mSize) {
      const GlyphInfo& g = mGlyphInfo[character];
      if (g.mGlyph.right != g.mGlyph.left) return g;
    }
    return mGlyphInfo.mSize > 0 ? mGlyphInfo[0] : EmptyGlyph();
  }
  int32_t GetPageCount() const { return mTexturePages.mSize; }

  String mName;
  bool mbFiltered = true;
  float mHeight = 0.0f;
  float mWiiScale = 0.5f;
  float mFontScale = 1.0f;
  DCArray<GlyphInfo> mGlyphInfo;
  DCArray<Z7Texture> mTexturePages;

private:
  static const GlyphInfo& EmptyGlyph();
};
