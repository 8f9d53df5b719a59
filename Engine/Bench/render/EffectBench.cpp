// The effect cache and the sampler binding against plain peers, same run:
// a variant answered from a binary's cache costs at most twice a
// std::map<uint32_t, void*>::find over the same keys; binding a stage's
// unchanged texture at most 1.5 times a pointer compare loop.
#include "BenchDevice.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"

#include <benchmark/benchmark.h>
#include <map>
#include <vector>

namespace {

// The raw variance words a frame of effect-0 draws asks with.
std::vector<uint32_t> Keys() {
  std::vector<uint32_t> keys;
  for (uint32_t lights : {0x0u, 0x20u, 0x40u, 0x80u})
    for (uint32_t fog : {0x0u, 0x10000u, 0x30000u, 0x80000u}) keys.push_back(lights | fog | 0x5);
  return keys;
}

Z7EffectBinary& CachedBinary() {
  static Z7EffectBinary* binary = [] {
    SetupBenchDevice();
    Z7EffectManager::Initialize();
    auto* b = new Z7EffectBinary(0, 0x3, 1);
    for (uint32_t key : Keys()) {
      uint32_t f = 0x3, v = key;
      Z7EffectManager::NormalizeFeatures(0, 1, f, v);
      auto* data = new Z7EffectBinaryDataHlsl_D3D;
      data->mVariance = v;
      b->AddData(data);
    }
    for (uint32_t key : Keys()) b->FindOrCreateEffect(key);
    return b;
  }();
  return *binary;
}

void BM_FindOrCreateEffectCached(benchmark::State& state) {
  Z7EffectBinary& binary = CachedBinary();
  const std::vector<uint32_t> keys = Keys();
  for (auto _ : state)
    for (uint32_t key : keys) benchmark::DoNotOptimize(binary.FindOrCreateEffect(key));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_FindOrCreateEffectCached);

void BM_StdMapFindSameKeys(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys();
  std::map<uint32_t, void*> map;
  for (uint32_t key : keys) map.emplace(key, &map);
  for (auto _ : state)
    for (uint32_t key : keys) {
      auto it = map.find(key);
      benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_StdMapFindSameKeys);

void BM_BindUnchangedTexture(benchmark::State& state) {
  SetupBenchDevice();
  static Z7HlslEffect_D3D effect(0, 0);
  static Z7Texture* textures[Z7HlslEffect_D3D::kStageCount] = {};
  // The stages hold their textures (no Direct3D texture: unbound, remembered).
  static char marks[Z7HlslEffect_D3D::kStageCount];
  for (uint32_t s = 0; s < uint32_t(Z7HlslEffect_D3D::kStageCount); ++s) {
    textures[s] = reinterpret_cast<Z7Texture*>(&marks[s]);
    Z7HlslEffect_D3D::Global().mStageTexture[s] = textures[s];
  }
  Z7HlslEffect_D3D::Global().mbSamplerCacheStale = false;
  for (auto _ : state)
    for (uint32_t s = 0; s < uint32_t(Z7HlslEffect_D3D::kStageCount); ++s) {
      benchmark::DoNotOptimize(textures[s]);
      Z7HlslEffect_D3D::SetSampler(effect, 107, s, textures[s]);
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * Z7HlslEffect_D3D::kStageCount);
}
BENCHMARK(BM_BindUnchangedTexture);

// The peer: a pointer compare per stage against a remembered table.
const void* gBound[16];

void BM_PointerCompareLoop(benchmark::State& state) {
  static char marks[16];
  const void* textures[16];
  for (int s = 0; s < 16; ++s) gBound[s] = textures[s] = &marks[s];
  int changed = 0;
  for (auto _ : state) {
    for (int s = 0; s < 16; ++s) {
      benchmark::DoNotOptimize(textures[s]);
      if (gBound[s] != textures[s]) {
        gBound[s] = textures[s];
        ++changed;
      }
    }
  }
  benchmark::DoNotOptimize(changed);
  state.SetItemsProcessed(int64_t(state.iterations()) * 16);
}
BENCHMARK(BM_PointerCompareLoop);

} // namespace
