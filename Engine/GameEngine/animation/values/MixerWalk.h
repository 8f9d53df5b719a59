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
#include "core/Color.h"
#include "core/Heap.h"
#include "core/String.h"
#include "core/TempBuffer.h"
#include "core/Vector.h"
#include "core/runtime/ComputedValue.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace mixer_walk {

inline constexpr float kCountsAbove = 0.00001f;
inline constexpr float kSaturated = 0.99999f;
inline constexpr float kSmallestDivisor = 0.000001f;

// Types made of N floats: a level is the weighted sum, a higher level moves
// the result toward itself by its weight, each component alone. Additive
// types sum their additive parts; the others report a constant.
template <class T, int N, bool Additive>
struct LinearRule {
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
// for it, and a higher level replaces the result from a weight of one half.
template <class T>
struct SwitchRule {
  static void Start(ComputedValue<T>& r) {
    r.mValue = T();
    r.mAdditiveValue = T();
  }
  static T AdditiveResult() { return T(); }
  static void Level(const ComputedValue<T>* work, int n, float, T& out) { out = work[n - 1].mValue; }
  static void Combine(T& value, const T& level, float w) {
    if (w >= 0.5f) value = level;
  }
  static constexpr bool kAccumulates = false;
  static void Accumulate(T&, const T&, float) {}
};

} // namespace mixer_walk

// The rule of value type T; a type without one has no mixer of this walk.
template <class T>
struct MixRule {};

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
struct MixRule<int> {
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

} // namespace mixer_walk

template <class T>
void MixValues(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* weights) {
  using Rule = MixRule<T>;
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

  float overall = 0.0f;
  float product = 1.0f;
  float levelFactor = 1.0f;
  T additive = Rule::AdditiveResult();
  {
    Records<ComputedValue<T>> records(2 * n);
    ComputedValue<T>* levels = records.Get();
    if (!levels) {
      out.SetContribution(0.0f);
      return;
    }
    ComputedValue<T>* work = levels + n;
    int levelCount = 0;
    int count = 0;
    float sum = 0.0f;
    AnimationMixerValueInfo* record = mixer.mActiveValues.GetHead();
    int32_t priority = record->mpController->mPriority;
    bool additivePhase = priority >= bound;

    // Step 7: the counted values of the level into the next level record;
    // its contribution is the largest of theirs.
    auto finishLevel = [&]() {
      ComputedValue<T>& level = levels[levelCount++];
      Rule::Level(work, count, std::max(sum, kSmallestDivisor), level.mValue);
      float largest = 0.0f;
      for (int i = 0; i < count; ++i) largest = std::max(largest, work[i].mContribution);
      level.mContribution = largest;
      overall = std::max(overall, largest);
      return largest;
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
          const float contribution = finishLevel();
          if (contribution > kSaturated && (!additivePhase || product < kCountsAbove)) {
            stopped = true;
            break;
          }
        }
        sum = 0.0f;
        count = 0;
        priority = controller->mPriority;
        if (additivePhase && priority < bound) additivePhase = false;
      }
      const float weight = record->mpWeights[0] * controller->mActiveContribution * callerWeight;
      if (skipPaused && controller->IsPaused()) continue;
      ComputedValue<T>& slot = work[count];
      Rule::Start(slot);
      slot.mContribution = 0.0f;
      slot.mAdditivePassThrough = 1.0f;
      record->mpValue->ComputeValue(&slot, controller->mEffectiveTime, &weight);
      // Not a number fails the test too: such a value is not counted.
      if (slot.mContribution > kCountsAbove) {
        sum += slot.mContribution;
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
    if (levelCount > 0 && overall > 0.0f) {
      const float strongest = std::max(overall, kSmallestDivisor);
      out.mValue = levels[levelCount - 1].mValue;
      for (int i = levelCount - 2; i >= 0; --i)
        Rule::Combine(out.mValue, levels[i].mValue, levels[i].mContribution / strongest);
    }
  }
  out.mContribution = overall;
  out.mAdditivePassThrough = levelFactor * product;
  if constexpr (Rule::kAccumulates) out.mAdditiveValue = additive;
  else out.mAdditiveValue = Rule::AdditiveResult();
}
