/*
 * Registers the metadata rows for bone constraints, skeleton entries and the skeleton, and derives
 * the run-time rest data a skeleton instance reads. FindEntryIndex scans the entries in order.
 * GetUsableParentIndex filters each stored parent index. ComputeHomogenousInfo uses those filtered
 * parents to compose rest world transforms parents first, then fills each entry's rest transform,
 * bone length, bone vector and homogeneous rotation. A flag makes that work happen once per
 * skeleton object.
 */
#include "animation/Skeleton.h"

#include "meta/MetaBuilder.h"

#include <algorithm>
#include <cmath>
#include <vector>

void BoneContraints::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTypes[2]{};
  static constinit MetaMemberDescription sMembers[3]{};
  MetaEnumDescription* types =
      SetMetaEnumValues(sTypes, {{"eBoneType_Ball", eBoneType_Ball}, {"eBoneType_Hinge", eBoneType_Hinge}});
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(BoneContraints, mBoneType, MetaFlag_EnumMember, types),
                  META_MEMBER(BoneContraints, mHingeAxis), META_MEMBER(BoneContraints, mAxisRange)});
}

// mBoneVector and mHomogenousRot have no row, and mBoneLength is flagged not serialized, so none
// of the three reach a file.
void Skeleton::Entry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[13]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(Entry, mJointName), META_MEMBER(Entry, mParentName), META_MEMBER(Entry, mParentIndex),
       META_MEMBER(Entry, mBoneLength, MetaFlag_NotSerialized), META_MEMBER(Entry, mLocalPos),
       META_MEMBER(Entry, mLocalQuat), META_MEMBER(Entry, mRestXform), META_MEMBER(Entry, mGlobalTranslationScale),
       META_MEMBER(Entry, mLocalTranslationScale), META_MEMBER(Entry, mAnimTranslationScale),
       META_MEMBER(Entry, mResourceGroupMembership), META_MEMBER(Entry, mConstraints), META_MEMBER(Entry, mFlags)});
}

void Skeleton::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mpFileExtension = "skl";
  SetMetaMembers(d, sMembers, {META_MEMBER(Skeleton, mEntries)});
}

int32_t Skeleton::FindEntryIndex(const Symbol& name) const {
  for (int32_t i = 0; i < mEntries.size(); ++i)
    if (mEntries[i].mJointName == name) return i;
  return -1;
}

// The steps < n bound also ends walks that never meet i: with parents 0→1, 1→0 and 2→0, the walk
// from joint 2 circles 0,1,0 without meeting 2, stops after three steps, and joint 2 keeps parent
// 0.
int32_t Skeleton::GetUsableParentIndex(int32_t i) const {
  const int32_t n = mEntries.size();
  auto parentOf = [&](int32_t j) {
    int32_t p = mEntries[j].mParentIndex;
    return p >= 0 && p < n ? p : -1;
  };
  int32_t p = parentOf(i);
  // A joint that its own parent chain reaches again sits on a cycle; joints
  // merely below a cycle keep their parent.
  for (int32_t j = p, steps = 0; j >= 0 && steps < n; j = parentOf(j), ++steps)
    if (j == i) return -1;
  return p;
}

void Skeleton::ComputeHomogenousInfo() {
  if (mbHomogenousInfoComputed) return;
  const int32_t n = mEntries.size();
  // World transforms of the rest pose, composed parents first; the walk
  // follows the same usable parents an instance hangs its nodes under.
  std::vector<Transform> world(static_cast<size_t>(n));
  std::vector<char> done(static_cast<size_t>(n), 0);
  std::vector<int32_t> parents(static_cast<size_t>(n)), chain;
  // Filtered once up front, so every later lookup sees the same cycle-free parents.
  for (int32_t i = 0; i < n; ++i) parents[size_t(i)] = GetUsableParentIndex(i);
  for (int32_t i = 0; i < n; ++i) {
    chain.clear();
    // Collects i and its ancestors not yet composed. Every cycle is cut to -1 above, so this
    // always stops at a root or at a finished joint.
    for (int32_t j = i; j >= 0 && !done[j]; j = parents[size_t(j)]) chain.push_back(j);
    // Composed from the topmost unfinished ancestor down, so world[p] is always ready before its
    // child needs it.
    for (int32_t k = int32_t(chain.size()) - 1; k >= 0; --k) {
      int32_t j = chain[k];
      const Entry& e = mEntries[j];
      int32_t p = parents[size_t(j)];
      if (p < 0) {
        world[j] = Transform(e.mLocalQuat, e.mLocalPos);
      } else {
        world[j] = Transform(world[p].mRot * e.mLocalQuat, world[p].mTrans + world[p].mRot.Rotate(e.mLocalPos));
      }
      done[j] = 1;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    Entry& e = mEntries[i];
    e.mRestXform = world[i];
    e.mBoneLength = e.mLocalPos.Length();
    e.mBoneVector = e.mLocalPos;
    float len = e.mBoneVector.Length();
    if (len >= 1e-20f) e.mBoneVector *= e.mBoneLength / len;
    int32_t p = parents[size_t(i)];
    // d is the bone's direction in the parent's rest frame; a root uses its own world position
    // instead.
    Vector3 d = p < 0 ? world[i].mTrans : world[p].mRot.Conjugate().Rotate(world[i].mTrans - world[p].mTrans);
    d.Normalize();
    const Vector3& scale = e.mAnimTranslationScale;
    // A zero scale component leaves no direction (the division gives an
    // infinity, the normalisation then not-a-number), and a c that is not
    // a number fails the test below: the rotation stays as it is.
    Vector3 h(d.x / scale.x, d.y / scale.y, d.z / scale.z);
    h.Normalize();
    float c = Dot(h, d);
    // When h and d already match (c of 1), mHomogenousRot keeps whatever it held before.
    if (c < 1.0f) {
      float angle = std::acos(std::clamp(c, -1.0f, 1.0f));
      Vector3 axis = Cross(h, d);
      axis.Normalize();
      float s = std::sin(angle * 0.5f);
      // Axis-angle to quaternion, x, y, z then w: the half-angle sine scales the axis and the
      // half-angle cosine is w.
      Quaternion q(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
      q.Normalize();
      e.mHomogenousRot = q;
    }
  }
  // Later calls, including the one from SkeletonInstance::ResetHomogenousInfo, return at once and
  // recompute nothing.
  mbHomogenousInfoComputed = true;
}
