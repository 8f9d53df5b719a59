// Texel conversions of the D3DX layer: packed formats by their channel
// masks, R32F, BC1-3 blocks; resampling of float RGBA.
#include "Platform/D3DX/D3DX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::d3d9 {

namespace {

// A packed format: bytes per texel, channel masks (red, green, blue, alpha),
// luminance (red mask holds L), bits set on writing (the unused X part).
struct Packed {
  // bytes is how many little-endian bytes one texel occupies; each mask picks its channel out of
  // the assembled value, and a zero mask means the format has no such channel.
  uint32_t bytes, r, g, b, a;
  bool luminance;
  // fill is ORed into every written texel; only the X formats set it, so their unused bits are
  // written as ones.
  uint32_t fill;
};

// Returns false for anything not listed; ReadTexels and WriteTexels reach it only after the block
// and R32F paths, so false here means the format has no conversion.
bool PackedOf(D3DFORMAT format, Packed& p) {
  switch (uint32_t(format)) {
    case D3DFMT_A8R8G8B8: p = {4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false, 0}; return true;
    case D3DFMT_X8R8G8B8: p = {4, 0xFF0000, 0xFF00, 0xFF, 0, false, 0xFF000000}; return true;
    case D3DFMT_A8B8G8R8: p = {4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false, 0}; return true;
    case D3DFMT_X8B8G8R8: p = {4, 0xFF, 0xFF00, 0xFF0000, 0, false, 0xFF000000}; return true;
    // Three bytes are assembled little-endian, so these masks address the low 24 bits of the
    // value.
    case D3DFMT_R8G8B8: p = {3, 0xFF0000, 0xFF00, 0xFF, 0, false, 0}; return true;
    case D3DFMT_R5G6B5: p = {2, 0xF800, 0x7E0, 0x1F, 0, false, 0}; return true;
    case D3DFMT_X1R5G5B5: p = {2, 0x7C00, 0x3E0, 0x1F, 0, false, 0x8000}; return true;
    case D3DFMT_A1R5G5B5: p = {2, 0x7C00, 0x3E0, 0x1F, 0x8000, false, 0}; return true;
    case D3DFMT_A4R4G4B4: p = {2, 0xF00, 0xF0, 0xF, 0xF000, false, 0}; return true;
    case D3DFMT_X4R4G4B4: p = {2, 0xF00, 0xF0, 0xF, 0, false, 0xF000}; return true;
    case D3DFMT_A8: p = {1, 0, 0, 0, 0xFF, false, 0}; return true;
    // Luminance formats keep L under the red mask; ReadTexels copies it to all three colour
    // channels, and WriteTexels computes it from the colour.
    case D3DFMT_L8: p = {1, 0xFF, 0, 0, 0, true, 0}; return true;
    case D3DFMT_A8L8: p = {2, 0xFF, 0, 0, 0xFF00, true, 0}; return true;
    case D3DFMT_A4L4: p = {1, 0xF, 0, 0, 0xF0, true, 0}; return true;
    case D3DFMT_L16: p = {2, 0xFFFF, 0, 0, 0, true, 0}; return true;
    default: return false;
  }
}

// Position of the lowest set bit, e.g. 0x7E0 gives 5; a zero mask returns 0 without calling ctz,
// whose result is undefined for 0.
uint32_t Shift(uint32_t mask) { return mask ? uint32_t(__builtin_ctz(mask)) : 0; }

// Normalises by the channel's own maximum: with mask 0x7E0 and v = 0x3E0, the channel value is 31
// of a maximum of 63, about 0.492; callers pass absent as 1 for alpha and 0 for colour.
float GetChannel(uint32_t v, uint32_t mask, float absent) {
  if (!mask) return absent;
  return float((v & mask) >> Shift(mask)) / float(mask >> Shift(mask));
}

// Clamping keeps c * max + 0.5 at most max + 0.5, so the truncated value always fits the field;
// 0.5 on a 5-bit mask gives trunc(15.5 + 0.5) = 16.
uint32_t PutChannel(float f, uint32_t mask) {
  if (!mask) return 0;
  const uint32_t max = mask >> Shift(mask);
  const float c = std::clamp(f, 0.0f, 1.0f);
  return (uint32_t(c * float(max) + 0.5f) << Shift(mask)) & mask;
}

// Bit replication widens to 8 bits with 0 and the maximum preserved: 5-bit 31 gives 255, 16 gives
// 128 | 4 = 132.
uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The four colours of a BC1-style colour block as RGBA bytes.
void ColourPalette(const uint8_t* block, bool allowThreeColour, uint8_t palette[4][4]) {
  // Endpoints are little-endian 5:6:5 words, red in the top five bits.
  const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
  const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
  const uint8_t e[2][3] = {{Expand5(c0 >> 11), Expand6((c0 >> 5) & 63), Expand5(c0 & 31)},
                           {Expand5(c1 >> 11), Expand6((c1 >> 5) & 63), Expand5(c1 & 31)}};
  for (int ch = 0; ch < 3; ++ch) {
    const uint32_t a = e[0][ch], b = e[1][ch];
    palette[0][ch] = uint8_t(a);
    palette[1][ch] = uint8_t(b);
    // The mode test compares the raw 16-bit words, not the expanded colours; without three-colour
    // permission (DXT2-5 colour blocks) the block is always four-colour. With a = 0 and b = 255
    // the thirds are 85 and 170.
    if (!allowThreeColour || c0 > c1) {
      palette[2][ch] = uint8_t((2 * a + b + 1) / 3);
      palette[3][ch] = uint8_t((a + 2 * b + 1) / 3);
    } else {
      // With a = 0 and b = 255 the half is (256) / 2 = 128.
      palette[2][ch] = uint8_t((a + b + 1) / 2);
      palette[3][ch] = 0;
    }
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 255;
  // Only index 3 in three-colour mode is transparent; every other entry is opaque.
  palette[3][3] = (!allowThreeColour || c0 > c1) ? 255 : 0;
}

void AlphaPalette(uint32_t a0, uint32_t a1, uint8_t alphas[8]) {
  alphas[0] = uint8_t(a0);
  alphas[1] = uint8_t(a1);
  if (a0 > a1) {
    // Seven-step mode: a0 = 255, a1 = 0 gives index 2 = (6 * 255 + 3) / 7 = 219.
    for (uint32_t i = 1; i <= 6; ++i) alphas[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    // Five-step mode fills indices 2 to 5; indices 6 and 7 are fixed at 0 and 255.
    for (uint32_t i = 1; i <= 4; ++i) alphas[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
    alphas[6] = 0;
    alphas[7] = 255;
  }
}

// Sum of squared byte differences; at most 3 * 255 * 255, which fits easily.
uint32_t Distance(const uint8_t* a, const uint8_t* b, int channels) {
  uint32_t d = 0;
  for (int c = 0; c < channels; ++c) d += uint32_t((int(a[c]) - int(b[c])) * (int(a[c]) - int(b[c])));
  return d;
}

// Rounds each channel to its width: red 128 gives (3968 + 127) / 255 = 16.
uint32_t To565(uint32_t r, uint32_t g, uint32_t b) {
  return ((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255);
}

// Endpoints are the per-channel minimum and maximum of the block; in three-colour mode texels with
// alpha below 128 are left out of the range and later get index 3.
void EncodeColour(const uint8_t rgba[64], bool threeColour, uint8_t* out) {
  uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int t = 0; t < 16; ++t) {
    if (threeColour && rgba[t * 4 + 3] < 128) continue;
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], rgba[t * 4 + c]);
      hi[c] = std::max(hi[c], rgba[t * 4 + c]);
    }
  }
  // When no texel was counted lo still exceeds hi; both endpoints then become black.
  if (lo[0] > hi[0]) lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0; // every texel transparent
  uint32_t c0 = To565(hi[0], hi[1], hi[2]), c1 = To565(lo[0], lo[1], lo[2]);
  // Endpoint order is what selects the mode in ColourPalette: three-colour needs c0 <= c1,
  // four-colour needs c0 >= c1.
  if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  out[0] = uint8_t(c0);
  out[1] = uint8_t(c0 >> 8);
  out[2] = uint8_t(c1);
  out[3] = uint8_t(c1 >> 8);
  uint8_t palette[4][4];
  // The palette is rebuilt from the rounded endpoints, so distances are measured against the
  // colours a decoder will produce.
  ColourPalette(out, threeColour, palette);
  uint32_t indices = 0;
  for (int t = 0; t < 16; ++t) {
    uint32_t best = 0;
    if (threeColour && rgba[t * 4 + 3] < 128) {
      best = 3;
    } else if (c0 != c1) {
      uint32_t bestDistance = ~0u;
      // Three-colour mode searches indices 0 to 2 only, keeping index 3 for transparent texels.
      for (uint32_t i = 0; i < (threeColour ? 3u : 4u); ++i) {
        const uint32_t d = Distance(palette[i], rgba + t * 4, 3);
        if (d < bestDistance) bestDistance = d, best = i;
      }
    }
    // Texel t's two-bit index sits at bit 2t, texels in row order; the word is stored
    // little-endian below.
    indices |= best << (2 * t);
  }
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(indices >> (8 * i));
}

} // namespace

