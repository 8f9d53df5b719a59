// The texture's creation operations and the operations that rework its
// texels (bump and detail maps, the HDR alpha, the save image).
#include "Platform/D3DX/D3DX.h"
#include "core/ConsoleHook.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plat::d3d9;

namespace {

// Works on a copy of the packed word and stores it back once; address U and V are always set,
// while the filter field is written only when filterOn is 0 or more, so the default -1 leaves it
// as it was.
void SetSampler(Z7SamplerStateBlock& block, uint32_t u, uint32_t v, int filterOn = -1) {
  uint32_t word = block.mData;
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressU, u);
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressV, v);
  if (filterOn >= 0) Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kFilterOn, uint32_t(filterOn));
  block.mData = word;
}

// Level 0 of a texture locked for a fill; unlocked when it goes.
struct LockedLevel {
  // Holds the texture only to unlock level 0 in the destructor; nothing here adds or drops a
  // reference.
  Texture* texture;
  D3DLOCKED_RECT rect;
  // True only when the texture is non-null and LockRect succeeded; every fill checks it before
  // touching texels.
  bool locked;
  explicit LockedLevel(Texture* t) : texture(t), locked(t && t->LockRect(0, &rect, nullptr, 0) == S_OK) {}
  ~LockedLevel() {
    if (locked) texture->UnlockRect(0);
  }
  // Rows step by the locked pitch, which may be wider than the row's texels, so each row's address
  // is computed here and not by offsetting from row 0 by width times texel size.
  uint8_t* Row(uint32_t y) const { return static_cast<uint8_t*>(rect.pBits) + size_t(y) * uint32_t(rect.Pitch); }
};

// A float as the low byte of its truncation (a 32-bit integer first).
uint8_t LowByte(float value) {
  // The clamp keeps the int32 conversion in range; the low byte then wraps, so 255 gives 255, 256
  // gives 0, 300 gives 44 and -1 gives 255.
  const float clamped = std::clamp(value, -2147483648.0f, 2147483520.0f);
  return uint8_t(uint32_t(int32_t(clamped)));
}

} // namespace

// Memory is counted as 4 bytes a texel whatever the format or level count; 256x128 records 131072.
// When creation fails the texture stays empty, but type and description are still set.
void Z7Texture::CreateEmpty(uint32_t width, uint32_t height, bool withAlpha, bool mipMapped) {
  Clear();
  Texture* created = nullptr;
  if (D3DXCreateTexture(RenderDevice::GetD3DDevice(), width, height, mipMapped ? D3DX_DEFAULT : 1, 0,
                        withAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8, D3DPOOL_MANAGED, &created) == S_OK) {
    mpD3DTexture = created;
    SetVideoMemorySize(int32_t(uint64_t(width) * height * 4));
  }
  mType = kTypeOrdinary;
  RefreshDescription();
}

// One level, made by the device itself, so the size and format are taken as given; a null device
// leaves the texture empty.
void Z7Texture::CreateOfFormat(uint32_t width, uint32_t height, D3DFORMAT format) {
  Clear();
  Texture* created = nullptr;
  Device* device = RenderDevice::GetD3DDevice();
  if (device && device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &created, nullptr) == S_OK) {
    mpD3DTexture = created;
    SetVideoMemorySize(int32_t(uint64_t(width) * height * 4));
  }
  mType = kTypeOrdinary;
  RefreshDescription();
}

// bits and pitch are written only when both are non-null, a texture exists and the lock succeeds;
// otherwise they keep their values. The sampler clamps on both axes with filtering on.
void Z7Texture::CreateAlphaOnly(uint32_t width, uint32_t height, uint8_t** bits, int32_t* pitch) {
  Clear();
  Texture* created = nullptr;
  if (D3DXCreateTexture(RenderDevice::GetD3DDevice(), width, height, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &created) ==
      S_OK) {
    mpD3DTexture = created;
    SetVideoMemorySize(int32_t(uint64_t(width) * height * 4));
  }
  SetSampler(mSamplerState, Z7SamplerStateBlock::kClamp, Z7SamplerStateBlock::kClamp, 1);
  if (bits && pitch && mpD3DTexture) {
    D3DLOCKED_RECT rect;
    if (mpD3DTexture->LockRect(0, &rect, nullptr, 0) == S_OK) {
      *bits = static_cast<uint8_t*>(rect.pBits);
      *pitch = rect.Pitch;
      mpD3DTexture->UnlockRect(0);
    }
  }
  mType = kTypeOrdinary;
  RefreshDescription();
}

