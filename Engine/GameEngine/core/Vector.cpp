/*
 * Packs vectors into bit fields within a rectangle or box, converts among Cartesian, polar and
 * spherical forms, and compares vectors and turns them into text. Encoding and decoding share
 * PackAxis, UnpackAxis and LayoutBits, so a code round-trips only when it is decoded with the same
 * layout and bounds it was packed with.
 */
#include "core/Vector.h"

#include "core/ConsoleHook.h"
#include "core/MathScalar.h"
#include "core/String.h"

#include <atomic>

namespace {

// truncate(f * (2^bits - 1)) held to the field, f being the position of v
// between lo and hi (0 for an empty or inverted range).
uint32_t PackAxis(float v, float lo, float hi, int bits) {
  float range = hi - lo;
  float f = range <= 0.0f ? 0.0f : (v - lo) / range;
  int32_t maxField = (1 << bits) - 1;
  // Truncation, not rounding: v=5 in [0,10] at 8 bits gives 127.5, so field 127, which decodes to
  // about 4.98.
  int32_t field = TruncateToInt(f * static_cast<float>(maxField));
  if (field < 0) return 0;
  return static_cast<uint32_t>(field > maxField ? maxField : field);
}

float UnpackAxis(uint32_t field, float lo, float hi, int bits) {
  return lo + static_cast<float>(field) / static_cast<float>((1 << bits) - 1) * (hi - lo);
}

struct BoxBits {
  int x, y, z;
};

BoxBits LayoutBits(Vector3::BoxLayout layout) {
  switch (layout) {
    case Vector3::eBox_10_11_11: return {10, 11, 11};
    case Vector3::eBox_8_8_8: return {8, 8, 8};
    case Vector3::eBox_5_6_5: return {5, 6, 5};
  }
  // Reached only for a value outside the enum, which falls back to the 10-11-11 layout.
  return {10, 11, 11};
}

} // namespace

uint32_t Vector2::EncodeInRect(const Vector2& min, const Vector2& max) const {
  // Each field is at most 0xFFFF, so y shifted up by 16 cannot overlap x.
  return PackAxis(x, min.x, max.x, 16) | PackAxis(y, min.y, max.y, 16) << 16;
}

Vector2& Vector2::DecodeInRect(uint32_t code, const Vector2& min, const Vector2& max) {
  x = UnpackAxis(code & 0xFFFF, min.x, max.x, 16);
  y = UnpackAxis(code >> 16, min.y, max.y, 16);
  return *this;
}

bool Vector2::IsEquivalent(const Vector2& other) const {
  float dx = x - other.x, dy = y - other.y;
  return dx * dx + dy * dy < 1e-6f;
}

uint32_t Vector3::EncodeInBox(BoxLayout layout, const Vector3& min, const Vector3& max) const {
  BoxBits b = LayoutBits(layout);
  // With 10-11-11, x takes bits 0-9, y bits 10-20 and z bits 21-31; 8-8-8 and 5-6-5 leave the high
  // bits zero.
  return PackAxis(x, min.x, max.x, b.x) | PackAxis(y, min.y, max.y, b.y) << b.x |
         PackAxis(z, min.z, max.z, b.z) << (b.x + b.y);
}

Vector3& Vector3::DecodeInBox(BoxLayout layout, uint32_t code, const Vector3& min, const Vector3& max) {
  BoxBits b = LayoutBits(layout);
  x = UnpackAxis(code & ((1u << b.x) - 1), min.x, max.x, b.x);
  y = UnpackAxis((code >> b.x) & ((1u << b.y) - 1), min.y, max.y, b.y);
  z = UnpackAxis((code >> (b.x + b.y)) & ((1u << b.z) - 1), min.z, max.z, b.z);
  return *this;
}

bool Vector3::IsEquivalent(const Vector3& other) const { return (*this - other).LengthSquared() < 1e-8f; }

String Vector3::ToString() const {
  const float v[3] = {x, y, z};
  return WriteCommaSeparatedFloats(v, 3);
}

void Vector3::FromString(const char* text) {
  float v[3];
  ReadCommaSeparatedFloats(text, v, 3);
  *this = Vector3(v[0], v[1], v[2]);
}

Polar& Polar::SetFromVector3(const Vector3& v) {
  float len = v.Length();
  Vector3 n = v;
  // Below 1e-20 the radius is 0 and the angles come from the raw components; the zero vector gives
  // both angles 0.
  if (len >= 1e-20f) {
    mR = len;
    n /= len;
  } else {
    mR = 0.0f;
  }
  mTheta = std::atan2(n.x, n.z);
  mPhi = -std::asin(n.y);
  return *this;
}

Vector3& Polar::ToVector3(Vector3& out) const {
  float cphi = std::cos(mPhi);
  out = Vector3(mR * cphi * std::sin(mTheta), mR * std::sin(mPhi), mR * cphi * std::cos(mTheta));
  return out;
}

bool Polar::IsEquivalent(const Polar& other) const {
  auto within = [](float mine, float theirs) { return theirs >= mine - 1e-6f && theirs <= mine + 1e-6f; };
  return within(mR, other.mR) && within(mTheta, other.mTheta) && within(mPhi, other.mPhi);
}

String Polar::ToString() const {
  const float v[3] = {mR, mTheta, mPhi};
  return WriteCommaSeparatedFloats(v, 3);
}

void Polar::FromString(const char* text) {
  float v[3];
  ReadCommaSeparatedFloats(text, v, 3);
  *this = Polar(v[0], v[1], v[2]);
}

Vector3& SphericalToVector3(Vector3& out, const Vector2& spherical) {
  float sinPolar = std::sin(spherical.y);
  // For example, (0, pi/2) gives (1, 0, 0).
  out = Vector3(std::cos(spherical.x) * sinPolar, std::sin(spherical.x) * sinPolar, std::cos(spherical.y));
  return out;
}

Vector2& NormalToSpherical(Vector2& out, const Vector3& n) {
  if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) {
    static std::atomic<int> reported{0};
    // The load stops the counter rising after 50 reports; fetch_add lets exactly 50 through even
    // when calls race.
    if (reported.load() < 50 && reported.fetch_add(1) < 50)
      ConsoleHookPrint(0, nullptr, "NormalToSpherical - given invalid normal\n");
    out = Vector2(0.0f, 0.0f);
    return out;
  }
  // Avoids atan2 on signed zeros, which can give pi or -pi for a normal on the z axis.
  out.x = (n.x == 0.0f && n.y == 0.0f) ? 0.0f : std::atan2(n.y, n.x);
  // Clamping keeps acos in its domain, so a z just past 1 from rounding gives 0, not NaN.
  if (n.z >= 1.0f) out.y = 0.0f;
  else if (n.z <= -1.0f) out.y = 3.14159265f;
  else out.y = std::acos(n.z);
  return out;
}
