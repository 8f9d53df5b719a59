/*
 * Compares the cost of hashing text into a Symbol with zlib's crc32 over the same bytes, first on
 * 256 short names per length and then on one 1 MiB buffer run through Crc64UpdateLower. The
 * generators use fixed seeds, so every run and both sides of each pair hash identical data.
 * Throughput is reported in bytes, so names of different lengths and the large buffer can be
 * compared per byte.
 */
#include "core/Checksum.h"
#include "core/Symbol.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::vector<std::string> MakeNames(size_t length, size_t count) {
  std::mt19937 rng(1);
  // 64 characters; dividing by sizeof kChars - 1 leaves out the terminating NUL, and since 64
  // divides 2^32 every character is equally likely.
  const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789.";
  std::vector<std::string> names(count);
  for (auto& n : names)
    for (size_t i = 0; i < length; ++i) n += kChars[rng() % (sizeof kChars - 1)];
  return names;
}

void BM_SymbolFromName(benchmark::State& state) {
  auto names = MakeNames(static_cast<size_t>(state.range(0)), 256);
  size_t i = 0;
  for (auto _ : state) {
    // i++ & 255 cycles through all 256 names, relying on the count being a power of two.
    Symbol s(names[i++ & 255].c_str());
    benchmark::DoNotOptimize(s);
  }
  // Bytes are the iterations times the name length, for example 1000 iterations at length 16 count
  // 16,000 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SymbolFromName)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

void BM_ZlibCrc32OfName(benchmark::State& state) {
  auto names = MakeNames(static_cast<size_t>(state.range(0)), 256);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& n = names[i++ & 255];
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(n.data()), static_cast<uInt>(n.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZlibCrc32OfName)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

std::string MakeBuffer() {
  std::mt19937 rng(2);
  // 1 << 20 is 1,048,576 bytes.
  std::string b(1 << 20, '\0');
  // 1 + rng() % 255 gives values 1 to 255, so the buffer holds no zero bytes.
  for (auto& c : b) c = static_cast<char>(1 + rng() % 255);
  return b;
}

void BM_SymbolFoldOf1MB(benchmark::State& state) {
  std::string b = MakeBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(Crc64UpdateLower(0, b.data(), b.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_SymbolFoldOf1MB);

void BM_ZlibCrc32Of1MB(benchmark::State& state) {
  std::string b = MakeBuffer();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_ZlibCrc32Of1MB);

} // namespace
