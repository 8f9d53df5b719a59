/*
 * Converts between unit quaternions and row-major 3×3 rotation matrices, and builds the elementary
 * rotations the joints use. The matrices act on column vectors, so Multiply(a, b) applies b first.
 * Ball joints chain RotationZ, RotationY and RotationZ this way, and QuaternionFromMatrix turns
 * the product back into the quaternion that transforms store.
 */
#include "animation/ik/IKMath.h"

namespace ikmath {

// Expects a unit quaternion; for example, the identity quaternion gives the identity matrix.
IKMatrix3 MatrixFromQuaternion(const IKQuaternion& q) {
  const float s = q.s, x = q.x, y = q.y, z = q.z;
  IKMatrix3 r;
  r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  r.m[0][1] = 2.0f * (x * y - s * z);
  r.m[0][2] = 2.0f * (x * z + s * y);
  r.m[1][0] = 2.0f * (x * y + s * z);
  r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  r.m[1][2] = 2.0f * (y * z - s * x);
  r.m[2][0] = 2.0f * (x * z - s * y);
  r.m[2][1] = 2.0f * (y * z + s * x);
  r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  return r;
}

IKQuaternion QuaternionFromMatrix(const IKMatrix3& a) {
  const auto& m = a.m;
  IKQuaternion q;
  const float t = m[0][0] + m[1][1] + m[2][2];
  // A non-negative trace makes s the largest component, so r stays well away from zero. Identity:
  // t=3, r=2, s=1, k=0.25, and the vector part is zero.
  if (t >= 0.0f) {
    const float r = std::sqrt(t + 1.0f);
    q.s = r / 2.0f;
    const float k = 0.5f / r;
    q.x = (m[2][1] - m[1][2]) * k;
    q.y = (m[0][2] - m[2][0]) * k;
    q.z = (m[1][0] - m[0][1]) * k;
    return q;
  }
  // Otherwise the largest diagonal entry picks the component solved first. A half turn about x has
  // diagonal (1,-1,-1), trace -1, i=0 and r=2, giving (s,x,y,z)=(0,1,0,0).
  int i = m[0][0] < m[1][1] ? 1 : 0;
  if (m[2][2] > m[i][i]) i = 2;
  if (i == 0) {
    const float r = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
    q.x = r / 2.0f;
    const float k = 0.5f / r;
    q.y = (m[1][0] + m[0][1]) * k;
    q.z = (m[0][2] + m[2][0]) * k;
    q.s = (m[2][1] - m[1][2]) * k;
  } else if (i == 1) {
    const float r = std::sqrt(m[1][1] - (m[0][0] + m[2][2]) + 1.0f);
    q.y = r / 2.0f;
    const float k = 0.5f / r;
    q.x = (m[1][0] + m[0][1]) * k;
    q.z = (m[2][1] + m[1][2]) * k;
    q.s = (m[0][2] - m[2][0]) * k;
  } else {
    const float r = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
    q.z = r / 2.0f;
    const float k = 0.5f / r;
    q.x = (m[0][2] + m[2][0]) * k;
    q.y = (m[2][1] + m[1][2]) * k;
    q.s = (m[1][0] - m[0][1]) * k;
  }
  return q;
}

IKMatrix3 AxisAngleMatrix(float angle, const Vector3& axis) {
  const Vector3 u = Normalize(axis);
  const float x = u.x, y = u.y, z = u.z;
  // Rodrigues form; with a zero axis every term holding x, y or z vanishes, leaving c on the
  // diagonal and zeros elsewhere.
  const float c = std::cos(angle), n = std::sin(angle);
  IKMatrix3 r;
  r.m[0][0] = x * x + (1.0f - x * x) * c;
  r.m[0][1] = (1.0f - c) * x * y - z * n;
  r.m[0][2] = (1.0f - c) * x * z + y * n;
  r.m[1][0] = (1.0f - c) * x * y + z * n;
  r.m[1][1] = y * y + (1.0f - y * y) * c;
  r.m[1][2] = (1.0f - c) * y * z - x * n;
  r.m[2][0] = (1.0f - c) * x * z - y * n;
  r.m[2][1] = (1.0f - c) * y * z + x * n;
  r.m[2][2] = z * z + (1.0f - z * z) * c;
  return r;
}

IKMatrix3 RotationZ(float angle) {
  const float c = std::cos(angle), n = std::sin(angle);
  // r starts as the identity, so only the four xy entries change.
  IKMatrix3 r;
  r.m[0][0] = c;
  r.m[0][1] = -n;
  r.m[1][0] = n;
  r.m[1][1] = c;
  return r;
}

IKMatrix3 RotationY(float angle) {
  const float c = std::cos(angle), n = std::sin(angle);
  // r starts as the identity, so only the four xz entries change.
  IKMatrix3 r;
  r.m[0][0] = c;
  r.m[0][2] = n;
  r.m[2][0] = -n;
  r.m[2][2] = c;
  return r;
}

IKMatrix3 Multiply(const IKMatrix3& a, const IKMatrix3& b) {
  IKMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

Vector3 Multiply(const IKMatrix3& a, const Vector3& v) {
  return Vector3(a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
                 a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
                 a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z);
}

} // namespace ikmath
