// The string and table libraries' heavy functions, called through the native
// interface. reference/libs.lua does the same work for the reference
// interpreter (lua5.1 Engine/Bench/scriptvm/reference/libs.lua), timing only
// the library calls, for the ratio (docs/SCRIPTVM.md, "Speed").

#include "kit/VMAssembler.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kListSize = 100000;

void* PlainAlloc(void*, void* p, size_t, size_t n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

// A state with the libraries. The benchmarks renew it (untimed) when it grows
// large, so that no batch pays for a full collection of earlier batches'
// garbage that a script's run would not carry.
lua_State* OpenState() {
  lua_State* L = lua_newstate(PlainAlloc, nullptr);
  luaL_openlibs(L);
  return L;
}

// Renews the state (untimed) once its garbage passes 32 MB; setup then
// restores the globals the benchmark reads.
void RenewWhenLarge(benchmark::State& state, lua_State*& L, void (*setup)(lua_State*) = nullptr) {
  if (lua_gc(L, LUA_GCCOUNT, 0) < (32 << 10)) return;
  state.PauseTiming();
  lua_close(L);
  L = OpenState();
  if (setup) setup(L);
  state.ResumeTiming();
}

void PushLibraryFunction(lua_State* L, const char* lib, const char* name) {
  lua_getglobal(L, lib);
  lua_getfield(L, -1, name);
  lua_remove(L, -2);
}

// The same pseudo-random list as libs.lua: x = (x * 1103515245 + 12345) % 2^31.
void PushRandomList(lua_State* L) {
  lua_createtable(L, kListSize, 0);
  uint32_t x = 42;
  for (int i = 1; i <= kListSize; ++i) {
    x = static_cast<uint32_t>((static_cast<uint64_t>(x) * 1103515245u + 12345u) % 2147483648u);
    lua_pushnumber(L, static_cast<lua_Number>(x % 100000));
    lua_rawseti(L, -2, i);
  }
}

// function(a, b) return b < a end
const char* kDescending = R"(
    .params 2
    lt 0 1 0
    jmp @no
    loadbool 2 1 0
    return 2 2
  no:
    loadbool 2 0 0
    return 2 2
)";

void Sort(benchmark::State& state, bool withComparator) {
  lua_State* L = OpenState();
  for (auto _ : state) {
    state.PauseTiming();
    lua_settop(L, 0);
    PushLibraryFunction(L, "table", "sort");
    PushRandomList(L);
    if (withComparator) vmtest::LoadAssembly(L, kDescending);
    state.ResumeTiming();
    lua_call(L, withComparator ? 2 : 1, 0);
    RenewWhenLarge(state, L);
  }
  lua_close(L);
}

void BM_Sort(benchmark::State& state) { Sort(state, false); }
void BM_SortComparator(benchmark::State& state) { Sort(state, true); }

// The functions are looked up once, as a script keeps them in locals.
void BM_InsertRemove(benchmark::State& state) {
  lua_State* L = OpenState();
  for (auto _ : state) {
    lua_settop(L, 0);
    PushLibraryFunction(L, "table", "insert"); // 1
    PushLibraryFunction(L, "table", "remove"); // 2
    lua_newtable(L);                           // 3
    for (int i = 1; i <= kListSize; ++i) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_pushinteger(L, i);
      lua_call(L, 2, 0);
    }
    for (int i = 1; i <= kListSize; ++i) {
      lua_pushvalue(L, 2);
      lua_pushvalue(L, 3);
      lua_call(L, 1, 1);
      lua_pop(L, 1);
    }
    RenewWhenLarge(state, L);
  }
  lua_close(L);
}

void SetUpList(lua_State* L) {
  PushRandomList(L);
  lua_setglobal(L, "list");
}

void BM_Concat(benchmark::State& state) {
  lua_State* L = OpenState();
  SetUpList(L);
  for (auto _ : state) {
    PushLibraryFunction(L, "table", "concat");
    lua_getglobal(L, "list");
    lua_pushliteral(L, ",");
    lua_call(L, 2, 1);
    benchmark::DoNotOptimize(lua_objlen(L, -1));
    lua_pop(L, 1);
    RenewWhenLarge(state, L, SetUpList);
  }
  lua_close(L);
}

void SetUpText(lua_State* L) {
  PushLibraryFunction(L, "string", "rep");
  lua_pushliteral(L, "hello world ");
  lua_pushinteger(L, 10000);
  lua_call(L, 2, 1);
  lua_setglobal(L, "text");
}

// gsub over 120 KB of text, a plain and a pattern replacement.
void BM_Gsub(benchmark::State& state) {
  lua_State* L = OpenState();
  SetUpText(L);
  for (auto _ : state) {
    PushLibraryFunction(L, "string", "gsub");
    lua_getglobal(L, "text");
    lua_pushliteral(L, "o");
    lua_pushliteral(L, "0");
    lua_call(L, 3, 1);
    PushLibraryFunction(L, "string", "gsub");
    lua_insert(L, -2);
    lua_pushliteral(L, "%w+");
    lua_pushliteral(L, "<%0>");
    lua_call(L, 3, 1);
    benchmark::DoNotOptimize(lua_objlen(L, -1));
    lua_pop(L, 1);
    RenewWhenLarge(state, L, SetUpText);
  }
  lua_close(L);
}

void BM_Format(benchmark::State& state) {
  lua_State* L = OpenState();
  for (auto _ : state) {
    lua_settop(L, 0);
    PushLibraryFunction(L, "string", "format");
    for (int i = 1; i <= kListSize; ++i) {
      lua_pushvalue(L, 1);
      lua_pushliteral(L, "%d:%s:%5.2f");
      lua_pushinteger(L, i);
      lua_pushliteral(L, "x");
      lua_pushnumber(L, static_cast<lua_Number>(i) * 0.5f);
      lua_call(L, 4, 1);
      lua_pop(L, 1);
    }
    RenewWhenLarge(state, L);
  }
  lua_close(L);
}

BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortComparator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Concat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond);

} // namespace
