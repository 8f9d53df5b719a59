// The pass lists against plain peers, same run: sorting a pass by key,
// effect and state costs at most three times std::sort of its 64-bit keys;
// drawing 10,000 instances that share effect, state and blocks at most
// twice a loop issuing the same indexed draws directly. The draw benchmark
// reports the device calls per instance.
#include "BenchDevice.h"
#include "core/LinearHeap.h"
#include "render/device/RenderStatics.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectBinaryData.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7VertexArray.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

// A frame's worth of instances: a few groups and layers, depths spread
// over the range, twenty effects, four render states, a vertex array per
// four instances and a handful of parameter blocks.
struct Frame {
  std::vector<Z7RenderInst> instances;
  std::vector<std::unique_ptr<Z7VertexArray>> arrays;
  std::vector<Z7EffectParameterInterface> blocks;
  std::vector<uint64_t> keys;
  Z7RenderPassLists lists;

  // The generator is seeded with n, so BM_SortPass and BM_StdSortKeys build the same instances and
  // keys for the same argument.
  explicit Frame(int n) : instances(size_t(n)), blocks(64) {
    std::mt19937 rng{uint32_t(n)};
    // Sixty-four blocks, each with an odd state hash.
    for (size_t b = 0; b < blocks.size(); ++b) blocks[b].mStateHash = rng() | 1u;
    // Instance i uses arrays[i / 4], and n / 4 + 1 arrays cover every index. For n = 1000 that
    // makes 251 arrays, of which indices 0 to 249 are used.
    for (int a = 0; a < n / 4 + 1; ++a) arrays.push_back(std::make_unique<Z7VertexArray>());
    // The addresses of twenty chars serve as twenty distinct effect pointers.
    static char effects[20];
    for (int i = 0; i < n; ++i) {
      Z7RenderInst& inst = instances[size_t(i)];
      // The first two arguments range over 0..3 and -1..1. The depth rng() % 100000 / 100 spans 0
      // to 999.99, so 12345 gives 123.45.
      inst.SetSortKey(int32_t(rng() % 4), int32_t(rng() % 3) - 1, 0, float(rng() % 100000) / 100.0f, false);
      inst.mpEffect = reinterpret_cast<Z7Effect*>(&effects[rng() % 20]);
      // Two fields, each 0 or 1, give the four render states.
      Z7RenderStateBlock::SetField(inst.mStateBlock, Z7RenderStateBlock::kCullMode, rng() % 2);
      Z7RenderStateBlock::SetField(inst.mStateBlock, Z7RenderStateBlock::kZWriteEnable, rng() % 2);
      inst.mpVertexArray = arrays[size_t(i / 4)].get();
      for (int s = 0; s < Z7RenderInst::kSlotCount; ++s) inst.mpInterfaces[s] = &blocks[rng() % blocks.size()];
      // The key is read after SetSortKey, so the std::sort peer sorts the same 64-bit values.
      keys.push_back(inst.mSortKey);
    }
  }
  // Clearing and re-adding in vector order gives every timed sort the same unsorted input.
  void Fill() {
    lists.Clear();
    for (Z7RenderInst& inst : instances) lists.AddInst(3, &inst);
  }
};

void BM_SortPass(benchmark::State& state) {
  SetupBenchDevice();
  Frame frame(int(state.range(0)));
  // Filling the pass and resetting the heap are the frame's, not the sort's.
  for (auto _ : state) {
    state.PauseTiming();
    RenderFrameHeap().DestroyObjects();
    frame.Fill();
    state.ResumeTiming();
    // Only the sort and the read of its result are timed.
    frame.lists.SortPass(3);
    benchmark::DoNotOptimize(frame.lists.GetSorted(3));
  }
  // Resets the heap once more after the last iteration's fill and sort.
  RenderFrameHeap().DestroyObjects();
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SortPass)->Arg(1000)->Arg(5000)->Arg(20000);

