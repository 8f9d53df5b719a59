#pragma once
// The peer of the load benchmarks: zlib inflating a run of bytes (deflated
// at the default level) into as many bytes, throughput in those bytes.
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <zlib.h>

inline void RunInflatePeer(benchmark::State& state, const void* data, size_t bytes) {
  const uLong size = uLong(bytes);
  std::vector<uint8_t> packed(compressBound(size));
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, static_cast<const Bytef*>(data), size);
  std::vector<uint8_t> out(size);
  for (auto _ : state) {
    uLongf outSize = size;
    uncompress(out.data(), &outSize, packed.data(), packedSize);
    benchmark::ClobberMemory();
  }
  state.counters["compressed bytes"] = double(packedSize);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
