/*
 * Mixes named per-bone animated transforms into a whole SkeletonPose. AddValue files each value
 * into a plain or an additive entry list. The first value fixes the kFlagNoCollectNames bit, and
 * later values must match it. BindToSkeleton caches each entry's bone index. Adding a value or
 * handing in a pose of another skeleton makes ComputeValue redo that binding before it writes each
 * entry into its bone's slot. The meta description offers create, delete, construct and destroy
 * but no copy. Values flagged as owned by the mixer die with the compound.
 */
#include "animation/SkeletonPoseCompoundValue.h"

#include "animation/AnimationMixer.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonPose.h"
#include "core/ConsoleHook.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaBuilder.h"

#include <algorithm>
#include <new>

namespace {

// A weight at or below this is skipped, both when a value is added and per bone when the pose is
// computed.
constexpr float kWeightCounts = 0.00001f;

void* NewCompound() { return new SkeletonPoseCompoundValue(); }
void DeleteCompound(void* object) { delete static_cast<SkeletonPoseCompoundValue*>(object); }
void ConstructCompound(void* memory) { ::new (memory) SkeletonPoseCompoundValue(); }
void DestroyCompound(void* object) { static_cast<SkeletonPoseCompoundValue*>(object)->~SkeletonPoseCompoundValue(); }

// Each value's mixer loses its parent link. Only values flagged kFlagOwnedByMixer are deleted; the
// rest are left to whoever holds them.
void Release(DCArray<SkeletonPoseCompoundValue::Entry>& entries) {
  for (SkeletonPoseCompoundValue::Entry& e : entries) {
    AnimationValueInterfaceBase* value = e.mpValue;
    if (!value) continue;
    if (AnimationMixerBase* mixer = value->GetMixer()) mixer->mpParentMixer = nullptr;
    if (value->mFlags & AnimationValueInterfaceBase::kFlagOwnedByMixer) delete value;
    e.mpValue = nullptr;
  }
  entries.Clear();
}

// Grows by max(4, capacity), as the entry lists always did.
void AppendEntry(DCArray<SkeletonPoseCompoundValue::Entry>& entries, const SkeletonPoseCompoundValue::Entry& e) {
  // Capacity grows 0 to 4, 4 to 8, then 8 to 16.
  if (entries.size() == entries.mCapacity) entries.GrowTo(entries.mCapacity + std::max(4, entries.mCapacity));
  entries.Append(e);
}

} // namespace

void SkeletonPoseCompoundValue::Entry::InitMetaClassDescription(MetaClassDescription& d) {
  d.mFlags |= MetaFlag_NotSerialized;
}

void SkeletonPoseCompoundValue::InitMetaClassDescription(MetaClassDescription& d) {
  // A copy would share the members it owns: the description copies none.
  static constexpr MetaClassFunctionTable kFunctions{&NewCompound, &DeleteCompound,  &ConstructCompound,
                                                     nullptr,      &DestroyCompound, nullptr};
  d.mpFunctions = &kFunctions;
  static constinit MetaMemberDescription sMembers[1]{};
  SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
}

Pool& SkeletonPoseCompoundValue::GetPool() {
  return DeclareClassPool<SkeletonPoseCompoundValue>("SkeletonPoseCompoundValue", 256, 64);
}

SkeletonPoseCompoundValue::~SkeletonPoseCompoundValue() {
  Release(mPoseEntries);
  Release(mAdditivePoseEntries);
}

MetaClassDescription* SkeletonPoseCompoundValue::GetValueDescription() const {
  return GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* SkeletonPoseCompoundValue::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<SkeletonPoseCompoundValue>();
}

// Plain entries are searched before additive ones, and the first value with the name wins.
SkeletonPoseCompoundValue::Entry* SkeletonPoseCompoundValue::FindEntry(const Symbol& name) {
  for (DCArray<Entry>* list : {&mPoseEntries, &mAdditivePoseEntries})
    for (Entry& e : *list)
      if (e.mpValue && e.mpValue->mName == name) return &e;
  return nullptr;
}

