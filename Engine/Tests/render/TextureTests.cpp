// Textures: the d3dtx format against the independent Python writer and
// reader (Engine/Tests/oracles/d3dtx.py), loading with the texture
// quality, allocation retries, the creation operations, the save image,
// and the render-target and Z-buffer pools.
#include "../meta/MetaTestSupport.h"
#include "Platform/D3DX/D3DX.h"
#include "RenderDeviceTestKit.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderResources.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/Z7RenderTarget.h"
#include "render/device/Z7Texture.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <tuple>

namespace {

using namespace rendertest;
using testsupport::RunPython;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TextureTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    metatest::EnsureIntrinsics();
    GetMetaClassDescription<Z7Texture>();
    // Windowed at 800 x 450: a 16:9 back buffer.
    Put<bool>("Windowed", true);
    ASSERT_TRUE(Create());
  }
  void TearDown() override {
    RenderDevice::Shutdown();
    RenderDeviceTest::TearDown();
  }
  // Reads a d3dtx file's bytes into the texture; false on a failed read.
  static bool ReadBytes(const std::string& bytes, Z7Texture& texture) {
    FileMemory file;
    file.Write(bytes.data(), int32_t(bytes.size()));
    file.Seek(0, 0);
    MetaStream stream;
    if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return false;
    const int result = PerformMetaOperation(&texture, GetMetaClassDescription<Z7Texture>(), nullptr,
                                            eMetaOperation_Serialize, &stream);
    return result != eMetaOpFailed && !stream.HasError();
  }
  // The texture as a plain d3dtx file.
  static std::string WriteBytes(Z7Texture& texture) {
    FileMemory file;
    MetaStream stream;
    stream.ReadHeader(&file, eMetaStreamMode_Write);
    stream.SetWritePlain();
    PerformMetaOperation(&texture, GetMetaClassDescription<Z7Texture>(), nullptr, eMetaOperation_Serialize, &stream);
    stream.Close();
    std::string out(size_t(file.GetSize()), '\0');
    file.CopyToBuffer(out.data());
    return out;
  }
  std::string PythonFixture(const char* name) {
    const std::string path = mTemp.Path() + "/" + name + ".d3dtx";
    auto py = RunPython({"Engine/Tests/oracles/d3dtx.py", "write", name, path});
    EXPECT_EQ(py.exitCode, 0) << py.out;
    return ReadAll(path);
  }
  std::string PythonDump(const std::string& bytes) {
    const std::string path = mTemp.Path() + "/dump.d3dtx";
    std::ofstream(path, std::ios::binary) << bytes;
    auto py = RunPython({"Engine/Tests/oracles/d3dtx.py", "dump", path});
    EXPECT_EQ(py.exitCode, 0) << py.out;
    return py.out;
  }
  // A 512 x 256 A8R8G8B8 texture with the full chain, as a d3dtx file.
  std::string MipMappedFile(int32_t flags, bool mipMapped = true) {
    Z7Texture source;
    source.CreateEmpty(512, 256, true, mipMapped);
    source.mFlags.mFlags = flags;
    return WriteBytes(source);
  }
  testsupport::TempDir mTemp;
};