void BM_StdSortKeys(benchmark::State& state) {
  Frame frame(int(state.range(0)));
  std::vector<uint64_t> keys;
  for (auto _ : state) {
    // The copy of n keys is part of each timed iteration.
    keys = frame.keys;
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdSortKeys)->Arg(1000)->Arg(5000)->Arg(20000);

// ------------------------------------------------------------------ drawing

constexpr int kDraws = 10000;

struct DrawSetup {
  Z7EffectBinary binary{0, 0, 0};
  std::unique_ptr<Z7EffectBinaryDataHlsl_D3D> variant;
  std::unique_ptr<Z7HlslEffect_D3D> effect;
  Z7VertexBuffer positions;
  Z7IndexBuffer indices;
  Z7VertexArray array;
  Z7EffectParameterInterface block;
  std::vector<Z7RenderInst> instances;
  std::vector<Z7RenderDrawNode> nodes;
  Z7RenderPassLists lists;

  // Both vectors are sized once here. Instances keep pointers into nodes, so neither vector may
  // grow afterward.
  DrawSetup() : instances(kDraws), nodes(kDraws) {
    SetupBenchDevice();
    variant = std::make_unique<Z7EffectBinaryDataHlsl_D3D>();
    Z7EffectBinaryDataCg::Pass pass;
    const uint32_t vs[] = {0xFFFE0200, 0x02000001, 0x800F0000, 0x0000FFFF};
    const uint32_t ps[] = {0xFFFF0200, 0x02000001, 0x800F0000, 0x0000FFFF};
    pass.mVertexProgram.SetData(int32_t(sizeof vs), vs);
    pass.mFragmentProgram.SetData(int32_t(sizeof ps), ps);
    pass.mVertexDecl.mStreamFlags = 0x1;
    pass.mNeededInterface = 0xFF;
    variant->mPasses.Append(pass);
    // The variant stays owned by this setup for as long as the effect exists.
    effect.reset(Z7HlslEffect_D3D::Create(*variant, binary));
    positions.SetAttributeFormat(0, 0, 3, eVTypeFloat);
    // Four vertices of 12 bytes each, matching the three-float position attribute set above.
    positions.Create(4, 12, Z7VertexBuffer::kPositions, 0);
    indices.Create(6, Z7IndexBuffer::kFormat16, 0);
    array.SetVertexBuffer(&positions);
    array.SetIndexBuffer(&indices);
    block.mStateHash = 0x1234;
    for (int i = 0; i < kDraws; ++i) {
      Z7RenderInst& inst = instances[size_t(i)];
      inst.mpEffect = effect.get();
      inst.mpVertexArray = &array;
      for (auto*& slot : inst.mpInterfaces) slot = &block;
      // Every node uses the triangle-list primitive. The nodes differ only in i % 3, which cycles
      // 0, 1, 2.
      nodes[size_t(i)] = {uint32_t(i % 3), 2, int16_t(plat::d3d9::D3DPT_TRIANGLELIST), nullptr};
      inst.mpDraws = &nodes[size_t(i)];
      inst.SetVertexRange(0, 3);
      // All 10,000 instances go into pass 3 and share one effect, vertex array and block.
      lists.AddInst(3, &inst);
    }
  }
};

DrawSetup& Draws() {
  // Built once, on the first call, outside any timed loop.
  static DrawSetup* setup = new DrawSetup;
  return *setup;
}

void BM_DrawPass(benchmark::State& state) {
  DrawSetup& d = Draws();
  d.lists.SortPass(3);
  RenderDevice::BeginScene();
  auto& recorder = plat::d3d9::GetRecorder();
  // Clearing the counts first makes the tally cover this single untimed pass. For example, 10,000
  // DrawPrimitive calls would report 1.0 draws per instance.
  recorder.counts.clear();
  d.lists.DrawPass(3);
  uint64_t calls = 0;
  for (const auto& [name, count] : recorder.counts) calls += count;
  state.counters["calls_per_instance"] = double(calls) / kDraws;
  state.counters["draws_per_instance"] = double(recorder.counts["DrawPrimitive"]) / kDraws;
  // The timed passes all run inside the one scene opened above.
  for (auto _ : state) d.lists.DrawPass(3);
  RenderDevice::EndScene();
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawPass);

void BM_DrawIndexedLoop(benchmark::State& state) {
  DrawSetup& d = Draws();
  RenderDevice::BeginScene();
  for (auto _ : state) {
    for (const Z7RenderDrawNode& node : d.nodes)
      RenderDevice::DrawIndexed(plat::d3d9::D3DPRIMITIVETYPE(node.mPrimitive), 0, 4, node.mStart, node.mCount);
  }
  RenderDevice::EndScene();
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawIndexedLoop);

} // namespace
