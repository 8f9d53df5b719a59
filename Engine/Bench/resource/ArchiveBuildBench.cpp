// Building a chunked archive from a 64 MB file (queue, copy through the
// tool directory, chunk encoding at level 9, header and the atomic rewrite
// of the archive file, all on disk) against a single-threaded zlib loop that
// deflates the same 64 KiB pieces at level 9 in memory. The builder runs on
// one thread; pin the process (taskset -c N) for a stable ratio.
#include "TextLikeData.h"
#include "core/ConsoleHook.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChunk = 64 * 1024;
constexpr size_t kDataBytes = size_t(kChunk) * 1024; // 64 MiB

const Bytes& Data() {
  static const Bytes sData = [] {
    Bytes b(kDataBytes);
    bench::TextLikeSource(9).Fill(b.data(), b.size());
    return b;
  }();
  return sData;
}

void BM_BuildChunkedArchive(benchmark::State& state) {
  SetConsoleHook([](int, const char*, const char*) {});
  testsupport::TempDir temp;
  for (const char* name : {"src", "tool", "out"}) std::filesystem::create_directory(temp.Path() + "/" + name);
  {
    // On disk before timing starts: the first rename's flush would write it
    // out otherwise.
    const int fd = open((temp.Path() + "/src/big.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && write(fd, Data().data(), kDataBytes) == ssize_t(kDataBytes) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!written) {
      state.SkipWithError("cannot write the source file");
      return;
    }
  }
  auto engine = [&](const std::string& relative) { return diskpath::ToEnginePath(temp.Path() + "/" + relative); };
  int64_t stored = 0;
  {
    FileSysBase fileSys;
    DirectoryWin32 src(engine("src/"), true), tool(engine("tool/"), false), out(engine("out/"), false);
    for (DirectoryWin32* d : {&src, &tool, &out}) fileSys.AddSearchDirectory(d, false);
    fileSys.SetDirectory(FileSysBase::eGameDataDirectory, &src);
    fileSys.SetDirectory(FileSysBase::eToolDirectory, &tool);
    for (auto _ : state) {
      KZArchive archive;
      archive.SetPath(engine("out/big.kzarch"));
      archive.SetCompression(2);
      const String path = engine("src/big.dat");
      if (!archive.QueueFile(path, path.DirectoryPart(), false) || !archive.BuildFromQueue(nullptr) ||
          archive.GetFiles().size() != 1) {
        state.SkipWithError("the build failed");
        break;
      }
      stored = archive.GetDataSize();
    }
  }
  SetConsoleHook(nullptr);
  state.counters["stored MB"] = double(stored) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataBytes));
}
BENCHMARK(BM_BuildChunkedArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: each 64 KiB piece deflated at level 9 (raw, memory level 8) into
// a K-byte buffer, kept raw when it does not shrink.
void BM_ZlibDeflateLoop(benchmark::State& state) {
  const Bytes& data = Data();
  Bytes packed(kChunk);
  int64_t stored = 0;
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  for (auto _ : state) {
    stored = 0;
    for (size_t at = 0; at < kDataBytes; at += kChunk) {
      deflateReset(&s);
      s.next_in = const_cast<Bytef*>(data.data() + at);
      s.avail_in = kChunk;
      s.next_out = packed.data();
      s.avail_out = kChunk;
      const int status = deflate(&s, Z_FINISH);
      uint32_t length = status == Z_STREAM_END ? uint32_t(s.total_out) : kChunk;
      if (length >= kChunk) {
        std::memcpy(packed.data(), data.data() + at, kChunk);
        length = kChunk;
      }
      benchmark::DoNotOptimize(packed.data());
      stored += length;
    }
  }
  deflateEnd(&s);
  state.counters["stored MB"] = double(stored) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataBytes));
}
BENCHMARK(BM_ZlibDeflateLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
