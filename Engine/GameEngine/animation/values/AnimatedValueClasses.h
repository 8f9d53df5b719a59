#pragma once
#include "animation/values/BitPackedKeys.h"
#include "animation/values/CompressedKeys.h"
#include "animation/values/KeyframedValue.h"
#include "animation/values/PhonemeKey.h"
#include "animation/values/SingleValue.h"

// Classes of the animated-value work described here by their base alone
// (their key data is read by their own code, not member by member). Their
// sampling and reading come with the procedural values; until then they
// give nothing. The single values (those with a Serialize node of their
// own) never change.
#define ANIMATED_VALUE_CLASS(Name, Value, Serialize)                                                                   \
  class Name : public AnimationValueInterfaceBase {                                                                    \
  public:                                                                                                              \
    static constexpr char kMetaTypeName[] = "class " #Name;                                                            \
    static void InitMetaClassDescription(MetaClassDescription& d) {                                                    \
      static constinit MetaMemberDescription sMembers[1]{};                                                            \
      SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");           \
      if constexpr (Serialize) {                                                                                       \
        static constinit MetaOperationDescription sOps[1]{};                                                           \
        InstallMetaOperations(d, sOps,                                                                                 \
                              {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>}});        \
      }                                                                                                                \
    }                                                                                                                  \
    MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Name>(); } \
    MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<Value>(); }            \
    void ComputeValue(void*, float, const float*) override {}                                                          \
    bool IsConstant() const override { return Serialize; }                                                             \
  }
// The single-value serializers of these two are the animation work's.
ANIMATED_VALUE_CLASS(SingleVector3Value, Vector3, true);
ANIMATED_VALUE_CLASS(SingleQuaternionValue, Quaternion, true);
#undef ANIMATED_VALUE_CLASS
