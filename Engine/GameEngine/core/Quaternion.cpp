/*
 * Implements quaternion rotation maths: normalising, spherical and normalised interpolation, a
 * Catmull-Rom style spline built from nested Slerp calls, Euler, axis-angle and rotation-vector
 * conversions, and the packed 32- and 48-bit codes. The anonymous helpers serve these methods.
 * AxesWithin backs the alignment tests. PackedDirection, DirectionIndex, IntegerSqrt and
 * DecodedDirection turn the vector part into a direction index and back, for the encode/decode
 * pairs.
 */
#include "core/Quaternion.h"

#include "core/MathScalar.h"
#include "core/String.h"

#include <cmath>

namespace {

constexpr float kRadToDeg = 57.29578f;
constexpr float kDegToRad = 0.017453292f;

Quaternion FromHalfAngle(const Vector3& axis, float h) {
  float s = std::sin(h);
  Quaternion q(s * axis.x, s * axis.y, s * axis.z, std::cos(h));
  return q.Normalize();
}

// Rounding can carry a cosine just past +-1, where acos and asin have no value.
float ClampUnit(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// Compares where a and b send each basis axis. The d < 1 test skips acos when two rotated axes
// coincide exactly.
bool AxesWithin(const Quaternion& a, const Quaternion& b, float limitDegrees) {
  const Vector3* axes[] = {&Vector3::Left, &Vector3::Up, &Vector3::Forward};
  for (const Vector3* axis : axes) {
    float d = Dot(a.Rotate(*axis), b.Rotate(*axis));
    if (d < 1.0f && std::acos(ClampUnit(d)) * kRadToDeg > limitDegrees) return false;
  }
  return true;
}

// floor(sqrt(n)), exact for every 64-bit n the codes can hold.
int64_t IntegerSqrt(int64_t n) {
  // The double root can be off by one for large n, so the two loops step r to the exact floor.
  if (n <= 0) return 0;
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// Pitch and yaw in degrees of the direction (|x|, |y|, |z|); zero direction
// when its length is below 1e-20.
bool PackedDirection(float ax, float ay, float az, float& pitch, float& yaw) {
  // The direction is normalised before the polar conversion, so only its angles matter.
  Vector3 u(ax, ay, az);
  if (u.Length() < 1e-20f) return false;
  u.Normalize();
  Polar polar;
  polar.SetFromVector3(u);
  pitch = std::fabs(polar.mPhi) * kRadToDeg;
  yaw = std::fabs(polar.mTheta) * kRadToDeg;
  return true;
}

// Row r counts down from rows at pitch 0; position p runs along the row.
int64_t DirectionIndex(float pitch, float yaw, int64_t rows) {
  // Rows shrink toward pitch 90. Example with rows 510, pitch 0, yaw 45: r = 510, p = 510, index =
  // 260100 + 510 = 260610. While p stays at or below 2r, the index is below (r + 1)^2, so
  // IntegerSqrt recovers r on decode.
  int64_t r = rows - TruncateToInt(pitch / 90.0f * static_cast<float>(rows));
  int64_t p = TruncateToInt(yaw / 90.0f * static_cast<float>(2 * r));
  return r * r + p;
}

// The vector part of a decoded code: unit direction of index n scaled to
// sqrt(1 - w^2).
Vector3 DecodedDirection(int64_t n, int64_t rows, float w) {
  int64_t r = IntegerSqrt(n);
  int64_t p = n - r * r;
  float pitch = static_cast<float>(rows - r) / static_cast<float>(rows) * 90.0f;
  // Row 0 is a single point; yaw is forced to 0 there rather than dividing by 2r = 0.
  float yaw = r == 0 ? 0.0f : static_cast<float>(p) / static_cast<float>(2 * r) * 90.0f;
  Vector3 dir;
  Polar(1.0f, yaw * kDegToRad, pitch * kDegToRad).ToVector3(dir);
  float len = dir.Length();
  // Scaling to sqrt(1 - w^2) makes the vector part and w together a unit quaternion.
  if (len >= 1e-20f) dir *= std::sqrt(1.0f - w * w) / len;
  return dir;
}

} // namespace

const Quaternion& Quaternion::TurnAroundY() {
  static const Quaternion q = FromHalfAngle(Vector3::Up, 3.14159265f / 2.0f);
  return q;
}

const Quaternion& Quaternion::QuarterTurnX() {
  static const Quaternion q = FromHalfAngle(Vector3::Right, 3.14159265f / 4.0f);
  return q;
}

const Quaternion& Quaternion::QuarterTurnNegX() {
  static const Quaternion q = FromHalfAngle(Vector3::Right, -3.14159265f / 4.0f);
  return q;
}

Quaternion& Quaternion::Normalize() {
  float len = std::sqrt(x * x + y * y + z * z + w * w);
  if (len < 1e-20f) {
    *this = Identity;
  } else {
    float inv = 1.0f / len;
    x *= inv, y *= inv, z *= inv, w *= inv;
  }
  return *this;
}

Quaternion& Quaternion::Slerp(Quaternion& out, const Quaternion& a, const Quaternion& bIn, float t) {
  Quaternion b = bIn;
  // q and -q are the same rotation. A negative dot means b is flipped so the turn takes the
  // shorter arc.
  float d = a.Dot(b);
  if (d < 0.0f) {
    b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    d = -d;
  }
  float wa, wb;
  // When a and b nearly coincide, sin(theta) is close to 0; plain linear weights avoid dividing by
  // it.
  if (1.0f - d > 1e-6f) {
    float theta = std::acos(d);
    float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  } else {
    wa = 1.0f - t;
    wb = t;
  }
  out = Quaternion(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
  return out;
}

Quaternion& Quaternion::Nlerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
  // With a negative dot this is the negation of lerp(a, -b, t): the same rotation along the
  // shorter arc, sign flipped overall.
  if (a.Dot(b) < 0.0f)
    out = Quaternion(t * (a.x + b.x) - a.x, t * (a.y + b.y) - a.y, t * (a.z + b.z) - a.z, t * (a.w + b.w) - a.w);
  else out = Quaternion(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w));
  return out.Normalize();
}

Quaternion& InterpolateQuaternionSpline(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2,
                                        const Quaternion& q3, float t, Quaternion& out) {
  // Written with negated comparisons so a NaN t becomes 0.
  if (!(t > 0.0f)) t = 0.0f;
  else if (!(t < 1.0f)) t = 1.0f;
  Quaternion p01, p12, p23, r1, r2;
  // Parameters t + 1 and t - 1 lie outside [0, 1]. Slerp extrapolates along the arcs q0-q1 and
  // q2-q3 here.
  Quaternion::Slerp(p01, q0, q1, t + 1.0f);
  Quaternion::Slerp(p12, q1, q2, t);
  Quaternion::Slerp(p23, q2, q3, t - 1.0f);
  Quaternion::Slerp(r1, p01, p12, (t + 1.0f) / 2.0f);
  Quaternion::Slerp(r2, p12, p23, t / 2.0f);
  return Quaternion::Slerp(out, r1, r2, t);
}

Quaternion& Quaternion::SetEuler(float ax, float ay, float az) {
  float sa = std::sin(ax / 2.0f), ca = std::cos(ax / 2.0f);
  float sb = std::sin(ay / 2.0f), cb = std::cos(ay / 2.0f);
  float sc = std::sin(az / 2.0f), cc = std::cos(az / 2.0f);
  w = ca * cb * cc + sa * sb * sc;
  x = sa * cb * cc - ca * sb * sc;
  y = ca * sb * cc + sa * cb * sc;
  z = ca * cb * sc - sa * sb * cc;
  return Normalize();
}

void Quaternion::GetEuler(float& ax, float& ay, float& az) const {
  const float kHalfPi = 3.14159265f / 2.0f;
  float t = x * y + z * w;
  // t near +-0.5 is the pole where the general formulas lose a degree of freedom. ax is then set
  // to 0 and the whole turn goes into ay.
  if (t > 0.499f) {
    ay = 2.0f * std::atan2(x, w);
    az = kHalfPi;
    ax = 0.0f;
  } else if (t < -0.499f) {
    ay = -2.0f * std::atan2(x, w);
    az = -kHalfPi;
    ax = 0.0f;
  } else {
    ay = std::atan2(2.0f * w * y - 2.0f * x * z, 1.0f - 2.0f * y * y - 2.0f * z * z);
    az = std::asin(2.0f * t);
    ax = std::atan2(2.0f * x * w - 2.0f * y * z, 1.0f - 2.0f * x * x - 2.0f * z * z);
  }
}

Vector3& Quaternion::RotateVector(Vector3& out, const Vector3& v, const Quaternion& q) {
  out = q.Rotate(v);
  return out;
}

void Quaternion::GetAxisAngle(Vector3& axis, float& angle) const {
  angle = 2.0f * std::acos(ClampUnit(w));
  // At angles near 0 or 2 pi, sin(angle/2) is nearly 0 and the vector part gives no usable axis,
  // so Right is returned.
  if ((angle > -1e-6f && angle < 1e-6f) || (angle > 6.2831845f && angle < 6.2831864f)) {
    axis = Vector3::Right;
    return;
  }
  axis = Vector3(x, y, z) / std::sin(angle / 2.0f);
  axis.Normalize();
}

Quaternion& Quaternion::SetFromRotationVector(const Vector3& v) {
  float a = v.Length();
  w = std::cos(a / 2.0f);
  // For small a, sin(a/2)/a is replaced by a polynomial in a, avoiding a division by a near 0.
  float s = a < 0.06499675f ? 0.5f - a * a * 0.020833334f : std::sin(a / 2.0f) / a;
  x = s * v.x, y = s * v.y, z = s * v.z;
  return *this;
}

void Quaternion::ToRotationVector(Vector3& out) const {
  Vector3 u(x, y, z);
  float len = u.Length();
  // Below a vector length of 0.001, the rotation is reported as no rotation.
  if (len < 0.001f) {
    out = Vector3();
    return;
  }
  out = u * (2.0f * std::acos(ClampUnit(w)) / len);
}

bool Quaternion::TakesDirection(const Vector3& d) {
  const float len = d.Length();
  return len >= 0.99999899f && len <= 1.00000095f;
}

Quaternion& Quaternion::SetFromDirection(const Vector3& d) {
  if (!TakesDirection(d)) return *this;
  // Example: d = (1, 0, 0) gives pitch -asin(0) = 0 and yaw atan2(1, 0) = pi/2.
  return SetEuler(-std::asin(ClampUnit(d.y)), std::atan2(d.x, d.z), 0.0f);
}

bool Quaternion::IsNearlyAligned(const Quaternion& a, const Quaternion& b) { return AxesWithin(a, b, 89.0f); }

bool Quaternion::IsWithinAngle(const Quaternion& a, const Quaternion& b, float x) {
  // The limit in degrees is 0.015 x; for example x = 100 allows 1.5 degrees per axis.
  return AxesWithin(a, b, 0.015f * x);
}

uint32_t Quaternion::EncodePacked32() {
  Normalize();
  // Flipping to w >= 0 picks the same rotation, so no sign bit for w is stored. Bits 0-2 hold the
  // vector signs, bits 3-13 hold k, bits 14-31 hold the direction index.
  Quaternion c = w < 0.0f ? Quaternion(-x, -y, -z, -w) : *this;
  uint32_t signs = (c.x < 0.0f ? 1u : 0u) | (c.y < 0.0f ? 2u : 0u) | (c.z < 0.0f ? 4u : 0u);
  // Stores sqrt(1 - w); the decoder squares it back. Example: w = 0.75 gives k = 1023, which
  // decodes to w = 1 - (1023/2047)^2, about 0.7502.
  uint32_t k = static_cast<uint32_t>(TruncateToInt(std::sqrt(1.0f - c.w) * 2047.0f)) & 0x7FF;
  float pitch, yaw;
  int64_t n =
      PackedDirection(std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), pitch, yaw) ? DirectionIndex(pitch, yaw, 510) : 0;
  return signs | k << 3 | (static_cast<uint32_t>(n) & 0x3FFFF) << 14;
}

