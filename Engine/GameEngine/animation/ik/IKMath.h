#pragma once
#include "core/Vector.h"

#include <cmath>

// The solver's small math types. Every operation is written out in one
// fixed order of float operations (no library routine in between) so that
// the solver's results are the same on every build (R1's flags keep them
// exact).

// Scalar first.
struct IKQuaternion {
  float s = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

// Row-major.
struct IKMatrix3 {
  float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};

struct IKTransform {
  Vector3 t;
  IKQuaternion q;
};

namespace ikmath {

inline Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3 Scale(float k, const Vector3& a) { return Vector3(k * a.x, k * a.y, k * a.z); }
inline float IKDot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 IKCross(const Vector3& a, const Vector3& b) {
  return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const Vector3& a) { return std::sqrt(IKDot(a, a)); }
// The zero vector for a zero length.
inline Vector3 Normalize(const Vector3& a) {
  const float l = Length(a);
  if (l <= 0.0f) return Vector3(0.0f, 0.0f, 0.0f);
  return Vector3(a.x / l, a.y / l, a.z / l);
}

inline Vector3 VectorPart(const IKQuaternion& q) { return Vector3(q.x, q.y, q.z); }
inline IKQuaternion MakeQuaternion(float s, const Vector3& v) { return IKQuaternion{s, v.x, v.y, v.z}; }

inline IKQuaternion Multiply(const IKQuaternion& a, const IKQuaternion& b) {
  const Vector3 av = VectorPart(a), bv = VectorPart(b);
  return MakeQuaternion(a.s * b.s - IKDot(av, bv), Add(Add(Scale(a.s, bv), Scale(b.s, av)), IKCross(av, bv)));
}
inline IKQuaternion Conjugate(const IKQuaternion& q) { return IKQuaternion{q.s, -q.x, -q.y, -q.z}; }
inline Vector3 Rotate(const IKQuaternion& q, const Vector3& p) {
  const Vector3 qv = VectorPart(q);
  const IKQuaternion qp = MakeQuaternion(-IKDot(qv, p), Add(Scale(q.s, p), IKCross(qv, p)));
  return VectorPart(Multiply(qp, Conjugate(q)));
}

IKMatrix3 MatrixFromQuaternion(const IKQuaternion& q);
IKQuaternion QuaternionFromMatrix(const IKMatrix3& m);
// Rotation by angle about axis (normalised first).
IKMatrix3 AxisAngleMatrix(float angle, const Vector3& axis);
IKMatrix3 RotationZ(float angle);
IKMatrix3 RotationY(float angle);
IKMatrix3 Multiply(const IKMatrix3& a, const IKMatrix3& b);
Vector3 Multiply(const IKMatrix3& a, const Vector3& v);

// A∘B.
inline IKTransform Compose(const IKTransform& a, const IKTransform& b) {
  return IKTransform{Add(a.t, Rotate(a.q, b.t)), Multiply(a.q, b.q)};
}
inline Vector3 TransformPoint(const IKTransform& a, const Vector3& p) { return Add(Rotate(a.q, p), a.t); }
inline Vector3 RotateVector(const IKTransform& a, const Vector3& p) { return Rotate(a.q, p); }

} // namespace ikmath
