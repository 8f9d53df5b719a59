#pragma once
#include <cmath>
#include <cstdint>

class String;
struct MetaClassDescription;

struct Vector2 {
  float x = 0.0f, y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float ax, float ay) : x(ax), y(ay) {}

  // 16 bits per axis (x in the low half) across the rectangle [min, max];
  // fields are held to [0, 0xFFFF], so points outside land on its edge.
  uint32_t EncodeInRect(const Vector2& min, const Vector2& max) const;
  Vector2& DecodeInRect(uint32_t code, const Vector2& min, const Vector2& max);

  // Equal when the squared distance is below 1e-6.
  bool IsEquivalent(const Vector2& other) const;

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Vector2";
  static void InitMetaClassDescription(MetaClassDescription& description);
};

struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  static const Vector3 Up, Down, Left, Right, Forward, Backward, Large, One;

  Vector3& operator+=(const Vector3& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  Vector3& operator-=(const Vector3& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  Vector3& operator*=(float s) {
    x *= s, y *= s, z *= s;
    return *this;
  }
  Vector3& operator/=(float s) {
    x /= s, y /= s, z /= s;
    return *this;
  }
  float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }

  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const { return std::sqrt(LengthSquared()); }
  // Divides by the length unless it is below 1e-20 (then unchanged).
  Vector3& Normalize() {
    float len = Length();
    if (len >= 1e-20f) *this /= len;
    return *this;
  }

  // Bit layouts of the box packing, fields from the least significant bit in
  // the order x, y, z.
  enum BoxLayout { eBox_10_11_11, eBox_8_8_8, eBox_5_6_5 };
  // Each field is held to [0, 2^bits - 1]: points outside the box (even by
  // rounding) land on its surface instead of spilling into the next field.
  uint32_t EncodeInBox(BoxLayout layout, const Vector3& min, const Vector3& max) const;
  Vector3& DecodeInBox(BoxLayout layout, uint32_t code, const Vector3& min, const Vector3& max);

  // Equal when the squared distance is below 1e-8.
  bool IsEquivalent(const Vector3& other) const;

  // Text form "%f,%f,%f"; parsing follows ReadCommaSeparatedFloats.
  String ToString() const;
  void FromString(const char* text);

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Vector3";
  static void InitMetaClassDescription(MetaClassDescription& description);
};

inline constexpr Vector3 Vector3::Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::Down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::Left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Backward{0.0f, 0.0f, -1.0f};
inline constexpr Vector3 Vector3::Large{1000000.0f, 1000000.0f, 1000000.0f};
inline constexpr Vector3 Vector3::One{1.0f, 1.0f, 1.0f};

inline Vector3 operator+(Vector3 a, const Vector3& b) { return a += b; }
inline Vector3 operator-(Vector3 a, const Vector3& b) { return a -= b; }
inline Vector3 operator-(const Vector3& a) { return Vector3(-a.x, -a.y, -a.z); }
inline Vector3 operator*(Vector3 a, float s) { return a *= s; }
inline Vector3 operator*(float s, Vector3 a) { return a *= s; }
inline Vector3 operator/(Vector3 a, float s) { return a /= s; }
inline bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }
inline bool operator==(const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; }

inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline Vector3 Normalized(Vector3 v) { return v.Normalize(); }
inline float Distance(const Vector3& a, const Vector3& b) { return (a - b).Length(); }

// {mR, mTheta, mPhi}: a length, a turn about +Y and an elevation, in radians.
struct Polar {
  float mR = 0.0f, mTheta = 0.0f, mPhi = 0.0f;

  constexpr Polar() = default;
  constexpr Polar(float r, float theta, float phi) : mR(r), mTheta(theta), mPhi(phi) {}

  // mPhi = -asin(n.y): the opposite elevation sign to ToVector3.
  Polar& SetFromVector3(const Vector3& v);
  // (mR cos mPhi sin mTheta, mR sin mPhi, mR cos mPhi cos mTheta).
  Vector3& ToVector3(Vector3& out) const;
  // (0, 0, mR) turned by mPhi about (-1, 0, 0), then by mTheta about +Y
  // (each turn a quaternion of half the angle; Quaternion.cpp).
  Vector3 GetVector3() const;

  // Equal when each component of other lies within +-1e-6 of this one.
  bool IsEquivalent(const Polar& other) const;

  String ToString() const;
  void FromString(const char* text);

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Polar";
  static void InitMetaClassDescription(MetaClassDescription& description);
};

// Spherical angles are a Vector2 of {azimuth about +Z from +X, polar angle
// from +Z}, in radians.
Vector3& SphericalToVector3(Vector3& out, const Vector2& spherical);
// A normal with a NaN component gives (0, 0) and a console line (the first
// 50 times in the program's life).
Vector2& NormalToSpherical(Vector2& out, const Vector3& normal);
