/*
 * Sets up reflection for the animation resource, the inverse-kinematics classes and the skeleton
 * pose records, and implements how an Animation owns its values. Each value in mValues is handled
 * one of three ways: it is skipped when flagged kValueNotOwned, destroyed in place when it sits
 * inside the adopted value block, or deleted otherwise. Because of this, ReleaseValues frees the
 * block and the key data only after every value has been released. The copy constructor moves the
 * lists and buffers across instead of duplicating them. The queries walk the values in list order
 * and skip null entries.
 */
#include "animation/AnimationTypes.h"

#include "animation/AnimationVariants.h"
#include "animation/SkeletonInstance.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaDefaultOperations.h"

namespace {

// Operation 15: the member walk, then each value's own object through its
// own description. Neither answer counts: the check only folds the values.
int AnimationObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // Walks the animation's own members first, then each non-null value, with the walk's results
  // ignored.
  auto* animation = static_cast<Animation*>(object);
  MetaOperation_ObjectState(object, type, member, userData);
  for (Ptr<AnimationValueInterfaceBase>& value : animation->mValues) {
    if (!value) continue;
    void* valueObject = value.Get();
    MetaClassDescription* valueType = GetMetaClassDescription<AnimationValueInterfaceBase>();
    // CastToConcrete rewrites both the pointer and the description. The walk then sees the
    // concrete value class's members, not only the base class's.
    valueType->CastToConcrete(&valueObject, &valueType);
    MetaOperation_ObjectState(valueObject, valueType, nullptr, userData);
  }
  return eMetaOpDone;
}

// Operation 22: the name given.
int AnimationSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // With null userData no name is set, yet the operation still reports done.
  if (userData) static_cast<Animation*>(object)->mName = Symbol(*static_cast<const String*>(userData));
  return eMetaOpDone;
}

// Answers a fixed length of 1.0. It is installed as InverseKinematicsAttach's length operation.
int AnswerOneSecond(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<float*>(userData) = 1.0f;
  return eMetaOpDone;
}

// Abstract: New answers null; Construct and CopyConstruct do nothing.
constexpr MetaClassFunctionTable kIKBaseFunctions = [] {
  // Starts from the polymorphic table and clears New and CastToConcrete, because
  // InverseKinematicsBase has pure virtual members and cannot be made on its own.
  MetaClassFunctionTable t = kMetaPolymorphicFunctionTable<InverseKinematicsBase>;
  t.New = nullptr;
  t.Construct = MetaConstructNothing;
  t.CopyConstruct = MetaCopyNothing;
  t.CastToConcrete = nullptr;
  return t;
}();

// Operation 20 of inverse kinematics: the member walk, always done.
int InverseKinematicsSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData) {
  MetaOperation_Serialize(object, type, member, userData);
  return eMetaOpDone;
}

} // namespace

Animation::Animation(const Animation& other) : mName(other.mName), mLength(other.mLength) {
  // The source is changed through a const reference so the copy can take its storage. If the
  // source's fields were not cleared, both destructors would release the same values, block and
  // key data.
  auto& source = const_cast<Animation&>(other);
  // The values move: the pointers, the block that holds some of them.
  mValues.mpStorage = source.mValues.mpStorage;
  mValues.mSize = source.mValues.mSize;
  mValues.mCapacity = source.mValues.mCapacity;
  source.mValues.mpStorage = nullptr;
  source.mValues.mSize = 0;
  source.mValues.mCapacity = 0;
  // The block size is cleared along with the pointer, so the source's InValueBlock answers false
  // afterwards.
  mpValueBlock = source.mpValueBlock;
  mValueBlockSize = source.mValueBlockSize;
  source.mpValueBlock = nullptr;
  source.mValueBlockSize = 0;
  mpKeyData = source.mpKeyData;
  source.mpKeyData = nullptr;
}

// Release order matters here: the values go before the block and key data they may live in or
// point into.
Animation::~Animation() { ReleaseValues(); }

int Animation::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<float*>(userData) = static_cast<Animation*>(object)->mLength;
  return eMetaOpDone;
}

MetaClassDescription* Animation::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Animation>();
}

