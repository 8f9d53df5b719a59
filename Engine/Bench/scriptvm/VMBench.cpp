// The execution loop on hand-assembled code: numeric loops, calls, array
// and string-keyed table access. The same work as the Lua scripts in
// Engine/Bench/scriptvm/reference/, which the reference interpreter runs for
// the ratio (docs/SCRIPTVM.md, "Speed").

#include "kit/VMAssembler.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace svm;

void* PlainAlloc(void*, void* p, size_t, size_t n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  return std::realloc(p, n);
}

struct CallArgs {
  TaggedValue* func;
};

void CallMain(lua_State* L, void* ud) { Call(L, static_cast<CallArgs*>(ud)->func, 1); }

// The main closure stays in the first stack slot (reachable by the
// collector); each run calls a copy pushed above it.
lua_State* OpenWith(const char* text) {
  lua_State* L = lua_newstate(PlainAlloc, nullptr);
  if (!vmtest::LoadAssembly(L, text)) {
    lua_close(L);
    return nullptr;
  }
  return L;
}

void RunScript(benchmark::State& state, const char* text) {
  lua_State* L = OpenWith(text);
  if (L == nullptr) {
    state.SkipWithError("assembly failed");
    return;
  }
  ptrdiff_t main = SaveStack(L, L->top - 1); // the stack moves as it grows
  for (auto _ : state) {
    *L->top = *RestoreStack(L, main);
    ++L->top;
    CallArgs args{L->top - 1};
    if (ProtectedCall(L, CallMain, &args, SaveStack(L, args.func), 0) != 0) {
      state.SkipWithError("script failed");
      break;
    }
    benchmark::DoNotOptimize(L->top[-1].v.n);
    --L->top;
  }
  lua_close(L);
}

// s = 0; for i = 1, 5000000 do s = s + i * 0.5 end
const char* kNumericLoop = R"(
    loadk 0 #0
    loadk 1 #1
    loadk 2 #5000000
    loadk 3 #1
    forprep 1 @test
  body:
    mul 5 4 #0.5
    add 0 0 5
  test:
    forloop 1 @body
    return 0 2
)";

// function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end; fib(27)
const char* kFib = R"(
  .function fib
    .params 1
    lt 0 0 #2
    jmp @recurse
    return 0 2
  recurse:
    getglobal 1 "fib"
    sub 2 0 #1
    call 1 2 2
    getglobal 2 "fib"
    sub 3 0 #2
    call 2 2 2
    add 1 1 2
    return 1 2
  .end
    closure 0 fib
    setglobal 0 "fib"
    getglobal 0 "fib"
    loadk 1 #27
    call 0 2 2
    return 0 2
)";

// t = {}; for i = 1, 1000000 do t[i] = i end; s = 0; for r = 1, 3 do for i = 1, #t do s = s + t[i] end end
const char* kArray = R"(
    newtable 0 0 0
    loadk 1 #1
    loadk 2 #1000000
    loadk 3 #1
    forprep 1 @fill
  store:
    settable 0 4 4
  fill:
    forloop 1 @store
    loadk 5 #0
    loadk 6 #1
    loadk 7 #3
    loadk 8 #1
    forprep 6 @outer
  repeat:
    loadk 1 #1
    len 2 0
    loadk 3 #1
    forprep 1 @inner
  read:
    gettable 10 0 4
    add 5 5 10
  inner:
    forloop 1 @read
  outer:
    forloop 6 @repeat
    return 5 2
)";

// p = {x = 0, y = 1}; for i = 1, 3000000 do p.x = p.x + p.y end
const char* kFields = R"(
    newtable 0 0 2
    settable 0 "x" #0
    settable 0 "y" #1
    loadk 1 #1
    loadk 2 #3000000
    loadk 3 #1
    forprep 1 @test
  body:
    gettable 5 0 "x"
    gettable 6 0 "y"
    add 5 5 6
    settable 0 "x" 5
  test:
    forloop 1 @body
    gettable 5 0 "x"
    return 5 2
)";

// for i = 1, 1000000 do local t = {i, i} end
const char* kTableChurn = R"(
    loadk 1 #1
    loadk 2 #1000000
    loadk 3 #1
    forprep 1 @test
  body:
    newtable 5 2 0
    move 6 4
    move 7 4
    setlist 5 2 1
  test:
    forloop 1 @body
    return 4 2
)";

// for i = 1, 300000 do local s = "key" .. i end
const char* kStringChurn = R"(
    loadk 1 #1
    loadk 2 #300000
    loadk 3 #1
    forprep 1 @test
  body:
    loadk 5 "key"
    move 6 4
    concat 5 5 6
  test:
    forloop 1 @body
    return 4 2
)";

void BM_NumericLoop(benchmark::State& state) { RunScript(state, kNumericLoop); }
void BM_Fib(benchmark::State& state) { RunScript(state, kFib); }
void BM_ArrayTable(benchmark::State& state) { RunScript(state, kArray); }
void BM_StringFields(benchmark::State& state) { RunScript(state, kFields); }

void BM_TableChurn(benchmark::State& state) { RunScript(state, kTableChurn); }
void BM_StringChurn(benchmark::State& state) { RunScript(state, kStringChurn); }

BENCHMARK(BM_NumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableChurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringChurn)->Unit(benchmark::kMillisecond);

} // namespace
