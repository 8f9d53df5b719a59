// The resource cache against its peers: name lookups (hits and misses,
// mixed case) against a hash map keyed by the lower-cased name, and the
// access of a loaded handle against the same stamp-and-test written inline.
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/Handle.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct BenchResource {
  static constexpr char kMetaTypeName[] = "class CacheBenchResource";
  int mValue = 0;

  static int Load(void*, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
    auto* load = static_cast<MetaLoadRecord*>(userData);
    load->mpObject = type->New();
    load->mbLoaded = true;
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaOperationDescription op;
    d.mpFileExtension = "bres";
    op = {eMetaOperation_Load, Load, nullptr};
    d.InstallOperation(&op);
  }
};

constexpr int kRecords = 10000;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
  return s;
}

// 10,000 cached names of 12 to 40 bytes, and queries: every other one a
// differently cased hit, the rest misses of the same lengths.
struct Names {
  ObjCacheMgr cache;
  std::vector<Handle<BenchResource>> handles;
  std::unordered_map<std::string, HandleObjectInfo*> peer;
  std::vector<std::string> queries;

  Names() {
    RegisterIntrinsicMetaOperations();
    std::mt19937 random(11);
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    auto make = [&] {
      const int length = 12 + int(random() % 24); // then ".bres"
      std::string s;
      for (int i = 0; i < length; ++i) s += letters[random() % (sizeof letters - 1)];
      return s + ".bres";
    };
    std::vector<std::string> names;
    while (int(names.size()) < kRecords) {
      std::string name = make();
      if (peer.count(Lower(name))) continue;
      HandleObjectInfo* info =
          cache.AddCachedObject(String(name.c_str()), nullptr, GetMetaClassDescription<BenchResource>());
      peer.emplace(Lower(name), info);
      names.push_back(name);
    }
    for (int i = 0; i < 4096; ++i) {
      if (i % 2 == 0) {
        std::string hit = names[random() % names.size()];
        for (char& c : hit)
          if (random() % 2) c = char(std::toupper(static_cast<unsigned char>(c)));
        queries.push_back(hit);
      } else {
        queries.push_back(make()); // 62 letters at random: a miss
      }
    }
  }
};

Names& SharedNames() {
  static Names names;
  return names;
}

void BM_CacheFindCachedObject(benchmark::State& state) {
  Names& n = SharedNames();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& q = n.queries[i++ & 4095];
    benchmark::DoNotOptimize(n.cache.FindCachedObject(std::string_view(q)));
  }
}
BENCHMARK(BM_CacheFindCachedObject);

void BM_PeerUnorderedMapFolded(benchmark::State& state) {
  Names& n = SharedNames();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& q = n.queries[i++ & 4095];
    auto it = n.peer.find(Lower(q));
    benchmark::DoNotOptimize(it == n.peer.end() ? nullptr : it->second);
  }
}
BENCHMARK(BM_PeerUnorderedMapFolded);

// 1,024 loaded handles, accessed in turn.
struct Loaded {
  std::vector<Handle<BenchResource>> handles;
  Loaded() {
    Names& n = SharedNames();
    for (auto& [name, info] : n.peer) {
      if (handles.size() == 1024) break;
      handles.emplace_back(info);
      handles.back().GetObject();
    }
  }
};

Loaded& SharedLoaded() {
  static Loaded loaded;
  return loaded;
}

void BM_HandleGetHandleObjectPointer(benchmark::State& state) {
  Loaded& l = SharedLoaded();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.handles[i++ & 1023].GetHandleObjectPointer());
  }
}
BENCHMARK(BM_HandleGetHandleObjectPointer);

// The same access written out: stamp the frame, answer the object, load
// through the record only when there is none.
[[gnu::noinline]] void* LoadOutOfLine(HandleObjectInfo* info) {
  info->EnsureIsLoaded(String());
  return info->mpObject;
}

void BM_PeerInlineStampAndTest(benchmark::State& state) {
  Loaded& l = SharedLoaded();
  size_t i = 0;
  for (auto _ : state) {
    HandleObjectInfo* info = l.handles[i++ & 1023].mpHandleObjectInfo;
    void* object = nullptr;
    if (info) {
      info->mLastUsedFrame = ObjCacheMgr::GetFrameNumber();
      object = info->mpObject;
      if (!object && !info->mObjectName.empty() && (info->mFlags & HandleObjectInfo::kLoadOnAccess))
        object = LoadOutOfLine(info);
    }
    benchmark::DoNotOptimize(object);
  }
}
BENCHMARK(BM_PeerInlineStampAndTest);

} // namespace
