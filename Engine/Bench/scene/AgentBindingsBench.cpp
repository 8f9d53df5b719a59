// AgentGetWorldPos called from a script loop, with the agent by name and
// by its script object, against a native function pushing a constant
// {x, y, z} table from the same loop (target: at most 3x the peer's time).
#include "scene/AgentBindings.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>

namespace {

// Script-side calls per Run; SetItemsProcessed multiplies the iterations by it, so rates are per
// call.
constexpr int kCalls = 100000;

// Clears the stack, dropping the string argument Peer passes, then pushes the fixed vector; the
// return value is PushVector3's count of results.
int ConstantVector(lua_State* L) {
  lua_settop(L, 0);
  return ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
}

struct World {
  Scene scene;
  Ptr<Agent> agent;
  lua_State* L = nullptr;
  World() {
    RegisterAgentScriptFunctions();
    ScriptManager::CreateState();
    L = ScriptManager::GetState();
    scene.SetName("bench");
    agent = Agent::Create("bench_agent", &scene);
    agent->GetNode()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    lua_register(L, "ConstantVector", ConstantVector);
    ScriptPushAgent(L, agent.Get());
    lua_setglobal(L, "benchAgent");
    // Each function copies the callee into a local before its loop, so the timed loop makes no
    // global look-up per call; Peer passes the same string as ByName, so argument handling
    // matches.
    luaL_dostring(L,
                  "function ByName(n) local f = AgentGetWorldPos for i = 1, n do local v = f('bench_agent') end end\n"
                  "function ByObject(n) local f, a = AgentGetWorldPos, benchAgent\n"
                  "  for i = 1, n do local v = f(a) end end\n"
                  "function Peer(n) local f = ConstantVector for i = 1, n do local v = f('bench_agent') end end");
  }
  // The script state is destroyed before the agent that benchAgent refers to is deleted.
  ~World() {
    ScriptManager::DestroyState();
    Agent::Delete(agent);
  }
  void Run(const char* name) {
    lua_getglobal(L, name);
    lua_pushinteger(L, kCalls);
    // Calls the named global with kCalls as its only argument and discards any results.
    lua_pcall(L, 1, 0, 0);
  }
};

void Measure(benchmark::State& state, const char* function) {
  // Each benchmark builds its own World before timing starts and tears it down afterwards.
  World world;
  for (auto _ : state) world.Run(function);
  state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

void BM_AgentGetWorldPos_ByName(benchmark::State& state) { Measure(state, "ByName"); }
void BM_AgentGetWorldPos_ByObject(benchmark::State& state) { Measure(state, "ByObject"); }
void BM_AgentGetWorldPos_NativePeer(benchmark::State& state) { Measure(state, "Peer"); }
BENCHMARK(BM_AgentGetWorldPos_ByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentGetWorldPos_ByObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentGetWorldPos_NativePeer)->Unit(benchmark::kMillisecond);

} // namespace
