#pragma once
#include "animation/values/AnimatedValue.h"
#include "animation/values/ValueTypes.h"
#include "core/ConsoleHook.h"
#include "core/DCArray.h"
#include "core/runtime/ComputedValue.h"
#include "meta/ContainerMeta.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "meta/SerializedVersionInfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

enum KeyTangentMode : int32_t {
  eTangentUnknown = 0,
  eTangentStepped = 1,
  eTangentKnot = 2,
  eTangentSmooth = 3,
  eTangentFlat = 4,
};

// The keys' tangent-mode names, shared by every sample description, and
// the gap rule of the stored reciprocals: 1 / gap, or 0 for keys at most
// 0.0001 s apart.
MetaEnumDescription* KeyTangentModeValues();
float ReciprocalKeyGap(float time, float nextTime);

// Writes one result of value with the rules every value follows: a mixer
// re-sorts first; an additive value fills the additive field (weighted
// when its type scales and the contribution is below 0.99999) and reports
// contribution 0; any other value fills the value field with the
// contribution.
template <class T>
void DeliverAnimatedValue(AnimationValueInterfaceBase& value, ComputedValue<T>& out, const T& result,
                          const float* contribution) {
  if (value.mFlags & AnimationValueInterfaceBase::kFlagMixerDirty) value.SortMixerValues();
  const float c = contribution ? *contribution : 1.0f;
  if (value.mFlags & AnimationValueInterfaceBase::kFlagAdditive) {
    out.mAdditiveValue = c < 0.99999f ? AnimatedValueTraits<T>::ScaleAdditive(result, c) : result;
    out.SetContribution(0.0f);
  } else {
    out.mValue = result;
    out.SetContribution(c);
  }
}

// A value with nothing to give: the type's empty result in the field the
// additive bit selects, contribution 0.
template <class T>
void DeliverEmptyAnimatedValue(AnimationValueInterfaceBase& value, ComputedValue<T>& out) {
  if (value.mFlags & AnimationValueInterfaceBase::kFlagMixerDirty) value.SortMixerValues();
  if (value.mFlags & AnimationValueInterfaceBase::kFlagAdditive)
    out.mAdditiveValue = AnimatedValueTraits<T>::EmptyAdditive();
  else out.mValue = AnimatedValueTraits<T>::Empty();
  out.SetContribution(0.0f);
}

// The value of a key track at time, for every keyed form: Keys answers
// Count(), Time(i), Recip(i) (the stored 1 / gap to the next key), Mode(i)
// and Value(i). At least one key. A time before the first key or from the
// last on gives that key; otherwise a binary search finds the segment
// whose first key is at or before time (a time equal to a key's starts at
// that key), and the two keys' tangent modes choose a straight blend (both
// knots), a hold (the first stepped) or a spline whose outer points follow
// the modes (flat: the other key; smooth: the neighbour; else the
// straight-line extrapolation). The search halves [lo, hi] at its middle
// key: a file may hold keys out of time order, and on those the segment a
// different probe order finds is another one, so the probes stay exactly
// these. It never leaves the range.
template <class T, class Keys>
[[gnu::noinline]] T EvaluateKeySpline(const Keys& keys, ptrdiff_t lo, float t);

template <class T, class Keys>
[[gnu::always_inline]] inline T EvaluateKeys(const Keys& keys, float time) {
  const int n = keys.Count();
  if (n == 1 || time < keys.Time(0)) return keys.Value(0);
  if (time >= keys.Time(n - 1)) return keys.Value(n - 1);
  // Keys 0 and n - 1 bound time. Branches rather than selects: sampling
  // times move little from one call to the next, so the branches are
  // predicted and the probes' loads need not wait for each other.
  // Word-sized indices spare a widening per probe.
  ptrdiff_t lo = 0;
  ptrdiff_t hi = n - 1;
  while (hi - lo > 1) {
    const ptrdiff_t mid = (lo + hi) >> 1;
    if (time >= keys.Time(mid)) lo = mid;
    else hi = mid;
  }
  const int modeA = keys.Mode(lo);
  const int modeB = keys.Mode(hi);
  const float t = (time - keys.Time(lo)) * keys.Recip(lo);
  if (modeA == eTangentKnot && modeB == eTangentKnot)
    return AnimatedValueTraits<T>::Interpolate(keys.Value(lo), keys.Value(hi), t);
  if (modeA == eTangentStepped) return keys.Value(lo);
  return EvaluateKeySpline<T>(keys, lo, t);
}

