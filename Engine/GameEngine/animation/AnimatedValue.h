#pragma once
#include "core/DCArray.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeName.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"

#include <cstdint>
#include <type_traits>

// The animated-value interfaces and the keyframed and single values, as
// far as reflection needs them: their descriptions, function tables, the
// key fix-up and the slots the descriptions rely on. Sampling and mixing
// belong to the animated-value work, which adds the other virtual
// operations.

// The untyped root of every animated value: a name, a flag word (its top
// byte is the value kind) and the description query.
class AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class AnimationValueInterfaceBase";
  // Members mName and mFlags; nothing can be made through it.
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr uint32_t kFlagMixerDirty = 0x8000;
  static constexpr uint32_t kFlagAdditive = 0x10000;

  AnimationValueInterfaceBase() = default;
  AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
  AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
  virtual ~AnimationValueInterfaceBase() = default;
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const = 0;
  // Whether the value is the same at every time (keyed values with fewer
  // than two keys and single values are) and whether it has no data at all
  // (keyed values without keys).
  virtual bool IsConstant() const { return false; }
  virtual bool IsEmpty() const { return false; }
  // Re-sorts a mixer's value lists (flag 0x8000). Values that are not
  // mixers hold no lists: a stray flag read from a file is left alone.
  virtual void SortMixerValues() {}

  // The value kind: the flag word's top byte, read as a signed byte.
  int8_t GetValueKind() const { return static_cast<int8_t>(mFlags >> 24); }

  Symbol mName;
  uint32_t mFlags = 0;
};

// Descriptions of classes whose only listed member is their base (the
// single values, compressed key tracks and procedural values): the member
// "Baseclass_" + the base's name at the base's place.
template <class Base>
void SetBaseOnlyMembers(MetaClassDescription& d, MetaMemberDescription (&records)[1], const char* name,
                        int32_t offset = 0) {
  SetMetaMembers(d, records, {MetaMemberRow{name, offset, GetMetaClassDescription<Base>, MetaFlag_BaseSubobject}});
}

// The typed layer over the root; adds no data.
template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
  }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<AnimatedValueInterface>();
  }
  MetaClassDescription* GetValueDescription() const { return GetMetaClassDescription<T>(); }
};

template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class AnimatedValueInterface", MetaTypeName<T>::value);
};

// Key access for tools and editors, without knowing the value type.
class KeyframedValueInterface {
public:
  static constexpr char kMetaTypeName[] = "class KeyframedValueInterface";

  KeyframedValueInterface() = default;
  KeyframedValueInterface(const KeyframedValueInterface&) = default;
  KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
  virtual ~KeyframedValueInterface() = default;

  virtual int GetNumKeys() const = 0;
  virtual void ClearFlags(uint32_t mask) = 0;
  virtual void* GetObject() = 0;
  // Recomputes the derived key fields after the keys were read or edited.
  virtual void FixUpKeys() = 0;
};

enum KeyTangentMode : int32_t {
  eTangentUnknown = 0,
  eTangentStepped = 1,
  eTangentKnot = 2,
  eTangentSmooth = 3,
  eTangentFlat = 4,
};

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
  T mValue{};
};

template <class T>
struct MetaTypeName<KeyframedValue<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class KeyframedValue", MetaTypeName<T>::value);
};
template <class T>
struct MetaTypeName<KeyframedValueSample<T>> {
  static constexpr auto value = SuffixTypeName(MetaTypeName<KeyframedValue<T>>::value, "::Sample");
};

// The keys' tangent-mode names, shared by every sample description, and
// the key fix-up's gap rule.
MetaEnumDescription* KeyTangentModeValues();
float ReciprocalKeyGap(float time, float nextTime);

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

// A track of keys of one value type, with its bounds. Serialize is the
// animation work's keyframed reader; until it exists the node answers as
// the default (member by member).
template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
  using Sample = KeyframedValueSample<T>;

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
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>}});
  }

  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<KeyframedValue>();
  }
  int GetNumKeys() const override { return mSamples.mSize; }
  bool IsConstant() const override { return mSamples.mSize < 2; }
  bool IsEmpty() const override { return mSamples.mSize == 0; }
  void ClearFlags(uint32_t mask) override { this->mFlags &= ~mask; }
  void* GetObject() override { return this; }

  void FixUpKeys() override {
    const int n = mSamples.mSize;
    Sample* s = mSamples.mpStorage;
    for (int i = 0; i + 1 < n; ++i) s[i].mRecipTimeToNextSample = ReciprocalKeyGap(s[i].mTime, s[i + 1].mTime);
    if (n > 0) s[n - 1].mRecipTimeToNextSample = 1.0f;
    for (int i = 0; i < n; ++i) {
      if constexpr (std::is_same_v<T, bool>) s[i].mTangentMode = eTangentStepped;
      if (s[i].mTangentMode == eTangentUnknown) {
        if constexpr (std::is_same_v<T, String>) s[i].mTangentMode = eTangentStepped;
        else s[i].mTangentMode = s[i].mbInterpolateToNextKey ? eTangentKnot : eTangentStepped;
      }
    }
  }

  T mMinVal{};
  T mMaxVal{};
  DCArray<Sample> mSamples;
};

// A value that holds one value for all time. Its Serialize (the value
// alone) is the animation work's; until then the node answers as the
// default does.
template <class T>
class SingleValue : public AnimatedValueInterface<T> {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    static constinit MetaOperationDescription sOps[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>}});
  }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<SingleValue>();
  }
  bool IsConstant() const override { return true; }

  T mValue{};
};

template <class T>
struct MetaTypeName<SingleValue<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class SingleValue", MetaTypeName<T>::value);
};

// Classes of the animated-value work described here by their base alone
// (their key data is read by their own code, not member by member). The
// single values have a Serialize node of their own and never change.
#define ANIMATED_VALUE_CLASS(Name, Single)                                                                             \
  class Name : public AnimationValueInterfaceBase {                                                                    \
  public:                                                                                                              \
    static constexpr char kMetaTypeName[] = "class " #Name;                                                            \
    static void InitMetaClassDescription(MetaClassDescription& d) {                                                    \
      static constinit MetaMemberDescription sMembers[1]{};                                                            \
      SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");           \
      if constexpr (Single) {                                                                                          \
        static constinit MetaOperationDescription sOps[1]{};                                                           \
        InstallMetaOperations(d, sOps,                                                                                 \
                              {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>}});        \
      }                                                                                                                \
    }                                                                                                                  \
    MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Name>(); } \
    bool IsConstant() const override { return Single; }                                                                \
  }
ANIMATED_VALUE_CLASS(CompressedVector3Keys2, false);
ANIMATED_VALUE_CLASS(CompressedQuaternionKeys2, false);
ANIMATED_VALUE_CLASS(CompressedTransformKeys, false);
ANIMATED_VALUE_CLASS(CompressedPhonemeKeys, false);
// The single-value serializers of these two are the animation work's.
ANIMATED_VALUE_CLASS(SingleVector3Value, true);
ANIMATED_VALUE_CLASS(SingleQuaternionValue, true);
#undef ANIMATED_VALUE_CLASS