AnimationValueInterfaceBase* Animation::FindAnimatedValue(Symbol name, MetaClassDescription* valueType,
                                                          int8_t kind) const {
  // With a null valueType and kind 0 only the name is compared. For example, (name, nullptr, 0)
  // returns the first non-null value of that name.
  for (int i = 0; i < mValues.mSize; ++i) {
    AnimationValueInterfaceBase* value = mValues.mpStorage[i].Get();
    if (value && value->mName == name && (!valueType || value->GetValueDescription() == valueType) &&
        (kind == 0 || value->GetValueKind() == kind))
      return value;
  }
  return nullptr;
}

bool Animation::InValueBlock(const void* value) const {
  const char* p = static_cast<const char*>(value);
  // This is a half-open range check. For a 64-byte block at address B, B+63 is inside and B+64 is
  // not. With no block it is false.
  return mpValueBlock && p >= mpValueBlock && p < mpValueBlock + mValueBlockSize;
}

void Animation::ReleaseValue(AnimationValueInterfaceBase* value) {
  // Null values and values owned elsewhere are left untouched.
  if (!value || (value->mFlags & kValueNotOwned)) return;
  // In-block values were constructed in place, so only their destructor runs. The block's memory
  // is freed later as a whole.
  if (InValueBlock(value)) value->~AnimationValueInterfaceBase();
  else delete value;
}

void Animation::ReleaseValues() {
  for (Ptr<AnimationValueInterfaceBase>& value : mValues) {
    AnimationValueInterfaceBase* released = value.Get();
    // The list slot is cleared before the value is destroyed, so the list never points at a value
    // during or after its destruction.
    value = nullptr;
    ReleaseValue(released);
  }
  // Clear runs only after every value has been released. The block is freed after that, since
  // values destroyed in place still occupy it until this point.
  mValues.Clear();
  Heap::Free(mpValueBlock);
  mpValueBlock = nullptr;
  mValueBlockSize = 0;
  Heap::Free(mpKeyData);
  mpKeyData = nullptr;
  // An emptied animation reports a length of 0.
  mLength = 0.0f;
}

void Animation::RemoveAnimatedValue(Ptr<AnimationValueInterfaceBase>& value) {
  AnimationValueInterfaceBase* removed = value.Get();
  for (int32_t i = 0; i < mValues.mSize; ++i) {
    // Matching is by pointer identity, and only the first match is removed.
    if (mValues[i].Get() != removed) continue;
    mValues[i] = nullptr;
    // RemoveAt shifts the later entries down. The loop returns at once instead of carrying on with
    // a stale i.
    mValues.RemoveAt(i);
    value = nullptr;
    // The value is released only after it has left the list and the caller's pointer is null.
    ReleaseValue(removed);
    return;
  }
}

void Animation::AdoptKeyData(void* keyData) {
  // Any earlier key data is freed first. Passing null just frees it.
  Heap::Free(mpKeyData);
  mpKeyData = keyData;
}

void Animation::AdoptValueBlock(void* block, uint32_t size) {
  Heap::Free(mpValueBlock);
  mpValueBlock = static_cast<char*>(block);
  // A null block records size 0 whatever size is passed, so InValueBlock stays false.
  mValueBlockSize = block ? size : 0;
}

bool Animation::HasAdditiveValue() {
  for (Ptr<AnimationValueInterfaceBase>& value : mValues) {
    if (!value) continue;
    // A dirty mixer is sorted before the additive flag is read. Because the walk stops at the
    // first additive value, values after it stay unsorted.
    if (value->mFlags & AnimationValueInterfaceBase::kFlagMixerDirty) value->SortMixerValues();
    if (value->mFlags & AnimationValueInterfaceBase::kFlagAdditive) return true;
  }
  return false;
}

bool Animation::HasValueOfKind(int8_t kind) const {
  for (const Ptr<AnimationValueInterfaceBase>& value : mValues)
    if (value && value->GetValueKind() == kind) return true;
  return false;
}

bool Animation::AreAllValuesConstant() const {
  for (const Ptr<AnimationValueInterfaceBase>& value : mValues)
    if (value && !value->IsConstant()) return false;
  return true;
}

