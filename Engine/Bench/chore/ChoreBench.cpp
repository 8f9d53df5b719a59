// Playing chores against hand-written peers.
// - The frame pass: 100 playing chores of 4 agent tracks, each with 8
//   resource tracks whose "time", "contribution" and "additive" control
//   values are keyed, through ChoreInst::UpdateAll, against a loop that
//   samples the same values at each chore's time and stores the three
//   results per track in plain records. The pass's heap allocations are
//   counted after a warm-up pass.
// - Starting a chore: Chore::CreateInstance of one agent track with 10
//   resource tracks, each an animation of 60 joint transforms, against a
//   loop making the same track controllers, joint poses and mixer (found
//   through a hash map keyed by name, type and kind).
#include "../core/AllocationCount.h"
#include "ChoreBenchEngine.h"
#include "Platform/Time/Clock.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/SkeletonPoseCompoundValue.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreInst.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaOperation.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// With these counts a frame pass samples 100 × 4 × 8 × 3 = 9,600 control values, the item count
// both frame benchmarks report per iteration.
constexpr int kChores = 100;
constexpr int kAgentsPerChore = 4;
constexpr int kTracksPerAgent = 8;
constexpr int kStartTracks = 10;
constexpr int kJointsPerTrack = 60;

// A keyed control value: five keys over the track's 4 seconds, values
// varied by seed so no two tracks sample alike.
void AddControlKeys(ChoreResource& track, const char* name, int kind, int seed) {
  KeyframedValue<float>* value = track.AddControlValue(Symbol(name), kind);
  value->mSamples.Resize(5);
  for (int i = 0; i < 5; ++i) {
    value->mSamples[i].mTime = float(i);
    // Keys sit one second apart (times 0 to 4), so the reciprocal of the gap to the next key is 1.
    value->mSamples[i].mRecipTimeToNextSample = 1.0f;
    // Values are tenths from 0.0 to 1.0: seed 1 gives (7 + 0) % 11 = 7 → 0.7 at time 0, 10 → 1.0
    // at time 1, and 13 % 11 = 2 → 0.2 at time 2.
    value->mSamples[i].mValue = float((seed * 7 + i * 3) % 11) / 10.0f;
  }
}

// 100 playing chores, each with its own four agents.
struct PlayingChores {
  // The chores are handed to this cache as raw pointers, and nothing in this struct deletes them.
  ObjCacheMgr cache;
  // StartChoreBenchEngine installs this clock as the clock source by address, so the destructor
  // resets the source before the member goes away.
  plat::FakeClockSource clock;
  std::vector<Ptr<Agent>> agents;
  std::vector<Ptr<PlaybackController>> controllers;

  PlayingChores() {
    StartChoreBenchEngine(clock);
    int seed = 0;
    for (int c = 0; c < kChores; ++c) {
      const std::string choreName = "play" + std::to_string(c) + ".chore";
      auto* chore = new Chore();
      cache.AddCachedObject(choreName.c_str(), chore);
      chore->mName = choreName.c_str();
      chore->mLength = 4.0f;
      for (int a = 0; a < kAgentsPerChore; ++a) {
        const std::string agentName = "actor" + std::to_string(c) + "_" + std::to_string(a);
        agents.push_back(Agent::Create(agentName.c_str(), nullptr));
        ChoreAgent* agentTrack = chore->GetAgent(chore->AddAgent(agentName.c_str()));
        for (int t = 0; t < kTracksPerAgent; ++t) {
          const std::string trackName = agentName + "_track" + std::to_string(t);
          // The returned index is used both to reach the track and to attach it to its agent at
          // the end of the loop body.
          const int32_t index = chore->AddResource(trackName.c_str(), 0);
          ChoreResource* track = chore->GetResource(index);
          track->GetControlAnimation().ReleaseValues();
          track->mResLength = 4.0f;
          // Each control value takes the next seed, so seeds run from 1 to 9,600 across all
          // tracks; chore 0, agent 0, track 0 gets 1, 2 and 3.
          AddControlKeys(*track, "time", 1, ++seed);
          AddControlKeys(*track, "contribution", 2, ++seed);
          AddControlKeys(*track, "additive", 2, ++seed);
          agentTrack->AddResourceIndex(index);
        }
      }
      Ptr<PlaybackController> controller(new PlaybackController);
      // The returned instance is not kept here; the by-hand set-up finds it again from the
      // controller with ChoreInst::FromController.
      chore->CreateInstance(7, nullptr, controller);
      controller->Play();
      // Spreads start times over the keyed range: chore 0 at 0.25 s, chore 50 at 2.0 s and chore
      // 99 at 0.25 + 3.5 × 0.99 = 3.715 s, all inside the keys' 0 to 4 s.
      controller->SetTime(0.25f + 3.5f * float(c) / float(kChores));
      controllers.push_back(controller);
    }
  }
  ~PlayingChores() {
    // Controllers are killed and the vector cleared before the agents are deleted, and
    // PurgeUnreferenced runs only once this struct holds no references to them.
    for (Ptr<PlaybackController>& c : controllers) c->Kill();
    controllers.clear();
    for (Ptr<Agent>& agent : agents) Agent::Delete(agent);
    PlaybackController::PurgeUnreferenced();
    plat::SetClockSource(nullptr);
  }
};