// The spline segment of EvaluateKeys, kept out of line so the straight
// blend, the common case, stays small enough to inline at every caller.
template <class T, class Keys>
T EvaluateKeySpline(const Keys& keys, ptrdiff_t lo, float t) {
  using Traits = AnimatedValueTraits<T>;
  const ptrdiff_t n = keys.Count();
  const ptrdiff_t hi = lo + 1;
  const T& a = keys.Value(lo);
  const T& b = keys.Value(hi);
  const int modeA = keys.Mode(lo);
  const int modeB = keys.Mode(hi);
  const T p0 = modeA == eTangentFlat     ? b
               : modeA == eTangentSmooth ? (lo >= 1 ? keys.Value(lo - 1) : a)
                                         : Traits::Interpolate(b, a, 2.0f);
  const T p3 = modeB == eTangentFlat     ? a
               : modeB == eTangentSmooth ? (hi + 1 < n ? keys.Value(hi + 1) : b)
                                         : Traits::Interpolate(a, b, 2.0f);
  CatmullRomCurve<T> curve;
  curve.Init(p0, a, b, p3);
  return curve.Evaluate(t);
}

template <class T>
class KeyframedValue;

// One key of a KeyframedValue<T> (KeyframedValue<T>::Sample).
template <class T>
struct KeyframedValueSample {
  static void InitMetaClassDescription(MetaClassDescription& d);

  float mTime = 0.0f;
  float mRecipTimeToNextSample = 1.0f;
  bool mbInterpolateToNextKey = true;
  int32_t mTangentMode = eTangentUnknown;
  T mValue = AnimatedValueTraits<T>::Default();
};

template <class T>
struct MetaTypeName<KeyframedValue<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class KeyframedValue", MetaTypeName<T>::value);
};
template <class T>
struct MetaTypeName<KeyframedValueSample<T>> {
  static constexpr auto value = SuffixTypeName(MetaTypeName<KeyframedValue<T>>::value, "::Sample");
};

template <class T>
void KeyframedValueSample<T>::InitMetaClassDescription(MetaClassDescription& d) {
  using S = KeyframedValueSample<T>;
  static constinit MetaMemberDescription sMembers[5]{};
  // The reciprocal is declared second but listed last, and never stored.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(S, mTime), META_MEMBER(S, mbInterpolateToNextKey),
                  MetaMemberRow{"mTangentMode", int32_t(offsetof(S, mTangentMode)), GetMetaClassDescription<int>,
                                MetaFlag_EnumMember, KeyTangentModeValues()},
                  META_MEMBER(S, mValue), META_MEMBER(S, mRecipTimeToNextSample, 0x21)});
}

// The most keys one track may claim, whatever the stream holds.
inline constexpr int64_t kMaxKeyframedKeys = int64_t(1) << 22;

