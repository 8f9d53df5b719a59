// The frame render driver against its own work done by hand, same run: one
// scene without after effects holding 300 plain render objects and a
// viewport, drawn by RenderScenes, costs at most 1.3 times gathering the
// same objects into the pass lists, sorting the flag word's passes and
// drawing passes 0, 3 and 14 directly. The difference is the driver's own
// cost: the flag word, the motion check, the bucket's bind, clears and
// viewport, the table's frame calls.
#include "BenchDevice.h"
#include "core/LinearHeap.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/RenderInstContext.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderObjectViewport.h"
#include "render/objects/RenderScenes.h"
#include "scene/CullingModes.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

// The base gathering: two default instances.
struct PlainObject : RenderObjectInterface {
  explicit PlainObject(Scene* scene) : RenderObjectInterface(scene) {}
  void Notify(void*) override {}
};

struct FrameSetup {
  Scene* mpScene = new Scene;
  Camera* mpCamera = new Camera;
  std::vector<std::unique_ptr<PlainObject>> mObjects;
  std::unique_ptr<RenderObject_Viewport> mpViewport;
  FrameSetup() {
    SetupBenchDevice();
    mpScene->AddToOpenScenes();
    mpScene->AddCameraLayer(String("bench"), 0);
    mpScene->PushCamera(mpCamera);
    for (int i = 0; i < 300; ++i) mObjects.push_back(std::make_unique<PlainObject>(mpScene));
    mpViewport = std::make_unique<RenderObject_Viewport>(mpScene);
  }
};

FrameSetup& Shared() {
  static FrameSetup* setup = new FrameSetup;
  return *setup;
}

void EndFrame(Scene* scene) {
  scene->ClearRenderPassLists();
  RenderFrameHeap().DestroyObjects();
}

void BM_RenderScenesFrame(benchmark::State& state) {
  FrameSetup& s = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RenderScenes());
    EndFrame(s.mpScene);
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_RenderScenesFrame);

// The peer: the same gathering, sorting and drawing made directly.
void BM_DirectSortAndDraw(benchmark::State& state) {
  FrameSetup& s = Shared();
  Scene* scene = s.mpScene;
  const uint32_t flags = GetRenderScenesState().mFlagWord ? GetRenderScenesState().mFlagWord : 0x420Bu;
  for (auto _ : state) {
    RenderInstContext context{&scene->mRenderPassLists, flags, s.mpCamera, GetCullingMode(0), false};
    for (RenderObjectInterface* object = scene->mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface, 0>::Next(object))
      object->AddRenderInsts(&context);
    scene->mRenderPassLists.SortPasses(context.mFlags);
    scene->mRenderPassLists.DrawPasses(0x4009);
    EndFrame(scene);
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_DirectSortAndDraw);

} // namespace
