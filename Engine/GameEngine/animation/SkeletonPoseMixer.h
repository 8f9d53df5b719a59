#pragma once
// The mixer of whole skeleton poses: bone tracks of one controller gather
// into one compound value, and each frame the active poses are blended
// bone by bone, level by level of controller priority, with the additive
// poses composed on top as far as the levels above let them through.
#include "animation/AnimationMixer.h"
#include "animation/SkeletonPose.h"

template <>
class AnimationMixer<SkeletonPose> : public TypedAnimationMixer<SkeletonPose, AnimationMixer<SkeletonPose>> {
public:
  // Every value's names; the mixer's own is not among them.
  void CollectNames(Set<Symbol>& names) const override;
  // out is a SkeletonPose prepared with Init and AllocateAll; weights holds
  // one float per bone. The time is not read: each value plays at its
  // controller's time.
  void ComputeValue(void* out, float time, const float* weights) override;
  // Transform values join the compound value of their controller and
  // additive-ness (made on the first); other values get records of their own.
  void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value, const float* weights,
                int extra) override;
  // The first record of the controller whose value's additive bit is the
  // given one (and, with compoundOnly, whose value is a compound), active
  // records first; null when none.
  AnimationMixerValueInfo* FindRecord(PlaybackController* controller, bool additive, bool compoundOnly = false);
};

// The 512 unit weights: every compound value's and the skeleton instance's.
const float* SkeletonPoseUnitWeights();
