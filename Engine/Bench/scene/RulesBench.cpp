// A rule set against its peer: Rules::Execute of 100 rules, each testing
// five integer keys of the game-logic set (comparison kinds 0 to 4, all
// holding, so every key is read), against a loop making the same
// GetKeyValue<int> reads and the same comparisons. The rules have no
// actions to perform, so nothing changes from one run to the next.
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Rules.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRules = 100;
constexpr int kKeys = 5;

struct Test {
  Symbol key;
  int kind;
  int value; // the item's
};

struct RuleWorld {
  ObjCacheMgr cache;
  Handle<PropertySet> logic;
  Rules rules;
  std::vector<Test> tests; // kKeys per rule, in rule order

  RuleWorld() {
    RegisterIntrinsicMetaOperations();
    logic = PropertySet::FindOrCreate("bench_game_logic.prop");
    char name[32];
    for (int r = 0; r < kRules; ++r) {
      std::snprintf(name, sizeof name, "rule_%03d", r);
      LogicGroup::LogicItem& item = rules.AddRule(name)->mConditions.mItems[LogicGroup::GameLogicItemName()];
      item.mName = LogicGroup::GameLogicItemName();
      for (int k = 0; k < kKeys; ++k) {
        std::snprintf(name, sizeof name, "key_%03d_%d", r, k);
        const Symbol key(name);
        const int target = r * kKeys + k;
        logic.GetObject()->SetKeyValue(key, &target, true);
        // Each kind with an item value that makes it hold.
        const int value = k == 1 ? target + 1 : k == 2 ? target - 1 : target;
        item.SetKeyValue(key, &value, true);
        item.mKeyComparisonList[key] = k;
        tests.push_back({key, k, value});
      }
    }
    rules.SetLogicProps(logic);
  }
};

void BM_RulesExecuteHundredRulesOfFiveInts(benchmark::State& state) {
  RuleWorld world;
  for (auto _ : state) {
    world.rules.Execute();
    benchmark::ClobberMemory();
  }
}

void BM_HundredTimesFiveIntReadsAndCompares(benchmark::State& state) {
  RuleWorld world;
  PropertySet* logic = world.logic.GetObject();
  for (auto _ : state) {
    int holding = 0;
    for (int r = 0; r < kRules; ++r) {
      bool all = true;
      for (int k = 0; k < kKeys && all; ++k) {
        const Test& test = world.tests[size_t(r * kKeys + k)];
        int target = 0;
        if (!logic->GetKeyValue<int>(test.key, target, 1)) {
          all = false;
          break;
        }
        switch (test.kind) {
          case 0: all = target == test.value; break;
          case 1: all = target < test.value; break;
          case 2: all = target > test.value; break;
          case 3: all = target <= test.value; break;
          default: all = target >= test.value; break;
        }
      }
      holding += all;
    }
    benchmark::DoNotOptimize(holding);
  }
}

BENCHMARK(BM_RulesExecuteHundredRulesOfFiveInts);
BENCHMARK(BM_HundredTimesFiveIntReadsAndCompares);

} // namespace
