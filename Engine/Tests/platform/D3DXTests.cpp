// The D3DX image layer against independent oracles: BC1-3 blocks against a
// numpy decoder of the Khronos definition, DDS files ImageMagick made and
// reads back (Engine/Tests/oracles/dds_oracle.py), the range-fit encoder
// on smooth images, and the filters of surface copies.
#include "Platform/D3DX/D3DX.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace plat::d3d9;
using testsupport::RunPython;

namespace {

// A file that cannot be opened reads as an empty string, which the size checks after each read
// then catch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// Python oracle is run on them.
void WriteAll(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

class D3DXTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetStandIn();
    mDevice = CreateResourceDevice(64, 32);
    ASSERT_NE(mDevice, nullptr);
  }
  void TearDown() override {
    // mDevice stays null if SetUp's assertion failed.
    if (mDevice) {
      EXPECT_EQ(mDevice->Release(), 0u);
    }
    // Every texture and surface a test makes must be released by the test itself; one missed
    // Release leaves a live object and fails the test here.
    EXPECT_EQ(Unknown::LiveCount(), 0);
    // Reset again so that a test which leaked still leaves the next one a clean state.
    ResetStandIn();
  }
  // A level's texels as RGBA bytes.
  static std::vector<uint8_t> Rgba(Surface* level) {
    // ReadTexels gives four floats in 0..1 per texel whatever the format; adding 0.5 rounds to the
    // nearest byte, e.g. 0.5 becomes 127.5 + 0.5 = 128.
    std::vector<float> f;
    EXPECT_TRUE(ReadTexels(level->Desc().Format, level->Bits().data(), level->Pitch(), level->Desc().Width,
                           level->Desc().Height, f));
    std::vector<uint8_t> out(f.size());
    for (size_t i = 0; i < f.size(); ++i) out[i] = uint8_t(f[i] * 255.0f + 0.5f);
    return out;
  }
  // The D3DX_DEFAULT sizes take the file's own width and height; callers check the returned
  // pointer with ASSERT_TRUE before using it.
  Texture* Load(const std::string& bytes, D3DFORMAT format = D3DFMT_UNKNOWN, uint32_t w = D3DX_DEFAULT,
                uint32_t h = D3DX_DEFAULT) {
    Texture* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(mDevice, bytes.data(), uint32_t(bytes.size()), w, h, D3DX_DEFAULT, 0,
                                                  format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                                  nullptr, &t),
              S_OK);
    return t;
  }
  Device* mDevice = nullptr;
  testsupport::TempDir mTemp;
};