// The device lays a block format out in rows of 4 x 4 blocks: one row of
// blocks holds four texel rows.
uint32_t BlockBytes(D3DFORMAT format) { return FormatRows(format, 4) == 1 ? FormatPitch(format, 1) : 0; }

// For DXT2-5 the colour block follows 8 bytes of alpha and is decoded in four-colour mode
// regardless of endpoint order.
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint8_t rgba[64]) {
  const bool bc1 = format == D3DFMT_DXT1;
  const uint8_t* colour = bc1 ? block : block + 8;
  uint8_t palette[4][4];
  ColourPalette(colour, bc1, palette);
  const uint32_t indices =
      uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
  for (int t = 0; t < 16; ++t) std::memcpy(rgba + t * 4, palette[(indices >> (2 * t)) & 3], 4);
  if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
    // Four bits a texel, low nibble first in each byte; times 17 maps 15 to 255.
    for (int t = 0; t < 16; ++t) rgba[t * 4 + 3] = uint8_t(((block[t / 2] >> (4 * (t & 1))) & 15) * 17);
  } else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
    uint8_t alphas[8];
    AlphaPalette(block[0], block[1], alphas);
    uint64_t bits = 0;
    // Two endpoint bytes are followed by 48 bits of three-bit indices, gathered into one 64-bit
    // value.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int t = 0; t < 16; ++t) rgba[t * 4 + 3] = alphas[(bits >> (3 * t)) & 7];
  }
}

