#pragma once
// The blend every AnimationMixer<T> performs over its active values: values
// of one controller priority form a level, levels are laid over the lower
// ones in proportion to their contribution against the strongest level, and
// additive values are added on top as far as the levels above let them
// through. One walk serves every value type; a rule class per type says how
// its values start, form a level, combine and add up.
#include "animation/AnimationMixer.h"
#include "animation/controller/AnimOrChore.h"
#include "animation/values/PhonemeKey.h"
#include "animation/values/ScriptEnum.h"
#include "core/Color.h"
#include "core/Heap.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/TempBuffer.h"
#include "core/Vector.h"
#include "core/runtime/ComputedValue.h"
#include "resource/Handle.h"

#include <algorithm>
#include <new>
#include <type_traits>

// The rule of value type T; a type without one has no mixer of this walk.
template <class T>
struct MixRule {};

namespace mixer_walk {

inline constexpr float kCountsAbove = 0.00001f;
inline constexpr float kSaturated = 0.99999f;
inline constexpr float kSmallestDivisor = 0.000001f;

// How far a record counts: one contribution for most types.
struct Single {
  float mValue = 0.0f;

  template <class T>
  static Single Of(const ComputedValue<T>& r) {
    return {r.mContribution};
  }
  template <class T>
  void WriteTo(ComputedValue<T>& r) const {
    r.mContribution = mValue;
  }
  // Not a number fails the test too: such a value is not counted.
  bool Counts(bool /*additivePhase*/) const { return mValue > kCountsAbove; }
  void Add(const Single& c) { mValue += c.mValue; }
  void Raise(const Single& c) { mValue = std::max(mValue, c.mValue); }
  // The walk stops under a finished level that saturates by itself.
  static bool Saturates(const Single& level, const Single& /*running*/) { return level.mValue > kSaturated; }
  // Levels are combined only when one of them contributes.
  bool Combines() const { return mValue > 0.0f; }
};

// A placement counts for its translation and its rotation apart, so a value
// that only turns a node leaves the move of the levels below it.
struct Split {
  float mTranslation = 0.0f;
  float mRotation = 0.0f;

  static Split Of(const ComputedValue<Transform>& r) { return {r.mTranslationContribution, r.mRotationContribution}; }
  void WriteTo(ComputedValue<Transform>& r) const {
    r.mTranslationContribution = mTranslation;
    r.mRotationContribution = mRotation;
  }
  // Outside the additive phase every evaluated placement counts, also one
  // that contributes nothing (its weight in the level is then 0).
  bool Counts(bool additivePhase) const {
    return !additivePhase || mTranslation > kCountsAbove || mRotation > kCountsAbove;
  }
  void Add(const Split& c) {
    mTranslation += c.mTranslation;
    mRotation += c.mRotation;
  }
  void Raise(const Split& c) {
    mTranslation = std::max(mTranslation, c.mTranslation);
    mRotation = std::max(mRotation, c.mRotation);
  }
  // The running maxima decide, not the finished level alone.
  static bool Saturates(const Split&, const Split& running) {
    return running.mTranslation > kSaturated && running.mRotation > kSaturated;
  }
  bool Combines() const { return true; }
};

// Rules over one contribution: a level is its counted values weighted by
// their share of the level's sum (Rule::Level), its contribution the largest
// of theirs; the lowest level reached starts the result and every higher
// one is laid over it by its contribution against the strongest
// (Rule::Combine). Rule is MixRule<T>, which derives from this.
template <class T>
struct ByContribution {
  using Rule = MixRule<T>;
  using Measure = Single;

  static void FinishLevel(const ComputedValue<T>* work, int n, const Single& sum, ComputedValue<T>& level) {
    Rule::Level(work, n, std::max(sum.mValue, kSmallestDivisor), level.mValue);
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) largest = std::max(largest, work[i].mContribution);
    level.mContribution = largest;
  }
  static void CombineLevels(const ComputedValue<T>* levels, int n, const Single& strongest, T& out) {
    const float divisor = std::max(strongest.mValue, kSmallestDivisor);
    out = levels[n - 1].mValue;
    for (int i = n - 2; i >= 0; --i) Rule::Combine(out, levels[i].mValue, levels[i].mContribution / divisor);
  }
};

// Types made of N floats: a level is the weighted sum, a higher level moves
// the result toward itself by its weight, each component alone. Additive
// types sum their additive parts; the others report a constant.
template <class T, int N, bool Additive>
struct LinearRule : ByContribution<T> {
  static float* F(T& v) { return reinterpret_cast<float*>(&v); }
  static const float* F(const T& v) { return reinterpret_cast<const float*>(&v); }