TEST_F(TextureTest, PythonFixturesReadEqualAndWriteBackTheSameValues) {
  for (const char* name : {"plain", "every", "enciphered", "marked-plain"}) {
    SCOPED_TRACE(name);
    const std::string fixture = PythonFixture(name);
    Z7Texture texture;
    ASSERT_TRUE(ReadBytes(fixture, texture));
    const std::string written = WriteBytes(texture);
    EXPECT_EQ(PythonDump(written), PythonDump(fixture));
    // The preview flag is never written; the tool properties are.
    EXPECT_EQ(written.find("mbForcePreviewRebuild"), std::string::npos);
  }
  // Field by field, the fixture with every block.
  Z7Texture t;
  ASSERT_TRUE(ReadBytes(PythonFixture("every"), t));
  EXPECT_EQ(std::string(t.mName.c_str()), "every");
  EXPECT_EQ(std::string(t.mImportName.c_str()), "every.tga");
  EXPECT_EQ(t.mSamplerState.mData, 0x1234u);
  ASSERT_TRUE(t.mpD3DTexture);
  EXPECT_EQ(t.mWidth, 4u);
  EXPECT_EQ(t.mHeight, 2u);
  EXPECT_EQ(t.mD3DFormat, int32_t(d3d::D3DFMT_A8R8G8B8));
  EXPECT_EQ(t.mWiiForceWidth, 5u);
  EXPECT_TRUE(t.mbWiiForceUncompressed);
  EXPECT_EQ(t.mAlphaMode, 2);
  EXPECT_EQ(t.mColorMode, 3);
  EXPECT_EQ(t.mWiiTextureFormat, 2);
  EXPECT_EQ(uint32_t(t.mNormalMapFmt), 9u);
  EXPECT_EQ(t.mUVOffset.x, 0.25f);
  EXPECT_EQ(t.mUVScale.y, 0.5f);
  EXPECT_EQ(t.mTplTextureData, std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(t.mTplAlphaData, std::vector<uint8_t>({0xAA, 0xBB}));
  EXPECT_EQ(t.mJPEGTextureData, std::vector<uint8_t>({0xFF, 0xD8, 0xFF, 0xD9}));
  ASSERT_EQ(t.mBlockA.mDataSize, 7);
  EXPECT_EQ(std::memcmp(t.mBlockA.mpData, "block A", 7), 0);
  EXPECT_EQ(t.mBlockB.mDataSize, 0);
  ASSERT_TRUE(t.mpBumpMapTexture && t.mpSecondaryTexture);
  EXPECT_EQ(t.mpBumpMapTexture->mType, 2);
  EXPECT_EQ(t.mpSecondaryTexture->mType, 3);
  ASSERT_TRUE(t.mpSecondaryTexture->mpBumpMapTexture);
  EXPECT_EQ(std::string(t.mpSecondaryTexture->mpBumpMapTexture->mName.c_str()), "deeper");
  ASSERT_EQ(t.mDetailMaps.count(0.5f), 1u);
  EXPECT_EQ(t.mDetailMaps[0.5f]->mType, 7); // a detail map keeps the stored type
  EXPECT_EQ(t.mMaskWidth, 3u);
  EXPECT_EQ(t.mMaskHeight, 2u);
  EXPECT_EQ(t.GetMaskValue(0.0f, 0.0f), 0x11223344u);
  EXPECT_EQ(t.GetMaskValue(0.5f, 0.9f), 5u + 1u);      // x 1, y 1
  EXPECT_EQ(t.GetMaskValue(1.0f, 0.5f), 0u);           // x = W is outside
  EXPECT_EQ(t.GetMaskValue(-0.1f, 0.0f), 0x11223344u); // trunc(-0.3) = 0 is inside
  EXPECT_EQ(t.GetMaskValue(-0.34f, 0.0f), 0u);         // trunc(-1.02) = -1 is not
  EXPECT_EQ(t.GetMaskValue(NAN, 0.0f), 0u);

  // An enciphered head and a plain head marked enciphered both load.
  for (const char* name : {"enciphered", "marked-plain"}) {
    Z7Texture e;
    ASSERT_TRUE(ReadBytes(PythonFixture(name), e));
    EXPECT_TRUE(e.mpD3DTexture) << name;
  }
  // An image of length 0 makes no texture and accounts nothing.
  Z7Texture empty;
  ASSERT_TRUE(ReadBytes(PythonFixture("empty-image"), empty));
  EXPECT_FALSE(empty.mpD3DTexture);
  EXPECT_FALSE(empty.mbHasTextureData);
  EXPECT_EQ(empty.GetVideoMemorySize(), 0);
  EXPECT_EQ(empty.mWidth, 8u); // as the file said
}

TEST_F(TextureTest, TheTextureQualityDropsTheLargestLevels) {
  struct Case {
    int32_t quality, flags;
    bool mipMapped;
    uint32_t width, height, levels;
    bool dropped;
  };
  const Case cases[] = {
      {1, 0x4, true, 256, 128, 9, true},    {1, 0x2 | 0x4, true, 512, 256, 10, false},
      {-3, 0x4, true, 512, 256, 10, false}, {2, 0x0, true, 512, 256, 10, false},
      {2, 0x4, false, 512, 256, 1, false},  {2, 0x4, true, 128, 64, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quality << " " << c.flags << " " << c.mipMapped);
    const std::string file = MipMappedFile(c.flags, c.mipMapped);
    RenderDevice::OnTextureQualityChanged(c.quality);
    Z7Texture t;
    ASSERT_TRUE(ReadBytes(file, t));
    ASSERT_TRUE(t.mpD3DTexture);
    EXPECT_EQ(t.mWidth, c.width);
    EXPECT_EQ(t.mHeight, c.height);
    EXPECT_EQ(t.mpD3DTexture->GetLevelCount(), c.levels);
    EXPECT_EQ((t.mFlags.mFlags & Z7Texture::kFlagLevelsDropped) != 0, c.dropped);
    EXPECT_EQ(t.mStoredFullWidth, 512);
    EXPECT_EQ(t.mStoredFullHeight, 256);
    // The accounted size is the stored image's, whatever was dropped.
    EXPECT_GT(t.GetVideoMemorySize(), 512 * 256 * 4);
  }
  RenderDevice::OnTextureQualityChanged(0);
}

TEST_F(TextureTest, LoadedLevelsEqualWhatD3DXMakesOfTheImage) {
  // Stored levels are read from the stream straight into the texture; on
  // every path a file takes the texture equals what D3DX makes of the same
  // image, and the members after the image still read right.
  struct Case {
    d3d::D3DFORMAT format;
    uint32_t width, height, storedLevels; // 0: the full chain
    int32_t quality;
    bool scrambled;
  };
  const Case cases[] = {
      {d3d::D3DFMT_DXT5, 64, 64, 0, 0, false},     {d3d::D3DFMT_DXT1, 13, 7, 0, 0, false}, // blocks cut by the edges
      {d3d::D3DFMT_A8R8G8B8, 32, 16, 0, 1, false}, // a dropped level passed by a seek
      {d3d::D3DFMT_A8R8G8B8, 32, 16, 0, 2, true},  // ... and by reading a scrambled stream
      {d3d::D3DFMT_DXT5, 64, 64, 0, 1, true},      {d3d::D3DFMT_L8, 9, 5, 1, 0, false},
      {d3d::D3DFMT_A8R8G8B8, 32, 16, 3, 0, false}, // fewer levels than the chain: D3DX makes the rest
      {d3d::D3DFMT_A8R8G8B8, 32, 16, 3, 1, false},
  };
  std::mt19937 random(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height << " stored " << c.storedLevels
                                    << " quality " << c.quality << " scrambled " << c.scrambled);
    d3d::Texture* made = nullptr;
    ASSERT_EQ(d3d::D3DXCreateTexture(RenderDevice::GetD3DDevice(), c.width, c.height, c.storedLevels, 0, c.format,
                                     d3d::D3DPOOL_MANAGED, &made),
              d3d::S_OK);
    for (uint32_t i = 0; i < made->GetLevelCount(); ++i)
      for (uint8_t& b : made->Level(i)->Bits()) b = uint8_t(random());
    std::vector<uint8_t> dds;
    ASSERT_EQ(d3d::D3DXSaveTextureToFileInMemory(&dds, d3d::D3DXIFF_DDS, made, nullptr), d3d::S_OK);
    Z7Texture source;
    source.mpD3DTexture = made;
    source.RefreshDescription();
    source.mFlags.mFlags = Z7Texture::kFlagDropAllowed;
    source.mTextureDataFormats.mFlags |= Z7Texture::kDataMask;
    source.mMaskWidth = source.mMaskHeight = 1;
    source.mPixelMask = {7};
    const std::string file =
        c.scrambled ? WriteRootToBytes(&source, GetMetaClassDescription<Z7Texture>(), true) : WriteBytes(source);

    RenderDevice::OnTextureQualityChanged(c.quality);
    Z7Texture loaded;
    ASSERT_TRUE(ReadBytes(file, loaded));
    RenderDevice::OnTextureQualityChanged(0);
    EXPECT_EQ(loaded.GetMaskValue(0.5f, 0.5f), 7u);
    const bool mipMapped = c.storedLevels != 1;
    const uint32_t drop = mipMapped ? uint32_t(c.quality) : 0;
    d3d::Texture* expected = nullptr;
    ASSERT_EQ(d3d::D3DXCreateTextureFromFileInMemoryEx(
                  RenderDevice::GetD3DDevice(), dds.data(), uint32_t(dds.size()), std::max(c.width >> drop, 1u),
                  std::max(c.height >> drop, 1u), mipMapped ? d3d::D3DX_DEFAULT : 1, 0, c.format, d3d::D3DPOOL_MANAGED,
                  d3d::D3DX_DEFAULT, d3d::D3DX_DEFAULT, 0, nullptr, nullptr, &expected),
              d3d::S_OK);
    ASSERT_TRUE(loaded.mpD3DTexture);
    ASSERT_EQ(loaded.mpD3DTexture->GetLevelCount(), expected->GetLevelCount());
    for (uint32_t i = 0; i < expected->GetLevelCount(); ++i) {
      const d3d::Surface* got = loaded.mpD3DTexture->Level(i);
      const d3d::Surface* want = expected->Level(i);
      EXPECT_EQ(got->Desc().Width, want->Desc().Width) << "level " << i;
      EXPECT_EQ(got->Desc().Height, want->Desc().Height) << "level " << i;
      EXPECT_EQ(got->Desc().Format, want->Desc().Format) << "level " << i;
      EXPECT_TRUE(loaded.mpD3DTexture->Level(i)->Bits() == expected->Level(i)->Bits()) << "level " << i;
    }
    expected->Release();
  }
}

