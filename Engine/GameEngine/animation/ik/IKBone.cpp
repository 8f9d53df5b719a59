/*
 * Holds the solver's joints, each with one to three angle or offset parameters that set its local
 * transform, and the set that owns them. The set keeps bones in insertion order and gives each one
 * a flat range of a shared parameter vector. SetParameters, Project and the solver all walk that
 * same order and add up ParameterCount to find each bone's offset. UpdateWorldTransforms then
 * composes parent world with child local in one pass, which needs parents added before their
 * children, as AddChildBone does.
 */
#include "animation/ik/IKBone.h"

#include <algorithm>

using namespace ikmath;

// Moves the lookup entry: the old key's entry is dropped and the new key maps to this bone's
// index, so a key already held by another bone now finds this one.
bool IKBone::SetKey(const Symbol& key) {
  if (!mpOwner) return false;
  mpOwner->mKeyToIndex.erase(mKey);
  mKey = key;
  mpOwner->mKeyToIndex[key] = mIndex;
  return true;
}

void IKBone::ApplyParameters(const IKVector& x, size_t o) {
  switch (mType) {
    case kHinge:
      mTheta[0] = x[o];
      // Hinge: rotation by theta about mAxis; the translation is left as it was.
      mLocal.q = QuaternionFromMatrix(AxisAngleMatrix(mTheta[0], mAxis));
      break;
    case kSlider:
      mTheta[0] = x[o];
      // Slider: translation by theta along mAxis; the rotation is left as it was.
      mLocal.t = Scale(mTheta[0], mAxis);
      break;
    case kBall:
      mTheta[0] = x[o];
      mTheta[1] = x[o + 1];
      mTheta[2] = x[o + 2];
      // Ball: Z-Y-Z angles applied as Rz(theta0)·Ry(theta1)·Rz(theta2).
      mLocal.q =
          QuaternionFromMatrix(Multiply(Multiply(RotationZ(mTheta[0]), RotationY(mTheta[1])), RotationZ(mTheta[2])));
      break;
    default: break;
  }
}

// Inverse of ApplyParameters: reads the rest or the current local transform back into mTheta, and
// into mAxis for hinge and slider.
void IKBone::ExtractParameters(bool fromRest) {
  const IKTransform& from = fromRest ? mRestLocal : mLocal;
  const IKQuaternion& q = from.q;
  switch (mType) {
    case kHinge: {
      const Vector3 v = VectorPart(q);
      mAxis = Normalize(v);
      // Half-angle form: a quaternion (cos a/2, sin a/2·axis) gives a = 2·atan2(|v|, s); an
      // identity rotation gives zero angle and a zero axis.
      mTheta[0] = 2.0f * std::atan2(Length(v), q.s);
      break;
    }
    case kSlider:
      mAxis = Normalize(from.t);
      mTheta[0] = Length(from.t);
      break;
    case kBall: {
      const Vector3 u = Rotate(q, Vector3(0.0f, 0.0f, 1.0f));
      const float theta = std::acos(std::clamp(u.z, -1.0f, 1.0f));
      float phi, psi;
      // With the rotated z axis near +z, the two z turns merge into one, so all of it goes to phi.
      if (theta < 0.0001f) {
        const Vector3 w = Rotate(q, Vector3(1.0f, 0.0f, 0.0f));
        phi = std::atan2(w.y, w.x);
        psi = 0.0f;
      } else {
        phi = std::atan2(u.y, u.x);
        const IKQuaternion qz{std::cos(phi / 2.0f), 0.0f, 0.0f, std::sin(phi / 2.0f)};
        const IKQuaternion qy{std::cos(theta / 2.0f), 0.0f, std::sin(theta / 2.0f), 0.0f};
        // Strips Rz(phi)·Ry(theta) off q, leaving Rz(psi), which maps x to (cos psi, sin psi, 0).
        const IKQuaternion r = Multiply(Conjugate(Multiply(qz, qy)), q);
        const Vector3 w = Rotate(r, Vector3(1.0f, 0.0f, 0.0f));
        psi = std::atan2(w.y, w.x);
      }
      mTheta[0] = phi;
      mTheta[1] = theta;
      mTheta[2] = psi;
      break;
    }
    default: break;
  }
}

void IKBone::ClampParameters(IKVector& x, size_t o) const {
  if (mbNoLimits) return;
  const int n = ParameterCount();
  // The lower limit last: a lower limit above the upper one wins.
  for (int k = 0; k < n; ++k) x[o + k] = std::max(std::min(x[o + k], mMaxLimit[k]), mMinLimit[k]);
}

IKBone* IKBoneSet::AddBone() {
  IKBone& bone = mBones.emplace_back();
  bone.mIndex = int(mBones.size()) - 1;
  bone.mpOwner = this;
  // Each new bone starts under the default key, so that key finds the most recently added bone.
  mKeyToIndex[bone.mKey] = bone.mIndex;
  mByIndex.push_back(&bone);
  return &bone;
}

IKBone* IKBoneSet::AddChildBone(IKBone* parent) {
  IKBone* bone = AddBone();
  parent->mChildren.push_back(bone);
  bone->mpParent = parent;
  return bone;
}

void IKBoneSet::Clear() {
  mpRoot = nullptr;
  mBones.clear();
  mKeyToIndex.clear();
  mByIndex.clear();
}

IKBone* IKBoneSet::FindBone(const Symbol& key) const {
  auto it = mKeyToIndex.find(key);
  // An index outside mByIndex yields null rather than a stale pointer.
  if (it == mKeyToIndex.end() || it->second < 0 || size_t(it->second) >= mByIndex.size()) return nullptr;
  return mByIndex[size_t(it->second)];
}

size_t IKBoneSet::ParameterCount() const {
  size_t n = 0;
  for (const IKBone& b : mBones) n += size_t(b.ParameterCount());
  return n;
}

void IKBoneSet::SetParameters(const IKVector& x) {
  size_t o = 0;
  for (IKBone& b : mBones) {
    // x must hold at least ParameterCount() entries laid out in this same list order.
    b.ApplyParameters(x, o);
    o += size_t(b.ParameterCount());
  }
  UpdateWorldTransforms();
}

void IKBoneSet::UpdateWorldTransforms() {
  // One pass is enough only because parents precede children in mBones.
  for (IKBone& b : mBones) b.mWorld = b.mpParent ? Compose(b.mpParent->mWorld, b.mLocal) : b.mLocal;
}

IKVector IKBoneSet::Project(const IKVector& x) const {
  IKVector r(x);
  size_t o = 0;
  for (const IKBone& b : mBones) {
    b.ClampParameters(r, o);
    o += size_t(b.ParameterCount());
  }
  return r;
}
