// The headless Direct3D 9: reference counts, the reset rules of the pools,
// lock pitches of the formats, scripted failures and what the recorder
// keeps.
#include "Platform/Direct3D/D3D9.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace plat::d3d9;

namespace {

class Direct3DStandIn : public ::testing::Test {
protected:
  void SetUp() override {
    ResetStandIn();
    mD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(mD3D, nullptr);
    D3DPRESENT_PARAMETERS pp;
    pp.Windowed = true;
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.EnableAutoDepthStencil = true;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    mParameters = pp;
    ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, 1, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &mDevice), S_OK);
  }
  void TearDown() override {
    if (mDevice) {
      EXPECT_EQ(mDevice->Release(), 0u);
    }
    EXPECT_EQ(mD3D->Release(), 0u);
    EXPECT_EQ(Unknown::LiveCount(), 0);
    ResetStandIn();
  }
  Direct3D9* mD3D = nullptr;
  Device* mDevice = nullptr;
  D3DPRESENT_PARAMETERS mParameters;
};

TEST_F(Direct3DStandIn, ReferenceCountsAndResetRules) {
  // Release answers the new count; the last one frees.
  Texture* texture = nullptr;
  ASSERT_EQ(mDevice->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  Surface* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(1, &level), S_OK);
  EXPECT_EQ(texture->GetRefCount(), 2u); // a level's reference is its texture's
  EXPECT_EQ(level->Release(), 1u);
  const int live = Unknown::LiveCount();
  // MANAGED contents survive a reset.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
  static_cast<uint8_t*>(locked.pBits)[5] = 0xAB;
  texture->UnlockRect(0);

  // A live DEFAULT-pool texture or an extra back-buffer reference stops a
  // reset, as Direct3D 9 does.
  Texture* target = nullptr;
  ASSERT_EQ(
      mDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
      S_OK);
  EXPECT_EQ(mDevice->Reset(&mParameters), D3DERR_INVALIDCALL);
  EXPECT_EQ(target->Release(), 0u);
  Surface* back = nullptr;
  ASSERT_EQ(mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  EXPECT_EQ(mDevice->Reset(&mParameters), D3DERR_INVALIDCALL);
  back->Release();
  // A surface bound as the render target is the device's to drop.
  Surface* rt = nullptr;
  ASSERT_EQ(mDevice->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, false, &rt, nullptr), S_OK);
  mDevice->SetRenderTarget(0, rt);
  EXPECT_EQ(rt->Release(), 0u);
  mParameters.BackBufferWidth = 128;
  EXPECT_EQ(mDevice->Reset(&mParameters), S_OK);
  EXPECT_EQ(Unknown::LiveCount(), live);
  ASSERT_EQ(mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 128u);
  back->Release();
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[5], 0xAB);
  texture->UnlockRect(0);
  EXPECT_EQ(texture->Release(), 0u);
}

// Pitches by the published rules: DXT in rows of 4x4 blocks of 8 (DXT1) or
// 16 bytes, other formats bytes per pixel times the width.
TEST_F(Direct3DStandIn, LockPitchOfFormatsAtOddSizes) {
  const struct {
    D3DFORMAT format;
    uint32_t width, height, pitch, rows;
  } cases[] = {
      {D3DFMT_DXT1, 13, 7, 32, 2},   {D3DFMT_DXT5, 13, 7, 64, 2},     {D3DFMT_DXT1, 1, 1, 8, 1},
      {D3DFMT_DXT5, 3, 5, 16, 2},    {D3DFMT_A8R8G8B8, 13, 7, 52, 7}, {D3DFMT_R32F, 13, 7, 52, 7},
      {D3DFMT_A8R8G8B8, 1, 1, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Texture* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    EXPECT_EQ(locked.Pitch, int32_t(c.pitch));
    EXPECT_EQ(texture->Level(0)->Bits().size(), size_t(c.pitch) * c.rows);
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL); // locked already
    texture->UnlockRect(0);
    texture->Release();
  }
}

