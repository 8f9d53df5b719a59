// The script host's frame step and its garbage-collection policy: on top of
// the interpreter's own incremental collector, budgeted extra steps while
// script memory is low (at most 1/30 s, at most every 1/3 s), and a full
// collection on request.
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "script/ScriptHeap.h"
#include "script/ScriptHostState.h"
#include "script/ScriptManager.h"

namespace {

constexpr uint64_t kLowMemoryMainHeapBytes = 5242880;    // script blocks in the global heap
constexpr float kLowMemoryHeapFraction = 0.8f;           // of the private heap
constexpr double kLowMemorySpacing = 0.3333333333333333; // seconds between low-memory steps
constexpr double kLowMemoryBudget = 0.03333333333333333; // seconds of collector steps at most

// The last collection's reading of the policy's clock. The first is taken
// as the program starts, so a low-memory step can run as soon as 1/3 s has
// passed since then.
uint64_t gLastCollection = CycleTimer::Now();

double SecondsBetween(uint64_t from, uint64_t to) {
  return double(to - from) * ScriptPolicy().GetSecondsPerTick(); // wraps as an unsigned count
}

} // namespace

uint64_t ScriptPolicyEnvironment::Now() { return CycleTimer::Now(); }
double ScriptPolicyEnvironment::GetSecondsPerTick() { return CycleTimer::GetSecondsPerCycle(); }
uint64_t ScriptPolicyEnvironment::GetBytesInMainHeap() { return GetScriptBytesInMainHeap(); }
float ScriptPolicyEnvironment::GetHeapPercentUsed() { return GetScriptHeap().GetPercentUsed(); }

ScriptPolicyEnvironment& ScriptPolicy() {
  static ScriptPolicyEnvironment sDefault;
  ScriptPolicyEnvironment* policy = ScriptHost().mpPolicy;
  return policy ? *policy : sDefault;
}

void ScriptManager::SetPolicyEnvironment(ScriptPolicyEnvironment* environment) {
  ScriptHost().mpPolicy = environment;
  gLastCollection = ScriptPolicy().Now();
}

int LuaGetRemainingPoolObjects() {
  Pool& pool = ScriptObject::GetPool();
  const uint64_t block = uint64_t(pool.GetBlockSize());
  return block ? int((pool.GetTotalBytes() - pool.GetUsedBytes()) / block) : 0;
}

bool ScriptManager::IsLuaMemoryLow() {
  ScriptPolicyEnvironment& policy = ScriptPolicy();
  return policy.GetBytesInMainHeap() >= kLowMemoryMainHeapBytes ||
         policy.GetHeapPercentUsed() >= kLowMemoryHeapFraction;
}

int ScriptManager::CollectIfMemoryLow() {
  lua_State* L = GetState();
  if (!L || !IsLuaMemoryLow()) return 0;
  ScriptPolicyEnvironment& policy = ScriptPolicy();
  if (!(SecondsBetween(gLastCollection, policy.Now()) > kLowMemorySpacing)) return 0;
  ConsoleHookPrint(1, nullptr, "Lua memory is low, running partial collection...\n");
  ConsoleHookPrintf(1, nullptr, "  sLuaInMainHeap() %llu\n", (unsigned long long)policy.GetBytesInMainHeap());
  ConsoleHookPrintf(1, nullptr, "  sLuaHeap.GetPercentUsed()    %g\n", double(policy.GetHeapPercentUsed()));
  ConsoleHookPrintf(1, nullptr, "  LuaGetRemainingPoolObjects() %d\n", LuaGetRemainingPoolObjects());
  const uint64_t start = policy.Now();
  int steps = 0;
  do {
    ++steps;
    if (lua_gc(L, LUA_GCSTEP, 1) == 1) break; // a cycle has just finished
  } while (IsLuaMemoryLow() && SecondsBetween(start, policy.Now()) < kLowMemoryBudget);
  gLastCollection = policy.Now();
  return steps;
}

void ScriptManager::CollectGarbage() {
  lua_State* L = GetState();
  if (!L) return;
  ConsoleHookPrint(2, nullptr, "Forcing full Lua garbage collection...\n");
  lua_gc(L, LUA_GCCOLLECT, 0);
  gLastCollection = ScriptPolicy().Now();
}

void ScriptManager::Update(float delta) {
  CollectIfMemoryLow();
  ScriptObject::ReapAbandonedHttpWaits();
  if (lua_State* L = GetState(); L && Hooks().mRunPendingWebCallbacks) {
    const int top = lua_gettop(L);
    Hooks().mRunPendingWebCallbacks(L);
    lua_settop(L, top);
  }
  // A pending script runs on a state made for it; every earlier thread,
  // reference and global is gone by then.
  ScriptHostState& host = ScriptHost();
  if (!host.mPendingScript.empty()) {
    const String script = host.mPendingScript;
    host.mPendingScript = String();
    CreateState();
    DoLoad(script);
  } else if (!GetState()) {
    CreateState();
  }
  StepThreads(delta);
  SweepDeadThreads();
}
