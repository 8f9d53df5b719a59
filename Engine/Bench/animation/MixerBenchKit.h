#pragma once
// Times a mixer's blend after one warm-up call; the "heap" counter reports
// the bytes the engine heap grew by over the run (it must stay 0).
#include "animation/AnimationMixer.h"
#include "core/Heap.h"

#include <benchmark/benchmark.h>

template <class T>
void TimeMixer(benchmark::State& state, AnimationMixer<T>& mixer) {
  ComputedValue<T> out;
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  const uint64_t before = Heap::GetAllocatedBytes();
  for (auto _ : state) {
    mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
    benchmark::DoNotOptimize(out);
  }
  state.counters["heap"] = double(Heap::GetAllocatedBytes() - before);
}