void EncodeBlock(D3DFORMAT format, const uint8_t rgba[64], uint8_t* block) {
  if (format == D3DFMT_DXT1) {
    bool transparent = false;
    for (int t = 0; t < 16; ++t) transparent |= rgba[t * 4 + 3] < 128;
    // Any texel with alpha below 128 switches the whole block to three-colour mode: those texels
    // become transparent black and the rest lose their alpha.
    EncodeColour(rgba, transparent, block);
    return;
  }
  EncodeColour(rgba, false, block + 8);
  if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
    std::memset(block, 0, 8);
    for (int t = 0; t < 16; ++t)
      block[t / 2] |= uint8_t(((uint32_t(rgba[t * 4 + 3]) * 15 + 127) / 255) << (4 * (t & 1)));
    return;
  }
  uint32_t lo = 255, hi = 0;
  for (int t = 0; t < 16; ++t)
    lo = std::min<uint32_t>(lo, rgba[t * 4 + 3]), hi = std::max<uint32_t>(hi, rgba[t * 4 + 3]);
  // Storing the maximum first makes a0 > a1 whenever they differ, selecting the seven-step mode.
  block[0] = uint8_t(hi);
  block[1] = uint8_t(lo);
  uint8_t alphas[8];
  AlphaPalette(hi, lo, alphas);
  uint64_t bits = 0;
  // When all alphas are equal every index stays 0, which decodes to hi.
  if (hi != lo) {
    for (int t = 0; t < 16; ++t) {
      uint32_t best = 0, bestDistance = ~0u;
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t d = Distance(&alphas[i], rgba + t * 4 + 3, 1);
        if (d < bestDistance) bestDistance = d, best = i;
      }
      bits |= uint64_t(best) << (3 * t);
    }
  }
  for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
}

