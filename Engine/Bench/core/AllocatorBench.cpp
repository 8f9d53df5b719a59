/*
 * Times the engine's allocators against malloc on the same request sequences. The cases are small
 * pooled blocks freed in shuffled order, pool trimming with a million blocks live, a steady churn
 * of mixed sizes in a TLSF heap, and bump allocation with a whole-batch reset in a linear heap and
 * in the thread scratch buffer. Every sequence comes from a fixed-seed mt19937 and is built
 * outside the timed loop, so each allocator sees the same sizes in the same order. Each benchmark
 * first starts the idle thread, so malloc takes its threaded paths throughout.
 */
#include "BenchSupport.h"
#include "core/LinearHeap.h"
#include "core/Pool.h"
#include "core/TempBuffer.h"
#include "core/Tlsf.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

// ------------------------------------------------------------------ pools

// Allocates `live` blocks of 16-64 bytes, then frees them in a shuffled
// order; the same sizes and order for both allocators.
struct Churn {
  std::vector<size_t> sizes;
  std::vector<int> freeOrder;
  std::vector<Pool*> pools;
  // Sizes run from 16 to 64 bytes (16 + 0..48). The free order is a shuffled permutation of
  // 0..live-1, and each block's pool is looked up once here rather than inside the timed loop.
  explicit Churn(int live) : sizes(size_t(live)), freeOrder(size_t(live)), pools(size_t(live)) {
    std::mt19937 rng(7);
    for (auto& s : sizes) s = 16 + rng() % 49;
    std::iota(freeOrder.begin(), freeOrder.end(), 0);
    std::shuffle(freeOrder.begin(), freeOrder.end(), rng);
    for (size_t i = 0; i < sizes.size(); ++i) pools[i] = Pool::FindForSize(sizes[i]);
  }
};

void BM_PoolChurn(benchmark::State& state) {
  bench::StartIdleThread();
  Churn churn(static_cast<int>(state.range(0)));
  std::vector<void*> blocks(churn.sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = churn.pools[i]->Alloc(churn.sizes[i]);
    // Each block goes back to the pool chosen for its size, in the shuffled order.
    for (int i : churn.freeOrder) churn.pools[size_t(i)]->Free(blocks[size_t(i)]);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(blocks.size()));
}

void BM_MallocChurn(benchmark::State& state) {
  bench::StartIdleThread();
  Churn churn(static_cast<int>(state.range(0)));
  std::vector<void*> blocks(churn.sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = std::malloc(churn.sizes[i]);
    for (int i : churn.freeOrder) std::free(blocks[size_t(i)]);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(blocks.size()));
}

BENCHMARK(BM_PoolChurn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MallocChurn)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// TrimAll with 1M live 32-byte blocks, against 2,000 malloc/free pairs.
void BM_TrimAllWithLiveBlocks(benchmark::State& state) {
  bench::StartIdleThread();
  Pool* pool = Pool::FindForSize(32);
  std::vector<void*> blocks(size_t(state.range(0)));
  // All blocks stay live while TrimAll is timed; they are freed only afterwards, and a final
  // TrimAll runs with none of them live.
  for (auto& b : blocks) b = pool->Alloc();
  for (auto _ : state) Pool::TrimAll();
  for (void* b : blocks) pool->Free(b);
  Pool::TrimAll();
}
BENCHMARK(BM_TrimAllWithLiveBlocks)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_MallocFree32Times2000(benchmark::State& state) {
  bench::StartIdleThread();
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      void* p = std::malloc(32);
      benchmark::DoNotOptimize(p);
      std::free(p);
    }
  }
}
BENCHMARK(BM_MallocFree32Times2000)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------------- TLSF

// 10k live blocks of 16-4096 bytes; each step frees one at random and
// allocates a new random size in its place.
struct Steady {
  static constexpr int kLive = 10000;
  static constexpr int kSteps = 1 << 16;
  std::vector<size_t> sizes;
  std::vector<int> victims;
  // sizes holds 10,000 + 65,536 entries: the first 10,000 fill the heap and each step uses one
  // more. The victims index 0..9999.
  Steady() : sizes(kLive + kSteps), victims(kSteps) {
    std::mt19937 rng(11);
    for (auto& s : sizes) s = 16 + rng() % 4081;
    for (auto& v : victims) v = int(rng() % kLive);
  }
};