TEST_F(D3DXTest, BlockDecoderMatchesTheKhronosDefinitionBitForBit) {
  // A fixed seed keeps the random blocks the same on every run, so a mismatch can be reproduced.
  std::mt19937 random(50);
  for (auto [format, name, size] :
       {std::tuple{D3DFMT_DXT1, "DXT1", 8}, {D3DFMT_DXT3, "DXT3", 16}, {D3DFMT_DXT5, "DXT5", 16}}) {
    SCOPED_TRACE(name);
    // The colour half of a block is its last 8 bytes, so the copy below puts colour0 over colour1
    // in the first block, e.g. bytes 8 and 9 over 10 and 11 for DXT5.
    std::vector<uint8_t> blocks(10000 * size_t(size));
    for (auto& b : blocks) b = uint8_t(random());
    // Both colour modes and both alpha modes come up; make sure of equal
    // endpoints too.
    std::memcpy(&blocks[size_t(size) - 8 + 2], &blocks[size_t(size) - 8], 2);
    const std::string in = mTemp.Path() + "/blocks", out = mTemp.Path() + "/rgba";
    WriteAll(in, blocks.data(), blocks.size());
    // The oracle writes 64 bytes per block: 4 x 4 texels of RGBA.
    auto py = RunPython({"Engine/Tests/oracles/dds_oracle.py", "bc", name, in, out});
    ASSERT_EQ(py.exitCode, 0) << py.out;
    const std::string expected = ReadAll(out);
    // For example, 10000 blocks give 640000 bytes.
    ASSERT_EQ(expected.size(), blocks.size() / size_t(size) * 64);
    size_t differing = 0;
    for (size_t i = 0; i < blocks.size() / size_t(size); ++i) {
      uint8_t rgba[64];
      DecodeBlock(format, &blocks[i * size_t(size)], rgba);
      // Whole blocks are counted, not bytes: each memcmp result adds 0 or 1.
      differing += std::memcmp(rgba, expected.data() + i * 64, 64) != 0;
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(D3DXTest, ImageMagickFilesReadAsImageMagickAndNumpyDecodeThem) {
  // For each name the oracle writes .dds, .info, .levels and .im files, which the loop reads.
  auto py = RunPython({"Engine/Tests/oracles/dds_oracle.py", "fixtures", mTemp.Path()});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  for (const char* name : {"odd_none", "odd_dxt1", "odd_dxt5", "chain_none", "chain_dxt1", "chain_dxt5"}) {
    SCOPED_TRACE(name);
    const std::string base = mTemp.Path() + "/" + name;
    std::istringstream info(ReadAll(base + ".info"));
    uint32_t w = 0, h = 0, levels = 0;
    std::string compression;
    // The .info file holds the width, height, level count and a compression word, either None,
    // DXT1 or DXT5.
    info >> w >> h >> levels >> compression;
    // Only the stored levels: a one-level file makes a one-level texture.
    Texture* t = nullptr;
    const std::string bytes = ReadAll(base + ".dds");
    // A width and height of 0 take the file's own size, and the level count asked is the stored
    // one, so no levels are added.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(mDevice, bytes.data(), uint32_t(bytes.size()), 0, 0, levels, 0,
                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  nullptr, nullptr, &t),
              S_OK);
    ASSERT_EQ(t->GetLevelCount(), levels);
    const D3DSURFACE_DESC& d = t->Level(0)->Desc();
    EXPECT_EQ(d.Width, w);
    EXPECT_EQ(d.Height, h);
    // Uncompressed files map by name: the odd ones hold R8G8B8 and read as X8R8G8B8, the chains as
    // A8R8G8B8.
    const D3DFORMAT expectedFormat = compression == "DXT1"                ? D3DFMT_DXT1
                                     : compression == "DXT5"              ? D3DFMT_DXT5
                                     : std::string(name).find("odd") == 0 ? D3DFMT_X8R8G8B8 // R8G8B8 held as X8
                                                                          : D3DFMT_A8R8G8B8;
    EXPECT_EQ(d.Format, expectedFormat);
    // Every level as numpy decodes it.
    const std::string numpy = ReadAll(base + ".levels");
    // The .levels file is every level's RGBA in order; at walks through it, and the ASSERT_LE
    // stops a read past its end.
    size_t at = 0;
    for (uint32_t i = 0; i < levels; ++i) {
      const std::vector<uint8_t> ours = Rgba(t->Level(i));
      ASSERT_LE(at + ours.size(), numpy.size());
      EXPECT_EQ(std::memcmp(ours.data(), numpy.data() + at, ours.size()), 0) << "level " << i;
      at += ours.size();
    }
    // Level 0 as ImageMagick decodes it: exact when uncompressed; its
    // DXT decoder truncates the thirds the Khronos definition rounds.
    const std::string im = ReadAll(base + ".im");
    const std::vector<uint8_t> ours = Rgba(t->Level(0));
    ASSERT_EQ(im.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(uint8_t(im[i]))));
    EXPECT_LE(worst, compression == "None" ? 0 : 1);
    t->Release();
  }
}

