// Folders that hold links, one name in ten: links to files of the folder,
// links to names the folder lacks, and links to a place outside that is
// not there. A whole listing of 10,000 and 20,000 names against the same
// folder without links, and 20,000 names against 10,000 (linear: about 2);
// a look-up of a link's name against one of a file's name in the same
// folder. Each pair is measured in turn in one loop; "x_<peer>" is the
// ratio of the medians. Indexes are warm: what is measured is what each
// call asks about the links.
#include "../core/BenchSupport.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum Links { kNoLinks, kLinksInside, kLinksToMissingNames, kLinksOutToNowhere };

struct LinkFolder {
  std::string path;                      // '/'-terminated
  std::vector<std::string> links, files; // in another case than on disk

  LinkFolder(int names, Links kind) {
    char tmpl[] = "/tmp/linkbench-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
    for (int i = 0; i < names; ++i) {
      char name[64], target[128];
      std::snprintf(name, sizeof name, "Scene_%05d_MixedCase.D3dMesh", i);
      const bool link = kind != kNoLinks && i % 10 == 9;
      (link ? links : files).push_back(diskpath::Fold(name));
      if (!link) {
        int fd = open((path + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        close(fd);
        continue;
      }
      if (kind == kLinksInside) std::snprintf(target, sizeof target, "Scene_%05d_MixedCase.D3dMesh", i - 1);
      else if (kind == kLinksToMissingNames) std::snprintf(target, sizeof target, "Gone_%05d", i);
      else std::snprintf(target, sizeof target, "%sGone/%05d", path.c_str(), i);
      if (symlink(target, (path + name).c_str()) != 0) std::abort();
    }
  }
  ~LinkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

using Folders = std::map<std::pair<int, Links>, std::unique_ptr<LinkFolder>>;

LinkFolder& Folder(int names, Links kind) {
  static Folders* folders = [] {
    bench::StartIdleThread();
    std::atexit([] { delete folders; });
    return new Folders();
  }();
  auto& slot = (*folders)[{names, kind}];
  if (!slot) slot = std::make_unique<LinkFolder>(names, kind);
  return *slot;
}

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Lists `measured` and `peer` in turn; the iteration's time is the
// measured listing's.
void ListAgainst(benchmark::State& state, const LinkFolder& measured, const LinkFolder& peer, const char* peerName) {
  std::vector<DiskNameIndex::Entry> entries;
  std::vector<double> ours, theirs;
  size_t names = 0;
  auto list = [&](const LinkFolder& f) {
    const double start = Seconds();
    if (!DiskNameIndex::List(f.path, entries)) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(entries.data());
    return Seconds() - start;
  };
  list(peer); // builds both indexes
  list(measured);
  names = entries.size();
  for (auto _ : state) {
    ours.push_back(list(measured));
    theirs.push_back(list(peer));
    state.SetIterationTime(ours.back());
  }
  state.counters["names listed"] = double(names);
  state.counters[std::string("x_") + peerName] = Median(ours) / Median(theirs);
}

void BM_ListFolderWithLinks(benchmark::State& state, Links kind) {
  const int names = int(state.range(0));
  ListAgainst(state, Folder(names, kind), Folder(names, kNoLinks), "no_links");
}

void BM_ListTwiceTheFolder(benchmark::State& state, Links kind) {
  ListAgainst(state, Folder(20000, kind), Folder(10000, kind), "half_folder");
}

// A link's name and a file's name of the same folder in turn, both in
// another case than on disk.
void BM_LookupLinkName(benchmark::State& state, Links kind) {
  LinkFolder& f = Folder(10000, kind);
  const bool leads = kind == kLinksInside;
  DiskNameIndex::Found found;
  std::vector<double> ours, theirs;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& link = f.links[i % f.links.size()];
    const std::string& file = f.files[i++ % f.files.size()];
    double start = Seconds();
    if (DiskNameIndex::Lookup(f.path, link, found) != leads) state.SkipWithError("a link answered wrongly");
    ours.push_back(Seconds() - start);
    start = Seconds();
    if (!DiskNameIndex::Lookup(f.path, file, found)) state.SkipWithError("a file was not found");
    theirs.push_back(Seconds() - start);
    state.SetIterationTime(ours.back());
  }
  state.counters["x_file_name"] = Median(ours) / Median(theirs);
}

const bool kRegistered = [] {
  const std::pair<const char*, Links> kinds[] = {{"links_inside", kLinksInside},
                                                 {"links_to_missing_names", kLinksToMissingNames},
                                                 {"links_out_to_nowhere", kLinksOutToNowhere}};
  for (const auto& [name, kind] : kinds) {
    const std::string suffix = std::string("/") + name;
    benchmark::RegisterBenchmark(("BM_ListFolderWithLinks" + suffix).c_str(), BM_ListFolderWithLinks, kind)
        ->Arg(10000)
        ->Arg(20000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ListTwiceTheFolder" + suffix).c_str(), BM_ListTwiceTheFolder, kind)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LookupLinkName" + suffix).c_str(), BM_LookupLinkName, kind)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

} // namespace
