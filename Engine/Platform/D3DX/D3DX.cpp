/*
 * Loads DDS files from memory into textures, saves textures back out as DDS, copies and rescales
 * rectangles between surfaces, and checks shader bytecode headers. ParseDDS reads the header and
 * records where each stored mip level lies in the caller's bytes.
 * D3DXCreateTextureFromFileInMemoryEx then asks the device for a texture in a format it can hold.
 * Each texture level is copied raw, converted through float texels, or resampled from the level
 * above. kPixelFormats is the only shared state: a constant table read both when parsing a file's
 * pixel-format masks and when writing them back.
 */
#include "Platform/D3DX/D3DX.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d9 {

namespace {

constexpr uint32_t kDDSMagic = 0x20534444; // "DDS "
constexpr uint32_t kHeaderBytes = 128;     // magic and the 124-byte header
// Bounds ParseDDS applies to each side and to the number of levels it walks. ChainLength(16384,
// 16384) is 15, so kMaxLevels never cuts a full chain of an allowed size.
constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kMaxLevels = 16;

// DDS header and pixel-format flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_PIXELFORMAT = 0x1000,
                   DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000, DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPLUMINANCE = 0x40000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t kFourCCDX10 = 0x30315844;

// Assembles the value byte by byte, so files read the same whatever the host's byte order; PutLe32
// below writes the same layout back.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A format counts as block-compressed exactly when BlockBytes gives it a nonzero block size.
bool IsBlockFormat(D3DFORMAT f) { return BlockBytes(f) != 0; }

// The pixel-format record of a format: flags, FourCC, bits, R, G, B, A.
struct PixelFormat {
  D3DFORMAT format;
  uint32_t flags, bits, r, g, b, a;
};
// Read in both directions: file masks are matched against it to find a format, and a saved
// texture's masks are written from it. TexelBytes and HasAlpha also consult it, so a new
// uncompressed format needs an entry here.
constexpr PixelFormat kPixelFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_R32F, DDPF_RGB, 32, 0xFFFFFFFF, 0, 0, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, DDPF_RGB, 16, 0xF00, 0xF0, 0xF, 0},
    {D3DFMT_A4L4, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 8, 0xF, 0, 0, 0xF0},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_L16, DDPF_LUMINANCE, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
    {D3DFMT_X8L8V8U8, DDPF_BUMPLUMINANCE, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_V16U16, DDPF_BUMPDUDV, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_L6V5U5, DDPF_BUMPLUMINANCE, 16, 0x1F, 0x3E0, 0xFC00, 0},
    {D3DFMT_V8U8, DDPF_BUMPDUDV, 16, 0xFF, 0xFF00, 0, 0},
};

// Bytes per texel of the formats a DDS file may hold (0 for block formats
// and unknown ones).
uint32_t TexelBytes(D3DFORMAT format) {
  // Formats with fixed texel sizes that have no mask record in the table.
  if (format == D3DFMT_A16B16G16R16 || format == D3DFMT_A16B16G16R16F || format == D3DFMT_G32R32F) return 8;
  if (format == D3DFMT_A32B32G32R32F) return 16;
  if (format == D3DFMT_G16R16F || format == D3DFMT_Q8W8V8U8) return 4;
  if (format == D3DFMT_R16F) return 2;
  for (const PixelFormat& p : kPixelFormats)
    if (p.format == format) return p.bits / 8;
  return 0;
}

// Block formats count four-texel-wide blocks, with at least one. For example, width 10 in a format
// with 16-byte blocks gives 3 blocks, so 48 bytes; 64-bit math keeps large sides from overflowing.
uint64_t LayoutPitch(D3DFORMAT format, uint32_t width) {
  if (IsBlockFormat(format)) return uint64_t(std::max(1u, (width + 3) / 4)) * BlockBytes(format);
  return uint64_t(width) * TexelBytes(format);
}
uint64_t LayoutRows(D3DFORMAT format, uint32_t height) {
  return IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

// Counts levels until both sides reach 1, with a side that hits 1 early staying there. For
// example, 256×64 gives 256×64, 128×32 … 4×1, 2×1, 1×1: 9 levels.
uint32_t ChainLength(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) w = std::max(1u, w / 2), h = std::max(1u, h / 2), ++n;
  return n;
}

// Table formats go by their alpha mask. Outside the table, every block format except DXT1 counts
// as having alpha, and any other format counts as having none.
bool HasAlpha(D3DFORMAT format) {
  for (const PixelFormat& p : kPixelFormats)
    if (p.format == format) return p.a != 0;
  return format != D3DFMT_DXT1 && IsBlockFormat(format);
}