TEST_F(TextureTest, OutOfMemoryIsRetriedTwiceAndOtherFailuresAreKeptAsSizesOnly) {
  const std::string file = MipMappedFile(0, false);
  mConsole.Clear();
  d3d::ScriptFailure("CreateTexture", 1, d3d::E_OUTOFMEMORY, 2);
  Z7Texture t;
  ASSERT_TRUE(ReadBytes(file, t));
  EXPECT_TRUE(t.mpD3DTexture);
  int reclaims = 0;
  for (const std::string& line : TakeLines()) reclaims += line.rfind("*** D3D allocation of ", 0) == 0;
  EXPECT_EQ(reclaims, 2);
  // A failure that is not out of memory: no texture, the image's size
  // accounted, the description as the file said.
  d3d::ScriptFailure("CreateTexture", 1, d3d::D3DERR_INVALIDCALL);
  Z7Texture failed;
  ASSERT_TRUE(ReadBytes(file, failed));
  EXPECT_FALSE(failed.mpD3DTexture);
  EXPECT_FALSE(failed.mbHasTextureData);
  EXPECT_EQ(failed.mWidth, 512u);
  EXPECT_GT(failed.GetVideoMemorySize(), 512 * 256 * 4);
}

TEST_F(TextureTest, MalformedLengthsAreRefusedWithoutATexture) {
  Z7Texture source;
  source.CreateEmpty(8, 8, true, false);
  source.mTextureDataFormats.mFlags |= Z7Texture::kDataMask | Z7Texture::kDataBlockA;
  source.mMaskWidth = source.mMaskHeight = 1;
  source.mPixelMask = {7};
  const std::string good = WriteBytes(source);
  // The image length, block A's length and the mask's width, each made
  // huge in turn: the reader sets the stream's error and keeps no block.
  const std::string image = std::string("DDS ");
  const size_t imageAt = good.find(image) - 4;
  const size_t maskAt = good.size() - 12;
  const size_t blockAt = maskAt - 4;
  for (size_t at : {imageAt, blockAt, maskAt}) {
    SCOPED_TRACE(at);
    std::string bad = good;
    bad[at + 3] = char(0x7F);
    Z7Texture t;
    EXPECT_FALSE(ReadBytes(bad, t));
    EXPECT_EQ(t.mMaskWidth * t.mMaskHeight, t.mPixelMask.size());
    EXPECT_TRUE(t.mBlockA.mDataSize == 0 || at != blockAt);
    EXPECT_TRUE(!t.mpD3DTexture || at != imageAt);
  }
  Z7Texture back;
  ASSERT_TRUE(ReadBytes(good, back));
  EXPECT_EQ(back.GetMaskValue(0.5f, 0.5f), 7u);
}