TEST_F(Direct3DStandIn, NewLevelsAndBuffersAreNotClearedSurfacesOfTheirOwnAre) {
  // Texture levels and buffers come as a driver gives them: undefined, and
  // junk in sanitizer builds so that tests catch code that reads what it
  // never wrote. Swap-chain, target, depth and plain surfaces start cleared.
  Texture* texture = nullptr;
  VertexBuffer* vertices = nullptr;
  IndexBuffer* indices = nullptr;
  Surface* plain = nullptr;
  ASSERT_EQ(mDevice->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  ASSERT_EQ(mDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), S_OK);
  ASSERT_EQ(mDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), S_OK);
  ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), S_OK);
#if defined(ENGINE_SANITIZE)
  auto junk = [](const ResourceBytes& bytes) {
    for (uint8_t b : bytes)
      if (b != UndefinedContentsAllocator<uint8_t>::kJunk) return false;
    return !bytes.empty();
  };
  for (uint32_t i = 0; i < texture->GetLevelCount(); ++i) EXPECT_TRUE(junk(texture->Level(i)->Bits())) << i;
  EXPECT_TRUE(junk(vertices->Bytes()));
  EXPECT_TRUE(junk(indices->Bytes()));
#endif
  auto cleared = [](const ResourceBytes& bytes) {
    for (uint8_t b : bytes)
      if (b != 0) return false;
    return !bytes.empty();
  };
  EXPECT_TRUE(cleared(plain->Bits()));
  EXPECT_TRUE(cleared(mDevice->BackBufferSurface()->Bits()));
  EXPECT_TRUE(cleared(mDevice->AutoDepthStencil()->Bits()));
  texture->Release();
  vertices->Release();
  indices->Release();
  plain->Release();
}

TEST_F(Direct3DStandIn, ScriptedFailuresFireAtTheirCallOnly) {
  ScriptFailure("CreateVertexBuffer", 2, E_OUTOFMEMORY, 2);
  HRESULT results[4];
  for (HRESULT& hr : results) {
    VertexBuffer* vb = nullptr;
    hr = mDevice->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    if (vb) vb->Release();
  }
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], E_OUTOFMEMORY);
  EXPECT_EQ(results[2], E_OUTOFMEMORY);
  EXPECT_EQ(results[3], S_OK);
  EXPECT_EQ(GetRecorder().counts["CreateVertexBuffer"], 4u);

  // A lost present makes the device ask for a reset until it gets one.
  ScriptFailure("Present", 1, D3DERR_DEVICELOST);
  EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(mDevice->Reset(&mParameters), S_OK);
  EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), S_OK);
}

TEST_F(Direct3DStandIn, ClearStretchAndPresentUseRealMemory) {
  mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  Surface* rt = nullptr;
  ASSERT_EQ(mDevice->CreateRenderTarget(32, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, false, &rt, nullptr), S_OK);
  Surface* back = nullptr;
  mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  ASSERT_EQ(mDevice->StretchRect(back, nullptr, rt, nullptr, D3DTEXF_NONE), S_OK);
  uint32_t pixel = 0;
  std::memcpy(&pixel, rt->Bits().data() + rt->Pitch() * 15 + 4 * 31, 4);
  EXPECT_EQ(pixel, 0xFF102030u);
  ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), S_OK);
  ASSERT_EQ(mDevice->PresentedImage().size(), back->Bits().size());
  std::memcpy(&pixel, mDevice->PresentedImage().data(), 4);
  EXPECT_EQ(pixel, 0xFF102030u);
  back->Release();
  rt->Release();
}

