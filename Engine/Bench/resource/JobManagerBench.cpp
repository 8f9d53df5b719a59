// Inflating 64 MB of 64 KiB raw deflate chunks through a job set against a
// single-threaded zlib loop over the same chunks. Pin the process
// (taskset -c N) with one worker for the one-core ratio; more workers show
// how it scales.
#include "Platform/SystemInfo/SystemInfo.h"
#include "TextLikeData.h"
#include "resource/io/JobManager.h"

#include <benchmark/benchmark.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr uint32_t kChunk = 64 * 1024;
constexpr uint32_t kChunks = 1024; // 64 MB inflated

using Bytes = std::vector<uint8_t>;

struct Chunks {
  std::vector<Bytes> mStored;
  Bytes mOut = Bytes(size_t(kChunk) * kChunks);
};

const Chunks& GetChunks() {
  static const Chunks chunks = [] {
    Chunks c;
    bench::TextLikeSource source(5);
    Bytes plain(kChunk);
    for (uint32_t i = 0; i < kChunks; ++i) {
      source.Fill(plain.data(), plain.size());
      z_stream s{};
      deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      Bytes stored(deflateBound(&s, kChunk));
      s.next_in = plain.data();
      s.avail_in = kChunk;
      s.next_out = stored.data();
      s.avail_out = static_cast<uInt>(stored.size());
      deflate(&s, Z_FINISH);
      stored.resize(s.total_out);
      deflateEnd(&s);
      c.mStored.push_back(std::move(stored));
    }
    return c;
  }();
  return chunks;
}

void BM_ZlibInflateLoop(benchmark::State& state) {
  const Chunks& c = GetChunks();
  uint8_t* out = const_cast<uint8_t*>(c.mOut.data());
  for (auto _ : state) {
    for (uint32_t i = 0; i < kChunks; ++i) {
      z_stream s{};
      inflateInit2(&s, -15);
      s.next_in = const_cast<Bytef*>(c.mStored[i].data());
      s.avail_in = static_cast<uInt>(c.mStored[i].size());
      s.next_out = out + size_t(i) * kChunk;
      s.avail_out = kChunk;
      benchmark::DoNotOptimize(inflate(&s, Z_FINISH));
      inflateEnd(&s);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk * kChunks);
}
BENCHMARK(BM_ZlibInflateLoop)->Unit(benchmark::kMillisecond);

// Argument: the worker count (0: one per processor of the affinity mask).
void BM_JobSetInflate(benchmark::State& state) {
  const Chunks& c = GetChunks();
  uint8_t* out = const_cast<uint8_t*>(c.mOut.data());
  const int workers = state.range(0) ? static_cast<int>(state.range(0)) : plat::ProcessorCount();
  JobManager_Async manager(workers);
  JobSet* set = manager.CreateJobSet();
  bool ok = true;
  for (auto _ : state) {
    set->Begin(kChunks);
    for (uint32_t i = 0; i < kChunks; ++i)
      set->AddJob(c.mStored[i].data(), static_cast<uint32_t>(c.mStored[i].size()), out + size_t(i) * kChunk, kChunk);
    ok = set->Wait() && ok;
  }
  delete set;
  if (!ok) state.SkipWithError("an inflate job failed");
  state.counters["workers"] = workers;
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk * kChunks);
}
BENCHMARK(BM_JobSetInflate)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
