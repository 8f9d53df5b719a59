/*
 * Times constructing, copying and appending strings of 8 to 64 bytes, each template instantiated
 * for the engine String and for std::string with the same lengths. All three read their characters
 * from kText, so both types copy identical bytes. The construct case copies a prefix into a
 * NUL-terminated stack buffer first, so only the constructor is timed.
 */
#include "BenchSupport.h"
#include "core/String.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {

// 67 characters, so every argument up to 64 has enough text to copy.
const char kText[] = "The quick brown fox jumps over the lazy dog, then naps by the fire.";

template <class S>
void BM_Construct(benchmark::State& state) {
  bench::StartIdleThread();
  char text[80];
  size_t n = static_cast<size_t>(state.range(0));
  // Assumes n is at most 67 (kText's length) and below 80 (the buffer size).
  std::memcpy(text, kText, n);
  text[n] = '\0';
  for (auto _ : state) {
    S s(text);
    benchmark::DoNotOptimize(s.data());
  }
}

template <class S>
void BM_Copy(benchmark::State& state) {
  bench::StartIdleThread();
  // Takes the first n characters of kText, with no terminator needed.
  S source(kText, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    S copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

template <class S>
void BM_Append(benchmark::State& state) {
  bench::StartIdleThread();
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    S s;
    s.append(kText, n / 2);
    // Odd lengths split unevenly: n = 9 appends 4 characters, then 5.
    s.append(kText + n / 2, n - n / 2);
    benchmark::DoNotOptimize(s.data());
  }
}

BENCHMARK_TEMPLATE(BM_Construct, String)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Construct, std::string)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Copy, String)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Copy, std::string)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Append, String)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Append, std::string)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

} // namespace