// A TPL, TPL-alpha or JPEG block that runs past the end of the file is a
// failed read like any other: the block is dropped (its size 0) and the
// texture, image and all, still loads.
TEST_F(TextureTest, ARawBlockLongerThanTheFileIsDroppedAndTheTextureLoads) {
  Z7Texture source;
  source.CreateEmpty(8, 8, true, false);
  source.mTextureDataFormats.mFlags |= Z7Texture::kDataTpl | Z7Texture::kDataJPEG;
  source.mTplTexutreDataSize = 3;
  source.mTplTextureData = {1, 2, 3};
  source.mJPEGTextureDataSize = 4;
  source.mJPEGTextureData = {0xFF, 0xD8, 0xFF, 0xD9};
  const std::string good = WriteBytes(source);
  struct Case {
    size_t cut;
    int32_t tplSize, jpegSize;
  };
  // Two bytes short of the JPEG block; then short inside the TPL block,
  // which leaves nothing for the JPEG block either.
  for (const Case& c : {Case{2, 3, 0}, Case{5, 0, 0}}) {
    SCOPED_TRACE(c.cut);
    Z7Texture t;
    ASSERT_TRUE(ReadBytes(good.substr(0, good.size() - c.cut), t));
    EXPECT_TRUE(t.mpD3DTexture);
    EXPECT_EQ(t.mWidth, 8u);
    EXPECT_EQ(t.mTplTexutreDataSize, c.tplSize);
    EXPECT_EQ(t.mTplTextureData.size(), size_t(c.tplSize));
    EXPECT_EQ(t.mJPEGTextureDataSize, c.jpegSize);
    EXPECT_TRUE(t.mJPEGTextureData.empty());
  }
}

// A mask of 2^31 by 2^31 pixels: four bytes each come to 2^64, which a
// 64-bit product of the count and 4 wraps to 0. It is refused as a mask
// larger than the file, and a load names the file in one line.
TEST_F(TextureTest, AMaskWhoseByteCountWrapsIsRefusedWithItsLine) {
  const std::string bytes = PythonFixture("wrapped-mask");
  Z7Texture t;
  EXPECT_FALSE(ReadBytes(bytes, t));
  EXPECT_TRUE(t.mPixelMask.empty());
  EXPECT_EQ(t.mMaskWidth, 0u);
  EXPECT_EQ(t.mMaskHeight, 0u);

  MetaLoadRecord load;
  load.mName = "wrapped.d3dtx";
  load.mpBuffer = const_cast<char*>(bytes.data());
  load.mBufferSize = int32_t(bytes.size());
  mConsole.Clear();
  MetaClassDescription* type = GetMetaClassDescription<Z7Texture>();
  EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_Load, &load), eMetaOpFailed);
  type->Delete(load.mpObject);
  EXPECT_EQ(TakeLines(),
            std::vector<std::string>{"Unable to read \"wrapped.d3dtx\": a pixel mask larger than the file.\n"});
}

