#pragma once
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TypeName.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"

#include <array>
#include <cstdint>
#include <initializer_list>

// The animated-value interfaces: the untyped root every value and mixer
// derives from, its typed layer, and the key access of keyed values.

class AnimationMixerBase;
class MetaStream;
class PlaybackController;

// The weights of anything that counts fully, one per bone a skeleton can
// have: the default contribution argument of ComputeValue and AddValue.
// Constant-initialised, so it is ready before any start-up code runs.
inline constexpr int kDefaultContributionCount = 512;
extern const std::array<float, kDefaultContributionCount> kDefaultContributions;

// The record an animation hands its compressed values while it loads: the
// stream, and the block their key data is carved from (null below version
// 4 of the animation file). A plain value reads only the stream.
struct KeyDataBuffer {
  MetaStream* mpStream = nullptr;
  uint8_t* mpBase = nullptr;
  uint32_t mSize = 0;
  uint32_t mUsed = 0;
  // Why the file was refused, set once by the first failed Reserve (or a
  // reader's own check); the animation names it in its warning.
  const char* mpRefusal = nullptr;

  // The next bytes handed out, n rounded up to 4. Unchecked: a reader
  // Reserves its pieces first.
  uint8_t* Allocate(uint32_t n) {
    uint8_t* p = mpBase + mUsed;
    mUsed += (n + 3) & ~3u;
    return p;
  }
  // Room for pieces of these byte counts (each rounded up to 4) within the
  // declared size. Without a block at all (an older file) nothing fits.
  // On failure the stream fails and the refusal is recorded.
  bool Reserve(std::initializer_list<uint64_t> pieces);
  void Refuse(const char* why);
};

// Value kinds (the top byte of a value's flags) that more than one part
// of the animation code routes by.
inline constexpr int kKindTransform = 3;
inline constexpr int kKindSkeletonPose = 8;

// The untyped root of every animated value: a name, a flag word (its top
// byte is the value kind) and fifteen operations through which animations,
// mixers and the reflection layer handle values of any type.
class AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class AnimationValueInterfaceBase";
  // Members mName and mFlags; nothing can be made through it.
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr uint32_t kFlagNoCollectNames = 0x200;
  static constexpr uint32_t kFlagOwnedByMixer = 0x4000;
  static constexpr uint32_t kFlagMixerDirty = 0x8000;
  static constexpr uint32_t kFlagAdditive = 0x10000;
  static constexpr uint32_t kFlagNotOwnedByAnimation = 0x20000;

  AnimationValueInterfaceBase() = default;
  AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
  AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;

  virtual ~AnimationValueInterfaceBase() = default;
  // Keyed values answer their first and last key times; every other value
  // keeps these (minimum above maximum).
  virtual float GetMinTime() const { return 10000.0f; }
  virtual float GetMaxTime() const { return 0.0f; }
  virtual AnimationMixerBase* GetMixer() { return nullptr; }
  // Adds mName unless the value asks to be left out (0x200).
  virtual void CollectNames(Set<Symbol>& names) const;
  // The description of the value type.
  virtual MetaClassDescription* GetValueDescription() const = 0;
  // Reads the value from the loading animation's stream through its own
  // description's Serialize; the class word is not used.
  virtual void SerializeIn(KeyDataBuffer& buffer, uint16_t classWord);
  // Writes the value at time into *out, a ComputedValue<T> of the value
  // type; contribution points at the caller's weights (the first is read).
  virtual void ComputeValue(void* out, float time, const float* contribution) = 0;
  virtual void AddValue(PlaybackController* /*controller*/, AnimationValueInterfaceBase* /*value*/,
                        const float* /*contributions*/, int /*count*/) {}
  virtual bool RemoveController(PlaybackController* /*controller*/) { return false; }
  virtual bool IsConstant() const { return false; }
  virtual bool IsEmpty() const { return false; }
  // Copies each key's time, tangent mode and value into the arrays that are
  // not null (values is an array of the value type); answers the key count.
  virtual int GetKeys(float* /*times*/, int* /*tangentModes*/, void* /*values*/) const { return 0; }
  // The complete object's description and address.
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;
  virtual void* GetObject() { return this; }

  // The value kind: the flag word's top byte, read as a signed byte.
  void SetValueKind(int kind) { mFlags = (mFlags & 0x00FFFFFFu) | (uint32_t(kind) << 24); }
  int8_t GetValueKind() const { return static_cast<int8_t>(mFlags >> 24); }
  // Before a value's flags or result are read: a mixer re-sorts its lists
  // (0x8000). Only mixers hold lists; on any other value (a file may store
  // the bit on one) the bit is dropped and nothing else happens.
  virtual void SortMixerValues();
  // Blends the value alone into target (a T of the value type), without a
  // mixer: evaluated at the controller's time into a computed-value holder
  // (operation 48 of the value type) and blended by the controller's
  // contribution in effect; nothing when that is not above 0.000001.
  void ApplyToTarget(void* target, PlaybackController* controller);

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

// The typed layer over the root; adds no data. Its own ComputeValue gives
// nothing, and its sixteenth operation does nothing in every class.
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
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  void ComputeValue(void*, float, const float*) override {}
  virtual void ReservedOperation(void*, void*, void*, void*) {}
};

template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class AnimatedValueInterface", MetaTypeName<T>::value);
};

// Key access for tools and editors, without knowing the value type. The
// bare interface has no keys; it never appears in a stream.
class KeyframedValueInterface {
public:
  static constexpr char kMetaTypeName[] = "class KeyframedValueInterface";
  static void InitMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_NotSerialized; }

  KeyframedValueInterface() = default;
  KeyframedValueInterface(const KeyframedValueInterface&) = default;
  KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
  virtual ~KeyframedValueInterface() = default;

  virtual Symbol GetName() const { return Symbol(); }
  virtual int GetNumKeys() const { return 0; }
  // The key record, or its value, at index; null at or beyond the count.
  virtual void* GetSample(int /*index*/) { return nullptr; }
  virtual MetaClassDescription* GetSampleDescription() const { return nullptr; }
  virtual void* GetSampleValue(int /*index*/) { return nullptr; }
  virtual MetaClassDescription* GetValueDescription() const { return nullptr; }
  virtual bool TestFlags(uint32_t /*mask*/) const { return false; }
  virtual void SetFlags(uint32_t /*mask*/) {}
  virtual void ClearFlags(uint32_t /*mask*/) {}
  virtual int GetValueKind() const { return 0; }
  virtual MetaClassDescription* GetConcreteMetaClassDescription() const;
  virtual void* GetObject() { return this; }
  // Brings the derived key fields up to date after the keys were edited.
  virtual void RecalcSampleTimes() {}
};