void BM_ChoreInstUpdateAll(benchmark::State& state) {
  PlayingChores chores;
  // One untimed pass runs first, so whatever the first update allocates falls outside the count.
  ChoreInst::UpdateAll(); // warm-up
  const long before = bench::AllocationCount();
  for (auto _ : state) ChoreInst::UpdateAll();
  // This is a total over all iterations, not a per-pass figure; divide by the iteration count to
  // get one frame's allocations.
  state.counters["allocations"] = double(bench::AllocationCount() - before);
  benchmark::DoNotOptimize(chores.controllers[0]->GetTime());
  // Counts 9,600 sampled values per pass, the same as the by-hand peer, so the two item rates
  // compare directly.
  state.SetItemsProcessed(state.iterations() * kChores * kAgentsPerChore * kTracksPerAgent * 3);
}
BENCHMARK(BM_ChoreInstUpdateAll);

// The peer's records: a track's three control values and its results.
struct PlainTrack {
  // These are borrowed pointers into a resource's control animation, inside chores that the
  // PlayingChores cache holds for the whole benchmark.
  AnimationValueInterfaceBase* time;
  AnimationValueInterfaceBase* contribution;
  AnimationValueInterfaceBase* additive;
  float timePercent = 0.0f, contributionValue = 0.0f, additiveMix = 0.0f;
};
struct PlainChore {
  PlaybackController* controller;
  std::vector<PlainTrack> tracks; // agents' tracks one after another
};

// Samples a value at time t as a lone contributor. The output starts at zero with contribution 1,
// and summing mValue and mAdditiveValue gives one number whichever of the two fields the value
// writes.
float SampleAtFullWeight(AnimationValueInterfaceBase* value, float t) {
  ComputedValue<float> out;
  out.mValue = 0.0f;
  out.mAdditiveValue = 0.0f;
  out.mContribution = 1.0f;
  value->ComputeValue(&out, t, kDefaultContributions.data());
  return out.mValue + out.mAdditiveValue;
}

