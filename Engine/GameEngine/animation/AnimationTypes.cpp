#include "animation/AnimationTypes.h"

namespace {

int AnswerOneSecond(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<float*>(userData) = 1.0f;
  return eMetaOpDone;
}

// Abstract: New answers null; Construct and CopyConstruct do nothing.
void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}
constexpr MetaClassFunctionTable kIKBaseFunctions = [] {
  MetaClassFunctionTable t = kMetaPolymorphicFunctionTable<InverseKinematicsBase>;
  t.New = nullptr;
  t.Construct = ConstructNothing;
  t.CopyConstruct = CopyNothing;
  t.CastToConcrete = nullptr;
  return t;
}();

void CopyInverseKinematics(void* memory, const void* source) {
  if (memory) ::new (memory) InverseKinematics(*static_cast<const InverseKinematics*>(source));
}
constexpr MetaClassFunctionTable kIKFunctions{nullptr, nullptr, nullptr, CopyInverseKinematics, nullptr, nullptr};

// The pose value's copy and deletion (its description is still to come).
constexpr MetaClassFunctionTable kPoseFunctions = [] {
  MetaClassFunctionTable t{};
  t.CopyConstruct = MetaPolymorphicFunctions<SkeletonPoseValue>::CopyConstruct;
  t.Delete = MetaPolymorphicFunctions<SkeletonPoseValue>::Delete;
  t.Destroy = MetaPolymorphicFunctions<SkeletonPoseValue>::Destroy;
  return t;
}();

} // namespace

void SkeletonPoseValue::BoneEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(BoneEntry, mName), META_MEMBER(BoneEntry, mFlags)});
}

void SkeletonPoseValue::ValueEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ValueEntry, mValue), META_MEMBER(ValueEntry, mTangentMode)});
}

void InverseKinematicsBase::InitMetaClassDescription(MetaClassDescription& d) {
  d.mFlags |= MetaFlag_NotSerialized;
  d.mpFunctions = &kIKBaseFunctions;
}

MetaClassDescription* InverseKinematicsAttach::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<InverseKinematicsAttach>();
}

void InverseKinematicsAttach::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetBaseOnlyMembers<InverseKinematicsBase>(d, sMembers, "Baseclass_InverseKinematicsBase");
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_GetLength, AnswerOneSecond},
                         {eMetaOperation_CreateValue, MetaOperation_AsDefault<eMetaOperation_CreateValue>}});
}

MetaClassDescription* Procedural_LookAt_Value::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Procedural_LookAt_Value>();
}

void Procedural_LookAt_Value::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetBaseOnlyMembers<AnimatedValueInterface<Transform>>(d, sMembers, "Baseclass_AnimatedValueInterface<Transform>");
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_AnswerDone}});
}

MetaClassDescription* InverseKinematics::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<InverseKinematics>();
}

void InverseKinematics::InitMetaClassDescription(MetaClassDescription& d) { d.mpFunctions = &kIKFunctions; }

MetaClassDescription* SkeletonPoseValue::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<SkeletonPoseValue>();
}

void SkeletonPoseValue::InitMetaClassDescription(MetaClassDescription& d) { d.mpFunctions = &kPoseFunctions; }
