// The keyed skeleton pose: key choice, the fast bones' sign-corrected
// linear blend, the other bones by their tangent modes, and the write into
// the pose by the bones' indices in the pose's skeleton.
#include "animation/AnimationTypes.h"
#include "animation/SkeletonPose.h"
#include "animation/values/KeyframedValue.h"
#include "animation/values/ValueTypes.h"
#include "core/Quaternion.h"
#include "core/Set.h"

#include <algorithm>

namespace {

using Sample = SkeletonPoseValue::Sample;

// A malformed key holds fewer transforms than its bones: the missing ones
// are identity.
Transform FastValue(const Sample& s, int32_t i) { return i < s.mFastValues.size() ? s.mFastValues[i] : Transform(); }
// The entry is returned by reference, so the identity for a missing entry is a static rather than
// a temporary that would not outlive the call.
const SkeletonPoseValue::ValueEntry& OtherValue(const Sample& s, int32_t j) {
  static const SkeletonPoseValue::ValueEntry kIdentity{};
  return j < s.mValues.size() ? s.mValues[j] : kIdentity;
}

// Fast transforms fill indices 0 to fast-1, and other values follow from index fast. Anything past
// bones is dropped, and other values the key lacks keep the identity the caller preset.
void CopyKey(const Sample& s, int32_t fast, int32_t bones, Transform* out) {
  for (int32_t i = 0; i < fast && i < bones; ++i) out[i] = FastValue(s, i);
  for (int32_t j = 0; j < s.mValues.size() && fast + j < bones; ++j) out[fast + j] = s.mValues[j].mValue;
}

Transform Spline(const DCArray<Sample>& s, int32_t lo, int32_t hi, int32_t j, float t) {
  const int32_t n = s.size();
  const SkeletonPoseValue::ValueEntry& A = OtherValue(s[lo], j);
  const SkeletonPoseValue::ValueEntry& B = OtherValue(s[hi], j);
  const Transform& a = A.mValue;
  const Transform& b = B.mValue;
  Transform p0;
  // p0 is the control point before a: flat takes b, smooth takes the previous key (a at the first
  // key), and any other mode mirrors b through a; for example, a at 1 and b at 3 give p0 at -1.
  if (A.mTangentMode == eTangentFlat) p0 = b;
  else if (A.mTangentMode == eTangentSmooth) p0 = lo >= 1 ? OtherValue(s[lo - 1], j).mValue : a;
  else {
    Quaternion::Slerp(p0.mRot, b.mRot, a.mRot, 2.0f);
    p0.mTrans = a.mTrans * 2.0f - b.mTrans;
  }
  Transform p3;
  // p3 follows the same rule at the other end: flat takes a, smooth takes the key after hi (b at
  // the last key), and any other mode mirrors a through b.
  if (B.mTangentMode == eTangentFlat) p3 = a;
  else if (B.mTangentMode == eTangentSmooth) p3 = hi + 1 < n ? OtherValue(s[hi + 1], j).mValue : b;
  else {
    Quaternion::Slerp(p3.mRot, a.mRot, b.mRot, 2.0f);
    p3.mTrans = b.mTrans * 2.0f - a.mTrans;
  }
  Transform out;
  // Rotation and translation use separate four-point curves over the same control points and t.
  InterpolateQuaternionSpline(p0.mRot, a.mRot, b.mRot, p3.mRot, t, out.mRot);
  CatmullRomCurve<Vector3> curve;
  curve.Init(p0.mTrans, a.mTrans, b.mTrans, p3.mTrans);
  out.mTrans = curve.Evaluate(t);
  return out;
}

} // namespace

void SkeletonPoseValue::CollectNames(Set<Symbol>& names) const {
  // Bones flagged kFlagNoCollectNames are still written by ComputeValue but are not reported here.
  for (const BoneEntry& b : mBones)
    if (!(uint32_t(b.mFlags) & kFlagNoCollectNames)) names.insert(b.mName);
}

void SkeletonPoseValue::UpdateBoneIndices(const Skeleton* skeleton) {
  const int32_t count = skeleton ? skeleton->mEntries.size() : -1;
  // Indices are recomputed only when the skeleton or its entry count changes. A null skeleton is
  // cached as count -1 and maps every bone to -1.
  if (skeleton == mpIndexedSkeleton && count == mIndexedEntryCount) return;
  for (BoneEntry& b : mBones) b.mSkeletonIndex = skeleton ? skeleton->FindEntryIndex(b.mName) : -1;
  mpIndexedSkeleton = skeleton;
  mIndexedEntryCount = count;
}