void BM_ChoreUpdateByHand(benchmark::State& state) {
  PlayingChores chores;
  static const Symbol kTime("time"), kContribution("contribution"), kAdditive("additive");
  std::vector<PlainChore> plain;
  // All name lookups happen here, before timing, so the timed loop only reads controller times and
  // samples values.
  for (Ptr<PlaybackController>& c : chores.controllers) {
    ChoreInst* instance = ChoreInst::FromController(*c);
    Chore* chore = instance->GetChore();
    PlainChore record{c.Get(), {}};
    for (int32_t a = 0; a < chore->GetNumAgents(); ++a) {
      ChoreAgent* agent = chore->GetAgent(a);
      for (int32_t r = 0; r < agent->GetResourceCount(); ++r) {
        Animation& control = chore->GetResource(agent->GetResourceIndex(r))->GetControlAnimation();
        record.tracks.push_back({control.FindAnimatedValue(kTime, nullptr, 0),
                                 control.FindAnimatedValue(kContribution, nullptr, 0),
                                 control.FindAnimatedValue(kAdditive, nullptr, 0)});
      }
    }
    plain.push_back(std::move(record));
  }
  for (auto _ : state) {
    for (PlainChore& c : plain) {
      // Every track of a chore is sampled at that chore's controller time; nothing in this loop
      // moves those times, so each pass samples the same points.
      const float t = c.controller->GetTime();
      for (PlainTrack& track : c.tracks) {
        track.timePercent = SampleAtFullWeight(track.time, t);
        track.contributionValue = SampleAtFullWeight(track.contribution, t);
        track.additiveMix = 1.0f - SampleAtFullWeight(track.additive, t);
      }
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(plain[0].tracks[0].timePercent);
  state.SetItemsProcessed(state.iterations() * kChores * kAgentsPerChore * kTracksPerAgent * 3);
}
BENCHMARK(BM_ChoreUpdateByHand);

// One chore of one agent track and 10 resource tracks, each an animation
// in the cache with 60 keyed joint transforms (kind 3).
struct StartingChore {
  ObjCacheMgr cache;
  plat::FakeClockSource clock;
  Ptr<Agent> agent;
  Chore* chore = nullptr;

  StartingChore() {
    StartChoreBenchEngine(clock);
    agent = Agent::Create("starter", nullptr);
    chore = new Chore();
    cache.AddCachedObject("start.chore", chore);
    chore->mName = "start.chore";
    chore->mLength = 2.0f;
    ChoreAgent* agentTrack = chore->GetAgent(chore->AddAgent("starter"));
    for (int t = 0; t < kStartTracks; ++t) {
      const std::string name = "move" + std::to_string(t) + ".anm";
      auto* animation = new Animation();
      for (int j = 0; j < kJointsPerTrack; ++j) {
        auto* joint = new KeyframedValue<Transform>();
        joint->mName = Symbol(("joint" + std::to_string(j)).c_str());
        joint->SetValueKind(3);
        joint->mSamples.Resize(2);
        joint->mSamples[1].mTime = 2.0f;
        // Only the second key is set: joint j of track t ends at (j, 0, t), so joint 5 of track 3
        // ends at (5, 0, 3).
        joint->mSamples[1].mValue = Transform(Quaternion(), Vector3(float(j), 0.0f, float(t)));
        animation->mValues.Append(Ptr<AnimationValueInterfaceBase>(joint));
      }
      animation->mLength = 2.0f;
      cache.AddCachedObject(name.c_str(), animation);
      // The resource is named after the animation's cache entry, which the by-hand start reaches
      // again through the resource's handle.
      agentTrack->AddResourceIndex(chore->AddResource(name.c_str(), 0));
    }
  }
  ~StartingChore() {
    Agent::Delete(agent);
    PlaybackController::PurgeUnreferenced();
    plat::SetClockSource(nullptr);
  }
};

void BM_ChoreCreateInstance(benchmark::State& state) {
  StartingChore start;
  for (auto _ : state) {
    Ptr<PlaybackController> controller(new PlaybackController);
    // Only the creation is timed; everything between PauseTiming and ResumeTiming is teardown.
    Ptr<ChoreInst> instance = start.chore->CreateInstance(7, nullptr, controller);
    benchmark::DoNotOptimize(instance.Get());
    state.PauseTiming();
    instance = nullptr;
    controller->Kill();
    controller = nullptr;
    PlaybackController::PurgeUnreferenced();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChoreCreateInstance);

// The peer's mixer key: value name, value type and kind.
struct ChoreBenchMixerKey {
  uint64_t name;
  MetaClassDescription* type;
  int kind;
  bool operator==(const ChoreBenchMixerKey&) const = default;
};
struct ChoreBenchMixerKeyHash {
  size_t operator()(const ChoreBenchMixerKey& k) const {
    // The type pointer is shifted right by 4 to drop low bits that aligned pointers tend to share,
    // and the kind moves into the top byte: with a 64-bit size_t, kind 8 becomes
    // 0x0800000000000000 before the xor.
    return size_t(k.name) ^ (reinterpret_cast<uintptr_t>(k.type) >> 4) ^ (size_t(k.kind) << 56);
  }
};
// What the peer keeps of a track: its controller and its control values.
struct PlainStartedTrack {
  Ptr<PlaybackController> controller;
  AnimationValueInterfaceBase* time;
  AnimationValueInterfaceBase* contribution;
};

void BM_ChoreStartByHand(benchmark::State& state) {
  StartingChore start;
  static const Symbol kTime("time"), kContribution("contribution"), kPose("SkeletonPose");
  Chore* chore = start.chore;
  ChoreAgent* agentTrack = chore->GetAgent(0);
  for (auto _ : state) {
    Ptr<PlaybackController> parent(new PlaybackController);
    parent->SetName(Symbol(chore->mName.c_str()));
    parent->SetPriority(7);
    parent->SetLength(chore->mLength);
    // The map is fresh each pass, so the first track of every pass creates a mixer.
    std::unordered_map<ChoreBenchMixerKey, AnimationMixerBase*, ChoreBenchMixerKeyHash> mixers;
    Animation owned; // holds the mixers as the agent instance's value list does
    std::vector<PlainStartedTrack> tracks;
    tracks.reserve(kStartTracks);
    for (int32_t r = 0; r < agentTrack->GetResourceCount(); ++r) {
      ChoreResource* resource = chore->GetResource(agentTrack->GetResourceIndex(r));
      Ptr<PlaybackController> c(new PlaybackController);
      c->SetFlag(PlaybackController::kNeverAdvance);
      c->SetParent(parent);
      c->SetName(Symbol(resource->mResName.c_str()));
      c->SetLength(resource->mResLength);
      c->SetPriority(resource->mPriority);
      Animation& control = resource->GetControlAnimation();
      tracks.push_back(
          {c, control.FindAnimatedValue(kTime, nullptr, 0), control.FindAnimatedValue(kContribution, nullptr, 0)});
      // The handle resolves to the Animation that StartingChore cached under this resource's name,
      // so the cast matches what was stored.
      auto* animation = static_cast<Animation*>(resource->GetHandle().GetHandleObjectPointer());
      auto* pose = new SkeletonPoseCompoundValue();
      pose->mName = kPose;
      pose->SetValueKind(8);
      // The pose is flagged as owned by the mixer it joins below, and nothing in this loop deletes
      // it.
      pose->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
      for (int32_t i = 0; i < animation->mValues.size(); ++i) pose->AddValue(animation->mValues[i].Get(), 1.0f);
      MetaClassDescription* type = pose->GetValueDescription();
      // operator[] inserts a null entry for a new key, so the null check below separates a first
      // use from a reuse; tracks whose poses share name, type and kind share one mixer.
      AnimationMixerBase*& mixer = mixers[{kPose.GetCRC(), type, 8}];
      if (!mixer) {
        CreateAnimMixerInfo info;
        PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateAnimMixer, &info);
        mixer = info.mpMixer;
        mixer->mName = kPose;
        owned.mValues.Append(Ptr<AnimationValueInterfaceBase>(mixer));
      }
      mixer->AddValue(c.Get(), pose, kDefaultContributions.data(), 1);
    }
    benchmark::DoNotOptimize(tracks.data());
    state.PauseTiming();
    // Teardown is untimed: the mixers are released, the track controllers dropped, the parent
    // killed and dropped, and then the purge runs.
    owned.ReleaseValues();
    tracks.clear();
    parent->Kill();
    parent = nullptr;
    PlaybackController::PurgeUnreferenced();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChoreStartByHand);

} // namespace
