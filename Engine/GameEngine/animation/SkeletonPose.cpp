/*
 * Sets up the arrays a SkeletonPose is filled through. PoseScratch reserves one block from the
 * thread's temp buffer under a saved mark, or from the heap when that fails, and Take carves
 * 8-aligned pieces from it. AllocateValues and AllocateAll draw their arrays from such a block, or
 * straight from the temp buffer when none is given. SummaryState reduces a per-bone array to none,
 * full or partial.
 */
#include "animation/SkeletonPose.h"

#include "animation/Skeleton.h"
#include "core/Heap.h"
#include "core/TempBuffer.h"

#include <cstring>
#include <new>

void SkeletonPose::InitMetaClassDescription(MetaClassDescription&) {}

// The mark is read before allocating, so both the heap fallback and the destructor can roll the
// temp buffer back to it. A zero-byte request keeps no block, and every Take then returns null.
PoseScratch::PoseScratch(size_t bytes) : mSize(bytes), mMark(ThreadTempBuffer::GetMark()) {
  if (bytes == 0) return;
  mpBlock = static_cast<char*>(ThreadTempBuffer::Allocate(bytes));
  if (!mpBlock) {
    ThreadTempBuffer::SetMark(mMark);
    mpBlock = static_cast<char*>(Heap::Alloc(bytes));
    mbHeap = mpBlock != nullptr;
    // With the heap failing too, a size of 0 makes every later Take return null.
    if (!mpBlock) mSize = 0;
  }
}

PoseScratch::~PoseScratch() {
  if (mbHeap) Heap::Free(mpBlock);
  else ThreadTempBuffer::SetMark(mMark);
}

void* PoseScratch::Take(size_t n) {
  // Rounds the used count up to 8 bytes, e.g. 13 becomes 16. Comparing n with mSize - start avoids
  // overflowing start + n.
  const size_t start = (mUsed + 7) & ~size_t(7);
  if (!mpBlock || start > mSize || n > mSize - start) return nullptr;
  mUsed = start + n;
  return mpBlock + start;
}

// The added 8 covers Take's round-up, so a fresh scratch of this size always fits the one piece.
size_t PoseScratch::AllBytes(int32_t n) { return size_t(n) * 2 * (sizeof(Transform) + sizeof(float)) + 8; }
size_t PoseScratch::ValueBytes(int32_t n) { return size_t(n) * (sizeof(Transform) + sizeof(float)) + 8; }

namespace {

// Without a scratch, the bytes come from the temp buffer and are only released when a caller
// restores its mark.
void* TakeBytes(PoseScratch* from, size_t n) { return from ? from->Take(n) : ThreadTempBuffer::Allocate(n); }

} // namespace

// For n = 3, a sum of 3 gives full, 2.5 partial and 0 none. For n = 0, any sum of 0 or more counts
// as full.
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

// Leaves the additive and pass-through pointers as they are, so Init should come first.
bool SkeletonPose::AllocateValues(PoseScratch* from) {
  size_t n = size_t(mBoneCount);
  void* block = TakeBytes(from, n * (sizeof(Transform) + sizeof(float)));
  if (!block) return false;
  std::memset(block, 0, n * (sizeof(Transform) + sizeof(float)));
  mBoneValues = static_cast<Transform*>(block);
  // The contributions follow the n transforms in the same block and stay zero from the memset.
  mBoneContributions = reinterpret_cast<float*>(mBoneValues + n);
  // A zero-filled Transform is no identity: the values start as nothing.
  for (size_t i = 0; i < n; ++i) new (&mBoneValues[i]) Transform(Quaternion(0, 0, 0, 0), Vector3());
  return true;
}

bool SkeletonPose::AllocateAll(PoseScratch* from) {
  size_t n = size_t(mBoneCount);
  // Block layout: n values, then n additive values, then n contributions, then n pass-through
  // factors.
  void* block = TakeBytes(from, n * 2 * (sizeof(Transform) + sizeof(float)));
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
