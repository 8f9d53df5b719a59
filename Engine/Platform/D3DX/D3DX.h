#pragma once
// The few D3DX 9 image functions the renderer calls, our own code over the
// headless Direct3D 9: texture creation, DDS files in memory both ways, and
// surface-to-surface copies with format conversion and filtering.
//
// Pixels travel between formats through a float RGBA form. Conventions
// (each a choice of ours, stated so tests can recompute them):
// - 8-bit channels: v / 255 on reading, trunc(clamp(f, 0, 1) * 255 + 0.5)
//   on writing; narrower channels likewise with their own maximum.
// - Luminance written from colour: 0.2126 R + 0.7152 G + 0.0722 B; read as
//   R = G = B = L.
// - Signed (bump) channels: byte / 127 clamped to -1..1 on reading,
//   round(clamp(f, -1, 1) * 127) on writing.
// - BC1-3 decoding as the Khronos Data Format definition gives it, in 8-bit
//   integers: 5- and 6-bit endpoints expanded by bit replication, thirds
//   rounded ((2a + b + 1) / 3), halves rounded up ((a + b + 1) / 2) in
//   BC1's three-colour mode (c0 <= c1, index 3 transparent black), BC2
//   alpha a4 * 17, BC3 alpha ((7 - i) a0 + i a1 + 3) / 7 or
//   ((5 - i) a0 + i a1 + 2) / 5 with 0 and 255. DXT2 and DXT4 decode as
//   DXT3 and DXT5 (their premultiplication is not undone).
// - Encoding to BC1-3 is a small range fit (endpoints the per-channel
//   extremes of the block, each texel to its nearest palette entry); it
//   serves only levels a file does not hold and conversions to DXT.
#include "Platform/Direct3D/D3D9.h"

#include <cstdint>
#include <vector>

namespace plat::d3d9 {

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;

enum D3DXIMAGE_FILEFORMAT : uint32_t { D3DXIFF_BMP = 0, D3DXIFF_DDS = 4 };

// Formats the DDS pixel-format record names but the core header leaves out.
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = D3DFORMAT(30);
constexpr D3DFORMAT D3DFMT_X8B8G8R8 = D3DFORMAT(33);
constexpr D3DFORMAT D3DFMT_A4L4 = D3DFORMAT(52);
constexpr D3DFORMAT D3DFMT_V16U16 = D3DFORMAT(64);

// A texture of the size and levels asked (D3DX_DEFAULT or 0 levels: the
// full chain; a 0 or D3DX_DEFAULT size: 256). A format the device cannot
// hold is replaced by one it can (R8G8B8 becomes X8R8G8B8).
HRESULT D3DXCreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool, Texture** texture);

// A texture from a DDS file in memory (magic, 124-byte header, levels).
// Width and height D3DX_DEFAULT or 0 take the file's; format
// D3DFMT_UNKNOWN takes the file's. Stored levels of the asked sizes are
// taken as stored (converted when the format differs); missing ones are
// box-filtered from the level above, and a size the file does not hold at
// all is resampled from the largest stored level. A size above the file's
// is refused, so a file cannot ask for more memory than its bytes justify;
// so are cube, volume and "DX10" files and anything cut short
// (D3DERR_INVALIDCALL).
HRESULT D3DXCreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                            uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                            D3DPOOL pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                            void* sourceInfo, void* palette, Texture** texture);

// The texture as a DDS file (every level, the texture's own format).
HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* out, D3DXIMAGE_FILEFORMAT format, Texture* texture,
                                      const void* palette);

// Copies a rectangle of one surface into a rectangle of another (null:
// the whole surface), converting the format. NONE and POINT sample the
// nearest texel, LINEAR is bilinear at texel centres, BOX averages the
// source texels each destination texel covers.
HRESULT D3DXLoadSurfaceFromSurface(Surface* dest, const void* destPalette, const RECT* destRect, Surface* source,
                                   const void* sourcePalette, const RECT* sourceRect, uint32_t filter,
                                   uint32_t colorKey);

// ---- the pieces, for the engine's texture code and for tests

// The format a DDS pixel-format record names, 0 when unsupported.
D3DFORMAT FormatFromDDSPixelFormat(uint32_t flags, uint32_t fourCC, uint32_t bits, uint32_t rMask, uint32_t gMask,
                                   uint32_t bMask, uint32_t aMask);

// A format's texels as float RGBA (4 floats a texel, rows top first), and
// back. False for a format without a conversion.
bool ReadTexels(D3DFORMAT format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                std::vector<float>& rgba);
bool WriteTexels(D3DFORMAT format, const float* rgba, uint32_t width, uint32_t height, uint8_t* bits, uint32_t pitch);

// Bytes of one 4x4 block of a block format (DXT1 to DXT5), else 0.
uint32_t BlockBytes(D3DFORMAT format);

// One 4x4 block to 16 RGBA byte quadruples (row by row).
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint8_t rgba[64]);
// 16 RGBA byte quadruples to one block.
void EncodeBlock(D3DFORMAT format, const uint8_t rgba[64], uint8_t* block);

// Resamples float RGBA.
void ResampleTexels(const std::vector<float>& source, uint32_t sw, uint32_t sh, std::vector<float>& dest, uint32_t dw,
                    uint32_t dh, uint32_t filter);

// The version token of shader bytecode (its first token), or 0 when the
// buffer is shorter than one token.
uint32_t D3DXGetShaderVersion(const void* code, uint32_t bytes);
// Bytecode the device may be handed: a whole number of tokens, a vertex or
// pixel version token from 1.1 to 3.0 and the end token 0x0000FFFF inside
// the buffer (the device reads up to that token and no further).
bool D3DXIsShaderBytecodeSound(const void* code, uint32_t bytes);

} // namespace plat::d3d9