// Clears write inside their rectangles only; pixels wider than four bytes
// keep their bytes past the fourth.
TEST_F(Direct3DStandIn, ClearsFillOnlyTheirRectangles) {
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F}) {
    const size_t bpp = format == D3DFMT_A8R8G8B8 ? 4 : 8;
    Surface* rt = nullptr;
    ASSERT_EQ(mDevice->CreateRenderTarget(8, 6, format, D3DMULTISAMPLE_NONE, 0, false, &rt, nullptr), S_OK);
    for (size_t i = 0; i < rt->Bits().size(); ++i) rt->Bits()[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> before(rt->Bits().begin(), rt->Bits().end());
    ASSERT_EQ(mDevice->SetRenderTarget(0, rt), S_OK);
    const D3DVIEWPORT9 whole{0, 0, 8, 6};
    ASSERT_EQ(mDevice->SetViewport(&whole), S_OK);
    const RECT rects[2] = {{1, 1, 4, 3}, {6, 4, 10, 9}}; // the second reaches past the target
    const uint32_t value = 0x11223344u;
    ASSERT_EQ(mDevice->Clear(2, rects, D3DCLEAR_TARGET, value, 1.0f, 0), S_OK);
    for (size_t y = 0; y < 6; ++y)
      for (size_t x = 0; x < 8; ++x) {
        const bool inside = (x >= 1 && x < 4 && y >= 1 && y < 3) || (x >= 6 && y >= 4);
        for (size_t b = 0; b < bpp; ++b) {
          const size_t at = y * rt->Pitch() + x * bpp + b;
          const uint8_t want = inside && b < 4 ? uint8_t(value >> (8 * b)) : before[at];
          ASSERT_EQ(rt->Bits()[at], want) << format << " " << x << "," << y << " " << b;
        }
      }
    Surface* back = nullptr;
    ASSERT_EQ(mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    mDevice->SetRenderTarget(0, back);
    back->Release();
    EXPECT_EQ(rt->Release(), 0u);
  }
}

// A clear of a whole surface is written when its bytes are next looked at;
// every way of looking sees it in its place, after the writes that came
// before it and under those that came after.
TEST_F(Direct3DStandIn, WholeClearsReachEveryReaderInOrder) {
  Surface* rt = nullptr;
  ASSERT_EQ(mDevice->CreateRenderTarget(8, 6, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, false, &rt, nullptr), S_OK);
  ASSERT_EQ(mDevice->SetRenderTarget(0, rt), S_OK);
  const D3DVIEWPORT9 whole{0, 0, 8, 6};
  ASSERT_EQ(mDevice->SetViewport(&whole), S_OK);
  auto pixelOf = [](const uint8_t* bits, uint32_t pitch, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, bits + size_t(y) * pitch + size_t(x) * 4, 4);
    return v;
  };
  // A part cleared after the whole.
  ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xAAAAAAA1u, 1.0f, 0), S_OK);
  const RECT part{1, 1, 3, 2};
  ASSERT_EQ(mDevice->Clear(1, &part, D3DCLEAR_TARGET, 0xBBBBBBB1u, 1.0f, 0), S_OK);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(pixelOf(rt->Bits().data(), rt->Pitch(), x, y), x >= 1 && x < 3 && y == 1 ? 0xBBBBBBB1u : 0xAAAAAAA1u)
          << x << "," << y;
  // Two whole clears, the last one seen through a lock.
  ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xAAAAAAA2u, 1.0f, 0), S_OK);
  ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xAAAAAAA3u, 1.0f, 0), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(rt->LockRect(&locked, nullptr, 0), S_OK);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(pixelOf(static_cast<const uint8_t*>(locked.pBits), uint32_t(locked.Pitch), x, y), 0xAAAAAAA3u)
          << x << "," << y;
  // Cleared while locked: what is written through the lock afterwards stays.
  ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xCCCCCCC1u, 1.0f, 0), S_OK);
  const uint32_t written = 0xDDDDDDD1u;
  std::memcpy(locked.pBits, &written, 4);
  ASSERT_EQ(rt->UnlockRect(), S_OK);
  EXPECT_EQ(pixelOf(rt->Bits().data(), rt->Pitch(), 0, 0), written);
  EXPECT_EQ(pixelOf(rt->Bits().data(), rt->Pitch(), 7, 5), 0xCCCCCCC1u);
  // A copy into part of a cleared surface keeps the clear around it.
  Surface* back = nullptr;
  ASSERT_EQ(mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  std::memset(back->Bits().data(), 0x5A, back->Bits().size());
  ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xEEEEEEE1u, 1.0f, 0), S_OK);
  const RECT into{2, 2, 4, 4};
  ASSERT_EQ(mDevice->StretchRect(back, &into, rt, &into, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(pixelOf(rt->Bits().data(), rt->Pitch(), 2, 2), 0x5A5A5A5Au);
  EXPECT_EQ(pixelOf(rt->Bits().data(), rt->Pitch(), 1, 2), 0xEEEEEEE1u);
  // The depth buffer, cleared whole then a corner of it.
  mDevice->SetRenderTarget(0, back);
  back->Release();
  ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 7), S_OK);
  const RECT corner{0, 0, 1, 1};
  ASSERT_EQ(mDevice->Clear(1, &corner, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), S_OK);
  Surface* depth = mDevice->AutoDepthStencil();
  EXPECT_EQ(pixelOf(depth->Bits().data(), depth->Pitch(), 0, 0), 0xFFFFFF00u);
  EXPECT_EQ(pixelOf(depth->Bits().data(), depth->Pitch(), 63, 31), (uint32_t(0.5f * 16777215.0f) << 8) | 7u);
  EXPECT_EQ(rt->Release(), 0u);
}