Quaternion& Quaternion::DecodePacked32(uint32_t code) {
  uint32_t k = (code >> 3) & 0x7FF;
  // k 0 means w was 1 (no turn), so the direction is not decoded.
  if (k == 0) return *this = Identity;
  float kf = static_cast<float>(k) / 2047.0f;
  float qw = 1.0f - kf * kf;
  Vector3 dir = DecodedDirection(code >> 14, 510, qw);
  *this = Quaternion(code & 1 ? -dir.x : dir.x, code & 2 ? -dir.y : dir.y, code & 4 ? -dir.z : dir.z, qw);
  return Normalize();
}

uint64_t Quaternion::EncodePacked48() const {
  Quaternion c = *this;
  c.Normalize();
  // Bits 0-3 hold the signs of x, y, z and w, bits 4-15 hold k, and bits 16-47 hold the direction
  // index. With 65534 rows the largest index stays below 2^32.
  uint64_t signs = (x < 0.0f ? 1u : 0u) | (y < 0.0f ? 2u : 0u) | (z < 0.0f ? 4u : 0u) | (w < 0.0f ? 8u : 0u);
  if (c.w < 0.0f) c = Quaternion(-c.x, -c.y, -c.z, -c.w);
  uint64_t k = static_cast<uint32_t>(TruncateToInt(std::sqrt(1.0f - c.w) * 4095.0f)) & 0xFFF;
  float pitch, yaw;
  int64_t n = PackedDirection(std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), pitch, yaw)
                  ? DirectionIndex(pitch, yaw, 65534)
                  : 0;
  return signs | k << 4 | (static_cast<uint64_t>(n) & 0xFFFFFFFFu) << 16;
}