// A format the headless device can hold in place of one it cannot.
D3DFORMAT SupportedFormat(D3DFORMAT format) {
  // R8G8B8 and formats FormatPitch reports as 0 become 32-bit ARGB or XRGB, keeping alpha only
  // when the original had it.
  if (format == D3DFMT_R8G8B8 || FormatPitch(format, 1) == 0)
    return HasAlpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  return format;
}

// A parsed DDS file: format, size and where each stored level lies.
struct DDSImage {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t width = 0, height = 0;
  std::vector<const uint8_t*> levels;
};

bool ParseDDS(const uint8_t* data, uint32_t size, DDSImage& image) {
  // The header's size field must read 124. Offsets below are from the start of the file, with the
  // 4-byte magic first.
  if (!data || size < kHeaderBytes || Le32(data) != kDDSMagic || Le32(data + 4) != 124) return false;
  const uint32_t flags = Le32(data + 8);
  image.height = Le32(data + 12);
  image.width = Le32(data + 16);
  const uint32_t mips = Le32(data + 28);
  const uint32_t caps2 = Le32(data + 112);
  const uint32_t fourCC = Le32(data + 84);
  // Cube maps, volumes and depths above 1 are rejected, so only single 2D images are parsed.
  if ((caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) || ((flags & DDSD_DEPTH) && Le32(data + 24) > 1)) return false;
  if ((Le32(data + 80) & DDPF_FOURCC) && fourCC == kFourCCDX10) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) return false;
  image.format = FormatFromDDSPixelFormat(Le32(data + 80), fourCC, Le32(data + 88), Le32(data + 92), Le32(data + 96),
                                          Le32(data + 100), Le32(data + 104));
  if (image.format == D3DFMT_UNKNOWN || LayoutPitch(image.format, 1) == 0) return false;
  // The header's mip count is used only when its flag is set and it is nonzero. It is then clamped
  // to the full chain of the image's size and to kMaxLevels.
  const uint32_t stored =
      std::min({(flags & DDSD_MIPMAPCOUNT) && mips ? mips : 1u, ChainLength(image.width, image.height), kMaxLevels});
  // Levels that lie whole in the bytes; level 0 must.
  uint64_t offset = kHeaderBytes;
  uint32_t w = image.width, h = image.height;
  for (uint32_t i = 0; i < stored; ++i) {
    const uint64_t bytes = LayoutPitch(image.format, w) * LayoutRows(image.format, h);
    // A truncated file keeps the levels before the first one that overruns, so later code must not
    // assume every counted level exists.
    if (offset + bytes > size) break;
    image.levels.push_back(data + offset);
    offset += bytes;
    w = std::max(1u, w / 2), h = std::max(1u, h / 2);
  }
  // Fails when even level 0 does not fit in the bytes.
  return !image.levels.empty();
}

// The shift is capped at 31, since shifting a 32-bit value by 32 or more is undefined. For
// example, side 100 at level 3 gives 12.
uint32_t LevelSide(uint32_t side, uint32_t level) { return std::max(1u, side >> std::min(level, 31u)); }

// Copies bytes of one layout into a surface's rows.
void CopyRows(Surface* level, const uint8_t* source, uint64_t pitch, uint64_t rows) {
  std::vector<uint8_t>& bits = level->Bits();
  const uint64_t row = std::min<uint64_t>(pitch, level->Pitch());
  // Fast path when the layout pitch equals the surface pitch and the surface is large enough for
  // all rows.
  if (row == pitch && row == level->Pitch() && bits.size() >= pitch * rows) {
    std::memcpy(bits.data(), source, size_t(pitch * rows));
    return;
  }
  // Otherwise copies row by row, taking the smaller of the two pitches and stopping at the
  // surface's end, so a short surface drops rows rather than overrunning.
  for (uint64_t y = 0; y < rows && (y + 1) * level->Pitch() <= bits.size(); ++y)
    std::memcpy(bits.data() + y * level->Pitch(), source + y * pitch, size_t(row));
}

} // namespace

