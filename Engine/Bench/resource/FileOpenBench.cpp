// Opening a file by a name in the wrong letter case through the file system
// (name index, then open) against the peer that already knows the exact
// name: stat() + open() + close(). Also the cold index build of a folder of
// 10,000 names against one readdir pass over it.
#include "../core/BenchSupport.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Names per folder; every benchmark cycles its index modulo this count, so successive iterations
// touch different files.
constexpr int kFiles = 10000;

// Temporary folder of kFiles mixed-case files, built once; exact[i] and lower[i] name the same
// file, and fileSys searches the folder through dir.
struct Folder {
  std::string path; // '/'-terminated
  std::vector<std::string> exact, lower;
  FileSysBase fileSys;
  // Owned here: deleted in the destructor, before the folder itself is removed.
  DirectoryWin32* dir = nullptr;

  Folder() {
    // mkdtemp rewrites the XXXXXX suffix in place, so the template must be a writable array, not a
    // string literal.
    char tmpl[] = "/tmp/filebench-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      // For i = 42 this gives Scene_00042_MixedCase.D3dMesh, 29 characters, so the 16 bytes
      // written below stay inside the buffer.
      std::snprintf(name, sizeof name, "Scene_%05d_MixedCase.D3dMesh", i);
      exact.push_back(name);
      // The folded form is what the any-case benchmarks pass, so their look-ups never use the
      // on-disk spelling.
      lower.push_back(diskpath::Fold(name));
      int fd = open((path + name).c_str(), O_CREAT | O_WRONLY, 0644);
      (void)!write(fd, name, 16);
      close(fd);
    }
    dir = new DirectoryWin32(diskpath::ToEnginePath(path), false);
    fileSys.AddSearchDirectory(dir, false);
  }
  ~Folder() {
    delete dir;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Folder& TheFolder() {
  static Folder* folder = [] {
    bench::StartIdleThread();
    auto* f = new Folder();
    // Calling TheFolder from the exit handler returns the object already built, since the static
    // is initialised by then.
    std::atexit([] { delete &TheFolder(); });
    return f;
  }();
  return *folder;
}

void BM_OpenByAnyCaseName(benchmark::State& state) {
  Folder& f = TheFolder();
  FileSysBase& fs = f.fileSys;
  size_t i = 0;
  for (auto _ : state) {
    // i++ % kFiles walks all 10,000 folded names in turn before repeating.
    FileInterface* file = fs.OpenFile(f.lower[i++ % kFiles].c_str(), eFileModeRead, 0);
    if (!file) state.SkipWithError("open failed");
    fs.CloseFile(file);
  }
}
BENCHMARK(BM_OpenByAnyCaseName);

void BM_ExistsByAnyCaseName(benchmark::State& state) {
  Folder& f = TheFolder();
  size_t i = 0;
  for (auto _ : state)
    if (!f.fileSys.ExistsFile(f.lower[i++ % kFiles].c_str())) state.SkipWithError("lookup failed");
}
BENCHMARK(BM_ExistsByAnyCaseName);

void BM_StatOpenCloseExactName(benchmark::State& state) {
  Folder& f = TheFolder();
  size_t i = 0;
  for (auto _ : state) {
    // The full path is built inside the timed loop, so its concatenation counts in the peer's
    // time.
    const std::string path = f.path + f.exact[i++ % kFiles];
    struct stat st;
    if (stat(path.c_str(), &st) != 0) state.SkipWithError("stat failed");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) state.SkipWithError("open failed");
    close(fd);
  }
}
BENCHMARK(BM_StatOpenCloseExactName);

void BM_ColdIndexBuild(benchmark::State& state) {
  Folder& f = TheFolder();
  std::string real;
  for (auto _ : state) {
    // Only the index build is timed: forgetting the cached indexes happens with the clock paused.
    state.PauseTiming();
    DiskNameIndex::ForgetAll();
    state.ResumeTiming();
    if (!DiskNameIndex::ResolveFolder(f.path, real)) state.SkipWithError("index failed");
  }
}
BENCHMARK(BM_ColdIndexBuild)->Unit(benchmark::kMicrosecond);

void BM_ReaddirPass(benchmark::State& state) {
  Folder& f = TheFolder();
  for (auto _ : state) {
    DIR* d = opendir(f.path.c_str());
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    // Keeps the entry count live so the readdir loop is not removed.
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReaddirPass)->Unit(benchmark::kMicrosecond);

} // namespace
