// The font's description, its stored form and its memory report.
#include "render/objects/Font.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "resource/HandleObjectInfo.h"

#include <algorithm>
#include <new>

namespace {

// The type flag the resource types holding device data carry.
constexpr uint32_t kFontHoldsDeviceData = 0x200000;

// Serialize (20): the member walk. It answers done, but a read that failed
// stays a failure so that a cut-short file is not taken for a font.
int FontSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  return MetaOperation_Serialize(object, type, member, userData) == eMetaOpFailed ? eMetaOpFailed : eMetaOpDone;
}

// SetHandle (0): the heap the font holds (itself, its glyph records and
// page objects) and the pages' video memory.
int FontReportMemory(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  const auto& font = *static_cast<const Font*>(object);
  auto* info = static_cast<HandleObjectInfo*>(userData);
  if (!info) return eMetaOpDone;
  uint64_t video = 0;
  for (int32_t i = 0; i < font.mTexturePages.mSize; ++i)
    video += uint64_t(std::max(0, font.mTexturePages[i].GetVideoMemorySize()));
  info->SetHeapSizeKB(sizeof(Font) + uint64_t(font.mGlyphInfo.mSize) * sizeof(Font::GlyphInfo) +
                      uint64_t(font.mTexturePages.mSize) * sizeof(Z7Texture));
  info->SetVramSizeKB(video);
  return eMetaOpDone;
}

} // namespace

namespace {

// The page becomes a copy of the source (the old one released first).
void Reassign(Z7Texture& page, const Z7Texture& source) {
  if (&page == &source) return;
  page.~Z7Texture();
  new (&page) Z7Texture(source);
}

} // namespace

template <>
void DCArray<Z7Texture>::RemoveElement(int index) {
  if (index < 0 || mSize == 0) return;
  for (int32_t i = index; i < mSize - 1; ++i) Reassign(mpStorage[i], mpStorage[i + 1]);
  --mSize;
  DestroyRange(mSize, mSize + 1);
}

template <>
void DCArray<Z7Texture>::AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) {
  if (index < 0 || index > mSize) return;
  // A value inside this array would move while the elements shift.
  const auto* source = static_cast<const Z7Texture*>(value);
  alignas(Z7Texture) unsigned char spare[sizeof(Z7Texture)];
  Z7Texture* copy = nullptr;
  if (source && source >= mpStorage && source < mpStorage + mSize) {
    copy = new (spare) Z7Texture(*source);
    source = copy;
  }
  if (mSize == mCapacity) GrowTo(mCapacity + (mCapacity > 4 ? mCapacity : 4));
  new (mpStorage + mSize) Z7Texture();
  ++mSize;
  for (int32_t i = mSize - 1; i > index; --i) Reassign(mpStorage[i], mpStorage[i - 1]);
  SetElement(index, key, source, valueType);
  if (copy) copy->~Z7Texture();
}

template <>
void DCArray<Z7Texture>::SetElement(int index, const void*, const void* value, MetaClassDescription*) {
  if (index < 0 || index >= mSize) return;
  if (value) Reassign(mpStorage[index], *static_cast<const Z7Texture*>(value));
  else Reassign(mpStorage[index], Z7Texture());
}

template <>
void TRect<float>::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  d.mFlags |= MetaFlag_NoBlock;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(TRect<float>, left), META_MEMBER(TRect<float>, right), META_MEMBER(TRect<float>, top),
                  META_MEMBER(TRect<float>, bottom)});
}

void Font::GlyphInfo::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(GlyphInfo, mTexturePage), META_MEMBER(GlyphInfo, mGlyph), META_MEMBER(GlyphInfo, mWidth),
                  META_MEMBER(GlyphInfo, mHeight)});
}

void Font::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[7]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mpFileExtension = "font";
  d.mFlags |= kFontHoldsDeviceData;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Font, mName), META_MEMBER(Font, mbFiltered), META_MEMBER(Font, mHeight),
                  META_MEMBER(Font, mWiiScale), META_MEMBER(Font, mFontScale), META_MEMBER(Font, mGlyphInfo),
                  META_MEMBER(Font, mTexturePages)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, FontSerialize}, {eMetaOperation_SetHandle, FontReportMemory}});
  MetaDeclareMinSerializedBytes(FontSerialize, 0, true);
}

const Font::GlyphInfo& Font::EmptyGlyph() {
  static const GlyphInfo kEmpty{0, {}, 0.0f, 0.0f};
  return kEmpty;
}
