// The visibility test of a node whose visibility script is "x == 1",
// 1,000 calls, against a script loop that compiles "return x == 1" with
// loadstring and calls the result under pcall 1,000 times on the same state
// (target: at most 1.5x the time); and, to show where the time goes, the
// script host's ExecuteNoThread of the wrapped text alone, 1,000 calls.
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "meta/IntrinsicMeta.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDlgVisCalls = 1000;

// A text node instance that is only asked whether it is visible.
class DlgVisBenchInstance : public DlgNodeInstanceText {
public:
  using DlgNodeInstanceText::DlgNodeInstanceText;
  int32_t Update() override { return kStateDone; }
};

struct DlgVisBenchWorld {
  ObjCacheMgr cache;
  PropertySet state;
  UID::Generator generator;
  DlgNodeText node;
  lua_State* L = nullptr;

  DlgVisBenchWorld() {
    RegisterIntrinsicMetaOperations();
    ScriptManager::SetBootScript(String(), false);
    if (!ScriptManager::CreateState()) std::abort();
    L = ScriptManager::GetState();
    luaL_dostring(L, "x = 1");
    state.mPropertyFlags.mFlags |= PropertySet::kPropRuntime;
    node.mVisCond.mScriptVisCond = String("x == 1");
  }
  static DlgVisBenchWorld& Get() {
    static DlgVisBenchWorld sWorld;
    return sWorld;
  }
};

void BM_DlgIsVisibleScript(benchmark::State& st) {
  DlgVisBenchWorld& world = DlgVisBenchWorld::Get();
  Ptr<DlgContext> run = new DlgContext(Handle<Dlg>(), DlgContext::kModeRun, &world.generator, &world.state);
  Ptr<DlgNodeInstance> instance = new DlgVisBenchInstance(run, Handle<Dlg>(), WeakPtr<DlgNode>(&world.node));
  instance->RefreshVisibilityConditions();
  for (auto _ : st) {
    int visible = 0;
    for (int i = 0; i < kDlgVisCalls; ++i) visible += instance->IsVisible(world.node, run) ? 1 : 0;
    if (visible != kDlgVisCalls) std::abort();
    benchmark::DoNotOptimize(visible);
    // The frame loop sweeps finished script threads once a frame; a bench
    // that never does measures a growing thread list instead of the test.
    ScriptManager::SweepDeadThreads();
  }
}
BENCHMARK(BM_DlgIsVisibleScript)->Unit(benchmark::kMicrosecond);

void BM_DlgLoadstringPeer(benchmark::State& st) {
  lua_State* L = DlgVisBenchWorld::Get().L;
  const char* loop =
      "local n = 0\n"
      "for i = 1, 1000 do\n"
      "  local ok, v = pcall(loadstring(\"return x == 1\"))\n"
      "  if ok and v then n = n + 1 end\n"
      "end\n"
      "return n\n";
  if (luaL_loadstring(L, loop) != 0) std::abort();
  const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : st) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 1, 0) != 0 || lua_tonumber(L, -1) != 1000) std::abort();
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, chunk);
}
BENCHMARK(BM_DlgLoadstringPeer)->Unit(benchmark::kMicrosecond);

void BM_DlgExecuteNoThreadAlone(benchmark::State& st) {
  DlgVisBenchWorld::Get();
  const String text("return x == 1\n");
  for (auto _ : st) {
    int answered = 0;
    for (int i = 0; i < kDlgVisCalls; ++i) answered += ScriptManager::ExecuteNoThread(text).mSize;
    if (answered != kDlgVisCalls) std::abort();
    ScriptManager::SweepDeadThreads();
  }
}
BENCHMARK(BM_DlgExecuteNoThreadAlone)->Unit(benchmark::kMicrosecond);

} // namespace