TEST_F(TextureTest, SurfaceSizes) {
  struct Case {
    uint32_t w, h;
    d3d::D3DFORMAT format;
    uint32_t size, pitch, rows;
  };
  for (const Case& c : {Case{2, 2, d3d::D3DFMT_DXT1, 8, 8, 1}, Case{0, 0, d3d::D3DFMT_DXT5, 0, 0, 0},
                        Case{16, 8, d3d::D3DFMT_DXT5, 128, 64, 2}, Case{3, 5, d3d::D3DFMT_R8G8B8, 45, 9, 5},
                        Case{5, 1, d3d::D3DFMT_DXT1, 8, 8, 1}, Case{7, 2, d3d::D3DFMT_A8L8, 28, 14, 2}}) {
    uint32_t size = 9, pitch = 9, rows = 9;
    Z7Texture::GetSurfaceSize(c.w, c.h, c.format, &size, &pitch, &rows);
    EXPECT_EQ(size, c.size) << c.w << "x" << c.h;
    EXPECT_EQ(pitch, c.pitch);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(TextureTest, GradientsSolidColoursAndTheHDRAlpha) {
  auto texel = [](Z7Texture& t, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    d3d::Surface* level = t.mpD3DTexture->Level(0);
    std::memcpy(&v, level->Bits().data() + level->Pitch() * y + 4 * x, 4);
    return v;
  };
  const Color from(0.2f, 0.4f, 0.6f, 0.0f), to(1.0f, 0.8f, 0.0f, 0.0f);
  // 0 steps or more steps than the width: no texture (an old one released).
  for (uint32_t steps : {0u, 65u}) {
    Z7Texture t;
    t.CreateGradient(64, 4, from, to, 1);
    ASSERT_TRUE(t.mpD3DTexture);
    t.CreateGradient(64, 4, from, to, steps);
    EXPECT_FALSE(t.mpD3DTexture);
  }
  // One step: every texel the from colour.
  Z7Texture one;
  one.CreateGradient(8, 2, from, to, 1);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(texel(one, x, 1), 0xFF336699u);
  // 64 wide in 4 steps: a change after texels 15, 31 and 47, the to colour
  // from texel 48; each row starts again.
  Z7Texture four;
  four.CreateGradient(64, 2, from, to, 4);
  EXPECT_EQ(four.GetVideoMemorySize(), 64 * 2 * 4);
  for (uint32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(texel(four, 15, y), texel(four, 0, y));
    EXPECT_NE(texel(four, 16, y), texel(four, 15, y));
    EXPECT_NE(texel(four, 32, y), texel(four, 31, y));
    EXPECT_NE(texel(four, 48, y), texel(four, 47, y));
    EXPECT_EQ(texel(four, 48, y), 0xFFFFCC00u);
    EXPECT_EQ(texel(four, 63, y), 0xFFFFCC00u);
  }
  // A solid colour: trunc(c * 254) in X8R8G8B8 (the R8G8B8 asked for), the
  // fourth byte left zero.
  Z7Texture solid;
  solid.CreateSolidColor(1.0f, 0.5f, 0.0f);
  EXPECT_EQ(solid.mD3DFormat, int32_t(d3d::D3DFMT_X8R8G8B8));
  EXPECT_EQ(solid.GetVideoMemorySize(), 64);
  EXPECT_EQ(texel(solid, 3, 3), 0x00FE7F00u);
  // The HDR alpha: alphas above 7 become 127, once.
  Z7Texture hdr;
  hdr.CreateEmpty(4, 1, true, false);
  d3d::Surface* level = hdr.mpD3DTexture->Level(0);
  for (uint32_t x = 0; x < 4; ++x) level->Bits()[x * 4 + 3] = uint8_t(x * 6); // 0, 6, 12, 18
  hdr.ApplyAlphaHDR();
  EXPECT_EQ(texel(hdr, 1, 0) >> 24, 6u);
  EXPECT_EQ(texel(hdr, 2, 0) >> 24, 127u);
  level->Bits()[3 * 4 + 3] = 200;
  hdr.ApplyAlphaHDR();
  EXPECT_EQ(texel(hdr, 3, 0) >> 24, 200u); // the second call does nothing
}

TEST_F(TextureTest, CopiesHoldTheirOwnReferencesAndClearTellsTheListeners) {
  struct Listener : FunctionBase {
    int* calls;
    explicit Listener(int* c) : calls(c) {}
    bool Equals(const FunctionBase&) const override { return false; }
    void Call(void*, MetaClassDescription* type) override { *calls += type == GetMetaClassDescription<Z7Texture>(); }
  };
  int calls = 0;
  Z7Texture source;
  source.CreateEmpty(4, 4, true, true);
  source.mpSecondaryTexture = new Z7Texture;
  source.mpSecondaryTexture->CreateEmpty(2, 2, true, false);
  source.AddListener(new Listener(&calls));
  {
    Z7Texture copy(source);
    EXPECT_EQ(copy.mpD3DTexture, source.mpD3DTexture);
    EXPECT_EQ(source.mpD3DTexture->GetRefCount(), 2u);
    ASSERT_TRUE(copy.mpSecondaryTexture);
    EXPECT_NE(copy.mpSecondaryTexture, source.mpSecondaryTexture);
    EXPECT_EQ(copy.GetVideoMemorySize(), source.GetVideoMemorySize());
  }
  // The copy took no listener: clearing it told nobody.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(source.mpD3DTexture->GetRefCount(), 1u);
  source.Clear();
  EXPECT_EQ(calls, 1);
  source.Clear();
  EXPECT_EQ(calls, 1); // the list was emptied
  EXPECT_FALSE(source.mpD3DTexture);
  EXPECT_FALSE(source.mpSecondaryTexture);
}

TEST_F(TextureTest, TheSaveImageIsTheLastPresentedFrameCroppedToFourByThree) {
  const d3d::RECT full{0, 0, 1920, 1080};
  const d3d::RECT crop = Z7Texture::CropTo4By3(full);
  EXPECT_EQ(crop.left, 240);
  EXPECT_EQ(crop.right, 1680);
  const d3d::RECT tall = Z7Texture::CropTo4By3(d3d::RECT{0, 0, 600, 600});
  EXPECT_EQ(tall.top, 75);
  EXPECT_EQ(tall.bottom, 525);
  // Nothing presented yet: no image.
  Z7Texture before;
  before.CaptureFrontBuffer();
  EXPECT_FALSE(before.mpD3DTexture);
  // The back buffer (800 x 450) left half black, right half white; the
  // 4:3 crop keeps x 100..700, so the image's left half is black.
  d3d::Surface* back = RenderDevice::GetBackBufferSurface();
  ASSERT_EQ(back->Desc().Width, 800u);
  for (uint32_t y = 0; y < 450; ++y)
    for (uint32_t x = 0; x < 800; ++x) {
      const uint32_t v = x < 400 ? 0xFF000000u : 0xFFFFFFFFu;
      std::memcpy(back->Bits().data() + back->Pitch() * y + 4 * x, &v, 4);
    }
  Device()->Present(nullptr, nullptr, 0, nullptr);
  // Later drawing does not reach the image.
  std::memset(back->Bits().data(), 0x80, back->Bits().size());
  Z7Texture image;
  image.CaptureFrontBuffer();
  ASSERT_TRUE(image.mpD3DTexture);
  EXPECT_EQ(image.mWidth, 256u);
  EXPECT_EQ(image.mD3DFormat, int32_t(d3d::D3DFMT_X8R8G8B8));
  EXPECT_EQ(image.GetVideoMemorySize(), 262144);
  d3d::Surface* level = image.mpD3DTexture->Level(0);
  for (uint32_t x : {0u, 10u, 120u}) EXPECT_EQ(level->Bits()[level->Pitch() * 100 + 4 * x], 0) << x;
  for (uint32_t x : {136u, 250u, 255u}) EXPECT_EQ(level->Bits()[level->Pitch() * 100 + 4 * x], 255) << x;
}

TEST_F(TextureTest, TargetPools) {
  // Kind 4 at 512: a second acquire makes a second target; a released one
  // is found again.
  Z7RenderTarget* a = Z7RenderTarget::Acquire(512, 512, 4);
  Z7RenderTarget* b = Z7RenderTarget::Acquire(512, 512, 4);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(Z7RenderTarget::Release(a));
  EXPECT_FALSE(Z7RenderTarget::Release(a));
  EXPECT_EQ(Z7RenderTarget::Acquire(512, 512, 4), a);
  // Kind 0 is never pooled.
  Z7RenderTarget* k0 = Z7RenderTarget::Acquire(64, 64, 0);
  Z7RenderTarget::Release(k0);
  EXPECT_NE(Z7RenderTarget::Acquire(64, 64, 0), k0);
  // Marking twice keeps the first stamp.
  Z7RenderTarget* c = Z7RenderTarget::Create(32, 32, 5);
  ASSERT_TRUE(c);
  EXPECT_TRUE(Z7RenderTarget::MarkInUse(c));
  const int32_t stamp = c->mUseStamp;
  EXPECT_FALSE(Z7RenderTarget::MarkInUse(c));
  EXPECT_EQ(c->mUseStamp, stamp);
  // A failed creation leaves the list as it was.
  const int32_t count = Z7RenderTarget::GetList().GetCount();
  d3d::ScriptFailure("CreateTexture", 1, d3d::D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(Z7RenderTarget::Acquire(128, 128, 6));
  EXPECT_EQ(Z7RenderTarget::GetList().GetCount(), count);
  // Accounting by kind, 256 x 256.
  for (auto [kind, bytes] : {std::pair{3, 524288}, {4, 524288}, {6, 524288}, {2, 262144}, {5, 262144}}) {
    Z7RenderTarget* t = Z7RenderTarget::Create(256, 256, kind);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->mTexture.GetVideoMemorySize(), bytes) << kind;
  }
  {
    Z7Texture r16;
    ASSERT_TRUE(r16.CreateRenderTarget(256, 256, 4));
    EXPECT_EQ(r16.GetVideoMemorySize(), 0);
  }
  // Every target free but a Z-buffer in use: not all released.
  for (Z7RenderTarget* t = Z7RenderTarget::GetList().GetHead(); t; t = LinkedList<Z7RenderTarget, 0>::Next(t))
    Z7RenderTarget::Release(t);
  EXPECT_TRUE(Z7RenderTarget::AreAllReleased());
  Z7ZBuffer* z = Z7ZBuffer::Acquire(256, 256, false);
  ASSERT_TRUE(z);
  EXPECT_FALSE(Z7RenderTarget::AreAllReleased());
  Z7ZBuffer* second = Z7ZBuffer::Acquire(256, 256, false);
  EXPECT_NE(second, z);
  EXPECT_TRUE(Z7ZBuffer::Release(z));
  EXPECT_EQ(Z7ZBuffer::Acquire(256, 256, false), z);
  Z7ZBuffer* multisampled = Z7ZBuffer::Acquire(256, 256, true);
  ASSERT_TRUE(multisampled);
  EXPECT_NE(multisampled, z);
  // The default target wraps the back buffer; table targets answer null.
  Z7RenderTarget* def = Z7RenderTarget::GetDefaultTarget();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->mTexture.mpWrappedSurface, RenderDevice::GetBackBufferSurface());
  EXPECT_EQ(def->mTexture.mWidth, 800u);
  EXPECT_FALSE(Z7RenderTarget::GetTableTarget(0));
  // After DestroyAll no default-pool object is left, so a reset goes
  // through.
  Z7RenderTarget::DestroyAll();
  EXPECT_EQ(Z7RenderTarget::GetList().GetCount(), 0);
  EXPECT_EQ(Z7ZBuffer::GetList().GetCount(), 0);
  EXPECT_EQ(Device()->DefaultPoolCount(), 0);
  RenderDevice::ToggleWindowed(false);
  RenderDevice::Present();
  EXPECT_TRUE(RenderDevice::IsReady());
  EXPECT_FALSE(RenderDevice::IsResetPending());
}

TEST_F(TextureTest, TheStaticTexturesExistAfterEveryCreation) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(StaticTextures::GetWhite() && StaticTextures::GetBlack());
    EXPECT_EQ(std::string(StaticTextures::GetWhite()->mName.c_str()), "Static White Texture");
    EXPECT_EQ(std::string(StaticTextures::GetSpotLightWhite()->mName.c_str()), "Static Spot Light White Texture");
    EXPECT_EQ(Z7SamplerStateBlock::GetField(StaticTextures::GetSpotLightWhite()->mSamplerState.mData,
                                            Z7SamplerStateBlock::kAddressU),
              uint32_t(Z7SamplerStateBlock::kBorder));
    ASSERT_TRUE(StaticTextures::GetBumpmapLookup() && StaticTextures::GetBumpmapLookup()->mpD3DTexture);
    EXPECT_EQ(StaticTextures::GetBumpmapLookup()->mWidth, 256u);
    ASSERT_TRUE(StaticTextures::GetDiffuseEnvMap() && StaticTextures::GetDiffuseBumpLightmapEnvMap());
    EXPECT_EQ(std::string(StaticTextures::GetDiffuseEnvMap()->mName.c_str()), "Static Diffuse Env Map");
    for (int shades : {2, 3, 5, 6, 7})
      EXPECT_EQ(std::string(RenderDevice::GetToonTexture(shades)->mName.c_str()),
                "ToonTexture_" + std::to_string(shades));
    EXPECT_EQ(RenderDevice::GetToonTexture(4), RenderDevice::GetToonTexture(9));
    EXPECT_EQ(std::string(RenderDevice::GetToonTexture(1)->mName.c_str()), "ToonTexture_4");
    // A reset makes them again.
    RenderDevice::ToggleWindowed(false);
    RenderDevice::Present();
  }
  // No lookup texture in the cache: null.
  EXPECT_FALSE(RenderDevice::GetBeckmannLookupTexture());
  EXPECT_FALSE(RenderDevice::GetMlaaLookupTexture());
}

