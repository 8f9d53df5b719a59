// Loading and saving a texture's DDS image; the level sizes; the streaming
// operations, which answer as for a texture that does not stream (no load
// path starts streaming).
#include "Platform/D3DX/D3DX.h"
#include "meta/MetaStream.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7Texture.h"
#include "resource/io/Blowfish.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace plat::d3d9;

namespace {

// Enciphered images have their first min(n rounded down to 8, 2048) bytes
// run through the block cipher.
constexpr uint32_t kEncipheredHead = 2048;

const Blowfish& TextureCipher() {
  static const Blowfish* cipher = [] {
    auto* c = new Blowfish;
    c->Initialize();
    return c;
  }();
  return *cipher;
}

uint32_t EncipheredLength(uint32_t n) { return std::min(n & ~7u, kEncipheredHead); }

bool StartsWithMagic(const uint8_t* bytes, uint32_t size) { return size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0; }

// The magic and header of a DDS image: all a load needs to plan the rest.
constexpr uint32_t kDDSHeadBytes = 128;

// Moves past image bytes the load does not take: a seek where the stream
// allows one, else reads into a small block.
bool SkipImageBytes(MetaStream& s, uint64_t count) {
  if (count == 0) return true;
  if (count <= uint64_t(INT32_MAX) && s.Seek(int32_t(count), 1)) return true;
  uint8_t discard[4096];
  while (count > 0) {
    const uint32_t got = s.ReadBytes(discard, uint32_t(std::min<uint64_t>(count, sizeof discard)));
    if (got == 0) return false;
    count -= got;
  }
  return true;
}

// Bytes of one row and the rows of a level as a DDS file lays them out; 0
// for a format without a layout.
uint64_t StoredLevelBytes(D3DFORMAT format, uint32_t w, uint32_t h, uint32_t& pitch) {
  uint32_t rows = 0;
  if (const uint32_t block = BlockBytes(format)) {
    pitch = std::max(1u, (w + 3) / 4) * block;
    rows = std::max(1u, (h + 3) / 4);
  } else {
    Z7Texture::GetSurfaceSize(w, h, format, nullptr, &pitch, &rows);
  }
  return uint64_t(pitch) * rows;
}

uint32_t LevelSide(uint32_t side, uint32_t level) { return std::max(1u, side >> std::min(level, 31u)); }

// The common load, one copy: when the image stores every level the texture
// takes, in the format the device would make, the levels are read from the
// stream straight into the texture's memory, giving what
// D3DXCreateTextureFromFileInMemoryEx makes of the same bytes. head holds
// the image's first bytes, already read. False, having read nothing more,
// when the image needs the general path (conversion, resampling, levels the
// file lacks); true when the image's n bytes were consumed, with the
// texture in created unless it could not be made or the stream ran short.
bool ReadStoredLevels(MetaStream& s, const uint8_t* head, uint32_t n, uint32_t width, uint32_t height, uint32_t levels,
                      D3DFORMAT format, Device* device, Texture*& created) {
  created = nullptr;
  D3DXIMAGE_INFO info;
  if (n < kDDSHeadBytes || D3DXGetImageInfoFromFileInMemory(head, kDDSHeadBytes, &info) != S_OK || width > info.Width ||
      height > info.Height)
    return false;
  D3DFORMAT made = format == D3DFMT_UNKNOWN ? info.Format : format;
  uint32_t w = width, h = height, count = levels;
  if (D3DXCheckTextureRequirements(device, &w, &h, &count, 0, &made, D3DPOOL_MANAGED) != S_OK || made != info.Format ||
      w != width || h != height)
    return false;
  uint32_t first = 0;
  while (first < info.MipLevels && (LevelSide(info.Width, first) != width || LevelSide(info.Height, first) != height))
    ++first;
  if (uint64_t(first) + count > info.MipLevels) return false;
  // Where the first level taken starts and the last one ends.
  uint64_t start = kDDSHeadBytes, end = kDDSHeadBytes;
  for (uint32_t i = 0; i < first + count; ++i) {
    uint32_t pitch = 0;
    const uint64_t bytes = StoredLevelBytes(info.Format, LevelSide(info.Width, i), LevelSide(info.Height, i), pitch);
    if (bytes == 0) return false;
    if (i < first) start += bytes;
    end += bytes;
  }
  if (end > n) return false;

  for (int attempt = 0; attempt < 3; ++attempt) {
    const HRESULT hr = D3DXCreateTexture(device, width, height, count, 0, made, D3DPOOL_MANAGED, &created);
    if (hr == S_OK) break;
    created = nullptr;
    if (attempt == 2 || !RenderDevice::HandleAllocationFailure(hr, n)) break;
  }
  bool ok = created && SkipImageBytes(s, start - kDDSHeadBytes);
  for (uint32_t i = 0; ok && i < created->GetLevelCount(); ++i) {
    uint32_t pitch = 0;
    const uint32_t lw = LevelSide(width, i), lh = LevelSide(height, i);
    const uint64_t bytes = StoredLevelBytes(info.Format, lw, lh, pitch);
    D3DLOCKED_RECT rect;
    if (created->LockRect(i, &rect, nullptr, 0) != S_OK) {
      ok = false;
      break;
    }
    auto* bits = static_cast<uint8_t*>(rect.pBits);
    if (uint32_t(rect.Pitch) == pitch) {
      ok = s.ReadBytes(bits, uint32_t(bytes)) == bytes;
    } else {
      // A device that pads its rows: row by row.
      const uint32_t row = std::min(pitch, uint32_t(rect.Pitch));
      for (uint64_t y = 0; ok && y < bytes / pitch; ++y)
        ok = s.ReadBytes(bits + y * uint32_t(rect.Pitch), row) == row && SkipImageBytes(s, pitch - row);
    }
    created->UnlockRect(i);
  }
  if (created && !ok) {
    created->Release();
    created = nullptr;
    s.SetError();
    return true;
  }
  if (!SkipImageBytes(s, n - (created ? end : kDDSHeadBytes))) s.SetError();
  return true;
}

} // namespace