template <class Alloc, class Free>
void RunSteady(benchmark::State& state, Alloc alloc, Free release) {
  // RunSteady is instantiated once per allocator, so each one gets its own static copy; both
  // copies use seed 11, so their contents match.
  static const Steady steady;
  std::vector<void*> live(Steady::kLive);
  for (int i = 0; i < Steady::kLive; ++i) live[size_t(i)] = alloc(steady.sizes[size_t(i)]);
  size_t next = Steady::kLive;
  int step = 0;
  for (auto _ : state) {
    int v = steady.victims[size_t(step)];
    release(live[size_t(v)]);
    live[size_t(v)] = alloc(steady.sizes[next]);
    // After 65,536 steps both cursors wrap and the same sequence replays: step 0 allocates
    // sizes[10000] and step 65,535 allocates sizes[75535].
    if (++step == Steady::kSteps) step = 0, next = Steady::kLive;
    else ++next;
  }
  for (void* p : live) release(p);
  state.SetItemsProcessed(state.iterations());
}

void BM_TlsfHeapSteady(benchmark::State& state) {
  bench::StartIdleThread();
  // 64 << 17 = 8,388,608 eight-byte words, or 64 MB, kept static across runs; the heap's end is
  // the start plus size × 8 bytes.
  static std::vector<uint64_t> memory(size_t(64) << 17); // 64 MB
  TlsfHeap heap;
  char* first = reinterpret_cast<char*>(memory.data());
  heap.Init(-1, first, first + memory.size() * 8);
  RunSteady(
      state, [&](size_t n) { return heap.Alloc(n); }, [&](void* p) { heap.Free(p); });
}

void BM_MallocSteady(benchmark::State& state) {
  bench::StartIdleThread();
  RunSteady(
      state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_TlsfHeapSteady);
BENCHMARK(BM_MallocSteady);

// ------------------------------------------------- linear heap and scratch

// 64 blocks of 16-256 bytes, then everything given back at once.
const std::vector<size_t>& BumpSizes() {
  // 64 sizes of 16 to 256 bytes (16 + 0..240), built once and shared by the three bump benchmarks.
  static const std::vector<size_t> sizes = [] {
    std::mt19937 rng(3);
    std::vector<size_t> s(64);
    for (auto& n : s) n = 16 + rng() % 241;
    return s;
  }();
  return sizes;
}

void BM_LinearHeapBumpAndReset(benchmark::State& state) {
  bench::StartIdleThread();
  LinearHeap heap(0x20000);
  for (auto _ : state) {
    for (size_t n : BumpSizes()) benchmark::DoNotOptimize(heap.Alloc(n, 8));
    heap.DestroyObjects();
  }
  heap.FreeAll();
  state.SetItemsProcessed(state.iterations() * int64_t(BumpSizes().size()));
}

void BM_ScratchBumpAndReset(benchmark::State& state) {
  bench::StartIdleThread();
  for (auto _ : state) {
    // The mark taken before the 64 allocations is set back after them, so the scratch buffer is
    // rewound to where the pass began.
    int32_t mark = ThreadTempBuffer::GetMark();
    for (size_t n : BumpSizes()) benchmark::DoNotOptimize(ThreadTempBuffer::Allocate(n));
    ThreadTempBuffer::SetMark(mark);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(BumpSizes().size()));
}

void BM_MallocBumpSizes(benchmark::State& state) {
  bench::StartIdleThread();
  // The array is sized for the 64 entries of BumpSizes, and every block is freed at the end of
  // each pass.
  void* blocks[64];
  for (auto _ : state) {
    size_t i = 0;
    for (size_t n : BumpSizes()) {
      blocks[i] = std::malloc(n);
      benchmark::DoNotOptimize(blocks[i++]);
    }
    for (void* p : blocks) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(BumpSizes().size()));
}

BENCHMARK(BM_LinearHeapBumpAndReset);
BENCHMARK(BM_ScratchBumpAndReset);
BENCHMARK(BM_MallocBumpSizes);

} // namespace
