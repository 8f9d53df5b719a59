// The dialog manager's frame step (DlgManager::PeriodicCall) over 10, 100
// and 1,000 runs, each waiting at a Wait node whose one timed condition
// does not pass, against a hand-written loop over as many records doing the
// same per-run work: one bool key read from a property set ("is_paused"),
// one key-existence test in the state set, one clock reading, a float add
// and compare (target: at most 3x the time at every size). A second case
// has each run stand in a Parallel node whose four element chains wait at
// that node, against the hand loop over four times as many records. The
// dialog is written by dlgtool from data/dlgbench.txt; the Parallel node is
// added in memory.
//
// The same step over 20 runs that each offer the four choices of a Choices
// node, none selected, and hold at a Wait node, against a hand-written loop
// over the same 80 offered choices: per run the active choice set of its
// runtime set, per choice the received flag of its input (target: at most
// 2x the time). That dialog is written from data/dlgchoicebench.txt.
#include "core/Timer.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgManager.h"
#include "meta/IntrinsicMeta.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "script/ScriptManager.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct DlgManagerBenchWorld {
  ObjCacheMgr cache;
  FileSysBase fileSys;
  DirectoryWin32 folder{diskpath::ToEnginePath(DLG_BENCH_DATA_DIR "/"), true};
  Handle<Dlg> dlg;
  Handle<Dlg> choices;

  DlgManagerBenchWorld() {
    RegisterIntrinsicMetaOperations();
    fileSys.AddSearchDirectory(&folder, false);
    fileSys.SetDirectory(FileSysBase::eGameDataDirectory, &folder);
    DescribeDlgStoredClasses();
    ScriptManager::SetBootScript(String(), false);
    if (!ScriptManager::CreateState()) std::abort();
    EnableDialogSystemVersion2();
    DlgManager::Initialize();
    if (!DlgManager::GetManager()) std::abort();
    dlg = Handle<Dlg>(String("dlgbench.dlog"));
    if (!dlg.GetObject()) std::abort();
    // "par": four elements, each heading a chain that starts at "hold".
    auto* parallel = new DlgNodeParallel();
    parallel->mDlgObjID = DlgObjID(Symbol("dlgbench.dlog/par"));
    for (int i = 0; i < 4; ++i) {
      auto* element = new DlgNodeParallel::PElement();
      element->mDlgObjID = DlgObjID(Symbol(("dlgbench.dlog/par-" + std::to_string(i)).c_str()));
      element->mLink.mDlgObjID = DlgObjID(Symbol("dlgbench.dlog/hold"));
      parallel->mPElements.Add(element);
    }
    dlg.GetObject()->mNodes.Append(Ptr<DlgNode>(parallel));
    dlg.GetObject()->RegisterNode(Ptr<DlgNode>(parallel));
    choices = Handle<Dlg>(String("dlgchoicebench.dlog"));
    if (!choices.GetObject()) std::abort();
  }
  static DlgManagerBenchWorld& Get() {
    static DlgManagerBenchWorld sWorld;
    return sWorld;
  }
};

// Runs started at the node, stepped once so that each reaches its wait;
// then the frame step is timed.
void DlgManagerBenchSteps(benchmark::State& st, const char* start) {
  DlgManagerBenchWorld& world = DlgManagerBenchWorld::Get();
  DlgManager& manager = *DlgManager::GetManager();
  const DlgObjID startID{Symbol(start)};
  const int runs = int(st.range(0));
  for (int i = 0; i < runs; ++i)
    if (manager.Run(new DlgContext(world.dlg, DlgContext::kModeRun, nullptr, nullptr), startID, false) < 0)
      std::abort();
  manager.PeriodicCall(); // every run reaches its wait
  for (auto _ : st) manager.PeriodicCall();
  if (manager.GetInstanceCount() != runs) std::abort();
  manager.StopAll();
}

void BM_DlgManagerPeriodicCall(benchmark::State& st) { DlgManagerBenchSteps(st, "dlgbench.dlog/hold"); }
BENCHMARK(BM_DlgManagerPeriodicCall)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Against the hand loop over four times the argument.
void BM_DlgManagerParallelPeriodicCall(benchmark::State& st) { DlgManagerBenchSteps(st, "dlgbench.dlog/par"); }
BENCHMARK(BM_DlgManagerParallelPeriodicCall)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// What a waiting run costs at least, written by hand: the paused flag of
// its runtime set, the execution count's key in the state set, the clock,
// the elapsed time against the wait.
struct DlgManagerBenchRecord {
  PropertySet* runtime;
  uint64_t stamp;
  float elapsed;
  float seconds;
};