  static void Level(const ComputedValue<T>* work, int n, float divisor, T& out) {
    float* o = F(out);
    for (int k = 0; k < N; ++k) o[k] = 0.0f;
    for (int i = 0; i < n; ++i) {
      const float w = work[i].mContribution / divisor;
      const float* v = F(work[i].mValue);
      for (int k = 0; k < N; ++k) o[k] += w * v[k];
    }
  }
  static void Combine(T& value, const T& level, float w) {
    float* v = F(value);
    const float* l = F(level);
    for (int k = 0; k < N; ++k) v[k] = v[k] + (l[k] - v[k]) * w;
  }
  static constexpr bool kAccumulates = Additive;
  static void Accumulate(T& sum, const T& additive, float product) {
    float* s = F(sum);
    const float* a = F(additive);
    for (int k = 0; k < N; ++k) s[k] += product * a[k];
  }
};

// Values that cannot be blended: the last counted value of a level stands
// for it, and a higher level replaces the result from a weight of one half
// (or always, for handles). Nothing additive is ever accumulated.
template <class T, bool AlwaysReplace = false>
struct SwitchRule : ByContribution<T> {
  static void Start(ComputedValue<T>& r) {
    r.mValue = T();
    r.mAdditiveValue = T();
  }
  static T AdditiveResult() { return T(); }
  static void Level(const ComputedValue<T>* work, int n, float, T& out) { out = work[n - 1].mValue; }
  static void Combine(T& value, const T& level, float w) {
    if (AlwaysReplace || w >= 0.5f) value = level;
  }
  static constexpr bool kAccumulates = false;
  static void Accumulate(T&, const T&, float) {}
};

// Rotations of one level: each scaled by its weight and added on the side
// of the running sum (q and -q are one rotation), not normalised.
inline Quaternion SumRotations(Quaternion sum, const Quaternion& q, float weight) {
  const Quaternion scaled(q.x * weight, q.y * weight, q.z * weight, q.w * weight);
  if (scaled.Dot(sum) < 0.0f) return Quaternion(sum.x - scaled.x, sum.y - scaled.y, sum.z - scaled.z, sum.w - scaled.w);
  return Quaternion(sum.x + scaled.x, sum.y + scaled.y, sum.z + scaled.z, sum.w + scaled.w);
}

// An additive rotation below full pass-through applies only that part of
// its turn.
inline Quaternion PassedRotation(const Quaternion& q, float product) {
  if (!(product < kSaturated)) return q;
  Quaternion passed;
  return Quaternion::Slerp(passed, Quaternion::Identity, q, product);
}

} // namespace mixer_walk

template <>
struct MixRule<float> : mixer_walk::LinearRule<float, 1, true> {
  static void Start(ComputedValue<float>& r) { r.mValue = r.mAdditiveValue = 0.0f; }
  static float AdditiveResult() { return 0.0f; }
};
template <>
struct MixRule<Vector3> : mixer_walk::LinearRule<Vector3, 3, true> {
  static void Start(ComputedValue<Vector3>& r) { r.mValue = r.mAdditiveValue = Vector3(0, 0, 0); }
  static Vector3 AdditiveResult() { return Vector3(0, 0, 0); }
};
template <>
struct MixRule<Color> : mixer_walk::LinearRule<Color, 4, false> {
  static void Start(ComputedValue<Color>& r) {
    r.mValue = Color(0, 0, 0, 0);
    r.mAdditiveValue = Color(0, 0, 0, 1);
  }
  static Color AdditiveResult() { return Color(0, 0, 0, 1); }
};
template <>
struct MixRule<Polar> : mixer_walk::LinearRule<Polar, 3, false> {
  static void Start(ComputedValue<Polar>& r) {
    r.mValue = Polar(0, 0, 0);
    r.mAdditiveValue = Polar(1, 0, 0);
  }
  static Polar AdditiveResult() { return Polar(1, 0, 0); }
};

// Each weighted value, and each weighted difference when combining, is
// truncated toward zero.
template <>
struct MixRule<int> : mixer_walk::ByContribution<int> {
  static void Start(ComputedValue<int>& r) { r.mValue = r.mAdditiveValue = 0; }
  static int AdditiveResult() { return 0; }
  static void Level(const ComputedValue<int>* work, int n, float divisor, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) out += int(work[i].mContribution / divisor * float(work[i].mValue));
  }
  static void Combine(int& value, const int& level, float w) { value = value + int(float(level - value) * w); }
  static constexpr bool kAccumulates = false;
  static void Accumulate(int&, const int&, float) {}
};

template <>
struct MixRule<bool> : mixer_walk::SwitchRule<bool> {};
template <>
struct MixRule<AnimOrChore> : mixer_walk::SwitchRule<AnimOrChore> {};
template <>
struct MixRule<String> : mixer_walk::SwitchRule<String> {};

