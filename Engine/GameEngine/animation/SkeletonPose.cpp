#include "animation/SkeletonPose.h"

#include "animation/Skeleton.h"
#include "core/TempBuffer.h"

#include <cstring>
#include <new>

void SkeletonPose::InitMetaClassDescription(MetaClassDescription&) {}

int32_t SkeletonPose::SummaryState(float sum, int32_t n) {
  if (sum >= float(n) - 0.000001f) return eState_Full;
  return sum > 0.000001f ? eState_Partial : eState_None;
}

int32_t SkeletonPose::SummaryState(const float* values, int32_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += values[i];
  return SummaryState(sum, n);
}

void SkeletonPose::Init(const Skeleton* skeleton) {
  *this = SkeletonPose();
  mpSkeleton = skeleton;
  mBoneCount = skeleton ? skeleton->mEntries.size() : 0;
}

bool SkeletonPose::AllocateValues() {
  size_t n = size_t(mBoneCount);
  void* block = ThreadTempBuffer::Allocate(n * (sizeof(Transform) + sizeof(float)));
  if (!block) return false;
  std::memset(block, 0, n * (sizeof(Transform) + sizeof(float)));
  mBoneValues = static_cast<Transform*>(block);
  mBoneContributions = reinterpret_cast<float*>(mBoneValues + n);
  // A zero-filled Transform is no identity: the values start as nothing.
  for (size_t i = 0; i < n; ++i) new (&mBoneValues[i]) Transform(Quaternion(0, 0, 0, 0), Vector3());
  return true;
}

bool SkeletonPose::AllocateAll() {
  size_t n = size_t(mBoneCount);
  void* block = ThreadTempBuffer::Allocate(n * 2 * (sizeof(Transform) + sizeof(float)));
  if (!block) return false;
  mBoneValues = static_cast<Transform*>(block);
  mBoneAdditiveValues = mBoneValues + n;
  mBoneContributions = reinterpret_cast<float*>(mBoneAdditiveValues + n);
  mBonePassThrough = mBoneContributions + n;
  for (size_t i = 0; i < n; ++i) {
    new (&mBoneValues[i]) Transform(Quaternion(0, 0, 0, 0), Vector3());
    new (&mBoneAdditiveValues[i]) Transform();
    mBoneContributions[i] = 0.0f;
    mBonePassThrough[i] = 1.0f;
  }
  mPassThroughState = eState_Full;
  return true;
}