// The bytes are scaled by 254, so 1.0 gives 254 and 0.5 gives 127. The fill follows the format the
// texture actually has, which D3DX may have chosen in place of R8G8B8: 3-byte BGR, RGBX order, or
// else BGRX, with the fourth byte 0.
void Z7Texture::CreateSolidColor(float r, float g, float b) {
  Clear();
  Texture* created = nullptr;
  if (D3DXCreateTexture(RenderDevice::GetD3DDevice(), 4, 4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &created) == S_OK) {
    mpD3DTexture = created;
    SetVideoMemorySize(64);
    D3DSURFACE_DESC desc;
    created->GetLevelDesc(0, &desc);
    const uint8_t cr = uint8_t(r * 254.0f), cg = uint8_t(g * 254.0f), cb = uint8_t(b * 254.0f);
    LockedLevel level(created);
    for (uint32_t y = 0; level.locked && y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        if (desc.Format == D3DFMT_R8G8B8) {
          uint8_t* t = level.Row(y) + x * 3;
          t[0] = cb, t[1] = cg, t[2] = cr;
        } else if (desc.Format == D3DFMT_A8B8G8R8 || desc.Format == D3DFMT_X8B8G8R8) {
          uint8_t* t = level.Row(y) + x * 4;
          t[0] = cr, t[1] = cg, t[2] = cb, t[3] = 0;
        } else {
          uint8_t* t = level.Row(y) + x * 4;
          t[0] = cb, t[1] = cg, t[2] = cr, t[3] = 0;
        }
      }
  }
  mType = kTypeOrdinary;
  RefreshDescription();
}

// A steps count of 0 or above width releases the texture and returns. Every row restarts at from,
// so the gradient runs left to right only, written as B, G, R, A with full alpha.
void Z7Texture::CreateGradient(uint32_t width, uint32_t height, const Color& from, const Color& to, uint32_t steps) {
  if (steps == 0 || steps > width) {
    _ReleaseD3DTexture();
    return;
  }
  Texture* created = nullptr;
  if (D3DXCreateTexture(RenderDevice::GetD3DDevice(), width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                        &created) != S_OK)
    return;
  Adopt(created);
  SetVideoMemorySize(int32_t(uint64_t(width) * height * 4));
  // With one step the increment is 0 and every column keeps the from colour.
  const float scale = steps > 1 ? 1.0f / float(steps - 1) : 0.0f;
  const float inc[3] = {(to.r - from.r) * scale, (to.g - from.g) * scale, (to.b - from.b) * scale};
  // The colour advances after every period columns. For width 10 and steps 4, period is 3 and the
  // increment is a third of the difference: columns 0-2 get from, 3-5 one increment, 6-8 two, and
  // column 9 three, which reaches to.
  const uint32_t period = uint32_t(std::ceil(float(width) / float(steps)));
  {
    LockedLevel level(created);
    if (level.locked) {
      for (uint32_t y = 0; y < height; ++y) {
        float c[3] = {from.r, from.g, from.b};
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t* t = level.Row(y) + x * 4;
          t[0] = LowByte(255.0f * c[2]);
          t[1] = LowByte(255.0f * c[1]);
          t[2] = LowByte(255.0f * c[0]);
          t[3] = 255;
          if (period && (x + 1) % period == 0)
            for (int i = 0; i < 3; ++i) c[i] += inc[i];
        }
      }
      // Only a failed lock falls through to Clear below; the inner scope ends first, so the level
      // is unlocked before the texture is cleared.
      return;
    }
  }
  Clear();
}

