// Applying a render-state block equal to the device's cached one must cost
// no more than a hand-written three-word compare: at most 1.5 times the
// peer, same run.
#include "Platform/Direct3D/D3D9.h"
#include "core/Thread.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"

#include <benchmark/benchmark.h>

namespace {

void Setup() {
  static const bool ready = [] {
    InitMainThread();
    Z7RenderStateBlock::InitLayout();
    Z7SamplerStateBlock::InitLayout();
    plat::d3d9::GetRecorder().logCalls = false;
    RenderDevice::CreateDevice(1);
    Z7RenderStateBlock::Apply(Z7RenderStateBlock::Default());
    return true;
  }();
  (void)ready;
}

void BM_ApplyUnchangedBlock(benchmark::State& state) {
  Setup();
  Z7RenderStateBlock block = Z7RenderStateBlock::Default();
  for (auto _ : state) {
    benchmark::DoNotOptimize(block);
    Z7RenderStateBlock::Apply(block);
  }
}
BENCHMARK(BM_ApplyUnchangedBlock);

// The peer: the same three-word compare written out by hand.
uint32_t gCached[3];

[[gnu::noinline]] void ApplyByHand(const uint32_t* block) {
  if (block[0] == gCached[0] && block[1] == gCached[1] && block[2] == gCached[2]) return;
  gCached[0] = block[0];
  gCached[1] = block[1];
  gCached[2] = block[2];
}

void BM_HandWrittenCompare(benchmark::State& state) {
  Setup();
  uint32_t block[3] = {Z7RenderStateBlock::Default().mData[0], Z7RenderStateBlock::Default().mData[1],
                       Z7RenderStateBlock::Default().mData[2]};
  ApplyByHand(block);
  for (auto _ : state) {
    benchmark::DoNotOptimize(block);
    ApplyByHand(block);
  }
}
BENCHMARK(BM_HandWrittenCompare);

} // namespace
