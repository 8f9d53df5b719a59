// Keyed-value sampling against hand-written loops over the same keys: a
// float track of 100 knot keys against std::upper_bound and the same lerp
// by the stored reciprocal; a placement track of 100 keys mixing knot and
// smooth keys against a loop calling the same slerp and spline functions.
// Times are random and shared by both sides; the "heap" counter reports the
// bytes the engine heap grew by over the run (it must stay 0). The time
// sequence is long on purpose: a branch predictor learns a cycle of a
// thousand times, after which a branchy search never waits on a probe and
// the loop measures a replay rather than sampling at unpredictable times.
#include "animation/values/KeyframedValue.h"
#include "core/Heap.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr int kKeys = 100;
constexpr size_t kTimes = 65536;

std::vector<float> RandomTimes() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, float(kKeys - 1));
  std::vector<float> t(kTimes);
  for (float& x : t) x = u(rng);
  return t;
}

struct FloatData {
  KeyframedValue<float> track;
  std::vector<float> times, values, recips;
  std::vector<float> at = RandomTimes();
  FloatData() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int i = 0; i < kKeys; ++i) track.AddKey(float(i), u(rng), eTangentKnot);
    for (const auto& s : track.mSamples) {
      times.push_back(s.mTime);
      values.push_back(s.mValue);
      recips.push_back(s.mRecipTimeToNextSample);
    }
  }
};

const FloatData& Floats() {
  static const FloatData d;
  return d;
}

// The engine's sampling through the value interface, as mixers call it.
template <class T, class Data, const Data& (*Get)()>
void BM_Keyframed(benchmark::State& state) {
  Data& d = const_cast<Data&>(Get());
  AnimationValueInterfaceBase* value = &d.track;
  ComputedValue<T> out;
  size_t i = 0;
  const uint64_t before = Heap::GetAllocatedBytes();
  for (auto _ : state) {
    value->ComputeValue(&out, d.at[i++ & (kTimes - 1)], kDefaultContributions.data());
    benchmark::DoNotOptimize(out);
  }
  state.counters["heap"] = double(Heap::GetAllocatedBytes() - before);
}
BENCHMARK(BM_Keyframed<float, FloatData, Floats>)->Name("BM_KeyframedFloat");

void BM_HandLoopFloat(benchmark::State& state) {
  const FloatData& d = Floats();
  float out = 0.0f;
  size_t i = 0;
  for (auto _ : state) {
    const float t = d.at[i++ & (kTimes - 1)];
    const size_t hi = size_t(std::upper_bound(d.times.begin(), d.times.end(), t) - d.times.begin());
    if (hi == 0) out = d.values.front();
    else if (hi == d.times.size()) out = d.values.back();
    else {
      const size_t lo = hi - 1;
      out = d.values[lo] + (d.values[hi] - d.values[lo]) * ((t - d.times[lo]) * d.recips[lo]);
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_HandLoopFloat);

struct TransformData {
  KeyframedValue<Transform> track;
  std::vector<float> times, recips;
  std::vector<int> modes;
  std::vector<Transform> values;
  std::vector<float> at = RandomTimes();
  TransformData() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < kKeys; ++i) {
      Quaternion q(u(rng), u(rng), u(rng), u(rng));
      track.AddKey(float(i), Transform(q.Normalize(), Vector3(u(rng), u(rng), u(rng))),
                   i % 3 == 0 ? eTangentKnot : eTangentSmooth);
    }
    for (const auto& s : track.mSamples) {
      times.push_back(s.mTime);
      recips.push_back(s.mRecipTimeToNextSample);
      modes.push_back(s.mTangentMode);
      values.push_back(s.mValue);
    }
  }
};

const TransformData& Transforms() {
  static const TransformData d;
  return d;
}

BENCHMARK(BM_Keyframed<Transform, TransformData, Transforms>)->Name("BM_KeyframedTransform");

Vector3 Spline3(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float t) {
  const Vector3 c0 = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
  const Vector3 c1 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const Vector3 c2 = -0.5f * p0 + 0.5f * p2;
  return p1 + t * (c2 + t * (c1 + t * c0));
}

void BM_HandLoopTransform(benchmark::State& state) {
  const TransformData& d = Transforms();
  Transform out;
  const int n = int(d.times.size());
  size_t i = 0;
  for (auto _ : state) {
    const float time = d.at[i++ & (kTimes - 1)];
    const int hi = int(std::upper_bound(d.times.begin(), d.times.end(), time) - d.times.begin());
    if (hi == 0 || hi == n) {
      out = d.values[hi == 0 ? 0 : n - 1];
    } else {
      const int lo = hi - 1;
      const float t = (time - d.times[lo]) * d.recips[lo];
      const Transform& a = d.values[lo];
      const Transform& b = d.values[hi];
      if (d.modes[lo] == eTangentKnot && d.modes[hi] == eTangentKnot) {
        Quaternion::Slerp(out.mRot, a.mRot, b.mRot, t);
        out.mTrans = a.mTrans + (b.mTrans - a.mTrans) * t;
      } else {
        Transform p0, p3;
        if (d.modes[lo] == eTangentSmooth) p0 = d.values[lo >= 1 ? lo - 1 : lo];
        else {
          Quaternion::Slerp(p0.mRot, b.mRot, a.mRot, 2.0f);
          p0.mTrans = b.mTrans + (a.mTrans - b.mTrans) * 2.0f;
        }
        if (d.modes[hi] == eTangentSmooth) p3 = d.values[hi + 1 < n ? hi + 1 : hi];
        else {
          Quaternion::Slerp(p3.mRot, a.mRot, b.mRot, 2.0f);
          p3.mTrans = a.mTrans + (b.mTrans - a.mTrans) * 2.0f;
        }
        const float u = std::clamp(t, 0.0f, 1.0f);
        InterpolateQuaternionSpline(p0.mRot, a.mRot, b.mRot, p3.mRot, u, out.mRot);
        out.mRot.Normalize();
        out.mTrans = Spline3(p0.mTrans, a.mTrans, b.mTrans, p3.mTrans, u);
      }
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_HandLoopTransform);

} // namespace

BENCHMARK_MAIN();
