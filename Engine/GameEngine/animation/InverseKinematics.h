#pragma once
#include "animation/AnimationTypes.h"

class IKSkeleton;

// One chain joint's value of an inverse-kinematics object: the solved local
// transform of the joint, at weight 0 in the first pose pass (where it only
// asks for the solve) and 1 in the second.
class IKAnimatedValue : public AnimationValueInterfaceBase {
public:
  explicit IKAnimatedValue(InverseKinematicsBase* owner) : mpOwner(owner) {}
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<Transform>(); }
  // Out is a ComputedValue<Transform>.
  void ComputeValue(void* out, float time, const float* contribution) override;

  InverseKinematicsBase* mpOwner;
  Transform mSolved;
  float mWeight = 0.0f;
};

// The factory the skeleton instances use for their IK skeletons.
IKSkeleton* CreateInverseKinematicsSkeleton();