Quaternion& Quaternion::DecodePacked48(uint64_t code) {
  float kf = static_cast<float>((code >> 4) & 0xFFF) / 4095.0f;
  float qw = 1.0f - kf * kf;
  Vector3 dir = DecodedDirection(static_cast<int64_t>((code >> 16) & 0xFFFFFFFFu), 65534, qw);
  *this =
      Quaternion(code & 1 ? -dir.x : dir.x, code & 2 ? -dir.y : dir.y, code & 4 ? -dir.z : dir.z, code & 8 ? -qw : qw);
  return Normalize();
}

String Quaternion::ToString() const {
  const float v[4] = {x, y, z, w};
  return WriteCommaSeparatedFloats(v, 4);
}

void Quaternion::FromString(const char* text) {
  float v[4];
  ReadCommaSeparatedFloats(text, v, 4);
  *this = Quaternion(v[0], v[1], v[2], v[3]);
}

Vector3 Polar::GetVector3() const {
  const float hp = mPhi * 0.5f, ht = mTheta * 0.5f;
  // Pitch about X by -phi is applied first, then yaw about Y by theta, to the vector (0, 0, R).
  const Quaternion pitch(-std::sin(hp), 0.0f, 0.0f, std::cos(hp));
  const Quaternion yaw(0.0f, std::sin(ht), 0.0f, std::cos(ht));
  return yaw.Rotate(pitch.Rotate(Vector3(0.0f, 0.0f, mR)));
}
