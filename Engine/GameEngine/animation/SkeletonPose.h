#pragma once
#include "core/Quaternion.h"
#include "meta/MetaClassDescription.h"

#include <cstdint>

class Skeleton;

// A whole skeleton's pose as the pose mixer and the pose values fill it:
// per bone a transform, an additive transform, a contribution and an
// additive pass-through factor. The arrays live in the calling thread's
// large scratch buffer and are never freed one by one: whoever prepares a
// pose notes the scratch mark first and restores it when done. Copying
// takes the header only.
class SkeletonPose {
public:
  static constexpr char kMetaTypeName[] = "class SkeletonPose";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Summary states of a per-bone array.
  enum : int32_t { eState_None = 0, eState_Full = 1, eState_Partial = 2 };
  // 1 when the sum covers every one of n bones at 1, 2 when above nothing,
  // else 0.
  static int32_t SummaryState(float sum, int32_t n);
  static int32_t SummaryState(const float* values, int32_t n);

  // Clears every field, keeps the skeleton and takes the bone count from it.
  void Init(const Skeleton* skeleton);
  // Values and contributions from the scratch buffer, zero-filled; the
  // additive arrays stay absent. False (arrays absent) when the scratch
  // buffer cannot hold them.
  bool AllocateValues();
  // All four arrays in one block: values and contributions zero, additive
  // values identity, pass-through factors 1 and their state full.
  bool AllocateAll();

  Transform* mBoneValues = nullptr;
  Transform* mBoneAdditiveValues = nullptr;
  float* mBoneContributions = nullptr;
  float* mBonePassThrough = nullptr;
  int32_t mBoneCount = 0;
  int32_t mContributionState = eState_None;
  int32_t mPassThroughState = eState_None;
  const Skeleton* mpSkeleton = nullptr;
};
