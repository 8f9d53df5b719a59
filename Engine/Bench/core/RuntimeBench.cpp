/*
 * Pits three engine runtime mechanisms against standard-library equivalents on the same work:
 * walking the Periodic list against a vector of pointers to the same 10,000 objects, a
 * CallbackList of 1,000 plain functions against a vector of std::function, and a console line with
 * one listener against snprintf into a stack buffer. Each called function writes to a global
 * (gSink, gTotal, gSeenLength), and each loop passes that global to DoNotOptimize, so every call
 * has an effect that can't be dropped. Both walks call Tickers() first so the objects exist before
 * the timed loop.
 */
#include "BenchSupport.h"
#include "core/Periodic.h"
#include "core/Thread.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/Console.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// ---- the frame walk: the same virtual calls through the intrusive list and
// through a vector of pointers.
int gSink = 0;

struct Ticker : Periodic {
  // With mStep at 1, one full walk raises gSink by exactly kObjects.
  void PeriodicCall() override { gSink += mStep; }
  int mStep = 1;
};

constexpr int kObjects = 10000;

// Built once on first call and never freed, so the tickers stay registered for every later
// benchmark.
std::vector<std::unique_ptr<Ticker>>& Tickers() {
  static std::vector<std::unique_ptr<Ticker>> tickers = [] {
    std::vector<std::unique_ptr<Ticker>> made;
    for (int i = 0; i < kObjects; ++i) made.push_back(std::make_unique<Ticker>());
    return made;
  }();
  return tickers;
}

void BM_PeriodicWalk(benchmark::State& state) {
  Tickers();
  for (auto _ : state) {
    Periodic::CallAll();
    benchmark::DoNotOptimize(gSink);
  }
  // Counts one item per object call, so items per second compares directly with the vector walk.
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_VectorOfPointersWalk(benchmark::State& state) {
  // The same objects, newest first as the list holds them.
  std::vector<Periodic*> objects;
  // Reverse order gives the same newest-first sequence as the list walk, so both pay for the same
  // memory order.
  for (auto it = Tickers().rbegin(); it != Tickers().rend(); ++it) objects.push_back(it->get());
  for (auto _ : state) {
    for (Periodic* object : objects) object->PeriodicCall();
    benchmark::DoNotOptimize(gSink);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// ---- calling 1,000 callbacks with an int.
constexpr int kCallbacks = 1000;
int gTotal = 0;
void AddA(int v) { gTotal += v; }
void AddB(int v) { gTotal += v + 1; }

void BM_CallbacksCall(benchmark::State& state) {
  CallbackList list;
  // Odd i gets AddA and even i gets AddB: with value 3, one pass adds 500 × 3 + 500 × 4 = 3500 to
  // gTotal.
  for (int i = 0; i < kCallbacks; ++i) list.PushBack(new Function1<int>(i % 2 ? &AddA : &AddB));
  int value = 3;
  for (auto _ : state) {
    Callbacks::Call(list, value);
    benchmark::DoNotOptimize(gTotal);
  }
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BM_StdFunctionCall(benchmark::State& state) {
  std::vector<std::function<void(int)>> functions;
  for (int i = 0; i < kCallbacks; ++i) functions.emplace_back(i % 2 ? &AddA : &AddB);
  int value = 3;
  for (auto _ : state) {
    for (auto& f : functions) f(value);
    benchmark::DoNotOptimize(gTotal);
  }
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

// ---- one 60-character console line, one listener, no echo, against
// formatting the same line into a stack buffer.
size_t gSeenLength = 0;
// Summing lengths gives the listener a result that DoNotOptimize can keep.
void SeeLine(const TextBuffer::Line& line) { gSeenLength += size_t(line.mLength); }

const String& ResourceName() {
  static const String name("adv_forestclearing_scene.d3dtx"); // on the string arena
  return name;
}

void BM_ConsoleLine(benchmark::State& state) {
  bench::StartIdleThread();
  InitMainThread();
  ConsoleBase console;
  console.SetEchoThreshold(-1);
  console.AddListener(new ConsoleBase::Listener(&SeeLine));
  const String& name = ResourceName();
  for (auto _ : state) {
    console.SetLevel(2);
    // The formatted line is 8 + 30 + 2 + 4 + 16 = 60 characters, then the newline.
    console << "Loaded: " << name << " (" << 4096 << " KB) from caches\n";
  }
  benchmark::DoNotOptimize(gSeenLength);
  state.SetItemsProcessed(state.iterations());
}

void BM_SnprintfLine(benchmark::State& state) {
  bench::StartIdleThread();
  const String& name = ResourceName();
  for (auto _ : state) {
    char buffer[1024];
    // snprintf returns 61 here, the full length without the terminator, well under the 1024-byte
    // buffer.
    int n = std::snprintf(buffer, sizeof buffer, "Loaded: %s (%d KB) from caches\n", name.c_str(), 4096);
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_PeriodicWalk);
BENCHMARK(BM_VectorOfPointersWalk);
BENCHMARK(BM_CallbacksCall);
BENCHMARK(BM_StdFunctionCall);
BENCHMARK(BM_ConsoleLine);
BENCHMARK(BM_SnprintfLine);