void BM_DlgManagerHandLoop(benchmark::State& st) {
  DlgManagerBenchWorld::Get();
  const int runs = int(st.range(0));
  PropertySet state;
  std::vector<PropertySet> runtimes(runs);
  std::vector<DlgManagerBenchRecord> records;
  const Symbol paused("is_paused");
  const Symbol counts("id_execution_count_map");
  const bool no = false;
  for (PropertySet& runtime : runtimes) {
    runtime.SetKeyValue(paused, &no, true);
    records.push_back({&runtime, CycleTimer::Now(), 0.0f, 100000.0f});
  }
  const double secondsPerCycle = CycleTimer::GetSecondsPerCycle();
  for (auto _ : st) {
    int done = 0;
    for (DlgManagerBenchRecord& record : records) {
      bool isPaused = false;
      record.runtime->GetKeyValue(paused, isPaused, 1);
      if (isPaused) continue;
      done += state.ExistKey(counts, true) ? 1 : 0;
      const uint64_t now = CycleTimer::Now();
      record.elapsed += float(double(now - record.stamp) * secondsPerCycle);
      record.stamp = now;
      done += record.elapsed >= record.seconds ? 1 : 0;
    }
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_DlgManagerHandLoop)
    ->Arg(10)
    ->Arg(40)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond);

// 20 runs of the choices dialog, each offering its four choices and
// holding; the manager is left with them.
constexpr int kDlgChoiceBenchRuns = 20;

void DlgChoiceBenchStartRuns(DlgManager& manager, const Handle<Dlg>& dlg) {
  const DlgObjID start(Symbol("dlgchoicebench.dlog/start"));
  for (int i = 0; i < kDlgChoiceBenchRuns; ++i)
    if (manager.Run(new DlgContext(dlg, DlgContext::kModeRun, nullptr, nullptr), start, false) < 0) std::abort();
  manager.PeriodicCall(); // every run offers its choices and holds
  for (const auto& [order, run] : manager.mInstances) {
    DlgChoiceInstanceList offered;
    DlgGetActiveChoices(Ptr<DlgContext>(run.Get()), offered);
    if (offered.mSize != 4) std::abort();
  }
}

void BM_DlgManagerPeriodicCallWithChoices(benchmark::State& st) {
  DlgManagerBenchWorld& world = DlgManagerBenchWorld::Get();
  DlgManager& manager = *DlgManager::GetManager();
  DlgChoiceBenchStartRuns(manager, world.choices);
  for (auto _ : st) manager.PeriodicCall();
  if (manager.GetInstanceCount() != kDlgChoiceBenchRuns) std::abort();
  manager.StopAll();
}
BENCHMARK(BM_DlgManagerPeriodicCallWithChoices)->Unit(benchmark::kMicrosecond);

// The least a frame must do for those runs, by hand: find each run's
// active choice set, walk its node lists, and read each choice's input
// flag in the received map.
void BM_DlgManagerChoicesHandLoop(benchmark::State& st) {
  DlgManagerBenchWorld& world = DlgManagerBenchWorld::Get();
  DlgManager& manager = *DlgManager::GetManager();
  DlgChoiceBenchStartRuns(manager, world.choices);
  std::vector<PropertySet*> runtimes;
  for (const auto& [order, run] : manager.mInstances) runtimes.push_back(run->GetRuntimeProps());
  const Map<int, bool>& received = DlgConditionInstanceInput::GetReceivedMap();
  for (auto _ : st) {
    int met = 0;
    for (PropertySet* runtime : runtimes) {
      PropertySet* active = runtime->GetKeyValuePtr<PropertySet>(kDlgActiveChoicesKey, false);
      if (!active) continue;
      for (PropertySet::KeyInfo& info : active->mKeyMap) {
        auto* list = static_cast<DlgChoiceInstanceList*>(info.mValue.GetValuePtr());
        for (const Ptr<DlgChoiceInstance>& choice : *list) {
          const auto* input = static_cast<DlgConditionInstanceInput*>(choice->mInstances[0]);
          const bool* flag = received.FindValue(input->miUniqueID);
          met += flag && *flag ? 1 : 0;
        }
      }
    }
    benchmark::DoNotOptimize(met);
  }
  manager.StopAll();
}
BENCHMARK(BM_DlgManagerChoicesHandLoop)->Unit(benchmark::kMicrosecond);

} // namespace
