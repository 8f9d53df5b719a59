// The value pushers, property-set tables and container reads, each against
// the plainest code that does the same work:
//  - PushVector3 against lua_createtable and three lua_setfield calls with
//    literal keys (target: at most 1.0x the time);
//  - PushValue of a held object among 10,000 mapped objects against
//    std::map::find and lua_rawgeti of its table (target: at most 1.5x);
//  - a script reading a float key one parent up through a property set's
//    table, against the same loop calling a native function that hashes the
//    key's text, reads GetKeyValue<float> and pushes it (target: at most
//    1.5x);
//  - ContainerGetElement by position over a DCArray<float> of 1,000 against
//    indexing a script array of the same numbers (target: at most 3x).
#include "core/DCArray.h"
#include "core/Vector.h"
#include "meta/ContainerMeta.h"
#include "resource/ObjCacheMgr.h"
#include "script/ContainerScriptFunctions.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct BenchHeld {
  static constexpr char kMetaTypeName[] = "class BenchHeld";
  int mValue = 0;
};

lua_State* FreshState() {
  ScriptManager::CreateState();
  return ScriptManager::GetState();
}

void BM_PushVector3(benchmark::State& state) {
  lua_State* L = FreshState();
  const Vector3 v(1.5f, 2.5f, -3.0f);
  for (auto _ : state) {
    ScriptManager::PushVector3(L, v);
    lua_settop(L, 0);
  }
  ScriptManager::DestroyState();
}
BENCHMARK(BM_PushVector3);

void BM_PushVector3_LiteralKeys(benchmark::State& state) {
  lua_State* L = FreshState();
  const Vector3 v(1.5f, 2.5f, -3.0f);
  for (auto _ : state) {
    lua_checkstack(L, 2);
    lua_createtable(L, 0, 0);
    lua_pushnumber(L, v.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v.y);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, v.z);
    lua_setfield(L, -2, "z");
    lua_settop(L, 0);
  }
  ScriptManager::DestroyState();
}
BENCHMARK(BM_PushVector3_LiteralKeys);

constexpr int kObjects = 10000;

void BM_PushValue_HeldObject(benchmark::State& state) {
  lua_State* L = FreshState();
  std::vector<BenchHeld> objects(kObjects);
  MetaClassDescription* type = GetMetaClassDescription<BenchHeld>();
  for (BenchHeld& object : objects) ScriptManager::GetScriptObject(&object, type)->CreateTable();
  int i = 0;
  for (auto _ : state) {
    ScriptManager::PushValue(L, &objects[i], type);
    lua_settop(L, 0);
    i = (i + 7919) % kObjects;
  }
  ScriptManager::DestroyState();
}
BENCHMARK(BM_PushValue_HeldObject);

void BM_PushValue_MapPeer(benchmark::State& state) {
  lua_State* L = FreshState();
  std::vector<BenchHeld> objects(kObjects);
  std::map<const void*, int> refs;
  for (BenchHeld& object : objects) {
    lua_newtable(L);
    refs[&object] = luaL_ref(L, LUA_GLOBALSINDEX);
  }
  int i = 0;
  for (auto _ : state) {
    auto it = refs.find(&objects[i]);
    lua_rawgeti(L, LUA_GLOBALSINDEX, it->second);
    lua_settop(L, 0);
    i = (i + 7919) % kObjects;
  }
  ScriptManager::DestroyState();
}
BENCHMARK(BM_PushValue_MapPeer);

// A set with the key one parent up, its table as the global "props".
struct PropertyWorld {
  ObjCacheMgr mCache;
  Handle<PropertySet> mParent = PropertySet::FindOrCreate("bench_parent.prop");
  Handle<PropertySet> mChild = PropertySet::FindOrCreate("bench_child.prop");
  PropertyWorld() {
    const float speed = 2.5f;
    mParent.GetObject()->SetKeyValue(Symbol("speed"), &speed, true);
    mChild.GetObject()->AddParent(mParent, false);
  }
};
PropertySet* gpBenchSet = nullptr;

int ReadSpeed(lua_State* L) {
  const Symbol key(lua_tostring(L, 1));
  float value = 0;
  gpBenchSet->GetKeyValue(key, value, 1);
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}

constexpr const char* kReadLoop = "local p, s = props, 0 for i = 1, 1000 do s = s + p.speed end return s";
constexpr const char* kNativeLoop = "local s = 0 for i = 1, 1000 do s = s + ReadSpeed('speed') end return s";

// Times the compiled text, which must answer expected, per 1,000 reads.
void TimeLoop(benchmark::State& state, lua_State* L, const char* text, float expected) {
  if (luaL_loadstring(L, text) != 0) std::abort();
  const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    if (lua_pcall(L, 0, 1, 0) != 0 || lua_tonumber(L, -1) != expected) std::abort();
    lua_settop(L, 0);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void RunLoop(benchmark::State& state, const char* text) {
  PropertyWorld world;
  lua_State* L = FreshState();
  gpBenchSet = world.mChild.GetObject();
  ScriptManager::PushHandle(L, world.mChild);
  lua_setglobal(L, "props");
  lua_register(L, "ReadSpeed", ReadSpeed);
  TimeLoop(state, L, text, 2500);
  ScriptManager::DestroyState();
}

void BM_PropertyRead_Table(benchmark::State& state) { RunLoop(state, kReadLoop); }
BENCHMARK(BM_PropertyRead_Table);
void BM_PropertyRead_NativePeer(benchmark::State& state) { RunLoop(state, kNativeLoop); }
BENCHMARK(BM_PropertyRead_NativePeer);

void RunContainerLoop(benchmark::State& state, const char* text) {
  RegisterContainerScriptFunctions();
  lua_State* L = FreshState();
  DCArray<float> numbers;
  for (int i = 0; i < 1000; ++i) numbers.Append(float(i));
  ScriptManager::PushValue(L, &numbers, GetMetaClassDescription<DCArray<float>>());
  lua_setglobal(L, "a");
  luaL_dostring(L, "t = {} for i = 0, 999 do t[i + 1] = i end");
  lua_settop(L, 0);
  TimeLoop(state, L, text, 499500);
  ScriptManager::DestroyState();
}

void BM_ContainerGetElement(benchmark::State& state) {
  RunContainerLoop(state,
                   "local a, get, s = a, ContainerGetElement, 0 for i = 0, 999 do s = s + get(a, i) end return s");
}
BENCHMARK(BM_ContainerGetElement);
void BM_ContainerGetElement_ScriptArrayPeer(benchmark::State& state) {
  RunContainerLoop(state, "local t, s = t, 0 for i = 1, 1000 do s = s + t[i] end return s");
}
BENCHMARK(BM_ContainerGetElement_ScriptArrayPeer);

} // namespace
