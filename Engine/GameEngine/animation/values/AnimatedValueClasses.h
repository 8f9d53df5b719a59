#pragma once
#include "animation/values/BitPackedKeys.h"
#include "animation/values/CompressedKeys.h"
#include "animation/values/KeyframedValue.h"
#include "animation/values/PhonemeKey.h"
#include "animation/values/SingleValue.h"

// Values that hold one constant for the whole animation and store it in
// one 32-bit word (AnimatedValueClasses.cpp): a vector as three 10-bit
// codes over a range the top two bits choose (or the escape word
// 0xFFFFFFFF and the full vector), a rotation as the packed 32-bit code.
// The name and flags are the animation's to store.
template <class T, class Self>
class PackedSingleValue : public AnimationValueInterfaceBase {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    static constinit MetaOperationDescription sOps[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, Self::MetaOperation_Serialize}});
    MetaDeclareMinSerializedBytes(Self::MetaOperation_Serialize, 0);
  }
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Self>(); }
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  bool IsConstant() const override { return true; }
  // The time is not read.
  void ComputeValue(void* out, float, const float* contribution) override {
    DeliverAnimatedValue(*this, *static_cast<ComputedValue<T>*>(out), mValue, contribution);
  }

  T mValue = AnimatedValueTraits<T>::Default();
};

class SingleVector3Value : public PackedSingleValue<Vector3, SingleVector3Value> {
public:
  static constexpr char kMetaTypeName[] = "class SingleVector3Value";
  static constexpr uint32_t kEscapeWord = 0xFFFFFFFFu;
  // The vector of a stored word (not the escape word).
  static Vector3 DecodeWord(uint32_t word);
  // Reads a word (the escape: the full vector follows in its own stored
  // form). Writes the escape word and the full vector, which the reader
  // takes back exactly. Answers done, even when the stream runs dry.
  static int MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
};

class SingleQuaternionValue : public PackedSingleValue<Quaternion, SingleQuaternionValue> {
public:
  static constexpr char kMetaTypeName[] = "class SingleQuaternionValue";
  // Reads a word (0 when the stream runs dry) and decodes it; writes the
  // packed code of the constant, which that leaves normalised. Answers done.
  static int MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
};
