/*
 * Copying, clearing, Direct3D reference handling, mask lookup, the meta description and the d3dtx
 * body for Z7Texture. Serialize runs in both directions through one function: the reflected
 * members first through the generic meta serializer, then the image when mbHasTextureData is set,
 * then the raw blocks, buffers, nested textures and pixel mask, each chosen by a bit of
 * mTextureDataFormats. Reader and writer therefore depend on the same member order and the same
 * step order. Nested textures are read by recursing into the same meta operation, bounded by a
 * per-thread nesting count. Clear is the common reset, also used by the destructor, and is where
 * listeners are called.
 */
#include "render/device/Z7Texture.h"

#include "core/ConsoleHook.h"
#include "core/StoredSize.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"

#include <algorithm>
#include <cstring>

using namespace plat::d3d9;

Z7Texture::Z7Texture() : mSamplerState(Z7SamplerStateBlock::Default()) {}

Z7Texture::Z7Texture(const Z7Texture& o)
    : Z7RenderResource(o),
      mpWrappedSurface(o.mpWrappedSurface),
      mpD3DTexture(o.mpD3DTexture),
      mSourceFileName(o.mSourceFileName),
      mStreamWidth(o.mStreamWidth),
      mStreamHeight(o.mStreamHeight),
      mStreamFormat(o.mStreamFormat),
      mbStreamLevelsMatch(o.mbStreamLevelsMatch),
      mSamplerState(o.mSamplerState),
      mName(o.mName),
      mImportName(o.mImportName),
      mToolProps(o.mToolProps),
      mbHasTextureData(o.mbHasTextureData),
      mbIsMipMapped(o.mbIsMipMapped),
      mNumMipLevels(o.mNumMipLevels),
      mD3DFormat(o.mD3DFormat),
      mWidth(o.mWidth),
      mHeight(o.mHeight),
      mFlags(o.mFlags),
      mStoredLevelCount(o.mStoredLevelCount),
      mFirstUsableLevel(o.mFirstUsableLevel),
      mDataOffset(o.mDataOffset),
      mStoredFullWidth(o.mStoredFullWidth),
      mStoredFullHeight(o.mStoredFullHeight),
      mWiiForceWidth(o.mWiiForceWidth),
      mWiiForceHeight(o.mWiiForceHeight),
      mbWiiForceUncompressed(o.mbWiiForceUncompressed),
      mTextureDataFormats(o.mTextureDataFormats),
      mNormalMapFmt(o.mNormalMapFmt),
      mTplTexutreDataSize(o.mTplTexutreDataSize),
      mTplTextureData(o.mTplTextureData),
      mTplAlphaDataSize(o.mTplAlphaDataSize),
      mTplAlphaData(o.mTplAlphaData),
      mJPEGTextureDataSize(o.mJPEGTextureDataSize),
      mJPEGTextureData(o.mJPEGTextureData),
      mPixelMask(o.mPixelMask),
      mMaskWidth(o.mMaskWidth),
      mMaskHeight(o.mMaskHeight),
      mUVOffset(o.mUVOffset),
      mUVScale(o.mUVScale),
      mBlockA(o.mBlockA),
      mBlockB(o.mBlockB),
      mDetailMapBrightness(o.mDetailMapBrightness),
      mType(o.mType),
      mAlphaMode(o.mAlphaMode),
      mExactAlphaMode(o.mExactAlphaMode),
      mColorMode(o.mColorMode),
      mbAlphaHDR(o.mbAlphaHDR),
      mbEncrypted(o.mbEncrypted),
      mWiiTextureFormat(o.mWiiTextureFormat),
      mpOwnerInfo(o.mpOwnerInfo),
      mbForcePreviewRebuild(o.mbForcePreviewRebuild),
      mReserved(o.mReserved) {
  // The initializer list copied the raw pointers; each copy takes its own reference so that the
  // Release in each destructor balances.
  if (mpWrappedSurface) mpWrappedSurface->AddRef();
  if (mpD3DTexture) mpD3DTexture->AddRef();
  std::copy(std::begin(o.mLevels), std::end(o.mLevels), std::begin(mLevels));
  // Auxiliary textures are deep-copied recursively; a null source stays null, and null detail map
  // entries are skipped, so the copy's map can have fewer keys.
  if (o.mpSecondaryTexture) mpSecondaryTexture = new Z7Texture(*o.mpSecondaryTexture);
  if (o.mpBumpMapTexture) mpBumpMapTexture = new Z7Texture(*o.mpBumpMapTexture);
  for (const auto& [brightness, map] : o.mDetailMaps)
    if (map) mDetailMaps[brightness] = new Z7Texture(*map);
}