// Indices 0 to 6 pick the format and the bytes a texel counts toward memory (R16F counts 0); any
// other index asks for D3DFMT_UNKNOWN. The type is set and the description refreshed even when
// creation fails and false is returned.
bool Z7Texture::CreateRenderTarget(uint32_t width, uint32_t height, int formatIndex) {
  Clear();
  SetSampler(mSamplerState, Z7SamplerStateBlock::kClamp, Z7SamplerStateBlock::kClamp);
  static constexpr struct {
    D3DFORMAT format;
    uint32_t bytes;
  } kFormats[] = {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A16B16G16R16F, 8}, {D3DFMT_R32F, 4},
                  {D3DFMT_R16F, 0},     {D3DFMT_G32R32F, 8},  {D3DFMT_G16R16F, 4}};
  const bool known = formatIndex >= 0 && formatIndex < 7;
  const D3DFORMAT format = known ? kFormats[formatIndex].format : D3DFMT_UNKNOWN;
  const uint32_t bytes = known ? kFormats[formatIndex].bytes : 0;
  Texture* created = nullptr;
  const HRESULT hr = D3DXCreateTexture(RenderDevice::GetD3DDevice(), width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                       D3DPOOL_DEFAULT, &created);
  mType = kTypeRenderTarget;
  if (hr == S_OK) mpD3DTexture = created;
  RefreshDescription();
  if (hr != S_OK) return false;
  SetVideoMemorySize(int32_t(uint64_t(width) * height * bytes));
  return true;
}

// The previous wrapped surface is released before the current back buffer is taken and given its
// own reference, so repeated calls hold one reference at a time.
void Z7Texture::WrapBackBuffer() {
  Clear();
  if (mpWrappedSurface) mpWrappedSurface->Release();
  mpWrappedSurface = RenderDevice::GetBackBufferSurface();
  if (mpWrappedSurface) mpWrappedSurface->AddRef();
  mType = kTypeRenderTarget;
  RefreshDescription();
}

// The copy has level 0's size and the source's level count, each level converted without
// filtering; D3DFMT_UNKNOWN keeps the source format. Type, sampler and memory size are copied even
// when creation fails.
void Z7Texture::CopyFrom(const Z7Texture& source, D3DFORMAT format) {
  Clear();
  Device* device = RenderDevice::GetD3DDevice();
  Texture* from = source.mpD3DTexture;
  D3DSURFACE_DESC desc;
  Texture* created = nullptr;
  if (device && from && from->GetLevelDesc(0, &desc) == S_OK &&
      device->CreateTexture(desc.Width, desc.Height, from->GetLevelCount(), 0,
                            format == D3DFMT_UNKNOWN ? desc.Format : format, D3DPOOL_MANAGED, &created,
                            nullptr) == S_OK) {
    for (uint32_t i = 0; i < created->GetLevelCount(); ++i)
      D3DXLoadSurfaceFromSurface(created->Level(i), nullptr, nullptr, from->Level(i), nullptr, nullptr,
                                 D3DX_FILTER_NONE, 0);
    mpD3DTexture = created;
  }
  mType = source.mType;
  mSamplerState = source.mSamplerState;
  SetVideoMemorySize(source.GetVideoMemorySize());
  RefreshDescription();
}

// g is 3w minus 4h: positive means too wide, negative too tall. 1920x1080 gives g 1440, so 240
// comes off each side, leaving 1440x1080; 640x640 gives g -640, so 80 comes off top and bottom,
// leaving 640x480.
RECT Z7Texture::CropTo4By3(RECT r) {
  const int32_t g = 3 * (r.right - r.left) - 4 * (r.bottom - r.top);
  if (g > 0) {
    r.left += g / 6;
    r.right -= g / 6;
  } else if (g < 0) {
    const int32_t cut = ((-g) / 4) / 2;
    r.top += cut;
    r.bottom -= cut;
  }
  return r;
}