TEST_F(D3DXTest, OurDDSFilesReadInImageMagickWithTheirSizeAndTexels) {
  // Each tuple is a format, a width, a height and a level count, where 0 asks for the full chain
  // and 1 for one level.
  for (auto [format, w, h, levels] : {std::tuple{D3DFMT_A8R8G8B8, 13u, 7u, 1u},
                                      {D3DFMT_X8R8G8B8, 16u, 8u, 0u},
                                      {D3DFMT_DXT1, 16u, 8u, 0u},
                                      {D3DFMT_DXT5, 13u, 7u, 1u}}) {
    SCOPED_TRACE(format);
    // A pattern in A8R8G8B8, converted to the format.
    Texture* source = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source, nullptr), S_OK);
    for (size_t i = 0; i < source->Level(0)->Bits().size(); ++i)
      source->Level(0)->Bits()[i] = uint8_t((i * 29 + i / 52 * 7) & 0xFF);
    Texture* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(mDevice, w, h, levels, 0, format, D3DPOOL_MANAGED, &t), S_OK);
    // Only level 0 is filled and converted, and only level 0 is compared below.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(t->Level(0), nullptr, nullptr, source->Level(0), nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              S_OK);
    std::vector<uint8_t> file;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&file, D3DXIFF_DDS, t, nullptr), S_OK);
    const std::string path = mTemp.Path() + "/ours.dds", out = mTemp.Path() + "/ours.rgba";
    WriteAll(path, file.data(), file.size());
    auto py = RunPython({"Engine/Tests/oracles/dds_oracle.py", "read", path, out});
    ASSERT_EQ(py.exitCode, 0) << py.out;
    // The oracle prints the width and height it read on stdout, then writes the texels to the out
    // file.
    std::istringstream said(py.out);
    uint32_t iw = 0, ih = 0;
    said >> iw >> ih;
    EXPECT_EQ(iw, w);
    EXPECT_EQ(ih, h);
    const std::string im = ReadAll(out);
    const std::vector<uint8_t> ours = Rgba(t->Level(0));
    ASSERT_EQ(im.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(uint8_t(im[i]))));
    // Compressed formats may differ by 1 from ImageMagick's decode, while uncompressed ones must
    // match exactly.
    EXPECT_LE(worst, format == D3DFMT_DXT1 || format == D3DFMT_DXT5 ? 1 : 0);
    // And our reader takes it back texel for texel.
    Texture* back = Load(std::string(file.begin(), file.end()));
    ASSERT_TRUE(back);
    // The reload asks for default levels, so it builds the full chain even from a one-level file:
    // 16 x 8 gives 16x8, 8x4, 4x2, 2x1 and 1x1, which is 5 levels, and 13 x 7 gives 13x7, 6x3, 3x1
    // and 1x1, which is 4.
    EXPECT_EQ(back->GetLevelCount(), t->Level(0)->Desc().Width == 16 ? 5u : 4u); // the full chain
    EXPECT_EQ(back->Level(0)->Bits(), t->Level(0)->Bits());
    back->Release();
    t->Release();
    source->Release();
  }
}

TEST_F(D3DXTest, TheRangeFitEncoderKeepsSmoothImagesClose) {
  // A smooth 64 x 64 image: red and green ramps, a slow blue and alpha.
  const uint32_t n = 64;
  std::vector<float> image(size_t(n) * n * 4);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      float* t = &image[(size_t(y) * n + x) * 4];
      // Each channel stays in 0..1: x = 63 gives red 1.0, and blue spans (x + y) / 126.
      t[0] = float(x) / 63.0f, t[1] = float(y) / 63.0f, t[2] = float(x + y) / 126.0f, t[3] = 1.0f - float(y) / 63.0f;
    }
  // Within 10 of 255 per channel: the endpoints' 5- and 6-bit steps, half
  // a palette step, BC2's 4-bit alpha.
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    SCOPED_TRACE(format);
    // A 64 x 64 image is 16 x 16 blocks, so 2048 bytes for BC1 and 4096 for BC2 and BC3.
    std::vector<uint8_t> blocks(size_t(n / 4) * (n / 4) * (format == D3DFMT_DXT1 ? 8 : 16));
    // The pitch is one row of blocks: 16 x 8 = 128 bytes or 16 x 16 = 256 bytes.
    const uint32_t pitch = (n / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    ASSERT_TRUE(WriteTexels(format, image.data(), n, n, blocks.data(), pitch));
    std::vector<float> back;
    ASSERT_TRUE(ReadTexels(format, blocks.data(), pitch, n, n, back));
    float worst = 0.0f;
    for (size_t i = 0; i < image.size(); ++i) {
      // BC1 keeps one bit of alpha: transparent texels are black.
      if (format == D3DFMT_DXT1 && image[i - i % 4 + 3] < 0.5f) continue;
      if (format == D3DFMT_DXT1 && i % 4 == 3) continue;
      worst = std::max(worst, std::fabs(back[i] - image[i]));
    }
    // 10 of 255 is a float error of about 0.039.
    EXPECT_LE(worst * 255.0f, 10.0f);
  }
}

