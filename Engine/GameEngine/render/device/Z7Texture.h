#pragma once
// The engine's texture (extension "d3dtx"): one Direct3D texture (or, for
// the default render target, the wrapped back buffer) and the data the
// tools store beside it. Loaded and saved through meta streams; the image
// is a DDS file handed to D3DX. Main thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/BinaryBuffer.h"
#include "core/Color.h"
#include "core/Flags.h"
#include "core/FunctionBase.h"
#include "core/Long32.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/propertyset/ToolProps.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7RenderResource.h"

#include <cstdint>
#include <map>
#include <vector>

struct MetaClassDescription;
struct MetaMemberDescription;
class HandleObjectInfo;
class MetaStream;

class Z7Texture : public Z7RenderResource {
public:
  static constexpr char kMetaTypeName[] = "class Z7Texture";

  enum Type : int32_t { kTypeOrdinary = 0, kTypeBumpMap = 2, kTypeSecondary = 3, kTypeRenderTarget = 4 };
  enum AlphaMode : int32_t { eTxAlphaUnkown = -1, eTxNoAlpha = 0, eTxAlphaTest = 1, eTxAlphaBlend = 2 };
  enum ColorMode : int32_t {
    eTxColorUnknown = -1,
    eTxColorFull = 0,
    eTxColorGrayscale = 2,
    eTxColorGrayscaleAlpha = 3
  };
  enum WiiTextureFormat : int32_t { eTxWiiFormatDefault = 0, eTxWiiFormatAlphaOnly = 1, eTxWiiFormatRGBA24 = 2 };
  // mFlags.
  static constexpr int32_t kFlagLevelsDropped = 0x1;
  static constexpr int32_t kFlagNeverDrop = 0x2;
  static constexpr int32_t kFlagDropAllowed = 0x4;
  // mTextureDataFormats: the blocks a file holds.
  static constexpr int32_t kDataDDS = 0x1;
  static constexpr int32_t kDataTpl = 0x2;
  static constexpr int32_t kDataJPEG = 0x4;
  static constexpr int32_t kDataBumpMap = 0x8;
  static constexpr int32_t kDataDetailMap = 0x10;
  static constexpr int32_t kDataSecondary = 0x20;
  static constexpr int32_t kDataBumpKept = 0x80;
  static constexpr int32_t kDataTplAlpha = 0x100;
  static constexpr int32_t kDataBlockA = 0x200;
  static constexpr int32_t kDataBlockB = 0x400;
  static constexpr int32_t kDataMask = 0x800;
  static constexpr int kMaxLevels = 16;
  // Nested textures (bump map, secondary, detail maps) a reader follows
  // before it refuses the file.
  static constexpr int kMaxNesting = 8;

  // A level's streaming state (0 not requested, 1 requested, 2 loaded).
  struct LevelRecord {
    int32_t mState = 0;
  };

  Z7Texture();
  // A copy holds its own reference on the Direct3D texture and wrapped
  // surface; blocks and mask are copied; the bump, secondary and detail
  // textures are copied whole; listeners are not.
  Z7Texture(const Z7Texture& other);
  Z7Texture& operator=(const Z7Texture&) = delete;
  ~Z7Texture() override;