int32_t Z7Texture::GetMipSkip() const {
  if (mFlags.mFlags & kFlagNeverDrop) return 0;
  return std::max(RenderDevice::GetTextureQuality(), 0);
}

bool Z7Texture::SerializeImage(Z7Texture& t, MetaStream& s) {
  if (s.IsWriting()) {
    std::vector<uint8_t> bytes;
    if ((t.mTextureDataFormats.mFlags & kDataDDS) && t.mpD3DTexture) {
      t.EnsureAllMipsLoaded();
      if (D3DXSaveTextureToFileInMemory(&bytes, D3DXIFF_DDS, t.mpD3DTexture, nullptr) != S_OK) bytes.clear();
    }
    if (t.mbEncrypted && !bytes.empty())
      TextureCipher().Encrypt(bytes.data(), EncipheredLength(uint32_t(bytes.size())));
    const uint32_t n = uint32_t(bytes.size());
    const uint8_t le[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    s.WriteBytes(le, 4);
    if (n) s.WriteBytes(bytes.data(), n);
    return true;
  }

  const D3DFORMAT format = D3DFORMAT(t.mD3DFormat);
  uint8_t le[4] = {};
  int32_t n = 0;
  if (s.ReadBytes(le, 4) == 4)
    n = int32_t(uint32_t(le[0]) | uint32_t(le[1]) << 8 | uint32_t(le[2]) << 16 | uint32_t(le[3]) << 24);
  else s.SetError();
  t.mStoredFullWidth = int32_t(t.mWidth);
  t.mStoredFullHeight = int32_t(t.mHeight);
  int32_t drop = t.GetMipSkip();
  if (!t.mbIsMipMapped || !(t.mFlags.mFlags & kFlagDropAllowed)) drop = 0;
  t.mFlags.mFlags = drop > 0 ? t.mFlags.mFlags | kFlagLevelsDropped : t.mFlags.mFlags & ~kFlagLevelsDropped;

  if (n > 0 && uint64_t(n) > s.GetBytesLeft()) {
    // A length past the end of the file: nothing is created.
    s.SetError("a texture image longer than the file");
    n = 0;
  }
  if (n > 0) {
    uint32_t width = t.mWidth, height = t.mHeight, levels = 1;
    if (t.mbIsMipMapped) {
      levels = D3DX_DEFAULT;
      if (drop > 0) {
        width = std::max(t.mWidth >> std::min(drop, 31), 1u);
        height = std::max(t.mHeight >> std::min(drop, 31), 1u);
      }
    }
    Device* device = RenderDevice::GetD3DDevice();
    uint8_t head[kDDSHeadBytes];
    const uint32_t headSize = std::min(uint32_t(n), kDDSHeadBytes);
    uint32_t have = uint32_t(n);
    if (s.ReadBytes(head, headSize) != headSize) {
      s.SetError();
      have = 0;
    }
    Texture* created = nullptr;
    if (have && device && StartsWithMagic(head, headSize) &&
        ReadStoredLevels(s, head, have, width, height, levels, format, device, created)) {
      t.mpD3DTexture = created;
    } else if (have) {
      // The general path: the whole image in memory of its own (not
      // zero-filled first), handed to D3DX.
      std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(n)]);
      std::memcpy(bytes.get(), head, headSize);
      if (s.ReadBytes(bytes.get() + headSize, have - headSize) != have - headSize) {
        s.SetError();
        have = 0;
      }
      if (have && !StartsWithMagic(bytes.get(), have) && t.mbEncrypted) {
        TextureCipher().Decrypt(bytes.get(), EncipheredLength(have));
        if (!StartsWithMagic(bytes.get(), have)) have = 0;
      }
      for (int attempt = 0; have && device && attempt < 3; ++attempt) {
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes.get(), have, width, height, levels, 0,
                                                               format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                               nullptr, nullptr, &created);
        if (hr == S_OK) {
          t.mpD3DTexture = created;
          break;
        }
        if (attempt == 2 || !RenderDevice::HandleAllocationFailure(hr, n)) break;
      }
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(t.mNumMipLevels, kMaxLevels); ++i) t.mLevels[i].mState = 2;
    t.SetVideoMemorySize(n);
  }
  t.RefreshDescription();
  return true;
}

