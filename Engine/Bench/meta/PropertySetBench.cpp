// Property sets against their peers: a typed read of a key found three
// parent levels up against one hit of a hash map, and flushing the pending
// callbacks with none pending whether few or many sets carry callbacks.
#include "meta/IntrinsicMeta.h"
#include "meta/propertyset/PropertySet.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeysPerSet = 64;

struct NoCall : FunctionBase {
  bool Equals(const FunctionBase& other) const override { return &other == this; }
};

// A chain child -> parent -> grandparent -> great-grandparent of 64 keys
// each; the key read lives only in the last.
struct Chain {
  ObjCacheMgr cache;
  std::vector<Handle<PropertySet>> sets;
  Symbol key;

  Chain() {
    RegisterIntrinsicMetaOperations();
    for (int level = 0; level < 4; ++level) {
      char name[32];
      std::snprintf(name, sizeof name, "level%d.prop", level);
      sets.push_back(PropertySet::FindOrCreate(name));
      for (int k = 0; k < kKeysPerSet; ++k) {
        char keyName[48];
        std::snprintf(keyName, sizeof keyName, "level %d key %d", level, k);
        int value = k;
        sets.back().GetObject()->SetKeyValue<int>(Symbol(keyName), &value, true);
      }
    }
    for (int level = 0; level < 3; ++level) sets[level].GetObject()->AddParent(sets[level + 1], false);
    key = Symbol("level 3 key 17");
  }
};

void BM_GetKeyValueThreeLevelsUp(benchmark::State& state) {
  Chain chain;
  PropertySet* child = chain.sets[0].GetObject();
  for (auto _ : state) {
    int out = 0;
    benchmark::DoNotOptimize(child->GetKeyValue<int>(chain.key, out, 1));
    benchmark::DoNotOptimize(out);
  }
}

void BM_UnorderedMapFindHit(benchmark::State& state) {
  std::unordered_map<uint64_t, int> map;
  for (int k = 0; k < kKeysPerSet; ++k) map.emplace(Symbol(("key " + std::to_string(k)).c_str()).GetCRC(), k);
  const uint64_t key = Symbol("key 17").GetCRC();
  for (auto _ : state) {
    auto it = map.find(key);
    benchmark::DoNotOptimize(it->second);
  }
}

// range(0) sets, each with a callback on one key, none pending.
void BM_FlushNothingPending(benchmark::State& state) {
  std::vector<std::unique_ptr<PropertySet>> sets;
  for (int64_t i = 0; i < state.range(0); ++i) {
    sets.push_back(std::make_unique<PropertySet>());
    sets.back()->AddKeyCallback(Symbol("watched"), new NoCall());
  }
  for (auto _ : state) PropertySet::FlushPendingCallbacks();
}

BENCHMARK(BM_GetKeyValueThreeLevelsUp);
BENCHMARK(BM_UnorderedMapFindHit);
BENCHMARK(BM_FlushNothingPending)->Arg(0)->Arg(10)->Arg(100000);

} // namespace