  // ---- description
  static void InitMetaClassDescription(MetaClassDescription& description);
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_SetHandle(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_SetObjectName(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                         void* userData);

  // ---- life
  // Calls the listeners with the texture, empties them, releases the
  // Direct3D texture and every block and auxiliary texture; name and
  // sampler state stay.
  void Clear();
  void _ReleaseD3DTexture();
  // Format, size and levels from the Direct3D texture (or the wrapped
  // surface).
  void RefreshDescription();
  // Listeners called whenever the texture is cleared; owned unless the
  // callback says otherwise.
  void AddListener(FunctionBase* listener) { mListeners.PushBack(listener); }
  bool HasImage() const { return mpD3DTexture != nullptr; }

  // ---- creation (each from empty; all but CreateGradient and
  // WrapBackBuffer start with Clear and end with RefreshDescription)
  void CreateEmpty(uint32_t width, uint32_t height, bool withAlpha, bool mipMapped);
  void CreateOfFormat(uint32_t width, uint32_t height, plat::d3d9::D3DFORMAT format);
  void CreateAlphaOnly(uint32_t width, uint32_t height, uint8_t** bits, int32_t* pitch);
  void CreateSolidColor(float r, float g, float b);
  void CreateGradient(uint32_t width, uint32_t height, const Color& from, const Color& to, uint32_t steps);
  bool CreateRenderTarget(uint32_t width, uint32_t height, int formatIndex);
  void WrapBackBuffer();
  void CopyFrom(const Z7Texture& source, plat::d3d9::D3DFORMAT format);
  // The save-game image: the last presented frame, cropped to 4:3 around
  // its centre, 256 x 256 X8R8G8B8. Nothing when no frame was presented.
  void CaptureFrontBuffer();
  // The 4:3 crop of a rectangle around its centre.
  static plat::d3d9::RECT CropTo4By3(plat::d3d9::RECT rect);

  // ---- operations
  void* LockLevel(uint32_t level, int32_t* pitch);
  void UnlockLevel(uint32_t level);
  bool ConvertFormat(plat::d3d9::D3DFORMAT format);
  Z7Texture* GetSecondaryTexture() const { return mpSecondaryTexture; }
  Z7Texture* GetBumpMap();
  Z7Texture* GetDetailMap(float brightness);
  uint32_t GetMaskValue(float u, float v) const;
  int32_t GetAlphaMode() const { return mAlphaMode; }
  int32_t GetExactAlphaMode() const { return mExactAlphaMode; }
  int32_t GetColorMode() const { return mColorMode; }
  void SetupBumpmapLookup();
  void SetupBumpmap();
  void SetupDetailmap(float brightness);
  void ApplyAlphaHDR();

  // ---- loading (Z7TextureLoad.cpp)
  // The image part of Serialize, in the stream's direction; always true.
  static bool SerializeImage(Z7Texture& texture, MetaStream& stream);
  // The largest levels to drop: 0 with kFlagNeverDrop, else the "Texture
  // Quality" preference (at least 0).
  int32_t GetMipSkip() const;
  // Streaming is not started by any load path: these answer as for a
  // texture that does not stream.
  bool RequestMipLevel(uint32_t level, float priority);
  bool LoadMipLevelNow(uint32_t level);
  void EnsureAllMipsLoaded() {}
  bool AreAllMipsLoaded() const;
  uint32_t RequestSmallestMips(float count);
  void UpdateLOD() {}
  static void GetSurfaceSize(uint32_t width, uint32_t height, plat::d3d9::D3DFORMAT format, uint32_t* size,
                             uint32_t* pitch, uint32_t* rows);
  static plat::d3d9::D3DFORMAT D3DFormatFromDDSPixelFormat(uint32_t flags, uint32_t fourCC, uint32_t bits,
                                                           uint32_t rMask, uint32_t gMask, uint32_t bMask,
                                                           uint32_t aMask);

  // ---- data (file names of the reflected members as spelt)
  plat::d3d9::Surface* mpWrappedSurface = nullptr;
  plat::d3d9::Texture* mpD3DTexture = nullptr;
  String mSourceFileName;
  uint32_t mStreamWidth = 0, mStreamHeight = 0;
  int32_t mStreamFormat = 0;
  bool mbStreamLevelsMatch = false;
  Z7SamplerStateBlock mSamplerState;
  CallbackList mListeners;
  String mName;
  String mImportName;
  ToolProps mToolProps;
  bool mbLevelLocked = false;
  bool mbHasTextureData = false;
  bool mbIsMipMapped = true;
  uint32_t mNumMipLevels = 0;
  int32_t mD3DFormat = 0;
  uint32_t mWidth = 0, mHeight = 0;
  Flags mFlags;
  int32_t mStoredLevelCount = 0, mFirstUsableLevel = 0;
  int32_t mDataOffset = -1;
  LevelRecord mLevels[kMaxLevels];
  int32_t mStoredFullWidth = 0, mStoredFullHeight = 0;
  uint32_t mWiiForceWidth = 0, mWiiForceHeight = 0;
  bool mbWiiForceUncompressed = false;
  Flags mTextureDataFormats{kDataDDS};
  ULong32 mNormalMapFmt{0};
  int32_t mTplTexutreDataSize = 0;
  std::vector<uint8_t> mTplTextureData;
  int32_t mTplAlphaDataSize = 0;
  std::vector<uint8_t> mTplAlphaData;
  int32_t mJPEGTextureDataSize = 0;
  std::vector<uint8_t> mJPEGTextureData;
  // Colours in A8R8G8B8 order.
  std::vector<uint32_t> mPixelMask;
  uint32_t mMaskWidth = 0, mMaskHeight = 0;
  Vector2 mUVOffset{0.0f, 0.0f};
  Vector2 mUVScale{1.0f, 1.0f};
  BinaryBuffer mBlockA, mBlockB;
  Z7Texture* mpSecondaryTexture = nullptr;
  Z7Texture* mpBumpMapTexture = nullptr;
  float mDetailMapBrightness = 0.0f;
  std::map<float, Z7Texture*> mDetailMaps;
  int32_t mType = kTypeOrdinary;
  int32_t mAlphaMode = eTxAlphaUnkown;
  int32_t mExactAlphaMode = eTxAlphaUnkown;
  int32_t mColorMode = eTxColorUnknown;
  bool mbAlphaHDR = false;
  bool mbEncrypted = false;
  int32_t mWiiTextureFormat = eTxWiiFormatDefault;
  HandleObjectInfo* mpOwnerInfo = nullptr;
  bool mbForcePreviewRebuild = false;
  int32_t mReserved = -1;

private:
  void DeleteAuxiliaryTextures();
  // A new Direct3D texture in place of the old one (released first).
  void Adopt(plat::d3d9::Texture* texture);
};