TEST_F(Direct3DStandIn, CallsFromAnotherThreadAreRefused) {
  HRESULT hr = S_OK;
  std::thread([&] { hr = mDevice->BeginScene(); }).join();
  EXPECT_EQ(hr, D3DERR_INVALIDCALL);
  EXPECT_EQ(GetRecorder().wrongThreadCalls, 1u);
  EXPECT_FALSE(mDevice->InScene());
  // The refusal's line is a call line: kept only while lines are.
  EXPECT_TRUE(GetRecorder().calls.empty());
  GetRecorder().logCalls = true;
  std::thread([&] { mDevice->EndScene(); }).join();
  EXPECT_EQ(GetRecorder().calls, (std::vector<std::string>{"EndScene", "wrong thread: EndScene"}));
}

// A game draws and uploads constants every frame for hours: unless a test
// asks, the recorder keeps only the counts, so that costs nothing; what a
// test asks for is kept in full, the call lines up to their limit.
TEST_F(Direct3DStandIn, TheRecorderKeepsLinesDrawsAndUploadsOnlyWhenAsked) {
  Recorder& recorder = GetRecorder();
  const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto drawFrame = [&] {
    ASSERT_EQ(mDevice->BeginScene(), S_OK);
    ASSERT_EQ(mDevice->SetVertexShaderConstantF(4, constants, 2), S_OK);
    ASSERT_EQ(mDevice->SetPixelShaderConstantF(1, constants, 1), S_OK);
    ASSERT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
    ASSERT_EQ(mDevice->EndScene(), S_OK);
  };
  for (int frame = 0; frame < 100; ++frame) drawFrame();
  EXPECT_EQ(recorder.counts["DrawPrimitive"], 100u);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(recorder.draws.empty());
  EXPECT_TRUE(recorder.constantUploads.empty());

  // Uploads made while draws went unrecorded do not reach a later record.
  ASSERT_EQ(mDevice->SetVertexShaderConstantF(9, constants, 1), S_OK);
  recorder.logCalls = true;
  recorder.recordDraws = true;
  drawFrame();
  ASSERT_EQ(recorder.draws.size(), 1u);
  using Range = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(recorder.draws[0].vertexConstants, (std::vector<Range>{{4, 2}}));
  EXPECT_EQ(recorder.draws[0].pixelConstants, (std::vector<Range>{{1, 1}}));
  ASSERT_EQ(recorder.constantUploads.size(), 2u);
  EXPECT_EQ(recorder.constantUploads[0].values, std::vector<float>(constants, constants + 8));
  EXPECT_TRUE(recorder.constantUploads[1].pixel);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"BeginScene", "SetVertexShaderConstantF",
                                                      "SetPixelShaderConstantF", "DrawPrimitive", "EndScene"}));

  // Past the limit the older half of the lines goes.
  recorder.calls.clear();
  for (size_t i = 0; i < kCallLogLimit; ++i) mD3D->GetAdapterCount();
  ASSERT_EQ(recorder.calls.size(), kCallLogLimit);
  mD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  EXPECT_EQ(recorder.calls.size(), kCallLogLimit / 2 + 1);
  EXPECT_EQ(recorder.calls.back(), "GetAdapterModeCount");
}

} // namespace