// Clear releases the Direct3D texture but not the wrapped surface, which is released only here, so
// a cleared texture still wraps its surface.
Z7Texture::~Z7Texture() {
  Clear();
  if (mpWrappedSurface) mpWrappedSurface->Release();
}

// Each delete runs the nested texture's own destructor, so its auxiliaries and references go too;
// pointers are nulled so a second call deletes nothing.
void Z7Texture::DeleteAuxiliaryTextures() {
  delete mpBumpMapTexture;
  mpBumpMapTexture = nullptr;
  delete mpSecondaryTexture;
  mpSecondaryTexture = nullptr;
  for (auto& entry : mDetailMaps) delete entry.second;
  mDetailMaps.clear();
}

void Z7Texture::Clear() {
  // Listeners run before anything is released, so they still see the texture's data; emptying them
  // afterwards means a second Clear, such as the destructor's after an explicit one, calls none.
  mListeners.CallAll(this, GetMetaClassDescription<Z7Texture>());
  mListeners.Clear();
  _ReleaseD3DTexture();
  mTplTextureData.clear();
  mTplAlphaData.clear();
  mJPEGTextureData.clear();
  mTplTexutreDataSize = mTplAlphaDataSize = mJPEGTextureDataSize = 0;
  DeleteAuxiliaryTextures();
  mbHasTextureData = false;
  // A cleared texture names no blocks at all, unlike a new one, which starts with kDataDDS.
  mTextureDataFormats.mFlags = 0;
  mNumMipLevels = 0;
  mD3DFormat = 0;
  mWidth = mHeight = 0;
  mType = kTypeOrdinary;
  mbAlphaHDR = false;
  // Only these two bits are cleared; kFlagNeverDrop and any other bits survive.
  mFlags.mFlags &= ~(kFlagLevelsDropped | kFlagDropAllowed);
}

void Z7Texture::_ReleaseD3DTexture() {
  // The message is printed only when this was the last reference; the pointer is nulled either
  // way, so a second call does nothing.
  if (mpD3DTexture && mpD3DTexture->Release() == 0)
    ConsoleHookPrint(2, "Render", ("Z7Texture::_ReleaseD3DTexture: Released \"" + mName + "\"\n").c_str());
  mpD3DTexture = nullptr;
}

// The caller's reference is taken over without AddRef, and the destructor or next release gives it
// up.
void Z7Texture::Adopt(Texture* texture) {
  _ReleaseD3DTexture();
  mpD3DTexture = texture;
}

void Z7Texture::RefreshDescription() {
  D3DSURFACE_DESC desc;
  // With a texture, level 0 gives format and size and DDS data is marked present; without one, a
  // wrapped surface is described as a single level, and with neither, format and size keep their
  // old values.
  if (mpD3DTexture && mpD3DTexture->GetLevelDesc(0, &desc) == S_OK) {
    mTextureDataFormats.mFlags |= kDataDDS;
    mbHasTextureData = true;
    mD3DFormat = int32_t(desc.Format);
    mWidth = desc.Width;
    mHeight = desc.Height;
    mNumMipLevels = mpD3DTexture->GetLevelCount();
    mbIsMipMapped = mNumMipLevels > 1;
    return;
  }
  mbHasTextureData = false;
  if (mpWrappedSurface && mpWrappedSurface->GetDesc(&desc) == S_OK) {
    mD3DFormat = int32_t(desc.Format);
    mWidth = desc.Width;
    mHeight = desc.Height;
    mNumMipLevels = 1;
    mbIsMipMapped = false;
  }
}