TEST_F(D3DXTest, SurfaceCopiesFilterAndConvert) {
  // 2 x 1 source: black and white (A8R8G8B8); widened to 4 x 1.
  Surface* source = nullptr;
  Surface* dest = nullptr;
  ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(2, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), S_OK);
  ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(4, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &dest, nullptr), S_OK);
  // Each texel is written as a native 32-bit word, and blue() reads byte 0 of texel x, its low
  // byte.
  const uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
  std::memcpy(source->Bits().data(), texels, 8);
  auto blue = [&](int x) { return dest->Bits()[size_t(x) * 4]; };
  // With no filter each source texel covers two destination texels.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_NONE, 0), S_OK);
  EXPECT_EQ(std::vector<int>({blue(0), blue(1), blue(2), blue(3)}), std::vector<int>({0, 0, 255, 255}));
  // Bilinear at texel centres: 0.25, 0.75 of the way clamp to the ends,
  // the middle two take a quarter and three quarters.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_LINEAR, 0), S_OK);
  // Texel 1's centre, 1.5 / 4 across, maps to source coordinate 0.375 x 2 - 0.5 = 0.25, giving
  // 63.75, which rounds to 64; texel 2 maps to 0.75, giving 191.25, which rounds to 191.
  EXPECT_EQ(std::vector<int>({blue(0), blue(1), blue(2), blue(3)}), std::vector<int>({0, 64, 191, 255}));
  // Into L8: luminance 0.2126 R + 0.7152 G + 0.0722 B of pure green.
  Surface* lum = nullptr;
  ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(1, 1, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &lum, nullptr), S_OK);
  const uint32_t green = 0xFF00FF00u;
  std::memcpy(source->Bits().data(), &green, 4);
  // The source rectangle picks out only the green texel just written.
  const RECT first{0, 0, 1, 1};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(lum, nullptr, nullptr, source, nullptr, &first, D3DX_FILTER_NONE, 0), S_OK);
  // 0.7152 x 255 = 182.376, plus 0.5 truncates to 182.
  EXPECT_EQ(lum->Bits()[0], uint8_t(0.7152f * 255.0f + 0.5f));
  // A rectangle past the surface is refused.
  const RECT wide{0, 0, 3, 1};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, &wide, D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  lum->Release();
  dest->Release();
  source->Release();
}