void Z7Texture::GetSurfaceSize(uint32_t w, uint32_t h, D3DFORMAT format, uint32_t* size, uint32_t* pitch,
                               uint32_t* rows) {
  uint32_t p = 0, r = 0;
  if (format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
      format == D3DFMT_DXT5) {
    const uint32_t bw = w > 3 ? w / 4 : w > 0 ? 1 : 0;
    const uint32_t bh = h > 3 ? h / 4 : h > 0 ? 1 : 0;
    p = bw * (format == D3DFMT_DXT1 ? 8 : 16);
    r = bh;
  } else {
    uint32_t bits = 0;
    switch (uint32_t(format)) {
      case D3DFMT_A32B32G32R32F: bits = 128; break;
      case D3DFMT_A16B16G16R16:
      case 110: // Q16W16V16U16
      case D3DFMT_A16B16G16R16F:
      case D3DFMT_G32R32F: bits = 64; break;
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
      case D3DFMT_A2B10G10R10:
      case D3DFMT_A8B8G8R8:
      case D3DFMT_X8B8G8R8:
      case D3DFMT_G16R16:
      case 35: // A2R10G10B10
      case D3DFMT_X8L8V8U8:
      case D3DFMT_Q8W8V8U8:
      case D3DFMT_V16U16:
      case 67: // A2W10V10U10
      case 71: // D32
      case D3DFMT_D24S8:
      case D3DFMT_D24X8:
      case 79: // D24X4S4
      case 82: // D32F_LOCKABLE
      case 83: // D24FS8
      case D3DFMT_INDEX32:
      case D3DFMT_G16R16F:
      case D3DFMT_R32F: bits = 32; break;
      case D3DFMT_R8G8B8: bits = 24; break;
      case D3DFMT_R5G6B5:
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
      case D3DFMT_A4R4G4B4:
      case 29: // A8R3G3B2
      case D3DFMT_X4R4G4B4:
      case D3DFMT_A8L8:
      case D3DFMT_V8U8:
      case D3DFMT_L6V5U5:
      case 70: // D16_LOCKABLE
      case 73: // D15S1
      case D3DFMT_D16:
      case D3DFMT_L16:
      case D3DFMT_INDEX16:
      case D3DFMT_R16F:
      case 117:                          // CxV8U8
      case 0x32595559:                   // YUY2
      case 0x59565955:                   // UYVY
      case 0x47424752:                   // RGBG
      case 0x42475247: bits = 16; break; // GRGB
      case 0x32315659: bits = 12; break; // YV12
      case 27:                           // R3G3B2
      case D3DFMT_A8:
      case 40: // A8P8
      case 41: // P8
      case D3DFMT_L8:
      case D3DFMT_A4L4:
      case 0x34344941:                  // AI44
      case 0x34344149: bits = 8; break; // IA44
      default: bits = 0;
    }
    p = uint32_t((uint64_t(w) * bits + 7) / 8);
    r = h;
  }
  if (pitch) *pitch = p;
  if (rows) *rows = r;
  if (size) *size = p * r;
}

D3DFORMAT Z7Texture::D3DFormatFromDDSPixelFormat(uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g,
                                                 uint32_t b, uint32_t a) {
  return FormatFromDDSPixelFormat(flags, fourCC, bits, r, g, b, a);
}

bool Z7Texture::RequestMipLevel(uint32_t, float) { return false; }
bool Z7Texture::LoadMipLevelNow(uint32_t) { return false; }

bool Z7Texture::AreAllMipsLoaded() const {
  for (int32_t i = mFirstUsableLevel; i < mStoredLevelCount && i < kMaxLevels; ++i)
    if (mLevels[i].mState != 2) return false;
  return true;
}

uint32_t Z7Texture::RequestSmallestMips(float) { return uint32_t(std::max(0, mStoredLevelCount - mFirstUsableLevel)); }