uint32_t Z7Texture::GetMaskValue(float u, float v) const {
  if (mMaskWidth == 0 || mMaskHeight == 0) return 0;
  // Truncated toward zero, so a point just left of or above the mask still
  // lands on its first column or row; NaN is outside.
  const float fx = float(mMaskWidth) * u, fy = float(mMaskHeight) * v;
  if (!(fx > -1.0f && fy > -1.0f && fx < float(mMaskWidth) && fy < float(mMaskHeight))) return 0;
  // Example: a 4 x 2 mask, u = 0.6, v = 0.9 gives fx = 2.4, fy = 1.8, so index 2 + 4 * 1 = 6; the
  // size check returns 0 when mPixelMask holds fewer than width times height entries.
  const uint64_t index = uint64_t(int64_t(fx)) + uint64_t(mMaskWidth) * uint64_t(int64_t(fy));
  return index < mPixelMask.size() ? mPixelMask[index] : 0;
}

// ------------------------------------------------------------------ description

namespace {

// Writes -1.0f into the caller's float when one is given; otherwise it only reports done.
int TextureLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<float*>(userData) = -1.0f;
  return eMetaOpDone;
}

int TextureCreateValue(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

} // namespace

// The owner info is stored even when null; sizes are set only when there is one, and a negative
// video memory size is reported as 0.
int Z7Texture::MetaOperation_SetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& texture = *static_cast<Z7Texture*>(object);
  auto* info = static_cast<HandleObjectInfo*>(userData);
  texture.mpOwnerInfo = info;
  if (info) {
    info->SetHeapSizeKB(sizeof(Z7Texture));
    info->SetVramSizeKB(uint64_t(std::max(0, texture.GetVideoMemorySize())));
  }
  return eMetaOpDone;
}

int Z7Texture::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
  // A null name pointer leaves the current name in place.
  if (userData) static_cast<Z7Texture*>(object)->mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}

void Z7Texture::InitMetaClassDescription(MetaClassDescription& d) {
  // The storage is static so the descriptions handed to the registry outlive this call; each
  // array's length matches its row count (4 alpha rows, 30 members, 5 operations).
  static constinit MetaEnumDescription sAlpha[4]{}, sExactAlpha[4]{}, sColor[4]{}, sWii[3]{};
  static constinit MetaMemberDescription sMembers[30]{};
  static constinit MetaOperationDescription sOps[5]{};
  d.mpFileExtension = "d3dtx";
  const MetaEnumRow alphaRows[4] = {{"eTxAlphaUnkown", eTxAlphaUnkown},
                                    {"eTxNoAlpha", eTxNoAlpha},
                                    {"eTxAlphaTest", eTxAlphaTest},
                                    {"eTxAlphaBlend", eTxAlphaBlend}};
  MetaEnumDescription* alpha = SetMetaEnumValues(sAlpha, alphaRows);
  // Alpha and exact alpha share one row set but get separate enum storage.
  MetaEnumDescription* exactAlpha = SetMetaEnumValues(sExactAlpha, alphaRows);
  MetaEnumDescription* color = SetMetaEnumValues(sColor, {{"eTxColorUnknown", eTxColorUnknown},
                                                          {"eTxColorFull", eTxColorFull},
                                                          {"eTxColorGrayscale", eTxColorGrayscale},
                                                          {"eTxColorGrayscaleAlpha", eTxColorGrayscaleAlpha}});
  MetaEnumDescription* wii = SetMetaEnumValues(sWii, {{"eTxWiiFormatDefault", eTxWiiFormatDefault},
                                                      {"eTxWiiFormatAlphaOnly", eTxWiiFormatAlphaOnly},
                                                      {"eTxWiiFormatRGBA24", eTxWiiFormatRGBA24}});
  // This order is the file order. mbHasTextureData, mTextureDataFormats and the three block sizes
  // are read here before Serialize's later steps depend on them, so reordering or adding members
  // changes the format. mbForcePreviewRebuild is listed but never stored.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Z7Texture, mSamplerState),
                  META_MEMBER(Z7Texture, mName),
                  META_MEMBER(Z7Texture, mImportName),
                  META_MEMBER(Z7Texture, mToolProps),
                  META_MEMBER(Z7Texture, mbHasTextureData),
                  META_MEMBER(Z7Texture, mbIsMipMapped),
                  META_MEMBER(Z7Texture, mNumMipLevels),
                  META_MEMBER(Z7Texture, mD3DFormat, MetaFlag_EnumMember),
                  META_MEMBER(Z7Texture, mWidth),
                  META_MEMBER(Z7Texture, mHeight),
                  META_MEMBER(Z7Texture, mFlags),
                  META_MEMBER(Z7Texture, mWiiForceWidth),
                  META_MEMBER(Z7Texture, mWiiForceHeight),
                  META_MEMBER(Z7Texture, mbWiiForceUncompressed),
                  META_MEMBER(Z7Texture, mType),
                  META_MEMBER(Z7Texture, mTextureDataFormats),
                  META_MEMBER(Z7Texture, mTplTexutreDataSize),
                  META_MEMBER(Z7Texture, mTplAlphaDataSize),
                  META_MEMBER(Z7Texture, mJPEGTextureDataSize),
                  META_MEMBER(Z7Texture, mAlphaMode, MetaFlag_EnumMember, alpha),
                  META_MEMBER(Z7Texture, mExactAlphaMode, MetaFlag_EnumMember, exactAlpha),
                  META_MEMBER(Z7Texture, mColorMode, MetaFlag_EnumMember, color),
                  META_MEMBER(Z7Texture, mWiiTextureFormat, MetaFlag_EnumMember, wii),
                  META_MEMBER(Z7Texture, mbAlphaHDR),
                  META_MEMBER(Z7Texture, mbEncrypted),
                  META_MEMBER(Z7Texture, mDetailMapBrightness),
                  META_MEMBER(Z7Texture, mNormalMapFmt),
                  META_MEMBER(Z7Texture, mUVOffset),
                  META_MEMBER(Z7Texture, mUVScale),
                  META_MEMBER(Z7Texture, mbForcePreviewRebuild, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, Z7Texture::MetaOperation_Serialize},
                         {eMetaOperation_GetLength, TextureLength},
                         {eMetaOperation_CreateValue, TextureCreateValue},
                         {eMetaOperation_SetObjectName, Z7Texture::MetaOperation_SetObjectName},
                         {eMetaOperation_SetHandle, Z7Texture::MetaOperation_SetHandle}});
  MetaDeclareMinSerializedBytes(Z7Texture::MetaOperation_Serialize, 0, true);
}