// The key of the lowest level the walk reached is the result.
template <>
struct MixRule<PhonemeKey> : mixer_walk::SwitchRule<PhonemeKey> {
  static void Combine(PhonemeKey&, const PhonemeKey&, float) {}
};

// Script enumerations switch at half the strongest level's contribution.
template <>
struct MixRule<ScriptEnum> : mixer_walk::SwitchRule<ScriptEnum> {};

// A handle is picked, never blended: the highest level that counted a
// value names the resource, however faint it is.
template <class T>
struct MixRule<Handle<T>> : mixer_walk::SwitchRule<Handle<T>, true> {};

// Rotations: a level sums its rotations sign-aligned, levels are joined by
// spherical interpolation and the result normalised; additive rotations
// compose, the highest priority outermost.
template <>
struct MixRule<Quaternion> : mixer_walk::ByContribution<Quaternion> {
  static void Start(ComputedValue<Quaternion>& r) {
    r.mValue = Quaternion(0, 0, 0, 0);
    r.mAdditiveValue = Quaternion::Identity;
  }
  static Quaternion AdditiveResult() { return Quaternion::Identity; }
  static void Level(const ComputedValue<Quaternion>* work, int n, float divisor, Quaternion& out) {
    out = Quaternion(0, 0, 0, 0);
    for (int i = 0; i < n; ++i) out = mixer_walk::SumRotations(out, work[i].mValue, work[i].mContribution / divisor);
  }
  static void Combine(Quaternion& value, const Quaternion& level, float w) {
    const Quaternion from = value;
    Quaternion::Slerp(value, from, level, w);
  }
  static void CombineLevels(const ComputedValue<Quaternion>* levels, int n, const mixer_walk::Single& strongest,
                            Quaternion& out) {
    ByContribution::CombineLevels(levels, n, strongest, out);
    out.Normalize();
  }
  static constexpr bool kAccumulates = true;
  static void Accumulate(Quaternion& sum, const Quaternion& additive, float product) {
    sum = sum * mixer_walk::PassedRotation(additive, product);
  }
};

// Placements: translation and rotation count apart (AnimationMixer<
// Transform>::BlendLevel and CombineLevels); additive placements compose
// as children inside the ones of higher priority.
template <>
struct MixRule<Transform> {
  using Measure = mixer_walk::Split;

  static void Start(ComputedValue<Transform>& r) {
    r.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3(0, 0, 0));
    r.mAdditiveValue = Transform();
  }
  static Transform AdditiveResult() { return Transform(); }
  static void FinishLevel(const ComputedValue<Transform>* work, int n, const Measure& sum,
                          ComputedValue<Transform>& level) {
    AnimationMixer<Transform>::BlendLevel(work, n, sum.mTranslation, sum.mRotation, level);
  }
  static void CombineLevels(const ComputedValue<Transform>* levels, int n, const Measure& running, Transform& out) {
    AnimationMixer<Transform>::CombineLevels(levels, n, running.mTranslation, running.mRotation, out);
  }
  static constexpr bool kAccumulates = true;
  static void Accumulate(Transform& sum, const Transform& additive, float product) {
    Vector3 moved;
    Quaternion::RotateVector(moved, additive.mTrans * product, sum.mRot);
    sum.mTrans += moved;
    sum.mRot = sum.mRot * mixer_walk::PassedRotation(additive.mRot, product);
  }
};

