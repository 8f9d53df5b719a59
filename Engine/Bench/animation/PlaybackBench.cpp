// The controllers' frame pass and the mixer blend against hand-written
// peers: AdvanceAll over 10,000 playing looping controllers against a loop
// over plain records applying the same advance, wrap and clamp arithmetic;
// AnimationMixer<float> over 1, 4 and 16 keyed values in two priorities
// against a loop that evaluates the same values and forms the same
// weighted sums by level. The "heap" counter reports the bytes the engine
// heap grew by over the run (it must stay 0).
#include "MixerBenchKit.h"
#include "animation/AnimationMixer.h"
#include "animation/values/KeyframedValue.h"
#include "core/Heap.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kControllers = 10000;

void BM_AdvanceAll(benchmark::State& state) {
  std::vector<Ptr<PlaybackController>> held;
  for (int i = 0; i < kControllers; ++i) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->SetLength(1.0f + float(i % 7));
    c->SetFlag(PlaybackController::kLooping);
    c->Play();
    held.push_back(c);
  }
  PlaybackController::AdvanceAll(0.01f, 0.01f);
  const uint64_t before = Heap::GetAllocatedBytes();
  for (auto _ : state) PlaybackController::AdvanceAll(0.016f, 0.016f);
  state.counters["heap"] = double(Heap::GetAllocatedBytes() - before);
  held.clear();
  PlaybackController::PurgeUnreferenced();
}
BENCHMARK(BM_AdvanceAll);

struct PlainController {
  float mTime = 0.0f, mLength = 1.0f, mScale = 1.0f;
  int32_t mFlags = 0x40 | 0x10;
  int32_t mLoops = 0;
};

void BM_HandAdvance(benchmark::State& state) {
  std::vector<PlainController> all(kControllers);
  for (int i = 0; i < kControllers; ++i) all[size_t(i)].mLength = 1.0f + float(i % 7);
  for (auto _ : state) {
    for (PlainController& c : all) {
      if (!(c.mFlags & 0x10) || (c.mFlags & 0x22)) continue;
      float t = c.mTime + 0.016f * c.mScale;
      if (t > c.mLength) {
        while (t > c.mLength) {
          t -= c.mLength;
          ++c.mLoops;
        }
      }
      if (t < 0.0f) t = std::fmod(t, c.mLength) + c.mLength;
      c.mTime = std::clamp(t, 0.0f, c.mLength);
      if (!std::isfinite(c.mTime)) c.mTime = 0.0f;
    }
    benchmark::DoNotOptimize(all.data());
  }
}
BENCHMARK(BM_HandAdvance);

struct MixData {
  std::vector<std::unique_ptr<KeyframedValue<float>>> values;
  std::vector<Ptr<PlaybackController>> controllers;
  AnimationMixer<float> mixer;
  explicit MixData(int n) {
    for (int i = 0; i < n; ++i) {
      auto v = std::make_unique<KeyframedValue<float>>();
      for (int k = 0; k < 8; ++k) v->AddKey(float(k), float((k * 7 + i) % 5), eTangentKnot);
      Ptr<PlaybackController> c(new PlaybackController);
      c->SetLength(7.0f);
      c->Play();
      c->SetPriority(i % 2 ? 5 : 10);
      c->SetContribution(i % 2 ? 1.0f : 0.5f / float(n));
      c->PropagateTime(0.1f + 0.37f * float(i));
      mixer.AddValue(c.Get(), v.get(), nullptr, 1);
      values.push_back(std::move(v));
      controllers.push_back(c);
    }
  }
};

void BM_MixerFloat(benchmark::State& state) {
  MixData d(int(state.range(0)));
  TimeMixer(state, d.mixer);
}
BENCHMARK(BM_MixerFloat)->Arg(1)->Arg(4)->Arg(16);

// The same values by hand: evaluate each in priority order, sum each
// level's weighted values, lay the higher level over the lower.
void BM_HandMixFloat(benchmark::State& state) {
  MixData d(int(state.range(0)));
  struct Entry {
    AnimationValueInterfaceBase* value;
    PlaybackController* controller;
  };
  std::vector<Entry> high, low;
  for (size_t i = 0; i < d.values.size(); ++i)
    (d.controllers[i]->mPriority == 10 ? high : low).push_back({d.values[i].get(), d.controllers[i].Get()});
  ComputedValue<float> work[16];
  for (auto _ : state) {
    float levelValue[2] = {0, 0}, levelMax[2] = {0, 0};
    int li = 0;
    for (const std::vector<Entry>* level : {&high, &low}) {
      float sum = 0.0f;
      int n = 0;
      for (const Entry& e : *level) {
        const float w = e.controller->mActiveContribution;
        work[n] = ComputedValue<float>();
        e.value->ComputeValue(&work[n], e.controller->GetEffectiveTime(), &w);
        sum += work[n].mContribution;
        ++n;
      }
      float v = 0.0f, m = 0.0f;
      for (int i = 0; i < n; ++i) {
        v += work[i].mContribution / std::max(sum, 0.000001f) * work[i].mValue;
        m = std::max(m, work[i].mContribution);
      }
      levelValue[li] = v;
      levelMax[li++] = m;
    }
    const float strongest = std::max(std::max(levelMax[0], levelMax[1]), 0.000001f);
    float out = levelValue[1];
    out = out + (levelValue[0] - out) * (levelMax[0] / strongest);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_HandMixFloat)->Arg(1)->Arg(4)->Arg(16);

} // namespace
