// Once warm, a frame of the render driver takes nothing from the global
// heap: every call into malloc and its kin is counted (the program is
// linked with them wrapped), and the frame heap keeps its page count.
#include "RenderScenesKit.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<uint64_t> gDriverAllocCalls{0};
} // namespace

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t count, size_t n);
void* __real_realloc(void* block, size_t n);
int __real_posix_memalign(void** out, size_t alignment, size_t n);
void* __wrap_malloc(size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(n);
}
void* __wrap_calloc(size_t count, size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_calloc(count, n);
}
void* __wrap_realloc(void* block, size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_realloc(block, n);
}
int __wrap_posix_memalign(void** out, size_t alignment, size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_posix_memalign(out, alignment, n);
}
}

namespace {

using namespace scenetest;

TEST_F(RenderScenesTest, FramesAllocateNothingOnceWarm) {
  // The count sees the engine's heap.
  const uint64_t start = gDriverAllocCalls.load();
  int* volatile probe = new int(1);
  delete probe;
  ASSERT_GT(gDriverAllocCalls.load(), start);
  ASSERT_TRUE(CreateDevice());
  // The headless device's call log and the fixture's bucket list would
  // allocate; neither is the driver's.
  plat::d3d9::GetRecorder().logCalls = false;
  RenderScenesListeners() = RenderScenesListener();
  Scene* scene = OpenDriverRoom();
  AddObjects(scene, "box", 199);
  RenderObject_Viewport view(scene);
  view.SetCamera("cam");
  view.mViewportSize = Vector2(0.5f, 0.5f);
  // Straight into the back buffer at full effects, then through the ten
  // stages with nothing queued.
  for (const bool stages : {false, true}) {
    SCOPED_TRACE(stages ? "stages" : "direct");
    scene->mbAfterEffectEnabled = stages;
    Z7EffectManagerTesting::SetQuality(stages ? 1 : 0, 0);
    Frame();
    Frame();
    const int32_t pages = RenderFrameHeap().GetPageCount();
    const uint64_t before = gDriverAllocCalls.load();
    for (int frame = 0; frame < 98; ++frame) Frame();
    EXPECT_EQ(gDriverAllocCalls.load() - before, 0u);
    EXPECT_EQ(RenderFrameHeap().GetPageCount(), pages);
    // The frames did draw: 200 objects' instances in the viewport's lists.
    EXPECT_TRUE(RenderScenes());
    EXPECT_EQ(view.mPassLists.GetCount(0), 200);
    Frame();
  }
  plat::d3d9::GetRecorder().logCalls = true;
}

} // namespace
