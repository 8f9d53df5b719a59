#pragma once
#include "core/Quaternion.h"
#include "meta/MetaClassDescription.h"

#include <cstddef>
#include <cstdint>

class Skeleton;

// The block the pose arrays of one call come from: the large scratch
// buffer under one mark, or, when the bytes do not fit there, one heap
// block; released (mark restored or block freed) when it dies. Take hands
// out 8-aligned pieces of it.
class PoseScratch {
public:
  explicit PoseScratch(size_t bytes);
  ~PoseScratch();
  PoseScratch(const PoseScratch&) = delete;
  PoseScratch& operator=(const PoseScratch&) = delete;

  // Null when the block is used up (or could not be made).
  void* Take(size_t n);
  // Nested users give their pieces back in reverse order.
  size_t GetMark() const { return mUsed; }
  void SetMark(size_t mark) { mUsed = mark; }
  bool IsHeap() const { return mbHeap; }

  // The bytes AllocateAll (or AllocateValues) takes for n bones, with the
  // alignment slack of one piece.
  static size_t AllBytes(int32_t n);
  static size_t ValueBytes(int32_t n);

private:
  char* mpBlock = nullptr;
  size_t mSize = 0;
  size_t mUsed = 0;
  int32_t mMark = 0;
  bool mbHeap = false;
};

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
  // Values and contributions from the scratch buffer (or from the given
  // block), zero-filled; the additive arrays stay absent. False (arrays
  // absent) when there is no room.
  bool AllocateValues(PoseScratch* from = nullptr);
  // All four arrays in one block: values and contributions zero, additive
  // values identity, pass-through factors 1 and their state full.
  bool AllocateAll(PoseScratch* from = nullptr);

  Transform* mBoneValues = nullptr;
  Transform* mBoneAdditiveValues = nullptr;
  float* mBoneContributions = nullptr;
  float* mBonePassThrough = nullptr;
  int32_t mBoneCount = 0;
  int32_t mContributionState = eState_None;
  int32_t mPassThroughState = eState_None;
  const Skeleton* mpSkeleton = nullptr;
};
