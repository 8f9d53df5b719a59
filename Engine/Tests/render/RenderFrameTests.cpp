// The device's frame operations: letterboxing, clears, target stacks,
// copies of the back buffer, and present with a lost device.
#include "RenderDeviceTestKit.h"
#include "render/device/Z7RenderTarget.h"

#include <cstring>
#include <limits>
#include <utility>

using namespace rendertest;

namespace {

class RenderFrameTest : public RenderDeviceTest {
protected:
  void CreateSized(float w, float h) {
    Put<bool>("Windowed", true);
    Put<Vector2>("Window Size", Vector2(w, h));
    ASSERT_TRUE(Create());
    d3d::GetRecorder().calls.clear();
    d3d::GetRecorder().counts.clear();
  }
  static uint64_t Count(const char* operation) { return d3d::GetRecorder().counts[operation]; }
};

TEST_F(RenderFrameTest, LetterboxRectangles) {
  RenderDevice::ForceLetterbox();
  const struct {
    int32_t w, h, x, y, lw, lh;
  } cases[] = {
      // 1.7777778 lies just above 16/9, and sizes are truncated.
      {1024, 768, 0, 96, 1024, 575},
      {1280, 720, 0, 0, 1280, 719},
      {1920, 800, 249, 0, 1422, 800},
      {0, 768, 0, 0, 0, 768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int32_t x = -1, y = -1, lw = -1, lh = -1;
    RenderDevice::ComputeLetterbox(c.w, c.h, x, y, lw, lh);
    EXPECT_EQ((std::vector<int32_t>{x, y, lw, lh}), (std::vector<int32_t>{c.x, c.y, c.lw, c.lh}));
  }
  // An aspect that is no finite positive number: the whole target.
  for (float aspect : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    RenderDevice::SetAspectRatio(aspect);
    int32_t x = -1, y = -1, lw = -1, lh = -1;
    RenderDevice::ComputeLetterbox(1024, 768, x, y, lw, lh);
    EXPECT_EQ((std::vector<int32_t>{x, y, lw, lh}), (std::vector<int32_t>{0, 0, 1024, 768})) << aspect;
  }
}

TEST_F(RenderFrameTest, BarsAreClearedOnlyWhenTheyExist) {
  CreateSized(1024.0f, 768.0f);
  RenderDevice::ClearLetterboxBars(0);
  EXPECT_EQ(Count("Clear"), 0u); // letterboxing off
  RenderDevice::ForceLetterbox();
  RenderDevice::ClearLetterboxBars(2);
  EXPECT_EQ(Count("Clear"), 2u);
  RenderViewport v;
  RenderDevice::GetD3DViewport(v);
  EXPECT_EQ(v.mHeight, 768); // restored
  // The bars' rows are black, the picture's are not touched.
  RenderDevice::SetFullViewport();
  RenderDevice::ClearColor(false, 1.0f, 1.0f, 1.0f, 1.0f);
  RenderDevice::ClearLetterboxBars(0);
  const d3d::Surface* back = RenderDevice::GetBackBufferSurface();
  auto pixel = [&](int x, int y) {
    uint32_t p;
    std::memcpy(&p, const_cast<d3d::Surface*>(back)->Bits().data() + back->Pitch() * y + 4 * x, 4);
    return p;
  };
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(10, 96), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(10, 767), 0u);

  // A wider back buffer has bars left and right: nothing is cleared.
  RenderDeviceTesting::ResetState();
  CreateSized(1920.0f, 800.0f);
  RenderDevice::ForceLetterbox();
  RenderDevice::ClearLetterboxBars(0);
  EXPECT_EQ(Count("Clear"), 0u);
}

TEST_F(RenderFrameTest, ClearColoursAreClampedAndPacked) {
  EXPECT_EQ(RenderDevice::PackColor(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);
  EXPECT_EQ(RenderDevice::PackColor(2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 7.0f), 0xFFFF0000u);
}

TEST_F(RenderFrameTest, LostDeviceResetsOverThreeFrames) {
  CreateSized(640.0f, 480.0f);
  int presents = 0, resets = 0;
  RenderDevice::Hooks().mOnPresent = [&] { ++presents; };
  RenderDevice::Hooks().mOnReset = [&] { ++resets; };
  RenderDevice::Present();
  EXPECT_EQ(presents, 1);
  // Frame 1: the present finds the device lost.
  d3d::ScriptFailure("Present", 1, d3d::D3DERR_DEVICELOST);
  d3d::ScriptFailure("TestCooperativeLevel", 1, d3d::D3DERR_DEVICELOST);
  RenderDevice::Present();
  EXPECT_EQ(presents, 1);
  // Frame 2: still lost; nothing presented, nothing reset.
  RenderDevice::Present();
  EXPECT_FALSE(RenderDevice::IsResetPending());
  EXPECT_EQ(Count("Present"), 2u);
  // Frame 3: it can be reset; the same present resets it.
  RenderDevice::Present();
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(RenderDevice::IsResetPending());
  EXPECT_EQ(Count("Present"), 2u);
  EXPECT_EQ(Count("Reset"), 1u);
  // Frame 4 presents normally.
  RenderDevice::Present();
  EXPECT_EQ(presents, 2);

  // A pending reset only presents while the device cannot be reset.
  RenderDevice::ToggleWindowed(true);
  d3d::ScriptFailure("TestCooperativeLevel", 1, d3d::D3DERR_DEVICELOST);
  RenderDevice::Present();
  EXPECT_TRUE(RenderDevice::IsResetPending());
  EXPECT_EQ(resets, 1);
  RenderDevice::Present();
  EXPECT_EQ(resets, 2);
  EXPECT_FALSE(Device()->Parameters().Windowed);
}

// Reset's answer is not looked at: the creation answers success without a
// word (the next present finds the device lost and resets it again).
TEST_F(RenderFrameTest, AFailedResetAnswersSuccessSilently) {
  CreateSized(640.0f, 480.0f);
  d3d::ScriptFailure("Reset", 1, d3d::D3DERR_INVALIDCALL);
  mConsole.Clear();
  EXPECT_TRUE(Create());
  EXPECT_FALSE(mConsole.Has("Failed"));
}

TEST_F(RenderFrameTest, TargetStacksAndTheSRGBRule) {
  const bool on = true;
  RenderingSettings()->SetKeyValue<bool>(Symbol("Gamma Correct"), &on, true);
  CreateSized(64.0f, 32.0f);
  ASSERT_TRUE(RenderDevice::IsSRGBInUse());
  d3d::Surface* surface = nullptr;
  ASSERT_EQ(
      Device()->CreateRenderTarget(16, 16, d3d::D3DFMT_A8R8G8B8, d3d::D3DMULTISAMPLE_NONE, 0, false, &surface, nullptr),
      d3d::S_OK);
  // The target holds the surface's one reference.
  Z7RenderTarget target;
  target.mTexture.mpWrappedSurface = surface;
  target.mTexture.mWidth = target.mTexture.mHeight = 16;
  uint32_t srgb = 9;
  // A target without the sRGB field writes linear.
  RenderDevice::PushRenderTarget();
  RenderDevice::SetRenderTarget(&target, false, true, 1.0f, 0.0f, 0.0f, 1.0f, 0);
  Device()->GetRenderState(d3d::D3DRS_SRGBWRITEENABLE, &srgb);
  EXPECT_EQ(srgb, 0u);
  uint32_t pixel = 0;
  std::memcpy(&pixel, surface->Bits().data(), 4);
  EXPECT_EQ(pixel, 0xFFFF0000u);
  // Back to the back buffer: sRGB writes on again, as sRGB is in use.
  RenderDevice::PopRenderTarget();
  Device()->GetRenderState(d3d::D3DRS_SRGBWRITEENABLE, &srgb);
  EXPECT_EQ(srgb, 1u);
  // Popping an empty stack does nothing.
  RenderDevice::PopRenderTarget();
  RenderDevice::PopDepthStencilSurface();
}

TEST_F(RenderFrameTest, CopyBackBufferSameSizeAndCropped) {
  CreateSized(64.0f, 32.0f);
  // Each back-buffer pixel holds its own coordinates.
  d3d::Surface* back = RenderDevice::GetBackBufferSurface();
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t v = (y << 8) | x;
      std::memcpy(back->Bits().data() + back->Pitch() * y + 4 * x, &v, 4);
    }
  // The same size copies whole; a smaller target takes the top-left
  // corner one to one.
  for (auto [w, h] : {std::pair{64, 32}, {16, 8}}) {
    SCOPED_TRACE(w);
    d3d::Surface* surface = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(uint32_t(w), uint32_t(h), d3d::D3DFMT_A8R8G8B8, d3d::D3DMULTISAMPLE_NONE, 0,
                                           false, &surface, nullptr),
              d3d::S_OK);
    Z7RenderTarget target;
    target.mTexture.mpWrappedSurface = surface;
    target.mTexture.mWidth = uint32_t(w);
    target.mTexture.mHeight = uint32_t(h);
    RenderDevice::CopyBackBufferTo(&target);
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, h - 1}, {w / 2, 3}}) {
      uint32_t v = 0;
      std::memcpy(&v, surface->Bits().data() + surface->Pitch() * uint32_t(y) + 4 * uint32_t(x), 4);
      EXPECT_EQ(v, (uint32_t(y) << 8) | uint32_t(x));
    }
  }
}