TEST_F(D3DXTest, LevelsTheFileLacksAreBoxFilteredAndAnAskedSizeTakesItsStoredLevel) {
  // A one-level 4 x 4 A8R8G8B8 file: the chain below is box-filtered.
  Texture* t = nullptr;
  // Asking for 0 levels gives the full chain of a 4 x 4 texture: 4x4, 2x2 and 1x1.
  ASSERT_EQ(mDevice->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), S_OK);
  for (uint32_t level = 0; level < 3; ++level)
    for (size_t i = 0; i < t->Level(level)->Bits().size(); ++i) t->Level(level)->Bits()[i] = uint8_t(i * 16 + level);
  std::vector<uint8_t> chain;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&chain, D3DXIFF_DDS, t, nullptr), S_OK);
  // Asked at 2 x 2, the stored level 1 and 2 are taken as stored.
  Texture* dropped = Load(std::string(chain.begin(), chain.end()), D3DFMT_UNKNOWN, 2, 2);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->GetLevelCount(), 2u);
  EXPECT_EQ(dropped->Level(0)->Bits(), t->Level(1)->Bits());
  EXPECT_EQ(dropped->Level(1)->Bits(), t->Level(2)->Bits());
  dropped->Release();
  // A one-level file: level 1 averages each 2 x 2 square of level 0.
  Texture* single = nullptr;
  ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &single, nullptr), S_OK);
  // Only level 0 is copied, since the one-level file holds nothing else.
  single->Level(0)->Bits() = t->Level(0)->Bits();
  std::vector<uint8_t> one;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&one, D3DXIFF_DDS, single, nullptr), S_OK);
  Texture* filtered = Load(std::string(one.begin(), one.end()));
  ASSERT_TRUE(filtered);
  ASSERT_EQ(filtered->GetLevelCount(), 3u);
  const auto& top = t->Level(0)->Bits();
  for (int c = 0; c < 4; ++c) {
    // These are texels (0,0), (1,0), (0,1) and (1,1) at a 16-byte row; for c = 0 the bytes are 0,
    // 64, 0 and 64, whose sum of 128 averages to 32.
    const int sum = top[0 + size_t(c)] + top[4 + size_t(c)] + top[16 + size_t(c)] + top[20 + size_t(c)];
    // The 0.5 margin accepts either rounding of a half.
    EXPECT_NEAR(filtered->Level(1)->Bits()[size_t(c)], sum / 4.0, 0.5 + 1e-9);
  }
  filtered->Release();
  single->Release();
  t->Release();
  // Cut short, cubes and a bad magic are refused.
  std::string cut(chain.begin(), chain.begin() + 100), cube(chain.begin(), chain.end());
  cube[112] = 0x00;
  cube[113] = 0x02;
  // The third bad input keeps everything but its 4-byte magic, which becomes XXXX.
  for (const std::string& bad : {cut, cube, std::string("XXXX") + std::string(chain.begin() + 4, chain.end())}) {
    Texture* none = nullptr;
    EXPECT_EQ(
        D3DXCreateTextureFromFileInMemoryEx(mDevice, bad.data(), uint32_t(bad.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &none),
        D3DERR_INVALIDCALL);
  }
}

TEST_F(D3DXTest, ImageInfoFromTheHeaderAndTextureRequirements) {
  Texture* t = nullptr;
  ASSERT_EQ(D3DXCreateTexture(mDevice, 13, 7, 3, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t), S_OK);
  std::vector<uint8_t> dds;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&dds, D3DXIFF_DDS, t, nullptr), S_OK);
  t->Release();
  // The header alone answers; a cut header or another magic does not.
  D3DXIMAGE_INFO info;
  // 128 bytes is the 4-byte magic plus the 124-byte header, and 127 is one byte short of it.
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), 128, &info), S_OK);
  EXPECT_EQ(info.Width, 13u);
  EXPECT_EQ(info.Height, 7u);
  EXPECT_EQ(info.MipLevels, 3u);
  EXPECT_EQ(info.Format, D3DFMT_DXT1);
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), 127, &info), D3DERR_INVALIDCALL);
  dds[0] = 'X';
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), 128, &info), D3DERR_INVALIDCALL);

  // What D3DXCreateTexture makes of a request.
  uint32_t w = 13, h = 7, levels = D3DX_DEFAULT;
  D3DFORMAT format = D3DFMT_R8G8B8;
  // Default levels for 13 x 7 count 13, 6, 3 and 1, which is 4; R8G8B8 comes back as X8R8G8B8.
  ASSERT_EQ(D3DXCheckTextureRequirements(mDevice, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED), S_OK);
  EXPECT_EQ(levels, 4u);
  EXPECT_EQ(format, D3DFMT_X8R8G8B8);
  levels = 9;
  format = D3DFMT_DXT5;
  // Asking for 9 levels comes back as 4, the full chain of 13 x 7.
  ASSERT_EQ(D3DXCheckTextureRequirements(mDevice, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED), S_OK);
  EXPECT_EQ(levels, 4u);
  EXPECT_EQ(format, D3DFMT_DXT5);
  // The width, height, level count and format are used as the check wrote them back.
  ASSERT_EQ(D3DXCreateTexture(mDevice, w, h, levels, 0, format, D3DPOOL_MANAGED, &t), S_OK);
  EXPECT_EQ(t->GetLevelCount(), levels);
  t->Release();
}

} // namespace
