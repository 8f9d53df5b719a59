/*
 * Clears the registry, then registers 400 descriptions named "class BenchType0" to "class
 * BenchType399". It then times FindByHash against std::unordered_map::find over the same 4096
 * shuffled hashes. The population is built once and shared by both benchmarks.
 */
#include "core/Heap.h"
#include "meta/MetaClassDescription.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// 400 registered descriptions and a shuffled run of their hashes; the same
// run for the registry and for a hash map from hash to description.
struct Population {
  std::vector<MetaClassDescription*> descriptions;
  std::vector<uint64_t> lookups;
  std::vector<char> names;

  Population() {
    MetaClassDescription::ShutdownAll();
    const int kCount = 400;
    // Sized once, before any pointer into it is taken. The vector is never resized afterwards, so
    // the name pointers stay valid.
    names.resize(size_t(kCount) * 32);
    std::mt19937 rng(3);
    for (int i = 0; i < kCount; ++i) {
      char* name = &names[size_t(i) * 32];
      std::snprintf(name, 32, "class BenchType%d", i);
      auto* d = new MetaClassDescription{};
      d->Initialize(name);
      descriptions.push_back(d);
    }
    // 4096 look-ups drawn from the 400 hashes with seed 3, with repeats.
    for (int i = 0; i < 4096; ++i) lookups.push_back(descriptions[rng() % kCount]->mTypeHash);
  }
};

Population& GetPopulation() {
  static Population population;
  return population;
}

void BM_FindByHash(benchmark::State& state) {
  Population& p = GetPopulation();
  for (auto _ : state)
    for (uint64_t h : p.lookups) benchmark::DoNotOptimize(MetaClassDescription::FindByHash(h));
  // Each iteration counts as 4096 items.
  state.SetItemsProcessed(state.iterations() * int64_t(p.lookups.size()));
}

void BM_UnorderedMapFind(benchmark::State& state) {
  Population& p = GetPopulation();
  std::unordered_map<uint64_t, MetaClassDescription*> map;
  // emplace keeps the first description for a repeated hash.
  for (MetaClassDescription* d : p.descriptions) map.emplace(d->mTypeHash, d);
  for (auto _ : state)
    for (uint64_t h : p.lookups) benchmark::DoNotOptimize(map.find(h)->second);
  state.SetItemsProcessed(state.iterations() * int64_t(p.lookups.size()));
}

BENCHMARK(BM_FindByHash);
BENCHMARK(BM_UnorderedMapFind);

} // namespace