bool Animation::AreAllValuesEmpty() const {
  for (const Ptr<AnimationValueInterfaceBase>& value : mValues)
    if (value && !value->IsEmpty()) return false;
  return true;
}

int Animation::MetaOperation_SetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The record pointer is stored as given, and null userData clears it.
  static_cast<Animation*>(object)->mpOwningInfo = static_cast<HandleObjectInfo*>(userData);
  return eMetaOpDone;
}

void Animation::InitMetaClassDescription(MetaClassDescription& d) {
  // The array sizes match the entries passed below: seven members and five operations.
  static constinit MetaMemberDescription sMembers[7]{};
  static constinit MetaOperationDescription sOps[5]{};
  d.mpFileExtension = "anm";
  // mValues is flagged so the member walk leaves it out; Serialize writes the values separately.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Animation, mVersion), META_MEMBER(Animation, mFlags), META_MEMBER(Animation, mName),
                  META_MEMBER(Animation, mLength), META_MEMBER(Animation, mAdditiveMask),
                  META_MEMBER(Animation, mValues, MetaFlag_NotSerialized), META_MEMBER(Animation, mToolProps, 0x20)});
  // Operation 3 comes from the chore layer (RegisterChoreAnimationOperations).
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_GetLength, MetaOperation_GetLength},
                         {eMetaOperation_ObjectState, AnimationObjectState},
                         {eMetaOperation_SetObjectName, AnimationSetName},
                         {eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_SetHandle, MetaOperation_SetHandle}});
  // The stored form is at least the members and the value count.
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 4, true);
}

void SkeletonPoseValue::BoneEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(BoneEntry, mName), META_MEMBER(BoneEntry, mFlags)});
}

void SkeletonPoseValue::ValueEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ValueEntry, mValue), META_MEMBER(ValueEntry, mTangentMode)});
}

void InverseKinematicsBase::InitMetaClassDescription(MetaClassDescription& d) {
  // Kept out of streams, and given the abstract function table built above.
  d.mFlags |= MetaFlag_NotSerialized;
  d.mpFunctions = &kIKBaseFunctions;
}

MetaClassDescription* InverseKinematicsAttach::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<InverseKinematicsAttach>();
}

void InverseKinematicsAttach::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  // The only member is the base class; the attach settings are not described.
  SetBaseOnlyMembers<InverseKinematicsBase>(d, sMembers, "Baseclass_InverseKinematicsBase");
  // Operation 3 comes from the chore layer (RegisterChoreAnimationOperations).
  InstallMetaOperations(d, sOps, {{eMetaOperation_GetLength, AnswerOneSecond}});
}

MetaClassDescription* InverseKinematics::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<InverseKinematics>();
}

void InverseKinematics::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<InverseKinematics, InverseKinematicsBase>("Baseclass_InverseKinematicsBase"),
                  META_MEMBER(InverseKinematics, mhTargetAnimation)});
  // Operation 3 comes from the chore layer (RegisterChoreAnimationOperations).
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, InverseKinematicsSerialize},
                         {eMetaOperation_GetLength, InverseKinematics::MetaOperation_GetLength}});
  // Declares that the stored form may be empty.
  MetaDeclareMinSerializedBytes(InverseKinematicsSerialize, 0);
}

MetaClassDescription* SkeletonPoseValue::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<SkeletonPoseValue>();
}

void SkeletonPoseValue::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  // The base-class member comes first, so the base's part is walked before the bones and samples.
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<SkeletonPoseValue, AnimationValueInterfaceBase>("Baseclass_AnimationValueInterfaceBase"),
       META_MEMBER(SkeletonPoseValue, mBones), META_MEMBER(SkeletonPoseValue, mSamples),
       META_MEMBER(SkeletonPoseValue, mFastBoneCount)});
}

void SkeletonPoseValue::Sample::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Sample, mTime), META_MEMBER(Sample, mRecipTimeToNextSample),
                  META_MEMBER(Sample, mFastValues), META_MEMBER(Sample, mValues)});
}

AnimationVariantHooks& GetAnimationVariantHooks() {
  // A function-local static: it is built on the first call and shared by every caller afterwards.
  static AnimationVariantHooks sHooks;
  return sHooks;
}