bool ReadTexels(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                std::vector<float>& rgba) {
  // The block path covers whole 4x4 blocks at pitch bytes a block row; texels of edge blocks past
  // width or height are dropped.
  rgba.assign(size_t(width) * height * 4, 0.0f);
  if (const uint32_t blockBytes = BlockBytes(format)) {
    uint8_t texels[64];
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        DecodeBlock(format, bits + size_t(by) * pitch + size_t(bx) * blockBytes, texels);
        for (uint32_t t = 0; t < 16; ++t) {
          const uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
          if (x >= width || y >= height) continue;
          for (int c = 0; c < 4; ++c) rgba[(size_t(y) * width + x) * 4 + c] = float(texels[t * 4 + c]) / 255.0f;
        }
      }
    return true;
  }
  if (format == D3DFMT_R32F) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        float* out = &rgba[(size_t(y) * width + x) * 4];
        std::memcpy(out, bits + size_t(y) * pitch + x * 4, 4);
        // R32F becomes red, with green, blue and alpha set to 1.
        out[1] = out[2] = out[3] = 1.0f;
      }
    return true;
  }
  Packed p;
  if (!PackedOf(format, p)) return false;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* in = bits + size_t(y) * pitch + size_t(x) * p.bytes;
      uint32_t v = 0;
      // Bytes assemble little-endian, so A8R8G8B8 memory B, G, R, A gives 0xAARRGGBB.
      for (uint32_t i = 0; i < p.bytes; ++i) v |= uint32_t(in[i]) << (8 * i);
      float* out = &rgba[(size_t(y) * width + x) * 4];
      if (p.luminance) {
        out[0] = out[1] = out[2] = GetChannel(v, p.r, 0.0f);
      } else {
        out[0] = GetChannel(v, p.r, 0.0f);
        out[1] = GetChannel(v, p.g, 0.0f);
        out[2] = GetChannel(v, p.b, 0.0f);
      }
      // Formats without an alpha mask read as opaque.
      out[3] = GetChannel(v, p.a, 1.0f);
    }
  return true;
}

// Mirrors ReadTexels' three paths; bits must hold height rows (block rows for block formats) of
// pitch bytes.
bool WriteTexels(D3DFORMAT format, const float* rgba, uint32_t width, uint32_t height, uint8_t* bits, uint32_t pitch) {
  if (const uint32_t blockBytes = BlockBytes(format)) {
    uint8_t texels[64];
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        // Texels past the edge repeat the last row and column.
        for (uint32_t t = 0; t < 16; ++t) {
          // Clamping repeats the edge: with width 6 the second block column maps x 4 to 7 onto 4,
          // 5, 5, 5.
          const uint32_t x = std::min(bx * 4 + t % 4, width - 1), y = std::min(by * 4 + t / 4, height - 1);
          for (int c = 0; c < 4; ++c)
            texels[t * 4 + c] = uint8_t(std::clamp(rgba[(size_t(y) * width + x) * 4 + c], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
        EncodeBlock(format, texels, bits + size_t(by) * pitch + size_t(bx) * blockBytes);
      }
    return true;
  }
  if (format == D3DFMT_R32F) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        std::memcpy(bits + size_t(y) * pitch + x * 4, &rgba[(size_t(y) * width + x) * 4], 4);
    return true;
  }
  Packed p;
  if (!PackedOf(format, p)) return false;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const float* in = &rgba[(size_t(y) * width + x) * 4];
      uint32_t v = p.fill | PutChannel(in[3], p.a);
      if (p.luminance) {
        // Rec. 709 weights: pure red at 1.0 into L8 gives trunc(54.213 + 0.5) = 54.
        v |= PutChannel(0.2126f * in[0] + 0.7152f * in[1] + 0.0722f * in[2], p.r);
      } else {
        v |= PutChannel(in[0], p.r) | PutChannel(in[1], p.g) | PutChannel(in[2], p.b);
      }
      uint8_t* out = bits + size_t(y) * pitch + size_t(x) * p.bytes;
      for (uint32_t i = 0; i < p.bytes; ++i) out[i] = uint8_t(v >> (8 * i));
    }
  return true;
}

