#include "BenchSupport.h"
#include "meta/Containers.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <random>
#include <vector>

namespace {

// glibc moves its mmap threshold with the sizes freed, so whether a block of
// a few MB is mapped afresh (and faulted in, page by page) would depend on
// what ran before. Fixed thresholds keep every block in the reused heap, so
// the containers' own code is what is compared.
void FixMallocThresholds() {
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
  }();
  (void)done;
}

// 100k random keys inserted, then erased in another random order.
template <class Key>
struct Keys {
  std::vector<Key> insert, erase;
  explicit Keys(uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 100000; ++i) {
      uint64_t v = rng();
      if constexpr (std::is_same_v<Key, int>) insert.push_back(int(v));
      else insert.push_back(Key(v));
    }
    erase = insert;
    std::shuffle(erase.begin(), erase.end(), rng);
  }
};

template <class MapType, class Key>
void InsertThenErase(benchmark::State& state) {
  bench::StartIdleThread();
  FixMallocThresholds();
  static const Keys<Key> keys(5);
  for (auto _ : state) {
    MapType map;
    for (const Key& k : keys.insert) map[k] = 1;
    for (const Key& k : keys.erase) map.erase(k);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(keys.insert.size()));
}

void BM_MapIntInsertErase(benchmark::State& s) { InsertThenErase<Map<int, int>, int>(s); }
void BM_StdMapIntInsertErase(benchmark::State& s) { InsertThenErase<std::map<int, int>, int>(s); }
void BM_MapSymbolInsertErase(benchmark::State& s) { InsertThenErase<Map<Symbol, int>, Symbol>(s); }
void BM_StdMapSymbolInsertErase(benchmark::State& s) { InsertThenErase<std::map<Symbol, int>, Symbol>(s); }

BENCHMARK(BM_MapIntInsertErase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapIntInsertErase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapSymbolInsertErase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapSymbolInsertErase)->Unit(benchmark::kMillisecond);

// 1M appends from empty: the engine's rule against push_back.
void BM_DCArrayAppend(benchmark::State& state) {
  bench::StartIdleThread();
  FixMallocThresholds();
  for (auto _ : state) {
    DCArray<int> a;
    for (int i = 0; i < 1000000; ++i) a.Append(i);
    benchmark::DoNotOptimize(a.mpStorage);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_VectorPushBack(benchmark::State& state) {
  bench::StartIdleThread();
  FixMallocThresholds();
  for (auto _ : state) {
    std::vector<int> v;
    for (int i = 0; i < 1000000; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}

BENCHMARK(BM_DCArrayAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMicrosecond);

} // namespace