// Gives up when nothing has been presented or the back buffer's size differs from the size the
// render device reports. The presented bytes are copied up to the smaller of the two sizes, and
// the cropped 4:3 region is scaled into 256x256.
void Z7Texture::CaptureFrontBuffer() {
  // The last presented back buffer stands for the front buffer: the
  // desktop would bring other programs' windows into the image.
  Device* device = RenderDevice::GetD3DDevice();
  if (!device || device->PresentedImage().empty()) return;
  int32_t width = 0, height = 0;
  RenderDevice::GetBackbufferSize(width, height);
  Surface* back = device->BackBufferSurface();
  if (!back || back->Desc().Width != uint32_t(width) || back->Desc().Height != uint32_t(height)) return;
  Surface* copy = nullptr;
  if (device->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), back->Desc().Format, D3DPOOL_SYSTEMMEM,
                                          &copy, nullptr) != S_OK)
    return;
  const auto& presented = device->PresentedImage();
  std::memcpy(copy->Bits().data(), presented.data(), std::min(presented.size(), copy->Bits().size()));
  CreateOfFormat(256, 256, D3DFMT_X8R8G8B8);
  if (mpD3DTexture) {
    const RECT source = CropTo4By3(RECT{0, 0, width, height});
    D3DXLoadSurfaceFromSurface(mpD3DTexture->Level(0), nullptr, nullptr, copy, nullptr, &source, D3DX_FILTER_LINEAR, 0);
    // 256 x 256 texels at 4 bytes each.
    SetVideoMemorySize(262144);
  }
  RefreshDescription();
  copy->Release();
}

// LoadMipLevelNow answers false for every level in this engine, and its result is ignored. One
// flag covers all levels: locking a second level while one is locked leaves a single flag for
// both.
void* Z7Texture::LockLevel(uint32_t level, int32_t* pitch) {
  if (!mpD3DTexture) return nullptr;
  LoadMipLevelNow(level);
  D3DLOCKED_RECT rect;
  if (mpD3DTexture->LockRect(level, &rect, nullptr, 0) != S_OK) return nullptr;
  mbLevelLocked = true;
  if (pitch) *pitch = rect.Pitch;
  return rect.pBits;
}

// Unlocks only the level passed in, and only while the flag is set, so calls without a lock do
// nothing.
void Z7Texture::UnlockLevel(uint32_t level) {
  if (!mbLevelLocked) return;
  if (mpD3DTexture) mpD3DTexture->UnlockRect(level);
  mbLevelLocked = false;
}

// Returns true with no work when the format already matches. Otherwise the replacement has the
// same size and level count, each level converted unfiltered; if it cannot be created, false is
// returned and the texture is unchanged.
bool Z7Texture::ConvertFormat(D3DFORMAT format) {
  if (!mpD3DTexture) return false;
  EnsureAllMipsLoaded();
  D3DSURFACE_DESC desc;
  if (mpD3DTexture->GetLevelDesc(0, &desc) != S_OK) return false;
  if (desc.Format == format) return true;
  Device* device = RenderDevice::GetD3DDevice();
  Texture* created = nullptr;
  if (!device || device->CreateTexture(desc.Width, desc.Height, mpD3DTexture->GetLevelCount(), 0, format,
                                       D3DPOOL_MANAGED, &created, nullptr) != S_OK)
    return false;
  for (uint32_t i = 0; i < created->GetLevelCount(); ++i)
    D3DXLoadSurfaceFromSurface(created->Level(i), nullptr, nullptr, mpD3DTexture->Level(i), nullptr, nullptr,
                               D3DX_FILTER_NONE, 0);
  Adopt(created);
  RefreshDescription();
  return true;
}

// A cached bump map is kept only while its data formats include DDS or BumpKept; otherwise it is
// deleted and rebuilt from a copy of this texture, and this texture is marked as having a bump
// map.
Z7Texture* Z7Texture::GetBumpMap() {
  if (mpBumpMapTexture && !(mpBumpMapTexture->mTextureDataFormats.mFlags & (kDataDDS | kDataBumpKept))) {
    delete mpBumpMapTexture;
    mpBumpMapTexture = nullptr;
  }
  if (mpBumpMapTexture) return mpBumpMapTexture;
  auto* bump = new Z7Texture;
  bump->CopyFrom(*this, D3DFMT_UNKNOWN);
  bump->SetupBumpmap();
  mTextureDataFormats.mFlags |= kDataBumpMap;
  mpBumpMapTexture = bump;
  return bump;
}

