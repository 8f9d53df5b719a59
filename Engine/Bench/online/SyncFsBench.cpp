// The sync file systems' two main-thread costs against peers in the same
// run: hashing an installed 64 MiB file through its folder in 1024-byte
// reads (what making a file system costs per file) against MD5 over the
// same bytes in memory; reading a stored 10,000-entry manifest against a
// yajl parse with callbacks that do nothing, fed the same file in the same
// 1024-byte reads.
#include "core/MD5.h"
#include "online/SyncFs.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <yajl/yajl_parse.h>

namespace {

// Built once and shared by all four benchmarks: a temporary folder holding a 64 MiB file and a
// 10,000-entry manifest, plus an in-memory copy of the file.
struct Folder {
  Folder() : folder(diskpath::ToEnginePath(temp.Path() + "/"), true) {
    std::string bytes(kFileBytes, '\0');
    // Byte i is (7 * i + 3) & 0xFF, so bytes 0, 1 and 37 are 3, 10 and 6. The pattern repeats
    // every 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + 3) & 0xFF);
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the folder is read.
    std::ofstream(temp.Path() + "/big.bin", std::ios::binary) << bytes;
    // Kept so the in-memory MD5 peer hashes exactly the bytes that were written to disk.
    content = bytes;
    std::string manifest = "{\"fsk\": \"k\", \"objects\": [";
    char md5[40];
    for (int i = 0; i < kEntries; ++i) {
      // The unsigned product wraps modulo 2^32 and is zero-padded to 32 hex digits, which fits in
      // the 40-byte buffer with its terminator. For i = 0 it is 32 zeros. The same text goes into
      // both the url and md5 fields.
      std::snprintf(md5, sizeof md5, "%032x", i * 2654435761u);
      // A comma comes before every entry but the first, and content-length runs from 1000 to
      // 10999.
      manifest += std::string(i ? "," : "") + "\n {\"name\": \"file" + std::to_string(i) +
                  ".lua\", \"url\": \"https://127.0.0.1/content/" + md5 + "\", \"md5\": \"" + md5 +
                  "\", \"content-length\": " + std::to_string(1000 + i) + "}";
    }
    manifest += "]}";
    std::ofstream(temp.Path() + "/m.json", std::ios::binary) << manifest;
    // Both manifest benchmarks use this byte count for their throughput.
    manifestBytes = manifest.size();
  }
  static constexpr int kFileBytes = 64 << 20;
  static constexpr int kEntries = 10000;
  // Members are initialized in declaration order, so temp must stay above folder: folder's
  // initializer reads temp.Path().
  testsupport::TempDir temp;
  FileSysBase files;
  DirectoryWin32 folder;
  std::string content;
  size_t manifestBytes = 0;
};

// The function-local static is built on the first call. Each benchmark calls it before its state
// loop, so the file writing is not timed.
Folder& Shared() {
  static Folder sFolder;
  return sFolder;
}

void BM_ComputeFileMD5(benchmark::State& state) {
  Folder& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(SyncFs::Manager::ComputeFileMD5(&f.folder, "big.bin"));
  state.SetBytesProcessed(int64_t(state.iterations()) * Folder::kFileBytes);
}
BENCHMARK(BM_ComputeFileMD5)->Unit(benchmark::kMillisecond);

void BM_MD5InMemory(benchmark::State& state) {
  Folder& f = Shared();
  for (auto _ : state) {
    MD5Context context;
    MD5Init(context);
    MD5Update(context, f.content.data(), f.content.size());
    uint8_t digest[16];
    MD5Final(context, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * Folder::kFileBytes);
}
BENCHMARK(BM_MD5InMemory)->Unit(benchmark::kMillisecond);

void BM_ManifestLoad(benchmark::State& state) {
  Folder& f = Shared();
  for (auto _ : state) {
    SyncFs::Manifest manifest;
    // Both a failed load and a wrong entry count mark the run as errored rather than reporting a
    // time.
    if (!manifest.LoadFromFile(&f.folder, "m.json") || manifest.mEntries.size() != size_t(Folder::kEntries))
      state.SkipWithError("manifest refused");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.manifestBytes));
}
BENCHMARK(BM_ManifestLoad)->Unit(benchmark::kMillisecond);

// Returning nonzero tells yajl to keep parsing. A zero would cancel the parse.
int Nothing(void*) { return 1; }
int NothingBool(void*, int) { return 1; }
int NothingInteger(void*, long long) { return 1; }
int NothingDouble(void*, double) { return 1; }
int NothingText(void*, const unsigned char*, size_t) { return 1; }

void BM_YajlEmptyCallbacksBlocks(benchmark::State& state) {
  Folder& f = Shared();
  // The number slot is null, so yajl converts each number and calls the integer or double
  // callback. This is the work an engine reader that wants values would pay.
  const yajl_callbacks callbacks = {Nothing, NothingBool, NothingInteger, NothingDouble, nullptr, NothingText,
                                    Nothing, NothingText, Nothing,        Nothing,       Nothing};
  const std::string path = f.temp.Path() + "/m.json";
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    yajl_handle h = yajl_alloc(&callbacks, nullptr, nullptr);
    yajl_config(h, yajl_allow_comments, 1);
    unsigned char block[1024];
    // The file is read in 1024-byte blocks to match the engine's read size. The last block may be
    // short, and got passes its true length.
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
      benchmark::DoNotOptimize(yajl_parse(h, block, got));
    // Finishes a token left open at the end of the last block.
    benchmark::DoNotOptimize(yajl_complete_parse(h));
    yajl_free(h);
    std::fclose(file);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.manifestBytes));
}
BENCHMARK(BM_YajlEmptyCallbacksBlocks)->Unit(benchmark::kMillisecond);

} // namespace
