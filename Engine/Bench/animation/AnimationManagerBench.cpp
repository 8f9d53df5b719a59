// The animation manager's property update against a hand-written peer: 50
// float properties of an agent's runtime set, each driven by one value at
// full contribution whose target flips every frame (so every property is
// written every frame), through UpdatePropertyValues, against a loop that
// reads each key through the typed accessor, blends toward the target,
// compares and writes it back through the typed setter.
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/SingleValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Number of runtime keys and of animated float values; both benchmarks walk every one of them on
// each iteration.
constexpr int kProperties = 50;

// Fixture that owns the agent, its runtime property set, one float value per key, the animation
// holding those values and the controller playing it. The constructor wires these together and the
// destructor takes them down.
struct Lamp {
  // Declared first, so it is constructed before every other member and destroyed after them all,
  // including after the destructor body has deleted the agent.
  ObjCacheMgr cache;
  Ptr<Agent> agent;
  Handle<PropertySet> runtime;
  std::vector<Symbol> keys;
  // Raw pointers to the values that animation.mValues holds through Ptr. The benchmark writes
  // their mValue directly to set each frame's target.
  std::vector<SingleValue<float>*> values;
  Animation animation;
  Ptr<PlaybackController> controller;
  // Obtained from the agent's node, not owned by the fixture.
  AnimationManager* manager = nullptr;

  Lamp() {
    // Engine setup runs before any agent or property set is created.
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    agent = Agent::Create("lamp", nullptr);
    runtime = PropertySet::FindOrCreate("lamp_runtime.prop");
    const Handle<PropertySet> props = PropertySet::FindOrCreate("lamp.prop");
    // lamp.prop gets the runtime set as a parent, and both sets are then handed to the agent.
    props.GetObject()->AddParent(runtime, false);
    agent->SetPropertySets(props, runtime);
    for (int k = 0; k < kProperties; ++k) {
      const Symbol key(("Lamp Key " + std::to_string(k)).c_str());
      const float start = 1.0f;
      // Every key starts at 1.0. The first iteration sets the targets to 3.0, so the first update
      // already changes every key.
      runtime.GetObject()->SetKeyValue(key, &start, true);
      keys.push_back(key);
      auto* value = new SingleValue<float>();
      value->mName = key;
      value->SetValueKind(5);
      // Overwritten by the benchmark loop before every update.
      value->mValue = 2.0f;
      animation.mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
      values.push_back(value);
    }
    controller = new PlaybackController;
    controller->SetLength(10.0f);
    controller->Play();
    manager = agent->GetNode()->GetAnimationManager(Symbol(), true);
    manager->mpAgent = agent;
    // The animation goes to the manager against the property target, so each update writes the
    // values into the runtime set.
    manager->ApplyAnimation(controller, Ptr<Animation>(&animation), AnimationManager::kTargetProperties);
  }
  ~Lamp() {
    // The controller is killed and released before the agent is deleted, and only then are
    // unreferenced controllers purged.
    controller->Kill();
    controller = nullptr;
    Agent::Delete(agent);
    PlaybackController::PurgeUnreferenced();
  }
};

void BM_UpdatePropertyValues(benchmark::State& state) {
  Lamp lamp;
  PropertySet* runtime = lamp.runtime.GetObject();
  float target = 2.0f;
  for (auto _ : state) {
    // The target toggles 2.0, 3.0, 2.0 and so on, so every key differs from its stored value on
    // every frame and is rewritten.
    target = target == 2.0f ? 3.0f : 2.0f;
    for (SingleValue<float>* v : lamp.values) v->mValue = target;
    // The same set is passed for both property-set arguments.
    lamp.manager->UpdatePropertyValues(runtime, runtime, lamp.manager->mRuntimePropertyValues);
    // Flushed on every frame, just as in the by-hand loop, so both sides pay the same callback
    // cost.
    PropertySet::FlushPendingCallbacks();
  }
  // Reading one key after the loop keeps the writes observable.
  benchmark::DoNotOptimize(*runtime->GetKeyValuePtr<float>(lamp.keys[0], true));
}
BENCHMARK(BM_UpdatePropertyValues);

void BM_UpdatePropertiesByHand(benchmark::State& state) {
  Lamp lamp;
  PropertySet* runtime = lamp.runtime.GetObject();
  // Per-key targets all start at 2.0 and are flipped together, matching the single target of the
  // manager benchmark.
  std::vector<float> targets(kProperties, 2.0f);
  const float contribution = 1.0f;
  for (auto _ : state) {
    for (float& t : targets) t = t == 2.0f ? 3.0f : 2.0f;
    for (int k = 0; k < kProperties; ++k) {
      const float* current = runtime->GetKeyValuePtr<float>(lamp.keys[k], true);
      if (!current) continue;
      // With contribution 1.0 the blend lands exactly on the target: current 2, target 3 gives 2 +
      // 1 × (3 − 2) = 3.
      const float blended = *current + contribution * (targets[k] - *current);
      // Only changed values are written; because the targets flip, every key is written on every
      // frame.
      if (blended != *current) runtime->SetKeyValue(lamp.keys[k], &blended, true);
    }
    PropertySet::FlushPendingCallbacks();
  }
  benchmark::DoNotOptimize(*runtime->GetKeyValuePtr<float>(lamp.keys[0], true));
}
BENCHMARK(BM_UpdatePropertiesByHand);

} // namespace