// Detail maps are cached by the exact brightness value; a found entry that is null is rebuilt, and
// whatever the slot held is deleted before the new map is stored.
Z7Texture* Z7Texture::GetDetailMap(float brightness) {
  if (const auto found = mDetailMaps.find(brightness); found != mDetailMaps.end() && found->second)
    return found->second;
  mDetailMapBrightness = brightness;
  auto* detail = new Z7Texture;
  detail->CopyFrom(*this, D3DFMT_UNKNOWN);
  detail->SetupDetailmap(brightness);
  Z7Texture*& slot = mDetailMaps[brightness];
  delete slot;
  slot = detail;
  mTextureDataFormats.mFlags |= kDataDetailMap;
  return detail;
}

void Z7Texture::SetupBumpmapLookup() {
  _ReleaseD3DTexture();
  Texture* created = nullptr;
  if (D3DXCreateTexture(RenderDevice::GetD3DDevice(), 256, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &created) != S_OK)
    return;
  mpD3DTexture = created;
  D3DSURFACE_DESC desc;
  created->GetLevelDesc(0, &desc);
  {
    LockedLevel level(created);
    const float step = float(1.5707963705062866 / (double(desc.Width) * 1.149999976158142));
    for (uint32_t y = 0; level.locked && y < desc.Height; ++y) {
      float a = 0.0f;
      for (uint32_t x = 0; x < desc.Width; ++x) {
        const float t = a <= 0.7853f ? 0.7853f : a;
        uint8_t* texel = level.Row(y) + x * 4;
        texel[0] = uint8_t(int32_t((std::sin(t) + 1.0f) * 127.0f));
        texel[1] = uint8_t(int32_t((std::cos(t) + 1.0f) * 127.0f));
        texel[2] = 127;
        texel[3] = 255;
        a += step;
      }
    }
    // Clamped on both axes with filtering off, whether or not the lock succeeded.
    SetSampler(mSamplerState, Z7SamplerStateBlock::kClamp, Z7SamplerStateBlock::kClamp, 0);
  }
  RefreshDescription();
  ConsoleHookPrint(2, "Render", ("Setup Bumpmap Lookup: \"" + mName + "\"\n").c_str());
}

// Returns at once when already a bump map or when there is no texture. After the conversion to
// A8L8 each source texel is read as luminance then alpha; the destination has a full level chain
// (0 levels requested).
void Z7Texture::SetupBumpmap() {
  if (mType == kTypeBumpMap || !mpD3DTexture) return;
  mType = kTypeBumpMap;
  ConvertFormat(D3DFMT_A8L8);
  D3DSURFACE_DESC desc;
  Device* device = RenderDevice::GetD3DDevice();
  const D3DFORMAT format = RenderDevice::GetBumpmapFormat();
  Texture* created = nullptr;
  if (!device || mpD3DTexture->GetLevelDesc(0, &desc) != S_OK ||
      device->CreateTexture(desc.Width, desc.Height, 0, 0, format, D3DPOOL_MANAGED, &created, nullptr) != S_OK)
    return;
  {
    LockedLevel source(mpD3DTexture), dest(created);
    if (source.locked && dest.locked) {
      const int32_t w = int32_t(desc.Width), h = int32_t(desc.Height);
      // Adding the side before the remainder wraps -1 to the last texel and the side to 0, so edge
      // texels take their neighbours from the opposite edge.
      auto lum = [&](int32_t x, int32_t y) { return int32_t(source.Row(uint32_t((y + h) % h))[((x + w) % w) * 2]); };
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const int32_t a = source.Row(uint32_t(y))[x * 2 + 1];
          // Central differences, halved with truncation toward zero: left 100 and right 60 give du
          // 20; dv has its sign flipped.
          const int32_t du = (lum(x - 1, y) - lum(x + 1, y)) / 2;
          const int32_t dv = -((lum(x, y - 1) - lum(x, y + 1)) / 2);
          uint8_t* out = dest.Row(uint32_t(y));
          if (format == D3DFMT_V8U8) {
            out[x * 2] = uint8_t(du), out[x * 2 + 1] = uint8_t(dv);
          } else if (format == D3DFMT_L6V5U5) {
            // U in bits 0-4 and V in bits 5-9, each the difference shifted right by 3 and masked
            // to 5 bits, and alpha's top 6 bits in 10-15; du 20 gives 2, dv -8 gives 31. Stored
            // low byte first.
            const uint32_t v = (uint32_t((dv >> 3) & 31) << 5) | (uint32_t(a >> 2) << 10) | uint32_t((du >> 3) & 31);
            out[x * 2] = uint8_t(v), out[x * 2 + 1] = uint8_t(v >> 8);
          } else if (format == D3DFMT_X8L8V8U8) {
            out[x * 4] = uint8_t(du), out[x * 4 + 1] = uint8_t(dv), out[x * 4 + 2] = uint8_t(a), out[x * 4 + 3] = 0;
          } else if (format == D3DFMT_X8R8G8B8) {
            // Any other format leaves level 0 as it was created.
            std::memset(out + x * 4, 0, 4);
          }
        }
    }
  }
  // Only the top level is computed; the others are cleared so that a saved
  // bump map holds no undefined bytes.
  for (uint32_t i = 1; i < created->GetLevelCount(); ++i) {
    D3DLOCKED_RECT rect;
    D3DSURFACE_DESC level;
    if (created->GetLevelDesc(i, &level) != S_OK || created->LockRect(i, &rect, nullptr, 0) != S_OK) continue;
    std::memset(rect.pBits, 0, size_t(rect.Pitch) * FormatRows(level.Format, level.Height));
    created->UnlockRect(i);
  }
  Adopt(created);
  RefreshDescription();
  ConsoleHookPrint(2, "Render", ("Setup Bumpmap: \"" + mName + "\"\n").c_str());
}

