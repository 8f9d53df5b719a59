#pragma once
#include "core/Symbol.h"
#include "core/runtime/ComputedValue.h"

struct MetaClassDescription;

// One lip-sync key: the phoneme shown and how it fades in, holds and fades
// out toward its target weight. A new key copies the default key ("Neutral",
// times 0, full weight). Text: "name fade-in hold fade-out contribution",
// trailing fields optional; a key has no text form of its own.
class PhonemeKey {
public:
  static constexpr char kMetaTypeName[] = "class PhonemeKey";
  static void InitMetaClassDescription(MetaClassDescription& description);

  struct Fields {
    Symbol mPhoneme;
    float mFadeInTime, mHoldTime, mFadeOutTime, mTargetContribution;
  };
  static constexpr Fields kDefaultKey{MakeSymbol("Neutral"), 0.0f, 0.0f, 0.0f, 1.0f};

  PhonemeKey()
      : mPhoneme(kDefaultKey.mPhoneme),
        mFadeInTime(kDefaultKey.mFadeInTime),
        mHoldTime(kDefaultKey.mHoldTime),
        mFadeOutTime(kDefaultKey.mFadeOutTime),
        mTargetContribution(kDefaultKey.mTargetContribution) {}
  PhonemeKey(const PhonemeKey&) = default;
  PhonemeKey& operator=(const PhonemeKey&) = default;

  // Reads "name [fade-in [hold [fade-out [contribution]]]]" (the name at
  // most 255 characters, numbers in the "C" form); missing numbers are 0,
  // 0, 0 and 1. False, changing nothing, without a name.
  bool FromText(const char* text);
  // Every member exactly equal.
  bool operator==(const PhonemeKey& other) const;

  Symbol mPhoneme;
  float mFadeInTime;
  float mHoldTime;
  float mFadeOutTime;
  float mTargetContribution;
};

// A computed key starts as the initial key (else the default) and never
// blends into a target.
template <>
struct ComputedValueRules<PhonemeKey> {
  static void Init(ComputedValue<PhonemeKey>& v, const PhonemeKey* initial) {
    if (initial) v.mValue = *initial;
  }
  static float BlendWeight(const ComputedValue<PhonemeKey>& v) { return v.mContribution != 0.0f ? 1.0f : 0.0f; }
  static void BlendInto(const ComputedValue<PhonemeKey>&, PhonemeKey&, float) {}
};
