// Building a line's phoneme chore (it runs when a line starts) against a
// hand-written peer.
// - LipSync2::PhonemeAnimationData::GeneratePhonemeChore for a 40 s line of
//   400 keys over a table of twelve animated phonemes (the chore is taken
//   out of the cache and freed outside the timing, so every pass builds
//   it), against a loop that appends the same resources (name and
//   priority) and the same four contribution samples each to plain arrays
//   and sorts each track once. Both run with the engine's console
//   installed.
#include "ChoreBenchEngine.h"
#include "Platform/Time/Clock.h"
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/Chore.h"
#include "chore/ChoreTypes.h"
#include "chore/lipsync/LipSync2.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "core/runtime/Console.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int kPhonemeBenchKeys = 400;
constexpr float kPhonemeBenchLineLength = 40.0f;
const char* const kPhonemeBenchPhonemes[] = {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"};

// A table whose twelve phonemes name animations in the cache, and a line
// animation of 400 keys every 0.1 s (every 40th a "Default" key).
struct PhonemeBenchLine {
  // The engine's console, as a game has one: each track's level-2 "New
  // Resource" line is kept, not echoed to the debugger output.
  ConsoleBase console;
  ObjCacheMgr cache;
  plat::FakeClockSource clock;
  Handle<PhonemeTable> table;
  Handle<Animation> line;
  Ptr<PlaybackController> controller;

  PhonemeBenchLine() {
    StartChoreBenchEngine(clock);
    ConsoleBase::SetInstance(&console);
    auto* mouth = new PhonemeTable();
    mouth->mName = "mouth.ptable";
    for (const char* phoneme : kPhonemeBenchPhonemes) {
      const std::string name = std::string("mouth_") + phoneme + ".anm";
      auto* animation = new Animation();
      animation->mName = Symbol(name.c_str());
      animation->mLength = 0.5f;
      cache.AddCachedObject(name.c_str(), animation);
      mouth->SetAnimation(Symbol(phoneme), Handle<Animation>(String(name.c_str())));
    }
    table = Handle<PhonemeTable>(cache.AddCachedObject("mouth.ptable", mouth));
    auto* spoken = new Animation();
    spoken->mName = Symbol("line.anm");
    spoken->mLength = kPhonemeBenchLineLength;
    auto* track = new KeyframedValue<PhonemeKey>();
    track->mName = Symbol("Phoneme");
    for (int i = 0; i < kPhonemeBenchKeys; ++i) {
      KeyframedValue<PhonemeKey>::Sample s;
      s.mTime = 0.1f * float(i);
      s.mValue.mPhoneme = Symbol(kPhonemeBenchPhonemes[i % 40 == 39 ? 11 : (i * 7) % 11]);
      s.mValue.mFadeInTime = 0.05f + 0.01f * float(i % 3);
      s.mValue.mHoldTime = 0.04f * float(i % 4);
      s.mValue.mFadeOutTime = 0.08f;
      s.mValue.mTargetContribution = 0.6f + 0.1f * float(i % 4);
      track->mSamples.Append(s);
    }
    spoken->mValues.Append(Ptr<AnimationValueInterfaceBase>(track));
    line = Handle<Animation>(cache.AddCachedObject("line.anm", spoken));
    controller = Ptr<PlaybackController>(new PlaybackController);
    controller->SetLength(kPhonemeBenchLineLength);
  }
  ~PhonemeBenchLine() {
    controller->Kill();
    controller = nullptr;
    table.Clear();
    line.Clear();
    PlaybackController::PurgeUnreferenced();
    plat::SetClockSource(nullptr);
    ConsoleBase::SetInstance(nullptr);
  }
};

void BM_GeneratePhonemeChore(benchmark::State& state) {
  PhonemeBenchLine setup;
  LipSync2::PhonemeAnimationData data;
  data.mpLineController = setup.controller;
  data.mhLipSyncAnimation = setup.line;
  int resources = 0;
  for (auto _ : state) {
    Handle<Chore> chore = data.GeneratePhonemeChore(setup.table);
    state.PauseTiming();
    resources = chore.GetObject()->GetNumResources();
    setup.cache.FlushHandle(chore);
    state.ResumeTiming();
  }
  data.mpLineController = nullptr;
  state.counters["resources"] = double(resources);
  state.SetItemsProcessed(state.iterations() * kPhonemeBenchKeys);
}
BENCHMARK(BM_GeneratePhonemeChore)->Unit(benchmark::kMicrosecond);

// The peer's chore: resources by name and priority, each with its samples.
struct PhonemeBenchSample {
  float time, value;
  int tangent;
};
struct PhonemeBenchResource {
  String name;
  int32_t priority;
  std::vector<PhonemeBenchSample> samples;
};

void BM_GeneratePhonemeChoreByHand(benchmark::State& state) {
  PhonemeBenchLine setup;
  int resources = 0;
  for (auto _ : state) {
    PhonemeTable* table = setup.table.GetObject();
    AnimationValueInterfaceBase* track = setup.line.GetObject()->FindAnimatedValue(Symbol("Phoneme"), nullptr, 0);
    const int count = track->GetKeys(nullptr, nullptr, nullptr);
    std::vector<float> times(static_cast<size_t>(count), 0.0f);
    std::vector<PhonemeKey> keys(static_cast<size_t>(count));
    track->GetKeys(times.data(), nullptr, keys.data());
    std::vector<PhonemeBenchResource> chore;
    int32_t priority = 1;
    float latest = 0.0f, holdEnd = 0.0f;
    const Symbol rest("Default");
    for (int i = 0; i < count; ++i) {
      const PhonemeKey& key = keys[size_t(i)];
      const float t = times[size_t(i)];
      if (key.mPhoneme == rest || t >= kPhonemeBenchLineLength) continue;
      if (t > latest) ++priority, latest = t;
      const float total = key.mFadeInTime + key.mHoldTime + key.mFadeOutTime;
      float s = 1.0f;
      if (kPhonemeBenchLineLength < t + total) s = total > 0.0f ? (kPhonemeBenchLineLength - t) / total : 1.0f;
      s = std::clamp(s, 0.0f, 1.0f);
      PhonemeBenchResource& r = chore.emplace_back();
      r.name = table->GetEntryAnimation(key.mPhoneme).GetName();
      r.priority = priority;
      r.samples = {{t, 0.0f, eTangentFlat},
                   {t + key.mFadeInTime * s, key.mTargetContribution, eTangentSmooth},
                   {t + (key.mFadeInTime + key.mHoldTime) * s, key.mTargetContribution, eTangentSmooth},
                   {t + total * s, 0.0f, eTangentFlat}};
      holdEnd = t + (key.mFadeInTime + key.mHoldTime) * s;
    }
    PhonemeBenchResource& r = chore.emplace_back();
    r.name = table->GetEntryAnimation(rest).GetName();
    r.priority = 0;
    r.samples = {{0.0f, 0.0f, eTangentFlat},
                 {0.25f, 1.0f, eTangentFlat},
                 {holdEnd - 0.25f, 1.0f, eTangentFlat},
                 {holdEnd, 0.0f, eTangentFlat}};
    for (PhonemeBenchResource& each : chore)
      std::stable_sort(each.samples.begin(), each.samples.end(),
                       [](const PhonemeBenchSample& a, const PhonemeBenchSample& b) { return a.time < b.time; });
    resources = int(chore.size());
    benchmark::DoNotOptimize(chore.data());
    benchmark::ClobberMemory();
  }
  state.counters["resources"] = double(resources);
  state.SetItemsProcessed(state.iterations() * kPhonemeBenchKeys);
}
BENCHMARK(BM_GeneratePhonemeChoreByHand)->Unit(benchmark::kMicrosecond);

} // namespace
