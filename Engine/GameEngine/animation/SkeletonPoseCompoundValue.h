#pragma once
// Per-joint Transform values gathered into one skeleton pose: each member
// drives the joint whose name is the member's name. The pose mixer makes
// one per controller and additive-ness from the bone tracks it receives;
// chores and lip-sync hand sets of joint transforms over as one pose.
#include "animation/values/AnimatedValue.h"
#include "core/DCArray.h"
#include "core/Pool.h"
#include "meta/MetaClassDescription.h"

#include <cstdint>

class Skeleton;

class SkeletonPoseCompoundValue : public AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class SkeletonPoseCompoundValue";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // A member and the joint it was bound to (-1: no joint of its name, or
  // not bound yet).
  struct Entry {
    static constexpr char kMetaTypeName[] = "struct SkeletonPoseCompoundValue::Entry";
    static void InitMetaClassDescription(MetaClassDescription& description);

    AnimationValueInterfaceBase* mpValue = nullptr; // not counted
    float mWeight = 0.0f;
    int32_t mBoneIndex = -1;
  };

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  SkeletonPoseCompoundValue() = default;
  // Not copied: a copy would hold the same members, and the members it
  // owns (0x4000) would be deleted by both.
  SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue&) = delete;
  SkeletonPoseCompoundValue& operator=(const SkeletonPoseCompoundValue&) = delete;
  // Unlinks member mixers from it and deletes the members it owns (0x4000).
  ~SkeletonPoseCompoundValue() override;

  // The interface's adding slot does nothing here.
  using AnimationValueInterfaceBase::AddValue;
  // False (with the console line) when the member's homogeneous kind
  // differs from the members before it; a member of weight at most 1e-5 or
  // of a name already present is ignored (true).
  bool AddValue(AnimationValueInterfaceBase* value, float weight);
  // The entry of that name, plain members first; null when none.
  Entry* FindEntry(const Symbol& name);
  void BindToSkeleton(const Skeleton* skeleton);

  void CollectNames(Set<Symbol>& names) const override;
  MetaClassDescription* GetValueDescription() const override;
  // Writes each bound member whose bone weight counts into the pose's slot
  // of its bone (out is a SkeletonPose).
  void ComputeValue(void* out, float time, const float* weights) override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  DCArray<Entry> mPoseEntries;
  DCArray<Entry> mAdditivePoseEntries;
  const Skeleton* mpBoundSkeleton = nullptr;
};
