// Render buckets against the headless device's call log: which target is
// bound, what is cleared where, the viewport saved and restored around each
// step, and the copy of a multisampled back buffer into the bucket's target.
#include "RenderDeviceTestKit.h"
#include "core/LinearHeap.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7RenderTarget.h"
#include "render/objects/Z7RenderBucket.h"

using namespace rendertest;

namespace {

RenderViewport Viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  RenderViewport v;
  v.mX = x;
  v.mY = y;
  v.mWidth = width;
  v.mHeight = height;
  v.mMaxZ = 1.0f;
  return v;
}

class RenderBucketTest : public RenderDeviceTest {
protected:
  void TearDown() override {
    RenderFrameHeap().DestroyObjects();
    RenderDeviceTest::TearDown();
  }
  void CreateWithAA(int quality) {
    Put<bool>("Windowed", true);
    Put<Vector2>("Window Size", Vector2(64.0f, 32.0f));
    Put<int>("Fullscreen anti-aliasing quality", quality);
    ASSERT_TRUE(Create());
    ASSERT_EQ(RenderDevice::GetMultisampleLevel(), quality);
  }
  // A known viewport in force, then an empty log.
  static void StartLog() {
    RenderDevice::SetD3DViewport(Viewport(3, 4, 30, 20));
    d3d::GetRecorder().calls.clear();
  }
  // The log's binds, clears, viewports and copies.
  static std::vector<std::string> Log() {
    std::vector<std::string> out;
    for (const std::string& call : d3d::GetRecorder().calls)
      for (const char* kind : {"SetViewport", "SetRenderTarget", "SetDepthStencilSurface", "Clear", "StretchRect"})
        if (call.rfind(kind, 0) == 0) out.push_back(call);
    return out;
  }
};

TEST_F(RenderBucketTest, BindClearAndCopyDecisionTable) {
  for (int aa : {0, 4}) {
    RenderDeviceTesting::ResetState();
    CreateWithAA(aa);
    Z7RenderTarget* target = Z7RenderTarget::Acquire(16, 8, 1);
    Z7ZBuffer* depth = Z7ZBuffer::Acquire(16, 8, false);
    ASSERT_TRUE(target && depth);
    RenderViewport rect = Viewport(2, 1, 8, 4);
    Z7RenderPassLists lists;
    for (int bits = 0; bits < 32; ++bits) {
      const bool bindOwn = bits & 1, nullTarget = bits & 2, withDepth = bits & 4, finish = bits & 8,
                 withRect = bits & 16;
      if (withDepth && !bindOwn) continue; // the depth form always binds its own target
      SCOPED_TRACE("aa " + std::to_string(aa) + " own " + std::to_string(bindOwn) + " null " +
                   std::to_string(nullTarget) + " depth " + std::to_string(withDepth) + " finish " +
                   std::to_string(finish) + " rect " + std::to_string(withRect));
      Z7RenderTarget* given = nullTarget ? nullptr : target;
      RenderViewport* viewport = withRect ? &rect : nullptr;
      StartLog();
      {
        Z7RenderBucket bucket =
            withDepth ? Z7RenderBucket(given, depth, viewport) : Z7RenderBucket(given, bindOwn, viewport);
        bucket.mbClearDepth = true;
        bucket.AddPassLists(&lists).AddPass(0).AddPass(3);
        EXPECT_TRUE(bucket.Render(finish));
        EXPECT_EQ(bucket.GetManagerPasses().GetCount(), 0);
      }
      const bool copyPath = !bindOwn && aa != 0 && !nullTarget;
      const std::string size = nullTarget ? "64 32" : "16 8";
      const std::string where = withRect ? " 2,1,10,5" : "";
      std::vector<std::string> want{"SetViewport 0 0 " + size};
      want.push_back(copyPath || nullTarget ? "SetRenderTarget 0 back" : "SetRenderTarget 0 16x8");
      want.push_back("Clear T" + where);
      if (!copyPath && withDepth && !nullTarget) want.push_back("SetDepthStencilSurface set");
      want.push_back("Clear ZS" + where);
      want.push_back("SetViewport 3 4 30 20");
      // The manager pass draws in the bucket's rectangle, else the whole
      // target.
      want.push_back(withRect ? "SetViewport 2 1 8 4" : "SetViewport 0 0 " + size);
      want.push_back("SetViewport 3 4 30 20");
      if (copyPath && finish) want.push_back("StretchRect");
      EXPECT_EQ(Log(), want);
    }
    Z7RenderTarget::Release(target);
    Z7ZBuffer::Release(depth);
    RenderFrameHeap().DestroyObjects();
  }
}