// A lookup texture's failed record stays failed while the cache holds it:
// a file added later is found only once the cache has dropped the record.
// A damaged one is reported once.
TEST_F(TextureTest, LookupTexturesStayFailedWhileTheCacheHoldsTheRecord) {
  FileSysBase files;
  DirectoryWin32 folder(diskpath::ToEnginePath(mTemp.Path() + "/"), true);
  files.AddSearchDirectory(&folder, false);
  EXPECT_FALSE(RenderDevice::GetMlaaLookupTexture());
  EXPECT_FALSE(RenderDevice::GetMlaaLookupTexture());
  std::ofstream(mTemp.Path() + "/mlaa_lookup.d3dtx", std::ios::binary) << MipMappedFile(0, false);
  EXPECT_FALSE(RenderDevice::GetMlaaLookupTexture());
  mCache.RemoveCachedObject(Handle<Z7Texture>(String("mlaa_lookup.d3dtx")));
  Z7Texture* found = RenderDevice::GetMlaaLookupTexture();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->mpD3DTexture);
  EXPECT_EQ(RenderDevice::GetMlaaLookupTexture(), found);

  std::ofstream(mTemp.Path() + "/beckmann_lookup.d3dtx", std::ios::binary) << "not a texture";
  TakeLines();
  for (int use = 0; use < 3; ++use) EXPECT_FALSE(RenderDevice::GetBeckmannLookupTexture());
  const std::vector<std::string> lines = TakeLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Failed to load: beckmann_lookup.d3dtx\n"), 1) << lines.size();
  mCache.UnloadAll(); // the loaded texture goes before the device
}

} // namespace