TEST_F(RenderFrameTest, SceneBracketViewportsAndTransforms) {
  EXPECT_FALSE(RenderDevice::BeginScene()); // no device
  EXPECT_FALSE(RenderDevice::SetWindowViewport());
  CreateSized(1024.0f, 768.0f);
  EXPECT_TRUE(RenderDevice::BeginScene());
  EXPECT_FALSE(RenderDevice::BeginScene());
  RenderDevice::EndScene();
  RenderDevice::EndScene();
  EXPECT_EQ(Count("BeginScene"), 1u);
  EXPECT_EQ(Count("EndScene"), 1u);

  RenderDevice::ForceLetterbox();
  EXPECT_TRUE(RenderDevice::SetWindowViewport());
  EXPECT_FALSE(RenderDevice::SetWindowViewport());
  RenderDevice::ResetWindowViewportFlag();
  RenderViewport v;
  RenderDevice::GetD3DViewport(v);
  EXPECT_EQ((std::vector<int32_t>{v.mX, v.mY, v.mWidth, v.mHeight}), (std::vector<int32_t>{0, 96, 1024, 575}));
  EXPECT_EQ(RenderDevice::GetViewport(), (Rect{0, 96, 1024, 671}));
  EXPECT_FLOAT_EQ(RenderDevice::GetBackbufferAspectRatio(), 1024.0f / 768.0f);
  EXPECT_EQ(RenderDevice::GetAspectRatio(), 1.7777778f);

  Matrix4 m;
  m.m[3][0] = 5.0f;
  RenderDevice::SetViewTransform(m);
  float sent[16];
  Device()->GetTransform(d3d::D3DTS_VIEW, sent);
  EXPECT_EQ(sent[12], 5.0f);
  EXPECT_EQ(RenderDevice::GetViewTransform().m[3][0], 5.0f);
  EXPECT_TRUE(RenderDevice::GetWorldTransform().IsIdentity(1e-6f));
}

} // namespace
