// The script host's hot paths against their peers, measured in one run:
//  - ScriptManager::Allocate replaying the allocation trace of two benchmark
//    scripts (tables.lua, strings.lua), against glibc malloc/realloc/free
//    replaying the same trace (target: at least 0.9x the throughput);
//  - tables.lua and memory.lua (small sizes) on a host state, against the
//    same scripts on a state over plain realloc (target: at most 1.1x the
//    time);
//  - GetVector3 of a table through the key references, against three
//    lua_getfield calls with literal keys (target: at most 1.0x).
#include "core/Vector.h"
#include "script/ScriptHeap.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string ScriptPath(const char* name) { return std::string(ENGINE_SOURCE_DIR) + "/Engine/Bench/scripts/" + name; }

void* PlainAlloc(void*, void* p, size_t, size_t n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

// A benchmark script's text, read once.
const std::string& ScriptText(const char* name) {
  static std::unordered_map<std::string, std::string> texts;
  std::string& text = texts[name];
  if (text.empty()) {
    std::ifstream in(ScriptPath(name), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// Runs a benchmark script with its size argument and print silenced. The
// text is compiled from memory: a host state loads files through the
// engine's file system, which the peers do not have.
void RunScript(lua_State* L, const char* name, int size) {
  lua_createtable(L, 1, 0);
  lua_pushinteger(L, size);
  lua_rawseti(L, -2, 1);
  lua_setglobal(L, "arg");
  luaL_dostring(L, "print = function() end");
  const std::string& text = ScriptText(name);
  if (luaL_loadbuffer(L, text.data(), text.size(), name) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    std::fprintf(stderr, "%s: %s\n", name, lua_tostring(L, -1));
    std::abort();
  }
  lua_settop(L, 0);
}

// ---- allocation traces

// One allocator call: the block it was given (by id, -1 none), the sizes,
// and the id of the block it answered (-1 none).
struct TraceOp {
  int32_t in;
  int32_t out;
  uint32_t osize;
  uint32_t nsize;
};
struct Trace {
  std::vector<TraceOp> ops;
  int32_t blocks = 0;
};

struct Recorder {
  Trace trace;
  std::unordered_map<void*, int32_t> ids;
};

void* RecordingAlloc(void* ud, void* p, size_t osize, size_t nsize) {
  Recorder& r = *static_cast<Recorder*>(ud);
  int32_t in = -1;
  if (p) {
    in = r.ids[p];
    r.ids.erase(p);
  }
  void* q = PlainAlloc(nullptr, p, osize, nsize);
  int32_t out = -1;
  if (q) {
    out = r.trace.blocks++;
    r.ids[q] = out;
  }
  r.trace.ops.push_back({in, out, uint32_t(osize), uint32_t(nsize)});
  return q;
}

// Every allocator call of a whole state's life: open, run the script, close.
const Trace& ScriptTrace() {
  static const Trace trace = [] {
    Recorder recorder;
    lua_State* L = lua_newstate(RecordingAlloc, &recorder);
    luaL_openlibs(L);
    RunScript(L, "tables.lua", 20);
    RunScript(L, "strings.lua", 5);
    lua_close(L);
    return recorder.trace;
  }();
  return trace;
}

template <class Alloc>
void Replay(benchmark::State& state, Alloc alloc) {
  const Trace& trace = ScriptTrace();
  std::vector<void*> blocks(size_t(trace.blocks), nullptr);
  for (auto _ : state) {
    for (const TraceOp& op : trace.ops) {
      void* q = alloc(op.in >= 0 ? blocks[size_t(op.in)] : nullptr, op.osize, op.nsize);
      if (op.out >= 0) blocks[size_t(op.out)] = q;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.ops.size()));
}

void BM_AllocateTrace_ScriptHeap(benchmark::State& state) {
  GetScriptHeap().EnsureAllocated();
  Replay(state, [](void* p, size_t osize, size_t nsize) { return ScriptManager::Allocate(nullptr, p, osize, nsize); });
}
BENCHMARK(BM_AllocateTrace_ScriptHeap)->Unit(benchmark::kMillisecond);

void BM_AllocateTrace_Glibc(benchmark::State& state) {
  Replay(state, [](void* p, size_t osize, size_t nsize) { return PlainAlloc(nullptr, p, osize, nsize); });
}
BENCHMARK(BM_AllocateTrace_Glibc)->Unit(benchmark::kMillisecond);

// ---- whole scripts on a host state and on a plain one

void RunOnHost(benchmark::State& state, const char* name, int size) {
  for (auto _ : state) {
    state.PauseTiming();
    ScriptManager::CreateState();
    lua_State* L = ScriptManager::GetState();
    state.ResumeTiming();
    RunScript(L, name, size);
    state.PauseTiming();
    ScriptManager::DestroyState();
    state.ResumeTiming();
  }
}

void RunOnPlain(benchmark::State& state, const char* name, int size) {
  for (auto _ : state) {
    state.PauseTiming();
    lua_State* L = lua_newstate(PlainAlloc, nullptr);
    luaL_openlibs(L);
    state.ResumeTiming();
    RunScript(L, name, size);
    state.PauseTiming();
    lua_close(L);
    state.ResumeTiming();
  }
}

void BM_Tables_HostState(benchmark::State& state) { RunOnHost(state, "tables.lua", 20); }
void BM_Tables_PlainState(benchmark::State& state) { RunOnPlain(state, "tables.lua", 20); }
void BM_Memory_HostState(benchmark::State& state) { RunOnHost(state, "memory.lua", 20000); }
void BM_Memory_PlainState(benchmark::State& state) { RunOnPlain(state, "memory.lua", 20000); }
BENCHMARK(BM_Tables_HostState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tables_PlainState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_HostState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_PlainState)->Unit(benchmark::kMillisecond);

// ---- reading a vector table

lua_State* VectorState() {
  ScriptManager::CreateState();
  lua_State* L = ScriptManager::GetState();
  luaL_dostring(L, "return {x = 1.5, y = 2.5, z = -3}");
  return L;
}

void BM_GetVector3_KeyReferences(benchmark::State& state) {
  lua_State* L = VectorState();
  Vector3 v;
  for (auto _ : state) {
    ScriptManager::GetVector3(L, 1, v);
    benchmark::DoNotOptimize(v);
  }
  ScriptManager::DestroyState();
}
BENCHMARK(BM_GetVector3_KeyReferences);

void BM_GetVector3_LiteralKeys(benchmark::State& state) {
  lua_State* L = VectorState();
  Vector3 v;
  for (auto _ : state) {
    if (lua_isstring(L, 1) || lua_type(L, 1) != LUA_TTABLE) std::abort();
    lua_checkstack(L, 2);
    lua_getfield(L, 1, "x");
    v.x = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, 1, "y");
    v.y = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, 1, "z");
    v.z = lua_tonumber(L, -1);
    lua_pop(L, 1);
    benchmark::DoNotOptimize(v);
  }
  ScriptManager::DestroyState();
}
BENCHMARK(BM_GetVector3_LiteralKeys);

} // namespace