namespace {

template <class Bytes>
std::string Hex(const Bytes& bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count && i < bytes.size(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// A level's texels without row padding.
std::string LevelHex(d3d::Texture* texture, uint32_t bytesPerTexel) {
  d3d::Surface* level = texture->Level(0);
  return Hex(level->Bits(), size_t(level->Desc().Width) * level->Desc().Height * bytesPerTexel);
}

std::string Oracle(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<std::string> all = {"Engine/Tests/oracles/texture_ops.py"};
  all.insert(all.end(), args.begin(), args.end());
  auto py = RunPython(all, {}, input);
  EXPECT_EQ(py.exitCode, 0) << py.out;
  std::string out = py.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(TextureTest, TexelOperationsAgainstNumpy) {
  // The disc environment textures and the bump-map lookup row.
  for (int contrast : {127, 40}) {
    std::unique_ptr<Z7Texture> disc(RenderDevice::CreateDiscEnvTexture(128, contrast));
    ASSERT_TRUE(disc->mpD3DTexture);
    EXPECT_EQ(LevelHex(disc->mpD3DTexture, 4), Oracle({"disc", "128", std::to_string(contrast)})) << contrast;
  }
  ASSERT_TRUE(StaticTextures::GetBumpmapLookup());
  EXPECT_EQ(LevelHex(StaticTextures::GetBumpmapLookup()->mpD3DTexture, 4), Oracle({"lookup", "256"}));

  // A bump map of each format from random A8L8 texels, wrapping at the
  // edges.
  std::mt19937 random(8);
  const uint32_t w = 16, h = 8;
  std::vector<uint8_t> a8l8(size_t(w) * h * 2);
  for (auto& b : a8l8) b = uint8_t(random());
  for (auto [format, name, bytes] : {std::tuple{d3d::D3DFMT_V8U8, "V8U8", 2u},
                                     {d3d::D3DFMT_L6V5U5, "L6V5U5", 2u},
                                     {d3d::D3DFMT_X8L8V8U8, "X8L8V8U8", 4u},
                                     {d3d::D3DFMT_X8R8G8B8, "X8R8G8B8", 4u}}) {
    SCOPED_TRACE(name);
    DeviceState().mBumpFormat = format;
    Z7Texture t;
    t.CreateOfFormat(w, h, d3d::D3DFMT_A8L8);
    ASSERT_TRUE(t.mpD3DTexture);
    t.mpD3DTexture->Level(0)->Bits().assign(a8l8.begin(), a8l8.end());
    t.SetupBumpmap();
    EXPECT_EQ(t.mType, 2);
    EXPECT_EQ(t.mD3DFormat, int32_t(format));
    EXPECT_EQ(LevelHex(t.mpD3DTexture, bytes),
              Oracle({"bump", name, std::to_string(w), std::to_string(h)}, Hex(a8l8, a8l8.size())));
    t.SetupBumpmap(); // a bump map already: nothing
    EXPECT_EQ(t.mD3DFormat, int32_t(format));
  }

  // Detail maps: random texels, and texels all at least 128 (each colour
  // byte then becomes trunc(lo + range)).
  for (int bright : {0, 1}) {
    SCOPED_TRACE(bright);
    std::vector<uint8_t> texels(size_t(w) * h * 4);
    for (auto& b : texels) b = uint8_t(bright ? 128 + random() % 128 : random());
    Z7Texture t;
    t.CreateEmpty(w, h, true, false);
    t.mpD3DTexture->Level(0)->Bits().assign(texels.begin(), texels.end());
    t.SetupDetailmap(0.75f);
    EXPECT_EQ(t.mDetailMapBrightness, 0.75f);
    EXPECT_EQ(LevelHex(t.mpD3DTexture, 4),
              Oracle({"detail", "0.75", std::to_string(w), std::to_string(h)}, Hex(texels, texels.size())));
  }
}

} // namespace
