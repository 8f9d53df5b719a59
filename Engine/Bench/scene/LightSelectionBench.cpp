// Light selection and the instance fill for groups of 8, 32 and 128 lights
// (mostly point lights, some directional and simple ones), against a
// hand-written loop that computes the same point-light weights into a
// std::vector and std::sorts it (target: at most 1.5x the peer's time).
#include "core/Thread.h"
#include "render/objects/RenderObjectInterface.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

struct LitObject : RenderObjectInterface {
  LitObject() : RenderObjectInterface(nullptr) {}
  void Notify(void*) override {}
};

struct Lights {
  LightGroup group{Symbol("bench")};
  std::vector<std::unique_ptr<LightInstance>> lights;
  LitObject object;
  LightGroupInstance instance;

  explicit Lights(int count) {
    // The selection runs on the main thread, whose scratch buffer holds its
    // work arrays; elsewhere they come from the heap with a console line.
    InitMainThread();
    std::mt19937 random(7);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int i = 0; i < count; ++i) {
      auto light = std::make_unique<LightInstance>(nullptr);
      light->mLightType.mLightType = i % 8 == 0 ? 0 : i % 8 == 1 ? 7 : 1;
      light->mbTurnedOn = true;
      light->mDimmer = 1.0f;
      light->mColor = Color(uniform(0, 1), uniform(0, 1), uniform(0, 1), 1.0f);
      light->mIntensity = uniform(0.5f, 2.0f);
      light->mMaxDistance = 30.0f;
      light->mMinDistance = 1.0f;
      light->mWorldTransform.mTrans = Vector3(uniform(-10, 10), uniform(-10, 10), uniform(-10, 10));
      light->mbWorldTransformDirty = false;
      group.AddLight(light.get());
      lights.push_back(std::move(light));
    }
    instance.mBoundingSphere = Sphere(Vector3(0.5f, 0.0f, 0.0f), 1.0f);
    instance.SetGroup(&group);
  }
};

void BM_SelectLights(benchmark::State& state) {
  Lights world(int(state.range(0)));
  for (auto _ : state) {
    UpdateLightGroupInstance(world.object, world.instance, nullptr, false);
    benchmark::DoNotOptimize(world.instance.mLightSlots[0].mpLight);
  }
}

// The same weights for the point lights, into a vector, sorted.
void BM_HandLoopPeer(benchmark::State& state) {
  Lights world(int(state.range(0)));
  const Vector3 center(0.5f, 0.0f, 0.0f);
  const float radius = 1.0f;
  for (auto _ : state) {
    std::vector<LightRank> ranks;
    for (LightInstance* light : world.group.mLights) {
      if (light->mLightType.mLightType != 1) continue;
      const Vector3 p = light->GetPosition();
      const float d = (center - p).Length();
      if (light->mMaxDistance < d - radius) continue;
      const float range = std::max(light->mMaxDistance - light->mMinDistance, 0.001f);
      auto fall = [&](float x) {
        const float a = std::max(0.0f, 1.0f - std::max(0.0f, x - light->mMinDistance) / range);
        return a * a;
      };
      const Color& c = light->mColor;
      const float b = (0.59f * c.g + 0.3f * c.r + 0.11f * c.b) * light->mIntensity * light->mDimmer;
      const float w = (0.5f * light->mSpecularIntensity + 0.5f) * (light->mWrapAround + b) *
                      (fall(d - radius / 2) + fall(d + radius / 2)) / 2 * 0.25f;
      ranks.push_back(LightRank{light, w, light->mbKeyLight});
    }
    std::sort(ranks.begin(), ranks.end(), [](const LightRank& a, const LightRank& b) {
      return a.mbKeyLight != b.mbKeyLight ? a.mbKeyLight : a.mWeight > b.mWeight;
    });
    benchmark::DoNotOptimize(ranks.data());
  }
}

BENCHMARK(BM_SelectLights)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(BM_HandLoopPeer)->Arg(8)->Arg(32)->Arg(128);

} // namespace