D3DFORMAT FormatFromDDSPixelFormat(uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                                   uint32_t a) {
  // Ignores DDPF_ALPHAPIXELS, so only the alpha mask tells A8R8G8B8 from X8R8G8B8.
  auto match = [&](uint32_t group) -> D3DFORMAT {
    for (const PixelFormat& p : kPixelFormats)
      if ((p.flags & ~DDPF_ALPHAPIXELS) == group && p.bits == bits && p.r == r && p.g == g && p.b == b && p.a == a)
        return p.format;
    return D3DFMT_UNKNOWN;
  };
  // The first flag set decides the family, in this order: RGB, luminance, alpha, bump, FourCC.
  if (flags & DDPF_RGB) return match(DDPF_RGB);
  if (flags & DDPF_LUMINANCE) return match(DDPF_LUMINANCE);
  if (flags & DDPF_ALPHA) return bits == 8 ? D3DFMT_A8 : D3DFMT_UNKNOWN;
  if (flags & (DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV)) {
    for (const PixelFormat& p : kPixelFormats)
      if ((p.flags & (DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV)) && p.bits == bits && p.r == r && p.g == g && p.b == b &&
          p.a == a)
        return p.format;
    return D3DFMT_UNKNOWN;
  }
  if (flags & DDPF_FOURCC) {
    // The FourCC is passed through as the format itself when it is a block format, 36, or 110
    // through 117. This matches the save path, which writes the format value as the FourCC.
    if (IsBlockFormat(D3DFORMAT(fourCC)) || fourCC == 36 || (fourCC >= 110 && fourCC <= 117)) return D3DFORMAT(fourCC);
  }
  return D3DFMT_UNKNOWN;
}

HRESULT D3DXCreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, Texture** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  // Zero or D3DX_DEFAULT sides become 256; default levels reach the device as 0.
  if (width == 0 || width == D3DX_DEFAULT) width = 256;
  if (height == 0 || height == D3DX_DEFAULT) height = 256;
  if (levels == D3DX_DEFAULT) levels = 0;
  return device->CreateTexture(width, height, levels, usage, SupportedFormat(format), pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                            uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, uint32_t filter, uint32_t mipFilter, uint32_t, void*, void*,
                                            Texture** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  DDSImage image;
  if (!ParseDDS(static_cast<const uint8_t*>(data), size, image)) return D3DERR_INVALIDCALL;
  if (width == 0 || width == D3DX_DEFAULT) width = image.width;
  if (height == 0 || height == D3DX_DEFAULT) height = image.height;
  // Only the file's size or smaller: the memory a file can ask for stays
  // bounded by its own bytes.
  if (width > image.width || height > image.height) return D3DERR_INVALIDCALL;
  if (format == D3DFMT_UNKNOWN) format = image.format;
  format = SupportedFormat(format);
  const uint32_t chain = ChainLength(width, height);
  // Zero or default asks for the full chain, and larger counts are clamped to it. For example,
  // 256×256 with 20 requested gives 9.
  levels = (levels == 0 || levels == D3DX_DEFAULT) ? chain : std::min(levels, chain);
  Texture* created = nullptr;
  if (const HRESULT hr = device->CreateTexture(width, height, levels, usage, format, pool, &created, nullptr);
      hr != S_OK)
    return hr;

  // The stored level the texture's largest one matches, if any.
  int first = -1;
  for (uint32_t i = 0; i < image.levels.size(); ++i)
    if (LevelSide(image.width, i) == width && LevelSide(image.height, i) == height) first = int(i);
  std::vector<float> previous, texels;
  // True when previous holds the float texels of the level just written, so the next generated
  // level need not read them back from the surface.
  bool havePrevious = false;
  for (uint32_t i = 0; i < created->GetLevelCount(); ++i) {
    Surface* level = created->Level(i);
    const uint32_t lw = level->Desc().Width, lh = level->Desc().Height;
    // Maps texture level i to file level first + i. ~0u forces every level to be generated when no
    // stored level matches the requested size.
    const uint32_t stored = first < 0 ? ~0u : uint32_t(first) + i;
    if (stored < image.levels.size()) {
      const uint8_t* bytes = image.levels[stored];
      // Same format: raw bytes are copied and previous goes stale. Otherwise the texels are
      // converted through floats, which stay in previous for the next level.
      if (image.format == format) {
        CopyRows(level, bytes, LayoutPitch(format, lw), LayoutRows(format, lh));
        havePrevious = false;
      } else {
        ReadTexels(image.format, bytes, uint32_t(LayoutPitch(image.format, lw)), lw, lh, previous);
        WriteTexels(format, previous.data(), lw, lh, level->Bits().data(), level->Pitch());
        havePrevious = true;
      }
      continue;
    }
    // Level 0 with no matching stored level is resampled from the file's full level 0. The filter
    // defaults to box; otherwise its low byte is used.
    if (i == 0) {
      ReadTexels(image.format, image.levels[0], uint32_t(LayoutPitch(image.format, image.width)), image.width,
                 image.height, texels);
      const uint32_t f = filter == D3DX_DEFAULT || filter == 0 ? D3DX_FILTER_BOX : filter & 0xFF;
      ResampleTexels(texels, image.width, image.height, previous, lw, lh, f);
    } else {
      Surface* above = created->Level(i - 1);
      // After a raw copy, the level above is read back from its surface before it is downsampled.
      if (!havePrevious)
        ReadTexels(format, above->Bits().data(), above->Pitch(), above->Desc().Width, above->Desc().Height, previous);
      const uint32_t f = mipFilter == D3DX_DEFAULT || mipFilter == 0 ? D3DX_FILTER_BOX : mipFilter & 0xFF;
      ResampleTexels(previous, above->Desc().Width, above->Desc().Height, texels, lw, lh, f);
      // The swap makes the level just built the source of the next one.
      previous.swap(texels);
    }
    WriteTexels(format, previous.data(), lw, lh, level->Bits().data(), level->Pitch());
    havePrevious = true;
  }
  *texture = created;
  return S_OK;
}

HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* out, D3DXIMAGE_FILEFORMAT fileFormat, Texture* texture,
                                      const void*) {
  // Only the DDS file format is written, and the texture needs at least one level.
  if (!out || !texture || fileFormat != D3DXIFF_DDS || texture->GetLevelCount() == 0) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& desc = texture->Level(0)->Desc();
  const PixelFormat* pf = nullptr;
  for (const PixelFormat& p : kPixelFormats)
    if (p.format == desc.Format) pf = &p;
  const bool block = IsBlockFormat(desc.Format);
  // Formats neither in the table nor block-compressed have no header description, so they are
  // refused.
  if (!pf && !block) return D3DERR_INVALIDCALL;
  const uint32_t levels = texture->GetLevelCount();
  uint8_t header[kHeaderBytes] = {};
  PutLe32(header, kDDSMagic);
  PutLe32(header + 4, 124);
  PutLe32(header + 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | (levels > 1 ? DDSD_MIPMAPCOUNT : 0) |
                          (block ? DDSD_LINEARSIZE : DDSD_PITCH));
  PutLe32(header + 12, desc.Height);
  PutLe32(header + 16, desc.Width);
  // Block formats store level 0's total byte size; others store one row's byte count.
  PutLe32(header + 20, uint32_t(block ? LayoutPitch(desc.Format, desc.Width) * LayoutRows(desc.Format, desc.Height)
                                      : LayoutPitch(desc.Format, desc.Width)));
  // The mip count is written only for chains longer than one, together with DDSD_MIPMAPCOUNT and
  // the complex and mipmap caps.
  PutLe32(header + 28, levels > 1 ? levels : 0);
  // The size field of the 32-byte pixel-format record.
  PutLe32(header + 76, 32);
  if (block) {
    PutLe32(header + 80, DDPF_FOURCC);
    PutLe32(header + 84, uint32_t(desc.Format));
  } else {
    PutLe32(header + 80, pf->flags);
    PutLe32(header + 88, pf->bits);
    PutLe32(header + 92, pf->r);
    PutLe32(header + 96, pf->g);
    PutLe32(header + 100, pf->b);
    PutLe32(header + 104, pf->a);
  }
  PutLe32(header + 108, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
  out->assign(header, header + kHeaderBytes);
  for (uint32_t i = 0; i < levels; ++i) {
    Surface* level = texture->Level(i);
    const uint64_t pitch = LayoutPitch(desc.Format, level->Desc().Width);
    const uint64_t rows = LayoutRows(desc.Format, level->Desc().Height);
    // Rows are trimmed to the layout pitch, so levels are packed as tightly as ParseDDS expects
    // when it sums level sizes.
    for (uint64_t y = 0; y < rows; ++y) {
      const uint8_t* row = level->Bits().data() + y * level->Pitch();
      out->insert(out->end(), row, row + std::min<uint64_t>(pitch, level->Pitch()));
    }
  }
  return S_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(Surface* dest, const void*, const RECT* destRect, Surface* source, const void*,
                                   const RECT* sourceRect, uint32_t filter, uint32_t) {
  if (!dest || !source) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC sd = source->Desc(), dd = dest->Desc();
  const RECT sr = sourceRect ? *sourceRect : RECT{0, 0, int32_t(sd.Width), int32_t(sd.Height)};
  const RECT dr = destRect ? *destRect : RECT{0, 0, int32_t(dd.Width), int32_t(dd.Height)};
  // A rectangle must be non-empty and lie within its surface.
  auto valid = [](const RECT& r, const D3DSURFACE_DESC& d) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= d.Width &&
           uint32_t(r.bottom) <= d.Height;
  };
  if (!valid(sr, sd) || !valid(dr, dd) || source->Bits().empty() || dest->Bits().empty()) return D3DERR_INVALIDCALL;
  const bool wholeSource = !sourceRect || (sr.left == 0 && sr.top == 0 && uint32_t(sr.right) == sd.Width &&
                                           uint32_t(sr.bottom) == sd.Height);
  const bool wholeDest =
      !destRect || (dr.left == 0 && dr.top == 0 && uint32_t(dr.right) == dd.Width && uint32_t(dr.bottom) == dd.Height);
  // Whole surface onto whole surface with identical format, size and pitch copies the byte vector
  // directly.
  if (wholeSource && wholeDest && sd.Format == dd.Format && sd.Width == dd.Width && sd.Height == dd.Height &&
      source->Pitch() == dest->Pitch()) {
    dest->Bits() = source->Bits();
    return S_OK;
  }
  // Otherwise works in float texels, four per pixel: it reads the whole source, cuts the rectangle
  // out, then resamples when the sizes differ.
  std::vector<float> all, part, scaled;
  if (!ReadTexels(sd.Format, source->Bits().data(), source->Pitch(), sd.Width, sd.Height, all))
    return D3DERR_INVALIDCALL;
  const uint32_t sw = uint32_t(sr.right - sr.left), sh = uint32_t(sr.bottom - sr.top);
  part.resize(size_t(sw) * sh * 4);
  for (uint32_t y = 0; y < sh; ++y)
    std::memcpy(&part[size_t(y) * sw * 4], &all[((size_t(sr.top) + y) * sd.Width + size_t(sr.left)) * 4],
                size_t(sw) * 4 * sizeof(float));
  const uint32_t dw = uint32_t(dr.right - dr.left), dh = uint32_t(dr.bottom - dr.top);
  // D3DX_DEFAULT means triangle filtering. When sizes differ, a requested filter of none becomes
  // point sampling.
  const uint32_t f = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter & 0xFF;
  if (sw == dw && sh == dh) scaled.swap(part);
  else ResampleTexels(part, sw, sh, scaled, dw, dh, f == D3DX_FILTER_NONE ? D3DX_FILTER_POINT : f);
  if (wholeDest)
    return WriteTexels(dd.Format, scaled.data(), dw, dh, dest->Bits().data(), dest->Pitch()) ? S_OK
                                                                                             : D3DERR_INVALIDCALL;
  // A partial destination is read in full, the scaled block is pasted in, and the whole surface is
  // written back, so texels outside the rectangle are kept.
  if (!ReadTexels(dd.Format, dest->Bits().data(), dest->Pitch(), dd.Width, dd.Height, all)) return D3DERR_INVALIDCALL;
  for (uint32_t y = 0; y < dh; ++y)
    std::memcpy(&all[((size_t(dr.top) + y) * dd.Width + size_t(dr.left)) * 4], &scaled[size_t(y) * dw * 4],
                size_t(dw) * 4 * sizeof(float));
  return WriteTexels(dd.Format, all.data(), dd.Width, dd.Height, dest->Bits().data(), dest->Pitch())
             ? S_OK
             : D3DERR_INVALIDCALL;
}

uint32_t D3DXGetShaderVersion(const void* code, uint32_t bytes) {
  uint32_t token = 0;
  // The first four bytes are taken as they lie in memory; null or fewer than 4 bytes gives 0.
  if (code && bytes >= 4) std::memcpy(&token, code, 4);
  return token;
}

bool D3DXIsShaderBytecodeSound(const void* code, uint32_t bytes) {
  // Tokens are 4 bytes, so the length must be a multiple of 4 and hold at least the version and
  // one more token.
  if (!code || bytes < 8 || bytes % 4) return false;
  const uint32_t version = D3DXGetShaderVersion(code, bytes);
  const uint32_t kind = version >> 16, number = version & 0xFFFF;
  // The high 16 bits must be 0xFFFE or 0xFFFF, and the low 16 bits must lie between 0x0101 and
  // 0x0300. For example, 0xFFFE0200 passes.
  if ((kind != 0xFFFE && kind != 0xFFFF) || number < 0x0101 || number > 0x0300) return false;
  const auto* bytesIn = static_cast<const uint8_t*>(code);
  // Succeeds at the first later token equal to 0x0000FFFF. For example, the 8 bytes {0xFFFE0200,
  // 0x0000FFFF} are sound, and code lacking that token is not.
  for (uint32_t at = 4; at < bytes; at += 4) {
    uint32_t token;
    std::memcpy(&token, bytesIn + at, 4);
    if (token == 0x0000FFFFu) return true;
  }
  return false;
}

} // namespace plat::d3d9