// ------------------------------------------------------------------ the d3dtx body

namespace {

// Nesting of texture bodies on this thread (bump, secondary, detail maps),
// counted by a scope so a read that throws leaves it as it was.
thread_local int tNesting = 0;
struct NestingScope {
  NestingScope() { ++tNesting; }
  ~NestingScope() { --tNesting; }
};

bool ReadLe32(MetaStream& s, uint32_t& value) {
  uint8_t b[4];
  if (s.ReadBytes(b, 4) != 4) return false;
  // Little-endian whatever the host: bytes 01 02 00 00 give 0x201, that is 513. On a short read,
  // value is left untouched.
  value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

void WriteLe32(MetaStream& s, uint32_t value) {
  // The write's result is not checked, so a failed write is visible only through the stream's own
  // state.
  const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  s.WriteBytes(b, 4);
}

// A TPL, TPL-alpha or JPEG block: size bytes when the size is above 0; a
// failed or refused transfer zeroes the size and the stream goes on.
void SerializeRawBlock(MetaStream& s, int32_t& size, std::vector<uint8_t>& data) {
  if (size <= 0) return;
  if (s.IsWriting()) {
    // On writing, a vector shorter than the stated size, or a short write, zeroes the size in the
    // object; nothing is written for a refused block.
    if (data.size() < size_t(size) || s.WriteBytes(data.data(), uint32_t(size)) != uint32_t(size)) size = 0;
    return;
  }
  if (uint64_t(size) > s.GetBytesLeft()) {
    // A block that runs past the end of the file fails as any short read
    // does: its bytes are used up, the block dropped and the rest of the
    // texture kept. Only the memory for bytes the file cannot hold is not
    // taken.
    const uint64_t left = s.GetBytesLeft();
    // When the remainder fits in 32 bits it is skipped by a seek; otherwise, or when the seek
    // fails, it is drained in 4096-byte reads until a short read.
    if (left > uint64_t(INT32_MAX) || !s.Seek(int32_t(left), 1)) {
      uint8_t discard[4096];
      while (s.ReadBytes(discard, sizeof discard) == sizeof discard) {
      }
    }
    data.clear();
    size = 0;
    return;
  }
  // The vector is sized before reading, and a short read discards it, so a kept block always holds
  // exactly size bytes.
  data.resize(size_t(size));
  if (s.ReadBytes(data.data(), uint32_t(size)) != uint32_t(size)) {
    data.clear();
    size = 0;
  }
}

// Block A or B: a 32-bit length, then the bytes.
void SerializeBuffer(MetaStream& s, BinaryBuffer& buffer) {
  if (s.IsWriting()) {
    // A negative mDataSize is written as length 0 with no bytes.
    const uint32_t length = uint32_t(std::max(0, buffer.mDataSize));
    WriteLe32(s, length);
    if (length) s.WriteBytes(buffer.mpData, length);
    return;
  }
  uint32_t length = 0;
  if (!ReadLe32(s, length) || length > uint32_t(INT32_MAX) ||
      !buffer.AllocateForRead(int32_t(length), s.GetBytesLeft())) {
    buffer.Clear();
    s.SetError("a texture data buffer longer than the file");
    return;
  }
  if (length && s.ReadBytes(buffer.mpData, length) != length) {
    buffer.Clear();
    s.SetError();
  }
}

void SerializeMask(MetaStream& s, Z7Texture& t) {
  if (s.IsWriting()) {
    WriteLe32(s, t.mMaskWidth);
    WriteLe32(s, t.mMaskHeight);
    const uint64_t count = uint64_t(t.mMaskWidth) * t.mMaskHeight;
    // Entries missing from mPixelMask are written as 0, so a reader always finds width times
    // height values.
    for (uint64_t i = 0; i < count; ++i) WriteLe32(s, i < t.mPixelMask.size() ? t.mPixelMask[i] : 0);
    return;
  }
  uint32_t w = 0, h = 0;
  const bool header = ReadLe32(s, w) && ReadLe32(s, h);
  // Two 32-bit sides multiply without wrapping in 64 bits; four bytes each
  // of that could wrap, so the byte count is checked by the helper.
  const uint64_t count = uint64_t(w) * uint64_t(h);
  uint32_t bytes = 0;
  // Example: sides 65536 x 65536 give a count of 2^32, over INT32_MAX, so the mask is refused and
  // the stream error set.
  if (!header || count > uint64_t(INT32_MAX) || !CheckStoredBlockSize(int64_t(count), 4, s.GetBytesLeft(), bytes)) {
    t.mPixelMask.clear();
    t.mMaskWidth = t.mMaskHeight = 0;
    s.SetError("a pixel mask larger than the file");
    return;
  }
  // The sides are stored only after the checks pass, so a refused mask leaves a 0 x 0 mask that
  // GetMaskValue treats as empty.
  t.mMaskWidth = w;
  t.mMaskHeight = h;
  t.mPixelMask.resize(size_t(count));
  // The per-entry read results are ignored; the earlier check against bytes left is what keeps
  // these reads inside the file.
  for (uint64_t i = 0; i < count; ++i) ReadLe32(s, t.mPixelMask[i]);
}

// A nested texture body, read into a new texture (null when refused).
Z7Texture* ReadNested(MetaStream& s, int32_t type) {
  // The parent's scope has already counted itself, so a top-level body's first nested texture is
  // checked with tNesting at 1. A texture seven levels below the top is the deepest one read; the
  // eighth is refused. Writing has no such limit.
  if (tNesting >= Z7Texture::kMaxNesting) {
    s.SetError("textures nested too deeply");
    return nullptr;
  }
  auto* nested = new Z7Texture;
  nested->mType = type;
  MetaClassDescription* d = GetMetaClassDescription<Z7Texture>();
  // The result is not checked: a failed nested read still returns the texture, with the stream
  // error left set for the caller's later checks.
  PerformMetaOperation(nested, d, nullptr, eMetaOperation_Serialize, &s);
  return nested;
}

void WriteNested(MetaStream& s, Z7Texture& nested, int32_t type) {
  // The nested texture's mType is overwritten before writing; -1, used for detail maps, keeps its
  // own type.
  if (type >= 0) nested.mType = type;
  PerformMetaOperation(&nested, GetMetaClassDescription<Z7Texture>(), nullptr, eMetaOperation_Serialize, &s);
}

} // namespace

int Z7Texture::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData) {
  auto& t = *static_cast<Z7Texture*>(object);
  auto& s = *static_cast<MetaStream*>(userData);
  const bool writing = s.IsWriting();
  if (writing) {
    // The nested blocks are named only while their textures exist.
    auto mark = [&](int32_t bit, bool present) {
      // This runs before the generic serializer writes mTextureDataFormats, so the flags in the
      // file match the nested bodies that actually follow.
      t.mTextureDataFormats.mFlags = present ? t.mTextureDataFormats.mFlags | bit : t.mTextureDataFormats.mFlags & ~bit;
    };
    mark(kDataBumpMap, t.mpBumpMapTexture != nullptr);
    mark(kDataSecondary, t.mpSecondaryTexture != nullptr);
    // Only the map at mDetailMapBrightness is written; other brightness entries are not.
    const auto detail = t.mDetailMaps.find(t.mDetailMapBrightness);
    mark(kDataDetailMap, detail != t.mDetailMaps.end() && detail->second);
  } else {
    // On reading, the current Direct3D texture is dropped before the members overwrite its format
    // and size.
    t._ReleaseD3DTexture();
  }
  if (::MetaOperation_Serialize(object, type, member, userData) == eMetaOpFailed) return eMetaOpFailed;
  if (t.mbHasTextureData) SerializeImage(t, s);
  // A read error up to here fails before any block, nested texture or mask is touched.
  if (!writing && s.HasError()) return eMetaOpFailed;

  // The scope covers every remaining step, so nested reads see the raised count and it drops again
  // on any return or throw.
  const NestingScope nesting;
  // Taken after the members ran, so when reading these are the file's own flags.
  const int32_t formats = t.mTextureDataFormats.mFlags;
  // The raw blocks do not check the stream error; a failed one just zeroes its size.
  if (formats & kDataTpl) SerializeRawBlock(s, t.mTplTexutreDataSize, t.mTplTextureData);
  if (formats & kDataTplAlpha) SerializeRawBlock(s, t.mTplAlphaDataSize, t.mTplAlphaData);
  if (formats & kDataJPEG) SerializeRawBlock(s, t.mJPEGTextureDataSize, t.mJPEGTextureData);
  if ((formats & kDataBlockA) && !s.HasError()) SerializeBuffer(s, t.mBlockA);
  if ((formats & kDataBlockB) && !s.HasError()) SerializeBuffer(s, t.mBlockB);
  if ((formats & kDataBumpMap) && !s.HasError()) {
    if (writing) {
      WriteNested(s, *t.mpBumpMapTexture, kTypeBumpMap);
    } else {
      // The old bump map is deleted first, so a refused nested read leaves the pointer null.
      delete t.mpBumpMapTexture;
      t.mpBumpMapTexture = ReadNested(s, kTypeBumpMap);
    }
  }
  if ((formats & kDataSecondary) && !s.HasError()) {
    if (writing) {
      WriteNested(s, *t.mpSecondaryTexture, kTypeSecondary);
    } else {
      delete t.mpSecondaryTexture;
      t.mpSecondaryTexture = ReadNested(s, kTypeSecondary);
    }
  }
  if ((formats & kDataDetailMap) && !s.HasError()) {
    if (writing) {
      // When writing, the mark step set this bit only when the entry exists and is non-null, so
      // this lookup finds it.
      WriteNested(s, *t.mDetailMaps[t.mDetailMapBrightness], -1);
    } else if (Z7Texture* detail = ReadNested(s, kTypeOrdinary)) {
      Z7Texture*& slot = t.mDetailMaps[t.mDetailMapBrightness];
      delete slot;
      slot = detail;
    }
  }
  if ((formats & kDataMask) && !s.HasError()) SerializeMask(s, t);
  // Writing always reports done; reading reports failure on any stream error, although the blocks
  // already read are kept.
  return writing || !s.HasError() ? eMetaOpDone : eMetaOpFailed;
}
