// Input dispatch against its peer: 100 queued events offered to 10 active
// mappers of 50 mappings each, none matching, against a plain loop
// comparing the same (code, kind) pairs held in a std::vector. The target:
// at most twice the peer's time.
#include "app/input/InputMapper.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kMappers = 10;
constexpr int kMappings = 50;
constexpr int kEvents = 100;

void BM_ProcessEventsNoneMatching(benchmark::State& state) {
  std::vector<std::unique_ptr<InputMapper>> mappers;
  for (int m = 0; m < kMappers; ++m) {
    mappers.push_back(std::make_unique<InputMapper>());
    for (int i = 0; i < kMappings; ++i) mappers.back()->AddMapping(2000 + i, 0, "Unused", -1);
    mappers.back()->SetActive(true);
  }
  InputMapper::SetInputEnabled(true);
  InputMapper::ProcessEvents(); // pending to active
  for (auto _ : state) {
    for (int e = 0; e < kEvents; ++e) InputMapper::QueueRawEvent(e, 0, 0.0f, 0.0f, nullptr, -1);
    InputMapper::ProcessEvents();
  }
  for (auto& m : mappers) m->SetActive(false);
  InputMapper::SetInputEnabled(false);
}
BENCHMARK(BM_ProcessEventsNoneMatching);

void BM_PlainLoopPeer(benchmark::State& state) {
  std::vector<std::vector<std::pair<int, int>>> mappers(kMappers);
  for (auto& m : mappers)
    for (int i = 0; i < kMappings; ++i) m.emplace_back(2000 + i, 0);
  std::vector<std::pair<int, int>> queue;
  int matched = 0;
  for (auto _ : state) {
    for (int e = 0; e < kEvents; ++e) queue.emplace_back(e, 0);
    benchmark::DoNotOptimize(queue.data());
    for (const auto& event : queue)
      for (const auto& m : mappers)
        for (const auto& mapping : m) matched += mapping == event;
    queue.clear();
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_PlainLoopPeer);

} // namespace