void ResampleTexels(const std::vector<float>& source, uint32_t sw, uint32_t sh, std::vector<float>& dest, uint32_t dw,
                    uint32_t dh, uint32_t filter) {
  dest.assign(size_t(dw) * dh * 4, 0.0f);
  // A zero size on either side leaves dest zero-filled (or empty) and samples nothing.
  if (!sw || !sh || !dw || !dh) return;
  auto at = [&](uint32_t x, uint32_t y) { return &source[(size_t(y) * sw + x) * 4]; };
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      float* out = &dest[(size_t(y) * dw + x) * 4];
      // TRIANGLE gets the same box average as BOX.
      if (filter == D3DX_FILTER_BOX || filter == D3DX_FILTER_TRIANGLE) {
        // The source texels from x * sw / dw up to (x + 1) * sw / dw, at
        // least one.
        const uint32_t x0 = uint32_t(uint64_t(x) * sw / dw), y0 = uint32_t(uint64_t(y) * sh / dh);
        // The end is at least x0 + 1, so upscaling still averages one texel; with sw = 5, dw = 2,
        // x = 0 covers texels 0-1 and x = 1 covers 2-4.
        const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * sw / dw));
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * sh / dh));
        float sum[4] = {};
        for (uint32_t sy = y0; sy < y1; ++sy)
          for (uint32_t sx = x0; sx < x1; ++sx)
            for (int c = 0; c < 4; ++c) sum[c] += at(sx, sy)[c];
        const float n = float((x1 - x0) * (y1 - y0));
        for (int c = 0; c < 4; ++c) out[c] = sum[c] / n;
      } else if (filter == D3DX_FILTER_LINEAR) {
        // Maps destination texel centres onto source centres: sw = 4, dw = 2, x = 0 gives 0.5,
        // halfway between texels 0 and 1; clamping holds the edges.
        const float fx = std::clamp((float(x) + 0.5f) * float(sw) / float(dw) - 0.5f, 0.0f, float(sw - 1));
        const float fy = std::clamp((float(y) + 0.5f) * float(sh) / float(dh) - 0.5f, 0.0f, float(sh - 1));
        const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy);
        // The neighbour is clamped so the last row and column blend with themselves.
        const uint32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
        const float tx = fx - float(x0), ty = fy - float(y0);
        for (int c = 0; c < 4; ++c) {
          const float top = at(x0, y0)[c] * (1.0f - tx) + at(x1, y0)[c] * tx;
          const float bottom = at(x0, y1)[c] * (1.0f - tx) + at(x1, y1)[c] * tx;
          out[c] = top * (1.0f - ty) + bottom * ty;
        }
      } else {
        // Every other filter value, NONE, POINT and D3DX_DEFAULT included, takes the source texel
        // under the destination centre in integers: sw = 5, dw = 2, x = 1 gives 15 / 4 = 3.
        const uint32_t sx = std::min(sw - 1, uint32_t((uint64_t(x) * 2 + 1) * sw / (uint64_t(dw) * 2)));
        const uint32_t sy = std::min(sh - 1, uint32_t((uint64_t(y) * 2 + 1) * sh / (uint64_t(dh) * 2)));
        std::memcpy(out, at(sx, sy), 4 * sizeof(float));
      }
    }
}

} // namespace plat::d3d9