// A track of keys of one value type, with the declared bounds of its
// values (stored, never read by sampling).
template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
  using Sample = KeyframedValueSample<T>;
  using Traits = AnimatedValueTraits<T>;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[5]{};
    static constinit MetaOperationDescription sOps[1]{};
    SetMetaMembers(
        d, sMembers,
        {MetaMemberRow{"Baseclass_AnimatedValueInterface<T>",
                       MetaBaseOffset<KeyframedValue, AnimatedValueInterface<T>>(),
                       GetMetaClassDescription<AnimatedValueInterface<T>>, MetaFlag_BaseSubobject},
         MetaMemberRow{"Baseclass_KeyframedValueInterface", MetaBaseOffset<KeyframedValue, KeyframedValueInterface>(),
                       GetMetaClassDescription<KeyframedValueInterface>, MetaFlag_BaseSubobject},
         MetaMemberRow{"mMinVal", int32_t(offsetof(KeyframedValue, mMinVal)), GetMetaClassDescription<T>},
         MetaMemberRow{"mMaxVal", int32_t(offsetof(KeyframedValue, mMaxVal)), GetMetaClassDescription<T>},
         MetaMemberRow{"mSamples", int32_t(offsetof(KeyframedValue, mSamples)),
                       GetMetaClassDescription<DCArray<Sample>>}});
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeKeyframed}});
    // Any stored form holds at least nothing: a safe bound for counts of them.
    MetaDeclareMinSerializedBytes(SerializeKeyframed, 0);
  }

  // ---- key access
  Symbol GetName() const override { return this->mName; }
  int GetNumKeys() const override { return mSamples.mSize; }
  void* GetSample(int index) override { return index >= 0 && index < mSamples.mSize ? &mSamples[index] : nullptr; }
  MetaClassDescription* GetSampleDescription() const override { return GetMetaClassDescription<Sample>(); }
  void* GetSampleValue(int index) override {
    return index >= 0 && index < mSamples.mSize ? &mSamples[index].mValue : nullptr;
  }
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  bool TestFlags(uint32_t mask) const override { return (this->mFlags & mask) != 0; }
  void SetFlags(uint32_t mask) override { this->mFlags |= mask; }
  void ClearFlags(uint32_t mask) override { this->mFlags &= ~mask; }
  int GetValueKind() const override { return AnimationValueInterfaceBase::GetValueKind(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<KeyframedValue>();
  }
  void* GetObject() override { return this; }

  // The reciprocals from the gaps, then the tangent modes: bool keys are
  // all stepped; an unknown mode becomes stepped on String keys, else knot
  // or stepped as the key's interpolate flag says.
  void RecalcSampleTimes() override {
    RecalcReciprocals();
    for (Sample& s : Keys()) {
      if constexpr (std::is_same_v<T, bool>) s.mTangentMode = eTangentStepped;
      if (s.mTangentMode == eTangentUnknown) {
        if constexpr (std::is_same_v<T, String>) s.mTangentMode = eTangentStepped;
        else s.mTangentMode = s.mbInterpolateToNextKey ? eTangentKnot : eTangentStepped;
      }
    }
  }
  void RecalcReciprocals() {
    const int n = mSamples.mSize;
    Sample* s = mSamples.mpStorage;
    for (int i = 0; i + 1 < n; ++i) s[i].mRecipTimeToNextSample = ReciprocalKeyGap(s[i].mTime, s[i + 1].mTime);
    if (n > 0) s[n - 1].mRecipTimeToNextSample = 1.0f;
  }

  // ---- the animated value
  float GetMinTime() const override { return mSamples.mSize ? mSamples[0].mTime : 1000000.0f; }
  float GetMaxTime() const override { return mSamples.mSize ? mSamples[mSamples.mSize - 1].mTime : 0.0f; }
  bool IsConstant() const override { return mSamples.mSize < 2; }
  bool IsEmpty() const override { return mSamples.mSize == 0; }
  int GetKeys(float* times, int* tangentModes, void* values) const override {
    T* typed = static_cast<T*>(values);
    for (int i = 0; i < mSamples.mSize; ++i) {
      if (times) times[i] = mSamples[i].mTime;
      if (tangentModes) tangentModes[i] = mSamples[i].mTangentMode;
      if (typed) typed[i] = mSamples[i].mValue;
    }
    return mSamples.mSize;
  }
  void ComputeValue(void* out, [[maybe_unused]] float time, [[maybe_unused]] const float* contribution) override {
    auto& result = *static_cast<ComputedValue<T>*>(out);
    if constexpr (Traits::kEvaluated) {
      if (mSamples.mSize == 0) return DeliverEmptyAnimatedValue(*this, result);
      DeliverAnimatedValue(*this, result, EvaluateKeys<T>(KeyView{mSamples.mpStorage, mSamples.mSize}, time),
                           contribution);
    }
  }

  // Appends a key (mode 0 means knot), sorts the keys by time and brings
  // the derived fields up to date. The sort is stable: keys of one time keep
  // the order they were added in (a lip-sync line adds its fades that way).
  // Keys already in order take the new one by insertion, without a sort.
  void AddKey(float time, const T& value, int tangentMode) {
    Sample key;
    key.mTime = time;
    key.mValue = value;
    key.mTangentMode = tangentMode == 0 ? eTangentKnot : tangentMode;
    mSamples.Append(key);
    const auto byTime = [](const Sample& x, const Sample& y) { return x.mTime < y.mTime; };
    Sample* first = mSamples.mpStorage;
    Sample* added = first + mSamples.mSize - 1;
    if (std::is_sorted(first, added, byTime))
      std::rotate(std::upper_bound(first, added, *added, byTime), added, added + 1);
    else std::stable_sort(first, added + 1, byTime);
    RecalcSampleTimes();
  }

  // Serialize (20): writing, and reading a stream whose version record of
  // this class is missing or another, go member by member; a stream with
  // this class's own version is read field by field. Either way the
  // reciprocals are then set from the gaps; tangent modes stay as read.
  static int SerializeKeyframed(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    auto* value = static_cast<KeyframedValue*>(object);
    if (!stream || !value) return eMetaOpFailed;
    int result;
    if (!stream->IsWriting() && MatchesVersion(*stream, type)) result = value->ReadDirect(*stream);
    else result = MetaOperation_Serialize(object, type, member, userData);
    if (!stream->IsWriting()) value->RecalcReciprocals();
    return result;
  }

  T mMinVal = Traits::Default();
  T mMaxVal = Traits::Default();
  DCArray<Sample> mSamples;

private:
  struct KeyView {
    const Sample* mpKeys;
    int mCount;
    int Count() const { return mCount; }
    float Time(ptrdiff_t i) const { return mpKeys[i].mTime; }
    float Recip(ptrdiff_t i) const { return mpKeys[i].mRecipTimeToNextSample; }
    int Mode(ptrdiff_t i) const { return mpKeys[i].mTangentMode; }
    const T& Value(ptrdiff_t i) const { return mpKeys[i].mValue; }
  };

  struct KeyRange {
    Sample* mpBegin;
    Sample* mpEnd;
    Sample* begin() const { return mpBegin; }
    Sample* end() const { return mpEnd; }
  };
  KeyRange Keys() { return {mSamples.mpStorage, mSamples.mpStorage + mSamples.mSize}; }

  static bool MatchesVersion(MetaStream& stream, MetaClassDescription* type) {
    const MetaStream::VersionEntry* entry = stream.GetVersionInfo(type);
    SerializedVersionInfo* own = type->GetSerializedVersionInfo();
    return entry && own && entry->mVersionCrc == own->mVersionCrc;
  }

  static void SkipBlockWord(MetaStream& stream, bool present) {
    uint32_t word = 0;
    if (present && stream.CarriesBlockSizes()) stream.ReadBytes(&word, 4);
  }

  static void ReadValue(MetaStream& stream, T& v, MetaClassDescription* valueType, bool blocked) {
    SkipBlockWord(stream, blocked);
    PerformMetaOperation(&v, valueType, nullptr, eMetaOperation_Serialize, &stream);
  }

  // The layout the member-wise writer produces, read without its member
  // loop. The key count is bounded by the bytes the stream has left.
  int ReadDirect(MetaStream& stream) {
    MetaClassDescription* valueType = GetValueDescription();
    const bool blocked = !(valueType->mFlags & MetaFlag_NoBlock);
    SkipBlockWord(stream, true); // the AnimatedValueInterface<T> part
    SkipBlockWord(stream, true); // its AnimationValueInterfaceBase part
    PerformMetaOperation(&this->mName, GetMetaClassDescription<Symbol>(), nullptr, eMetaOperation_Serialize, &stream);
    stream.ReadBytes(&this->mFlags, 4);
    ReadValue(stream, mMinVal, valueType, blocked);
    ReadValue(stream, mMaxVal, valueType, blocked);
    SkipBlockWord(stream, true); // the key array
    // Bounded by the bytes left for keys of the smallest stored size.
    const int32_t count = meta_container::ReadCount(stream, GetMetaClassDescription<Sample>());
    if (count < 0 || count > kMaxKeyframedKeys) {
      stream.SetError();
      ConsoleHookPrint(0, nullptr,
                       ("Failed to read \"" + GetConcreteMetaClassDescription()->GetTypeName() +
                        "\": more keys than the stream holds.\n")
                           .c_str());
      return eMetaOpFailed;
    }
    mSamples.Clear();
    if (count > 0) mSamples.Resize(count);
    for (Sample& s : Keys()) {
      stream.ReadBytes(&s.mTime, 4);
      SerializeBool(&s.mbInterpolateToNextKey, nullptr, nullptr, &stream);
      stream.ReadBytes(&s.mTangentMode, 4);
      ReadValue(stream, s.mValue, valueType, blocked);
    }
    return stream.HasError() ? eMetaOpFailed : eMetaOpDone;
  }
};