void SkeletonPoseValue::ComputeValue(void* target, float time, const float* contributions) {
  auto* pose = static_cast<SkeletonPose*>(target);
  const int32_t n = mSamples.size();
  if (n == 0 || !pose) return;
  UpdateBoneIndices(pose->mpSkeleton);
  const int32_t bones = mBones.size();
  // fast is clamped to [0, bones], so an out-of-range mFastBoneCount cannot read past the bone
  // list.
  const int32_t fast = std::max(0, std::min(mFastBoneCount, bones));
  PoseScratch scratch(sizeof(Transform) * size_t(bones) + 8);
  auto* values = static_cast<Transform*>(scratch.Take(sizeof(Transform) * size_t(bones)));
  if (!values && bones > 0) return;
  // The identity preset covers every bone that no key supplies.
  for (int32_t i = 0; i < bones; ++i) values[i] = Transform();

  // Before the first key, or with a single key, the first key holds; at or after the last key, the
  // last key holds.
  if (mSamples[0].mTime > time || n == 1) {
    CopyKey(mSamples[0], fast, bones, values);
  } else if (time >= mSamples[n - 1].mTime) {
    CopyKey(mSamples[n - 1], fast, bones, values);
  } else {
    int32_t lo = 0;
    int32_t hi = n - 1;
    // Keeps mSamples[lo].mTime <= time < mSamples[hi].mTime. For example, keys at 0, 1, 2, 3 and
    // time 1.5 end at lo 1 and hi 2, giving t = 0.5 when the stored reciprocal is 1.
    while (hi - lo > 1) {
      const int32_t mid = (lo + hi) / 2;
      if (time >= mSamples[mid].mTime) lo = mid;
      else hi = mid;
    }
    const Sample& sl = mSamples[lo];
    const Sample& sh = mSamples[hi];
    const float t = (time - sl.mTime) * sl.mRecipTimeToNextSample;
    for (int32_t i = 0; i < fast; ++i) {
      const Transform a = FastValue(sl, i);
      const Transform b = FastValue(sh, i);
      const float d = a.mRot.Dot(b.mRot);
      // b's components enter with a flipped sign when the dot is negative, so the blend takes the
      // shorter arc. The result is left unnormalised, and a dot of exactly 0 drops b's rotation
      // altogether.
      const float sign = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
      const float u = 1.0f - t;
      const float v = t * sign;
      values[i] = Transform(Quaternion(u * a.mRot.x + v * b.mRot.x, u * a.mRot.y + v * b.mRot.y,
                                       u * a.mRot.z + v * b.mRot.z, u * a.mRot.w + v * b.mRot.w),
                            a.mTrans + (b.mTrans - a.mTrans) * t);
    }
    // The count follows the later key; where the earlier key has fewer entries, it supplies
    // identity.
    for (int32_t j = 0; j < sh.mValues.size() && fast + j < bones; ++j) {
      const ValueEntry& A = OtherValue(sl, j);
      const ValueEntry& B = sh.mValues[j];
      Transform& out = values[fast + j];
      // A knot on both sides blends linearly, with a slerp for rotation; a stepped earlier key
      // holds its value until the next key; any other pair goes through Spline.
      if (A.mTangentMode == eTangentKnot && B.mTangentMode == eTangentKnot) {
        Quaternion::Slerp(out.mRot, A.mValue.mRot, B.mValue.mRot, t);
        out.mTrans = A.mValue.mTrans + (B.mValue.mTrans - A.mValue.mTrans) * t;
      } else if (A.mTangentMode == eTangentStepped) {
        out = A.mValue;
      } else {
        out = Spline(mSamples, lo, hi, j, t);
      }
    }
  }

  if (mFlags & kFlagMixerDirty) SortMixerValues();
  // Additive values write only the additive slots, leaving contributions and state unchanged; a
  // pose without additive buffers gets nothing.
  if (mFlags & kFlagAdditive) {
    if (!pose->mBoneAdditiveValues) return;
    for (int32_t i = 0; i < bones; ++i) {
      const int32_t k = mBones[i].mSkeletonIndex;
      if (k >= 0 && k < pose->mBoneCount) pose->mBoneAdditiveValues[k] = values[i];
    }
    return;
  }
  int32_t written = 0;
  for (int32_t i = 0; i < bones; ++i) {
    const int32_t k = mBones[i].mSkeletonIndex;
    if (k < 0 || k >= pose->mBoneCount) continue;
    pose->mBoneValues[k] = values[i];
    // Contributions are read by skeleton index k, the same indexing as the mixer's per-bone
    // weights; when none are given, the bone counts fully.
    pose->mBoneContributions[k] = contributions ? contributions[k] : 1.0f;
    ++written;
  }
  // A pose to which no bone was written keeps its previous state.
  if (written >= pose->mBoneCount) pose->mContributionState = SkeletonPose::eState_Full;
  else if (written > 0) pose->mContributionState = SkeletonPose::eState_Partial;
}