// m becomes twice the smallest colour byte in level 0 (512 starts it above any value). Each colour
// byte is doubled, capped at 255, and rescaled from m..255 to lo..255. With brightness 0.5, lo is
// 127.5; for m 100, a byte of 100 becomes 200, q = 100/155, and the result is 209. Alpha and the
// lower levels are untouched.
void Z7Texture::SetupDetailmap(float brightness) {
  ConvertFormat(D3DFMT_A8R8G8B8);
  D3DSURFACE_DESC desc;
  if (!mpD3DTexture || mpD3DTexture->GetLevelDesc(0, &desc) != S_OK) return;
  {
    LockedLevel level(mpD3DTexture);
    if (level.locked) {
      int32_t m = 512;
      for (uint32_t y = 0; y < desc.Height; ++y)
        for (uint32_t x = 0; x < desc.Width; ++x)
          for (int c = 0; c < 3; ++c) m = std::min(m, 2 * int32_t(level.Row(y)[x * 4 + c]));
      const float lo = float((1.0f - brightness) * 255.0f);
      const float range = float(255.0f - lo);
      for (uint32_t y = 0; y < desc.Height; ++y)
        for (uint32_t x = 0; x < desc.Width; ++x)
          for (int c = 0; c < 3; ++c) {
            uint8_t& byte = level.Row(y)[x * 4 + c];
            const double q = double(std::min(2 * int32_t(byte), 255) - m) / double(255 - m);
            byte = LowByte(lo + range * float(q));
          }
    }
    mDetailMapBrightness = brightness;
  }
  ConsoleHookPrint(2, "Render", ("Setup Detailmap: \"" + mName + "\"\n").c_str());
}

// The flag is set before checking for a texture, so a later call does nothing even if no texture
// existed on the first one. Alpha above 7 becomes 127 and 0 to 7 are kept, in level 0 only.
void Z7Texture::ApplyAlphaHDR() {
  if (mbAlphaHDR) return;
  mbAlphaHDR = true;
  if (!mpD3DTexture) return;
  ConvertFormat(D3DFMT_A8R8G8B8);
  D3DSURFACE_DESC desc;
  if (mpD3DTexture->GetLevelDesc(0, &desc) != S_OK) return;
  LockedLevel level(mpD3DTexture);
  for (uint32_t y = 0; level.locked && y < desc.Height; ++y)
    for (uint32_t x = 0; x < desc.Width; ++x)
      if (level.Row(y)[x * 4 + 3] > 7) level.Row(y)[x * 4 + 3] = 127;
}
