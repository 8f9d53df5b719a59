#pragma once
#include "core/Vector.h"

#include <cstdint>

class String;
struct MetaClassDescription;

// A rotation as (sin(a/2) axis, cos(a/2)): the right-handed turn by a about
// the axis. (x, y, z) is the vector part.
struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

  static const Quaternion Identity;
  // Made on first use from (sin h axis, cos h), normalised.
  static const Quaternion& TurnAroundY();     // axis +Y, h = pi/2
  static const Quaternion& QuarterTurnX();    // axis +X, h = pi/4
  static const Quaternion& QuarterTurnNegX(); // axis +X, h = -pi/4

  Quaternion Conjugate() const { return Quaternion(-x, -y, -z, w); }
  float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }

  // Below a length of 1e-20 the quaternion becomes the identity.
  Quaternion& Normalize();

  // Spherical interpolation along the shorter arc; t is not clamped and the
  // result is not normalised.
  static Quaternion& Slerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
  Quaternion& SlerpTo(const Quaternion& b, float t, Quaternion& out) const { return Slerp(out, *this, b, t); }
  static Quaternion& Nlerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);

  // Radians. SetEuler and GetEuler use different axis orders and are not
  // inverse to each other.
  Quaternion& SetEuler(float ax, float ay, float az);
  void GetEuler(float& ax, float& ay, float& az) const;

  static Vector3& RotateVector(Vector3& out, const Vector3& v, const Quaternion& q);
  // Inline: node chains rotate once per link.
  Vector3 Rotate(const Vector3& v) const {
    const Vector3 u(x, y, z);
    const Vector3 t = Cross(u, v) * 2.0f;
    return v + t * w + Cross(u, t);
  }

  void GetAxisAngle(Vector3& axis, float& angle) const;
  Quaternion& SetFromRotationVector(const Vector3& v);
  void ToRotationVector(Vector3& out) const;
  // The turn of +Z onto d without roll; q is unchanged unless |d| is 1 within 1e-6
  // (TakesDirection).
  Quaternion& SetFromDirection(const Vector3& d);
  static bool TakesDirection(const Vector3& d);

  // Every rotated axis of a within 89 degrees (or 0.015 x degrees) of b's.
  static bool IsNearlyAligned(const Quaternion& a, const Quaternion& b);
  static bool IsWithinAngle(const Quaternion& a, const Quaternion& b, float x);

  // The packed codes of compressed animation keys. EncodePacked32 leaves q
  // normalised; the 48-bit code also keeps the sign of w.
  uint32_t EncodePacked32();
  Quaternion& DecodePacked32(uint32_t code);
  uint64_t EncodePacked48() const;
  Quaternion& DecodePacked48(uint64_t code);
  Quaternion& DecodePacked48(uint32_t low, uint32_t high) {
    return DecodePacked48(static_cast<uint64_t>(high) << 32 | low);
  }

  // Equal only when all four components are exactly equal.
  bool IsEquivalent(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }

  // Text form "%f,%f,%f,%f"; parsing follows ReadCommaSeparatedFloats.
  String ToString() const;
  void FromString(const char* text);

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Quaternion";
  static void InitMetaClassDescription(MetaClassDescription& description);
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

inline bool operator==(const Quaternion& a, const Quaternion& b) { return a.IsEquivalent(b); }

// The Hamilton product: turning by b, then by a (so a parent's world
// rotation times a child's local one gives the child's world rotation).
inline Quaternion operator*(const Quaternion& a, const Quaternion& b) {
  return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                    a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Catmull-Rom interpolation between q1 and q2, t clamped to [0, 1].
Quaternion& InterpolateQuaternionSpline(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2,
                                        const Quaternion& q3, float t, Quaternion& out);

// A placement: points go to Rotate(p) + mTrans.
struct Transform {
  Quaternion mRot;
  Vector3 mTrans;

  constexpr Transform() = default;
  constexpr Transform(const Quaternion& rot, const Vector3& trans) : mRot(rot), mTrans(trans) {}

  Vector3 ToWorld(const Vector3& p) const { return mRot.Rotate(p) + mTrans; }
  Vector3 ToLocal(const Vector3& p) const { return mRot.Conjugate().Rotate(p - mTrans); }

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Transform";
  static void InitMetaClassDescription(MetaClassDescription& description);
};
