// The module dispatcher against its peer: one agent through the twenty
// dispatch rows, each a recording hook that tests its template, against
// twenty plain ancestry walks over the same chain. The agent property set
// reaches the templates five parents up.
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "scene/AgentModules.h"
#include "scene/agent/Agent.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

int gHits = 0;

void Record(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (AgentModules::HasModule(*agent, moduleTemplate)) ++gHits;
}

struct World {
  ObjCacheMgr cache;
  std::vector<Handle<PropertySet>> chain;
  Ptr<Agent> agent;

  World() {
    RegisterIntrinsicMetaOperations();
    for (int slot = 0; slot < AgentModules::kSlotCount; ++slot)
      PropertySet::FindOrCreate(AgentModules::SlotFileName(AgentModules::Slot(slot)));
    AgentModules::Initialize();
    for (int row = 0; row < AgentModules::kRowCount; ++row) AgentModules::RegisterHook(AgentModules::Row(row), &Record);
    for (int level = 0; level <= 5; ++level) {
      char name[32];
      std::snprintf(name, sizeof name, "chain%d.prop", level);
      chain.push_back(PropertySet::FindOrCreate(name));
      if (level > 0) chain[level - 1].GetObject()->AddParent(chain[level], false);
    }
    // Half the templates are ancestors; the others are walked in vain.
    for (int slot = 0; slot < AgentModules::kSlotCount; slot += 2)
      chain.back().GetObject()->AddParent(AgentModules::GetTemplate(AgentModules::Slot(slot)), false);
    agent = Agent::Create("bench_agent", nullptr);
    agent->SetPropertySets(chain[0], PropertySet::FindOrCreate("bench_runtime.prop"));
  }
  ~World() {
    for (int row = 0; row < AgentModules::kRowCount; ++row) AgentModules::RegisterHook(AgentModules::Row(row), nullptr);
    Agent::Delete(agent);
    AgentModules::Shutdown();
  }
};

void BM_DispatchTwentyRows(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    AgentModules::SetupAgentModules(world.agent);
    benchmark::DoNotOptimize(gHits);
  }
}

void BM_TwentyAncestryWalks(benchmark::State& state) {
  World world;
  PropertySet* props = world.chain[0].GetObject();
  for (auto _ : state) {
    for (int row = 0; row < AgentModules::kRowCount; ++row)
      if (props->HasParent(AgentModules::GetTemplate(AgentModules::RowSlot(AgentModules::Row(row))), true)) ++gHits;
    benchmark::DoNotOptimize(gHits);
  }
}

BENCHMARK(BM_DispatchTwentyRows);
BENCHMARK(BM_TwentyAncestryWalks);

} // namespace
