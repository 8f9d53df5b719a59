// AnimationMixer<Transform> over six keyframed placements in three
// priorities, one of them additive, against a hand-written loop that
// evaluates the same values and forms the same level sums, normalised
// interpolations and additive compositions with the core maths. The "heap"
// counter reports the bytes the engine heap grew by over the run (it must
// stay 0).
#include "MixerBenchKit.h"
#include "animation/AnimationMixer.h"
#include "animation/values/KeyframedValue.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Six keyframed Transform values, each driven by its own controller. kEntries gives priority,
// contribution and the additive flag: the pairs share priorities 10, 5 and 1, and only entry 1 is
// additive.
struct Placements {
  struct Entry {
    int priority;
    float contribution;
    bool additive;
  };
  static constexpr Entry kEntries[6] = {{10, 0.6f, false}, {10, 0.8f, true}, {5, 0.5f, false},
                                        {5, 0.7f, false},  {1, 1.0f, false}, {1, 0.9f, false}};

  std::vector<std::unique_ptr<KeyframedValue<Transform>>> values;
  std::vector<Ptr<PlaybackController>> controllers;
  AnimationMixer<Transform> mixer;

  Placements() {
    for (int i = 0; i < 6; ++i) {
      auto v = std::make_unique<KeyframedValue<Transform>>();
      for (int k = 0; k < 8; ++k) {
        Quaternion q;
        q.SetEuler(0.1f * float(k + i), 0.3f * float(i) - 0.05f * float(k), 0.2f * float(k % 3));
        // Tangents alternate between knot on even keys and smooth on odd keys.
        v->AddKey(float(k), Transform(q, Vector3(float(k + i), float(i % 3), -float(k))),
                  k % 2 ? eTangentSmooth : eTangentKnot);
      }
      if (kEntries[i].additive) v->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
      Ptr<PlaybackController> c(new PlaybackController);
      c->SetLength(7.0f);
      c->Play();
      c->SetPriority(kEntries[i].priority);
      c->SetContribution(kEntries[i].contribution);
      // Start times go from 0.3 to 4.85, all inside the length of 7.
      c->PropagateTime(0.3f + 0.91f * float(i));
      mixer.AddValue(c.Get(), v.get(), nullptr, 1);
      values.push_back(std::move(v));
      controllers.push_back(c);
    }
  }
};

void BM_MixerTransform(benchmark::State& state) {
  Placements d;
  TimeMixer(state, d.mixer);
}
BENCHMARK(BM_MixerTransform);

// Component-wise helpers with no normalisation; the hand mix sums raw quaternions with them.
Quaternion Scaled(const Quaternion& q, float s) { return Quaternion(q.x * s, q.y * s, q.z * s, q.w * s); }
Quaternion Plus(const Quaternion& a, const Quaternion& b) {
  return Quaternion(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

// The same values by hand, the structure known: three levels from the top,
// the additive value in the first.
void BM_HandMixTransform(benchmark::State& state) {
  Placements d;
  AnimationValueInterfaceBase* values[6];
  PlaybackController* controllers[6];
  for (int i = 0; i < 6; ++i) {
    values[i] = d.values[size_t(i)].get();
    controllers[i] = d.controllers[size_t(i)].Get();
  }
  // Groups entries by priority in kEntries order, top level first: {0,1} at 10, {2,3} at 5 and
  // {4,5} at 1.
  const int levelsOf[3][2] = {{0, 1}, {2, 3}, {4, 5}};
  for (auto _ : state) {
    Transform level[3];
    float levelT[3], levelR[3];
    Transform additive;
    float maxT = 0.0f, maxR = 0.0f;
    for (int l = 0; l < 3; ++l) {
      // Holds at most two plain values. counted advances only for non-additive entries, so an
      // additive value's slot is reused by the next entry.
      ComputedValue<Transform> work[2];
      int counted = 0;
      float sumT = 0.0f, sumR = 0.0f;
      for (int i : levelsOf[l]) {
        const float w = controllers[i]->mActiveContribution;
        ComputedValue<Transform>& r = work[counted];
        r = ComputedValue<Transform>();
        r.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3(0, 0, 0));
        values[i]->ComputeValue(&r, controllers[i]->GetEffectiveTime(), &w);
        if (Placements::kEntries[i].additive) {
          Vector3 moved;
          Quaternion::RotateVector(moved, r.mAdditiveValue.mTrans, additive.mRot);
          additive.mTrans += moved;
          additive.mRot = additive.mRot * r.mAdditiveValue.mRot;
          continue;
        }
        sumT += r.mTranslationContribution;
        sumR += r.mRotationContribution;
        ++counted;
      }
      Vector3 t(0, 0, 0);
      Quaternion q(0, 0, 0, 0);
      float lt = 0.0f, lr = 0.0f;
      for (int k = 0; k < counted; ++k) {
        // A weighted average within the level. With contributions 0.5 and 0.7, the weights are
        // 0.5/1.2 ≈ 0.417 and 0.7/1.2 ≈ 0.583.
        t += work[k].mValue.mTrans * (work[k].mTranslationContribution / std::max(sumT, 0.000001f));
        const Quaternion s = Scaled(work[k].mValue.mRot, work[k].mRotationContribution / std::max(sumR, 0.000001f));
        // Flips s when it lies in the opposite hemisphere to the running sum. The first term
        // always adds, since q starts at zero and the dot product is 0.
        q = s.Dot(q) < 0.0f ? Plus(q, Scaled(s, -1.0f)) : Plus(q, s);
        lt = std::max(lt, work[k].mTranslationContribution);
        lr = std::max(lr, work[k].mRotationContribution);
      }
      level[l] = Transform(q, t);
      levelT[l] = lt;
      levelR[l] = lr;
      maxT = std::max(maxT, lt);
      maxR = std::max(maxR, lr);
    }
    // Each level's blend factor is its strongest contribution divided by the strongest over all
    // levels; the floor guards against division by zero.
    const float dT = 1.0f / std::max(maxT, 0.000001f), dR = 1.0f / std::max(maxR, 0.000001f);
    // Starts from the lowest priority level (2) and blends toward level 1 and then level 0.
    Transform result = level[2];
    for (int l = 1; l >= 0; --l) {
      result.mTrans += (level[l].mTrans - result.mTrans) * (levelT[l] * dT);
      const Quaternion from = result.mRot;
      Quaternion::Nlerp(result.mRot, from, level[l].mRot, levelR[l] * dR);
    }
    benchmark::DoNotOptimize(result);
    // Kept separately because the additive value is never combined into result.
    benchmark::DoNotOptimize(additive);
  }
}
BENCHMARK(BM_HandMixTransform);

} // namespace