bool SkeletonPoseCompoundValue::AddValue(AnimationValueInterfaceBase* value, float weight) {
  if (!value) return false;
  const uint32_t homogeneous = value->mFlags & kFlagNoCollectNames;
  // The mode is taken only while both lists are empty. A first value whose weight is too small
  // sets it without filing an entry, so the next value may set it again.
  if (mPoseEntries.size() + mAdditivePoseEntries.size() > 0) {
    if ((mFlags & kFlagNoCollectNames) != homogeneous) {
      // The names are handed over as they always were: they print empty.
      ConsoleHookPrintf(0, nullptr,
                        "Animation %s: Attempt to mix homogenous and non homogenous data in skeleton for bone %s\n", "",
                        "");
      return false;
    }
  } else {
    mFlags = (mFlags & ~kFlagNoCollectNames) | homogeneous;
  }
  // A negligible or NaN weight counts as accepted, yet files nothing.
  if (!(weight > kWeightCounts)) return true;
  // A second value with a name already filed is accepted and dropped; the first entry and its
  // weight stay.
  if (FindEntry(value->mName)) return true;
  if (value->mFlags & kFlagMixerDirty) value->SortMixerValues();
  // The bone index stays -1 until the next binding.
  const Entry e{value, weight, -1};
  if (value->mFlags & kFlagAdditive) {
    AppendEntry(mAdditivePoseEntries, e);
    mFlags |= kFlagAdditive;
  } else {
    AppendEntry(mPoseEntries, e);
  }
  // Clearing the bound skeleton makes the next ComputeValue bind again, so the new entry gets its
  // bone index.
  mpBoundSkeleton = nullptr;
  return true;
}

void SkeletonPoseCompoundValue::BindToSkeleton(const Skeleton* skeleton) {
  // With a null skeleton, every entry's index becomes -1, so ComputeValue writes nothing.
  if (skeleton == mpBoundSkeleton) return;
  for (DCArray<Entry>* list : {&mPoseEntries, &mAdditivePoseEntries})
    for (Entry& e : *list) e.mBoneIndex = skeleton && e.mpValue ? skeleton->FindEntryIndex(e.mpValue->mName) : -1;
  mpBoundSkeleton = skeleton;
}

// weights is indexed by bone and must cover every bound bone. Plain entries are written before
// additive ones, so an additive entry for the same bone overwrites its value and contribution.
void SkeletonPoseCompoundValue::ComputeValue(void* out, float time, const float* weights) {
  auto* pose = static_cast<SkeletonPose*>(out);
  if (!pose) return;
  BindToSkeleton(pose->mpSkeleton);
  float sum = 0.0f;
  auto evaluate = [&](DCArray<Entry>& entries, bool additive) {
    for (const Entry& e : entries) {
      const int32_t b = e.mBoneIndex;
      // A bone beyond the pose (a skeleton changed under the binding) is
      // never written.
      if (b < 0 || b >= pose->mBoneCount || !(weights[b] > kWeightCounts)) continue;
      // The bone's weight scaled by the entry's, e.g. 0.5 × 0.8 = 0.4, is the weight the value
      // computes with.
      const float w = weights[b] * e.mWeight;
      ComputedValue<Transform> r;
      // Starts as no rotation and no contribution, so a value that writes nothing adds 0 to the
      // sum.
      r.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3());
      r.mAdditiveValue = Transform();
      r.mTranslationContribution = r.mRotationContribution = 0.0f;
      r.mAdditivePassThrough = 1.0f;
      e.mpValue->ComputeValue(&r, time, &w);
      // The larger of the translation and rotation contributions stands for the bone.
      const float k = std::max(r.mTranslationContribution, r.mRotationContribution);
      pose->mBoneValues[b] = r.mValue;
      pose->mBoneContributions[b] = k;
      // The additive result is kept only when the pose was given additive arrays by AllocateAll.
      if (additive && pose->mBoneAdditiveValues) pose->mBoneAdditiveValues[b] = r.mAdditiveValue;
      sum += k;
    }
  };
  evaluate(mPoseEntries, false);
  evaluate(mAdditivePoseEntries, true);
  // With 10 bones, a sum of 10 gives full and 4 gives partial. A sum near 0 leaves the earlier
  // state in place.
  if (const int32_t state = SkeletonPose::SummaryState(sum, pose->mBoneCount); state != SkeletonPose::eState_None)
    pose->mContributionState = state;
}

void SkeletonPoseCompoundValue::CollectNames(Set<Symbol>& names) const {
  for (const DCArray<Entry>* list : {&mPoseEntries, &mAdditivePoseEntries})
    for (const Entry& e : *list)
      if (e.mpValue) e.mpValue->CollectNames(names);
}
