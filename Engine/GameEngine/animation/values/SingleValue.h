#pragma once
#include "animation/values/KeyframedValue.h"

// A value that holds one value for all time. It derives from the root
// directly (fifteen operations, no sixteenth); its stored form is the
// value alone.
template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    static constinit MetaOperationDescription sOps[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
    InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeSingle}});
    // Any stored form holds at least nothing: a safe bound for counts of them.
    MetaDeclareMinSerializedBytes(SerializeSingle, 0);
  }

  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<SingleValue>();
  }
  bool IsConstant() const override { return true; }
  // The time is not read.
  void ComputeValue(void* out, float, const float* contribution) override {
    DeliverAnimatedValue(*this, *static_cast<ComputedValue<T>*>(out), mValue, contribution);
  }

  // Serialize (20): the value alone, in either direction, through its
  // type's Serialize; the name and flags are the animation's to store.
  // Answers done whatever the value's own answer was.
  static int SerializeSingle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* value = static_cast<SingleValue*>(object);
    if (!value || !userData) return eMetaOpFailed;
    PerformMetaOperation(&value->mValue, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Serialize, userData);
    return eMetaOpDone;
  }

  T mValue = AnimatedValueTraits<T>::Default();
};

template <class T>
struct MetaTypeName<SingleValue<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class SingleValue", MetaTypeName<T>::value);
};
