// The core script functions against peers written in script, measured in
// the same run:
//  - 10^6 VectorAdd calls from a script loop, against a script function
//    building the same table (target: at most 1.5x the time);
//  - ThreadStart of a function that returns at once, against
//    coroutine.create and coroutine.resume of it from the script (target:
//    at most 3x). The engine's threads are swept as the frame step sweeps
//    them; the peer's coroutines go to the collector.
#include "script/MathScriptFunctions.h"
#include "script/ScriptManager.h"
#include "script/ThreadScriptFunctions.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kAdds = 1000000;
constexpr int kStarts = 1000;

lua_State* HostState() {
  RegisterMathScriptFunctions();
  RegisterThreadScriptFunctions();
  ScriptManager::CreateState();
  lua_State* L = ScriptManager::GetState();
  luaL_dostring(L,
                "a = {x = 1, y = 2, z = 3} b = {x = 0.5, y = -1, z = 4}\n"
                "function ScriptAdd(u, v) return {x = u.x + v.x, y = u.y + v.y, z = u.z + v.z} end\n"
                "function Engine(n) local a, b, add = a, b, VectorAdd for i = 1, n do local v = add(a, b) end end\n"
                "function Peer(n) local a, b, add = a, b, ScriptAdd for i = 1, n do local v = add(a, b) end end\n"
                "local function f() end\n"
                "function Starts(n) local start = ThreadStart for i = 1, n do start(f) end end\n"
                "function Coroutines(n) local create, resume = coroutine.create, coroutine.resume\n"
                "  for i = 1, n do resume(create(f)) end end");
  return L;
}

void RunGlobal(lua_State* L, const char* name, int n) {
  lua_getglobal(L, name);
  lua_pushinteger(L, n);
  lua_pcall(L, 1, 0, 0);
}

void BM_VectorAdd_Engine(benchmark::State& state) {
  lua_State* L = HostState();
  for (auto _ : state) RunGlobal(L, "Engine", kAdds);
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kAdds);
}
BENCHMARK(BM_VectorAdd_Engine)->Unit(benchmark::kMillisecond);

void BM_VectorAdd_ScriptPeer(benchmark::State& state) {
  lua_State* L = HostState();
  for (auto _ : state) RunGlobal(L, "Peer", kAdds);
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kAdds);
}
BENCHMARK(BM_VectorAdd_ScriptPeer)->Unit(benchmark::kMillisecond);

void BM_ThreadStart_Engine(benchmark::State& state) {
  lua_State* L = HostState();
  for (auto _ : state) {
    RunGlobal(L, "Starts", kStarts);
    ScriptManager::SweepDeadThreads();
  }
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kStarts);
}
BENCHMARK(BM_ThreadStart_Engine)->Unit(benchmark::kMicrosecond);

void BM_ThreadStart_CoroutinePeer(benchmark::State& state) {
  lua_State* L = HostState();
  for (auto _ : state) RunGlobal(L, "Coroutines", kStarts);
  ScriptManager::DestroyState();
  state.SetItemsProcessed(int64_t(state.iterations()) * kStarts);
}
BENCHMARK(BM_ThreadStart_CoroutinePeer)->Unit(benchmark::kMicrosecond);

} // namespace