TEST_F(RenderBucketTest, QueueEdgeCases) {
  CreateWithAA(0);
  Z7RenderTarget* target = Z7RenderTarget::Acquire(16, 8, 1);
  ASSERT_TRUE(target);
  Z7RenderPassLists lists;

  // A pass before any pass lists sets nothing, and nothing queued draws,
  // binds or clears nothing.
  StartLog();
  {
    Z7RenderBucket bucket(target, false, nullptr);
    bucket.AddPass(0);
    EXPECT_EQ(bucket.GetManagerPasses().GetCount(), 0);
    EXPECT_FALSE(bucket.Render(true));
    // Popping without a push changes nothing.
    bucket.PopViewport();
  }
  EXPECT_TRUE(Log().empty());

  // An empty mask still binds and clears; a set clear colour replaces the
  // device's; clears off clear nothing.
  StartLog();
  {
    Z7RenderBucket bucket(target, false, nullptr);
    bucket.SetClearColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(bucket.mbUseGlobalClearColor);
    bucket.AddPassLists(&lists);
    EXPECT_TRUE(bucket.Render(true));
  }
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"SetViewport 0 0 16 8", "SetRenderTarget 0 16x8", "Clear T",
                                      "SetViewport 3 4 30 20", "SetViewport 0 0 16 8", "SetViewport 3 4 30 20"}));
  StartLog();
  {
    Z7RenderBucket bucket(target, false, nullptr);
    bucket.mbClearColor = false;
    bucket.AddPassLists(&lists);
    EXPECT_TRUE(bucket.Render(false));
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"SetViewport 0 0 16 8", "SetRenderTarget 0 16x8", "SetViewport 3 4 30 20",
                                             "SetViewport 0 0 16 8", "SetViewport 3 4 30 20"}));

  // Quads draw before manager passes whatever the queue order: the manager
  // pass here has a rectangle of its own.
  RenderViewport own = Viewport(1, 1, 5, 5);
  StartLog();
  {
    Z7RenderBucket bucket(target, false, nullptr);
    bucket.mbClearColor = false;
    bucket.AddPassLists(&lists).AddPass(14);
    bucket.GetManagerPasses().GetTail()->mpViewport = &own;
    EXPECT_EQ(bucket.GetManagerPasses().GetTail()->mPassMask, 1u << 14);
    bucket.AddQuadPass(Handle<Z7EffectBinary>(), nullptr, 0, nullptr);
    EXPECT_TRUE(bucket.Render(true));
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"SetViewport 0 0 16 8", "SetRenderTarget 0 16x8", "SetViewport 3 4 30 20",
                                             "SetViewport 0 0 16 8", "SetViewport 3 4 30 20", "SetViewport 1 1 5 5",
                                             "SetViewport 3 4 30 20"}));
  Z7RenderTarget::Release(target);
}

// The queue records come from the frame heap, aligned for their type, and
// the heap's reset ends them.
TEST_F(RenderBucketTest, RecordsLiveInTheFrameHeap) {
  CreateWithAA(0);
  LinearHeap& heap = RenderFrameHeap();
  heap.DestroyObjects();
  const int32_t objects = heap.GetObjectCount();
  Z7RenderPassLists lists;
  {
    Z7RenderBucket bucket(nullptr, false, nullptr);
    bucket.AddPassLists(&lists).AddQuadPass(Handle<Z7EffectBinary>(), nullptr, -1, nullptr);
    const auto* pass = bucket.GetManagerPasses().GetHead();
    const auto* quad = bucket.GetQuadPasses().GetHead();
    ASSERT_TRUE(pass && quad);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pass) % alignof(Z7RenderBucket::ManagerPass), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(quad) % alignof(Z7RenderBucket::QuadPass), 0u);
    EXPECT_EQ(heap.GetObjectCount(), objects + 2);
    EXPECT_TRUE(bucket.mbOwnsDefaultTarget);
  }
  heap.DestroyObjects();
  EXPECT_EQ(heap.GetObjectCount(), 0);
}

} // namespace