namespace mixer_walk {

// The walk's 2 x n records: from the small scratch buffer between a mark
// and its restore, or one heap block when they do not fit.
template <class Record>
class Records {
public:
  explicit Records(int count) : mCount(count), mMark(ThreadTempBuffer::GetSmallMark()) {
    const size_t bytes = sizeof(Record) * size_t(count);
    mpRecords = static_cast<Record*>(ThreadTempBuffer::AllocateSmall(bytes));
    if (!mpRecords) {
      mbHeap = true;
      mpRecords = static_cast<Record*>(Heap::Alloc(bytes));
    }
    if (mpRecords)
      for (int i = 0; i < count; ++i) ::new (&mpRecords[i]) Record();
  }
  ~Records() {
    if (!mpRecords) return;
    if constexpr (!std::is_trivially_destructible_v<Record>)
      for (int i = 0; i < mCount; ++i) mpRecords[i].~Record();
    if (mbHeap) Heap::Free(mpRecords);
    else ThreadTempBuffer::SetSmallMark(mMark);
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  Record* Get() const { return mpRecords; }

private:
  Record* mpRecords = nullptr;
  int mCount;
  int32_t mMark;
  bool mbHeap = false;
};

// Restores the large scratch buffer's mark when the walk ends, for rules
// whose values live in the scratch buffers (kScratchValues): the records'
// own restore covers the small one.
template <bool Active>
class LargeScratchMark {
public:
  LargeScratchMark() {
    if constexpr (Active) mMark = ThreadTempBuffer::GetMark();
  }
  ~LargeScratchMark() {
    if constexpr (Active) ThreadTempBuffer::SetMark(mMark);
  }
  LargeScratchMark(const LargeScratchMark&) = delete;
  LargeScratchMark& operator=(const LargeScratchMark&) = delete;

private:
  int32_t mMark = 0;
};

template <class Rule>
inline constexpr bool kScratchValues = requires {
  Rule::kScratchValues;
};

// The walk of MixValues<T>, which calls it for every type (the vertex
// samples' MixValues is declared beside them and calls it too).
template <class T>
void Walk(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* weights);

} // namespace mixer_walk

template <class T>
void MixValues(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* weights) {
  mixer_walk::Walk<T>(mixer, out, weights);
}

template <class T>
void mixer_walk::Walk(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* weights) {
  using Rule = MixRule<T>;
  using Measure = typename Rule::Measure;
  using namespace mixer_walk;
  if (mixer.mFlags & AnimationValueInterfaceBase::kFlagMixerDirty) mixer.SortValues();
  const int n = mixer.mActiveValues.GetCount();
  if (n == 0) {
    out.SetContribution(0.0f);
    return;
  }
  const float callerWeight = weights ? weights[0] : 1.0f;
  const bool skipPaused = (mixer.mFlags & AnimationMixerBase::kFlagSkipPaused) != 0;
  const int32_t bound = mixer.mAdditivePriorityBound;

  Measure running;
  float product = 1.0f;
  float levelFactor = 1.0f;
  T additive = Rule::AdditiveResult();
  {
    LargeScratchMark<kScratchValues<Rule>> largeMark;
    Records<ComputedValue<T>> records(2 * n);
    ComputedValue<T>* levels = records.Get();
    if (!levels) {
      out.SetContribution(0.0f);
      return;
    }
    ComputedValue<T>* work = levels + n;
    int levelCount = 0;
    int count = 0;
    Measure sum;
    AnimationMixerValueInfo* record = mixer.mActiveValues.GetHead();
    int32_t priority = record->mpController->mPriority;
    bool additivePhase = priority >= bound;

    // Step 7: the counted values of the level into the next level record.
    auto finishLevel = [&]() {
      ComputedValue<T>& level = levels[levelCount++];
      Rule::FinishLevel(work, count, sum, level);
      const Measure finished = Measure::Of(level);
      running.Raise(finished);
      return finished;
    };

    bool stopped = false;
    for (; record; record = record->NextInMixer()) {
      PlaybackController* controller = record->mpController.Get();
      if (controller->mPriority != priority) {
        if (additivePhase) {
          product *= levelFactor;
          levelFactor = 1.0f;
        }
        if (count > 0) {
          const Measure finished = finishLevel();
          if (Measure::Saturates(finished, running) && (!additivePhase || product < kCountsAbove)) {
            stopped = true;
            break;
          }
        }
        sum = Measure();
        count = 0;
        priority = controller->mPriority;
        if (additivePhase && priority < bound) additivePhase = false;
      }
      const float weight = record->mpWeights[0] * controller->mActiveContribution * callerWeight;
      if (skipPaused && controller->IsPaused()) continue;
      ComputedValue<T>& slot = work[count];
      if constexpr (requires { Rule::StartFor(slot, out); }) Rule::StartFor(slot, out);
      else Rule::Start(slot);
      slot.SetContribution(0.0f);
      slot.mAdditivePassThrough = 1.0f;
      record->mpValue->ComputeValue(&slot, controller->GetEffectiveTime(), &weight);
      const Measure counted = Measure::Of(slot);
      if (counted.Counts(additivePhase)) {
        sum.Add(counted);
        ++count;
      }
      if (additivePhase) {
        const float factor = 1.0f + (slot.mAdditivePassThrough * controller->mAdditiveMix - 1.0f) * weight;
        levelFactor = std::min(levelFactor, factor);
        if (product > kCountsAbove) Rule::Accumulate(additive, slot.mAdditiveValue, product);
      }
    }
    if (!stopped && count > 0) finishLevel();

    // Step 8: the lowest level reached, then each higher one over it.
    if (levelCount > 0 && running.Combines()) Rule::CombineLevels(levels, levelCount, running, out.mValue);
  }
  running.WriteTo(out);
  out.mAdditivePassThrough = levelFactor * product;
  if constexpr (Rule::kAccumulates) out.mAdditiveValue = additive;
  else out.mAdditiveValue = Rule::AdditiveResult();
}
