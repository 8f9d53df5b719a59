/*
 * Checks the engine's scalar, vector and quaternion maths at their edges with gtest cases. The
 * areas covered are float truncation and quantization, the root solvers, comma-separated text
 * reading and writing, equivalence tolerances, and box and rect bit packing. Polar and spherical
 * conversions, quaternion interpolation, angle and axis extraction and the packed quaternion codes
 * are covered too. Each case compares hand-worked numbers against the result, using the mathtest
 * helpers for NaN, pi and near checks. Only the spherical test installs a console hook, and it
 * removes the hook before it ends.
 */
#include "core/ConsoleHook.h"
#include "core/MathScalar.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "support/MathExpect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace {

using mathtest::kNaN;
// Positive float infinity; cases negate it where they need minus infinity.
const float kInf = std::numeric_limits<float>::infinity();
using mathtest::kPi;

using mathtest::ExpectNear;

// Scales the normalized axis by the angle into a rotation vector, so callers may pass axes such as
// (1, 2, 3) that are not unit length; the result is copied out of the temporary q.
Quaternion AxisAngle(const Vector3& axis, float angle) {
  Quaternion q;
  return q.SetFromRotationVector(Normalized(axis) * angle);
}

// In-range values truncate toward zero (1.9 -> 1, -1.9 -> -1); every value that does not fit
// int32, including +2^31, -3e9, infinity and NaN, gives INT32_MIN, the x86 truncating conversion's
// out-of-range value.
TEST(MathScalar, TruncationHasTheX86Semantics) {
  struct Case {
    float in;
    int32_t out;
  };
  // 2147483520 is 2^31 - 128, the largest float below 2^31, so it still converts exactly while
  // 2147483648 does not fit.
  const Case cases[] = {{1.9f, 1},
                        {-1.9f, -1},
                        {0.0f, 0},
                        {2147483520.0f, 2147483520},
                        {-2147483648.0f, INT32_MIN},
                        {2147483648.0f, INT32_MIN},
                        {-3e9f, INT32_MIN},
                        {kInf, INT32_MIN},
                        {kNaN, INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(TruncateToInt(c.in), c.out) << c.in;
}

TEST(MathScalar, ClampPredicatesQuantizationAndFixedPoint) {
  EXPECT_EQ(Clamp(5, 0, 1), 1);
  // With the bounds given reversed the expected result is the second bound, 0.
  EXPECT_EQ(Clamp(0.5f, 1, 0), 0);
  EXPECT_EQ(Clamp(-2, -1, 1), -1);
  // IsFiniteFloat rejects magnitudes from 1e30 up as well as infinities and NaN, so 9e29 passes
  // and 1e30 does not.
  EXPECT_TRUE(IsFiniteFloat(9e29f));
  EXPECT_FALSE(IsFiniteFloat(1e30f));
  EXPECT_FALSE(IsFiniteFloat(-kInf));
  EXPECT_FALSE(IsFiniteFloat(kNaN));
  // The nearly-equal predicates accept a gap of about 9e-7 from 1.0 and reject 2e-6; the
  // not-nearly-equal form gives the opposite answer.
  EXPECT_TRUE(FloatNearlyEqual(1.0f)(1.0000009f));
  EXPECT_FALSE(FloatNearlyEqual(1.0f)(1.000002f));
  EXPECT_FALSE(FloatNotNearlyEqual(1.0f)(1.0000009f));
  EXPECT_TRUE(FloatNotNearlyEqual(1.0f)(0.999998f));

  struct Quantized {
    float value;
    int bits;
    float a, b;
    uint32_t code;
  };
  // The code is a truncated, not rounded, scale: 0.5 over [0, 1] in 8 bits is 0.5 * 255 = 127.5 ->
  // 127. Values past either end clamp (-3 -> 0, 7 -> 255), NaN and infinity give 0, and a
  // zero-width range (2, 2) gives 0. A 10-bit field tops out at 1023.
  const Quantized quantized[] = {
      {0.5f, 8, 0, 1, 127},
      {1.0f, 8, 1, 0, 255},
      {-3.0f, 8, 0, 1, 0},
      {7.0f, 8, 0, 1, 255},
      {kNaN, 8, 0, 1, 0},
      {kInf, 8, 0, 1, 0},
      {0.25f, 4, 2, 2, 0},
      {-1.0f, 10, -1, 3, 0},
      {3.0f, 10, -1, 3, 1023},
      // Wide fields: the top of the range stays inside the field.
      {1.0f, 31, 0, 1, 0x7FFFFFFF},
      {1.0f, 26, 0, 1, 0x3FFFFFF},
  };
  for (const Quantized& q : quantized)
    EXPECT_EQ(EncodeQuantizedFloat(q.value, q.bits, q.a, q.b), q.code) << q.value << " " << q.bits;
  // Decoding divides the code by the field's top value and maps it into the range: 127 / 255 over
  // [0, 1].
  EXPECT_FLOAT_EQ(DecodeQuantizedFloat(127, 8, 0, 1), 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(DecodeQuantizedFloat(0x1FF, 8, 1, 0), 1.0f); // bits above the field ignored
  // Code 0 decodes to the first range bound, -1 here.
  EXPECT_FLOAT_EQ(DecodeQuantizedFloat(0, 10, -1, 3), -1.0f);
  // A 31-bit top code decodes back to exactly 1.0.
  EXPECT_FLOAT_EQ(DecodeQuantizedFloat(0x7FFFFFFF, 31, 0, 1), 1.0f);

  // The 16 bits read as a signed value divided by 2^shift: 0x8000 = -32768 / 2^15 = -1, 0x4000 =
  // 16384 / 2^14 = 1, 0xFFFF = -1 / 1, 0x0180 = 384 / 256 = 1.5.
  EXPECT_EQ(FixedToFloat16(0x8000, 15), -1.0f);
  EXPECT_EQ(FixedToFloat16(0x4000, 14), 1.0f);
  EXPECT_EQ(FixedToFloat16(0xFFFF, 0), -1.0f);
  EXPECT_EQ(FixedToFloat16(0x0001, 16), 1.0f / 65536.0f);
  EXPECT_EQ(FixedToFloat16(0x0180, 8), 1.5f);
}

TEST(MathScalar, QuadraticAndCubicSpecialCases) {
  float x1 = 7, x2 = 7;
  // Two distinct real roots come back in ascending order, -2 then 2.
  ASSERT_TRUE(SolveQuadratic(1, 0, -4, x1, x2));
  EXPECT_EQ(x1, -2.0f);
  EXPECT_EQ(x2, 2.0f);
  // Reset to 7 so the checks below prove the no-root and double-root calls leave both outputs
  // untouched.
  x1 = x2 = 7;
  EXPECT_FALSE(SolveQuadratic(1, 0, 1, x1, x2));
  EXPECT_FALSE(SolveQuadratic(1, 0, 0, x1, x2)); // a double root counts as none
  EXPECT_EQ(x1, 7.0f);
  EXPECT_EQ(x2, 7.0f);

  float c1 = 7, c2 = 7, c3 = 7;
  SolveCubic(1, 0, 0, 1, c1, c2, c3); // one real root: untouched
  EXPECT_EQ(c1 + c2 + c3, 21.0f);
  // A triple root at 2 is written to all three outputs.
  SolveCubic(1, -6, 12, -8, c1, c2, c3); // (x - 2)^3
  EXPECT_EQ(c1, 2.0f);
  EXPECT_EQ(c2, 2.0f);
  EXPECT_EQ(c3, 2.0f);
}

TEST(TextForms, ReadAndWriteCommaSeparatedValues) {
  struct Case {
    const char* text;
    Vector3 value;
  };
  // One value fills every component and two values repeat the last. Empty fields, non-numeric
  // fields and the forms inf, nan and 0x10 read as 0. Broken exponents and trailing junk are
  // dropped after the digits ("1e" -> 1, "3E-1x" -> 0.3). Overflow gives plus or minus infinity
  // and underflow gives 0.
  const Case cases[] = {
      {"5", {5, 5, 5}},
      {"1,2", {1, 2, 2}},
      {"", {0, 0, 0}},
      {"  -1.5e2, +.5,3.", {-150, 0.5f, 3}},
      {"1e,2e+,3E-1x", {1, 2, 0.3f}},
      {"1,abc,3", {1, 0, 3}},
      {",,7", {0, 0, 7}},
      {"inf,nan,0x10", {0, 0, 0}},
      {"-,.,e5", {0, 0, 0}},
      {"1e39,-1e39,1e-50", {kInf, -kInf, 0}},
  };
  for (const Case& c : cases) {
    // Starts at 9s so a component the parser failed to write would show as 9 rather than pass as
    // 0.
    Vector3 v(9, 9, 9);
    v.FromString(c.text);
    EXPECT_EQ(v, c.value) << c.text;
  }

  Quaternion q;
  q.FromString("1,2,3,4");
  EXPECT_EQ(q, Quaternion(1, 2, 3, 4));
  Polar p;
  // Two values give radius 2 and repeat 0.5 for both angles, the same repeat rule as the vectors.
  p.FromString("2,0.5");
  EXPECT_TRUE(p.IsEquivalent(Polar(2, 0.5f, 0.5f)));

  // Text form is six fixed decimals per component, and non-finite values print as inf, -inf and
  // nan.
  EXPECT_EQ(Vector3(1, -2.5f, 0).ToString(), "1.000000,-2.500000,0.000000");
  EXPECT_EQ(Vector3(kInf, -kInf, kNaN).ToString(), "inf,-inf,nan");
  EXPECT_EQ(Quaternion(0, 0, 0, 1).ToString(), "0.000000,0.000000,0.000000,1.000000");
  EXPECT_EQ(Polar(1, 0.25f, -0.125f).ToString(), "1.000000,0.250000,-0.125000");
  // Round trip through the text form keeps six decimals.
  Vector3 back;
  // 3.25, -0.0625 and 1e6 need no more than six decimals, so the round trip is exact.
  back.FromString(Vector3(3.25f, -0.0625f, 1e6f).ToString().c_str());
  EXPECT_EQ(back, Vector3(3.25f, -0.0625f, 1e6f));
}

// Each type has its own tolerance: Vector2 accepts 0.0009 and rejects 0.001, Vector3 accepts
// 0.00009 and rejects 0.00011, and Polar accepts 5e-7 but rejects 1e-5. Quaternion rejects even
// 5e-7 in w.
TEST(Vectors, EquivalenceLimits) {
  EXPECT_TRUE(Vector2(0, 0).IsEquivalent(Vector2(0.0009f, 0)));
  EXPECT_FALSE(Vector2(0, 0).IsEquivalent(Vector2(0.001f, 0)));
  EXPECT_TRUE(Vector3(1, 1, 1).IsEquivalent(Vector3(1.00009f, 1, 1)));
  EXPECT_FALSE(Vector3(0, 0, 0).IsEquivalent(Vector3(0, 0.00011f, 0)));
  EXPECT_TRUE(Polar(1, 2, 3).IsEquivalent(Polar(1.0000005f, 2, 3)));
  EXPECT_FALSE(Polar(1, 2, 3).IsEquivalent(Polar(1, 2.00001f, 3)));
  EXPECT_TRUE(Quaternion(1, 2, 3, 4).IsEquivalent(Quaternion(1, 2, 3, 4)));
  EXPECT_FALSE(Quaternion(1, 2, 3, 4).IsEquivalent(Quaternion(1, 2, 3, 4.0000005f)));
}

// Each layout puts x in the low bits and z in the top bits, and every axis truncates (t * max).
// For 10_11_11 the centre is 1023 / 2 -> 511 with 2047 / 2 -> 1023 at bits 10 and 21. The outside
// case is x max 0x3FF, y 0 and z 0x7FF << 21 = 0xFFE00000, so 0xFFE003FF. In the flat-box case 7
// over [0, 10] on an 8-bit field is 0.7 * 255 = 178.5 -> 178.
TEST(Vectors, BoxAndRectPacking) {
  const Vector3 lo(-1, -2, -3), hi(1, 2, 3);
  struct Case {
    Vector3::BoxLayout layout;
    uint32_t all;
    uint32_t centre;
    uint32_t outside; // max x, min y, max z
  };
  const Case cases[] = {
      {Vector3::eBox_10_11_11, 0xFFFFFFFFu, 511u | 1023u << 10 | 1023u << 21, 0xFFE003FFu},
      {Vector3::eBox_8_8_8, 0xFFFFFFu, 127u | 127u << 8 | 127u << 16, 0xFF00FFu},
      {Vector3::eBox_5_6_5, 0xFFFFu, 15u | 31u << 5 | 15u << 11, 0xF81Fu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lo.EncodeInBox(c.layout, lo, hi), 0u);
    EXPECT_EQ(hi.EncodeInBox(c.layout, lo, hi), c.all);
    EXPECT_EQ(Vector3(0, 0, 0).EncodeInBox(c.layout, lo, hi), c.centre);
    Vector3 v;
    EXPECT_EQ(v.DecodeInBox(c.layout, 0, lo, hi), lo);
    EXPECT_EQ(v.DecodeInBox(c.layout, c.all, lo, hi), hi);
    // Outside the box (even by rounding) each field holds at its edge.
    EXPECT_EQ(Vector3(5, -2.0001f, 3.0001f).EncodeInBox(c.layout, lo, hi), c.outside);
  }
  // A flat box axis encodes as 0 on that axis.
  EXPECT_EQ(Vector3(7, 7, 7).EncodeInBox(Vector3::eBox_8_8_8, Vector3(7, 0, 0), Vector3(7, 10, 10)),
            178u << 8 | 178u << 16);

  // A rect packs 16 bits per axis, x low and y high. The centre (1, 0) gives 65535 / 2 -> 32767
  // each. (-5, 9) clamps to x 0 and y 0xFFFF, which decodes to (rlo.x, rhi.y) = (0, 1).
  const Vector2 rlo(0, -1), rhi(2, 1);
  EXPECT_EQ(rlo.EncodeInRect(rlo, rhi), 0u);
  EXPECT_EQ(rhi.EncodeInRect(rlo, rhi), 0xFFFFFFFFu);
  EXPECT_EQ(Vector2(1, 0).EncodeInRect(rlo, rhi), 32767u | 32767u << 16);
  EXPECT_EQ(Vector2(-5, 9).EncodeInRect(rlo, rhi), 0xFFFF0000u);
  Vector2 r;
  r.DecodeInRect(0xFFFF0000u, rlo, rhi);
  EXPECT_EQ(r, Vector2(0, 1));
}

TEST(Vectors, PolarAndSphericalConversions) {
  Polar p;
  p.SetFromVector3(Vector3(0, 0, 2));
  EXPECT_TRUE(p.IsEquivalent(Polar(2, 0, 0)));
  p.SetFromVector3(Vector3(0, 3, 0)); // elevation sign opposite to ToVector3
  EXPECT_NEAR(p.mPhi, -kPi / 2, 1e-6f);
  // A zero vector gives radius 0.
  p.SetFromVector3(Vector3(0, 0, 0));
  EXPECT_EQ(p.mR, 0.0f);
  Vector3 v;
  // The first angle turns +Z toward +X and the second toward +Y, as both cases show.
  ExpectNear(Polar(2, kPi / 2, 0).ToVector3(v), Vector3(2, 0, 0), 1e-6f);
  ExpectNear(Polar(1, 0, kPi / 2).ToVector3(v), Vector3(0, 1, 0), 1e-6f);

  // Here x is the turn about Z measured from +X and y is the angle down from +Z: (0, pi/2) is +X
  // and (pi/2, pi/2) is +Y.
  ExpectNear(SphericalToVector3(v, Vector2(0, kPi / 2)), Vector3(1, 0, 0), 1e-6f);
  ExpectNear(SphericalToVector3(v, Vector2(kPi / 2, kPi / 2)), Vector3(0, 1, 0), 1e-6f);
  struct Case {
    Vector3 normal;
    Vector2 angles;
  };
  // The last case has length 1.5 yet gives the same angles as the unit +Z normal.
  const Case cases[] = {{{0, 0, 1}, {0, 0}},
                        {{0, 0, -1}, {0, kPi}},
                        {{0, 1, 0}, {kPi / 2, kPi / 2}},
                        {{-1, 0, 0}, {kPi, kPi / 2}},
                        {{0, 0, 1.5f}, {0, 0}}};
  for (const Case& c : cases) {
    Vector2 s;
    NormalToSpherical(s, c.normal);
    EXPECT_NEAR(s.x, c.angles.x, 1e-6f);
    EXPECT_NEAR(s.y, c.angles.y, 1e-6f);
  }

  // Static so the capture-free lambda can count messages without capturing anything.
  static int messages;
  messages = 0;
  SetConsoleHook([](int level, const char*, const char* text) {
    EXPECT_EQ(level, 0);
    EXPECT_STREQ(text, "NormalToSpherical - given invalid normal\n");
    ++messages;
  });
  // All 60 bad normals zero the output, yet only 50 warnings reach the hook, so the warning is
  // capped.
  for (int i = 0; i < 60; ++i) {
    Vector2 s(5, 5);
    NormalToSpherical(s, Vector3(0, kNaN, 1));
    EXPECT_EQ(s, Vector2(0, 0));
  }
  // Unhooked before the count check so later tests never reach these expectations.
  SetConsoleHook(nullptr);
  EXPECT_EQ(messages, 50);
}

TEST(Quaternions, InterpolationEdgeCases) {
  Quaternion q = AxisAngle(Vector3(1, 2, 3), 1.2f), out;
  Quaternion negQ(-q.x, -q.y, -q.z, -q.w);
  // q and -q are the same rotation, so every t, including extrapolating ones, must give q. Slerp
  // from q to q must survive a zero arc.
  for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 1.5f}) {
    ExpectNear(Quaternion::Slerp(out, q, negQ, t), q, 1e-6f);
    ExpectNear(Quaternion::Slerp(out, q, q, t), q, 1e-6f);
  }
  // t = 1.5 extrapolates along the arc: 90 degrees becomes 135.
  Quaternion::Slerp(out, Quaternion::Identity, AxisAngle(Vector3::Forward, kPi / 2), 1.5f);
  ExpectNear(out, AxisAngle(Vector3::Forward, 3 * kPi / 4), 1e-6f);

  // Nlerp takes the shorter arc: against -b it gives the same rotation.
  Quaternion a = AxisAngle(Vector3(0, 1, 0), 0.4f), b = AxisAngle(Vector3(1, 0, 1), 2.0f), n1, n2;
  Quaternion negB(-b.x, -b.y, -b.z, -b.w);
  Quaternion::Nlerp(n1, a, b, 0.3f);
  Quaternion::Nlerp(n2, a, negB, 0.3f);
  // The two results are negations of each other, and n1 has unit length.
  ExpectNear(n1, Quaternion(-n2.x, -n2.y, -n2.z, -n2.w), 1e-6f);
  EXPECT_NEAR(n1.Dot(n1), 1.0f, 1e-6f);

  // The spline clamps t first.
  Quaternion k0 = AxisAngle(Vector3::Up, 0.1f), k1 = AxisAngle(Vector3::Up, 0.5f), k2 = AxisAngle(Vector3::Right, 0.7f),
             k3 = AxisAngle(Vector3::Right, 1.1f), s1, s2;
  // The spline runs from k1 at t = 0 to k2 at t = 1, with k0 and k3 as outer controls, so t = 3
  // matches t = 1 and t = -2 gives k1.
  InterpolateQuaternionSpline(k0, k1, k2, k3, 1.0f, s1);
  InterpolateQuaternionSpline(k0, k1, k2, k3, 3.0f, s2);
  EXPECT_EQ(s1, s2);
  ExpectNear(s1, k2, 1e-5f);
  InterpolateQuaternionSpline(k0, k1, k2, k3, -2.0f, s2);
  ExpectNear(s2, k1, 1e-5f);
}

TEST(Quaternions, AnglesAxesAndDirections) {
  Quaternion zero(0, 0, 0, 0);
  // Normalizing an all-zero quaternion gives identity rather than dividing by zero.
  EXPECT_EQ(zero.Normalize(), Quaternion::Identity);

  Vector3 axis;
  float angle = 9;
  // No turn reports angle 0 with +X as the axis, overwriting the 9 preset.
  Quaternion::Identity.GetAxisAngle(axis, angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(axis, Vector3(1, 0, 0));
  // A w rounded just past 1 still reads as no turn.
  Quaternion(0, 0, 1e-8f, 1.0000001f).GetAxisAngle(axis, angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(axis, Vector3(1, 0, 0));

  float ax, ay, az;
  float h = std::sqrt(0.5f);
  // This is the pole case of the Euler extraction: z reads pi/2 and x is pinned to 0.
  Quaternion(0, 0, h, h).GetEuler(ax, ay, az); // x y + z w = 0.5
  EXPECT_NEAR(az, kPi / 2, 1e-6f);
  EXPECT_EQ(ax, 0.0f);

  Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
  Quaternion kept = q;
  // A direction of length 2 is rejected and leaves q unchanged; unit +Z, which is Forward, gives
  // identity.
  EXPECT_EQ(q.SetFromDirection(Vector3(0, 0, 2)), kept);
  EXPECT_EQ(q.SetFromDirection(Vector3(0, 0, 1)), Quaternion::Identity);
  // Straight up within the length tolerance still gives a real rotation.
  q.SetFromDirection(Vector3(0, 1.0000005f, 0));
  ExpectNear(q.Rotate(Vector3::Forward), Vector3(0, 1, 0), 1e-6f);
  Vector3 d = Normalized(Vector3(1, -2, 0.5f));
  // For a general unit direction the rotation carries Forward onto it.
  ExpectNear(q.SetFromDirection(d).Rotate(Vector3::Forward), d, 1e-6f);

  // +Z turned by a about +X is (0, -sin a, cos a); the constants.
  ExpectNear(AxisAngle(Vector3::Right, 0.7f).Rotate(Vector3::Forward), Vector3(0, -std::sin(0.7f), std::cos(0.7f)),
             1e-6f);
  // Each constant rotation checked by where it sends +Z: TurnAroundY gives -Z, and QuarterTurnX
  // gives -Y, the formula above at a = pi/2.
  ExpectNear(Quaternion::TurnAroundY().Rotate(Vector3::Forward), Vector3(0, 0, -1), 1e-6f);
  ExpectNear(Quaternion::QuarterTurnX().Rotate(Vector3::Forward), Vector3(0, -1, 0), 1e-6f);
  ExpectNear(Quaternion::QuarterTurnNegX().Rotate(Vector3::Forward), Vector3(0, 1, 0), 1e-6f);
  // A pure x Euler angle equals the same turn about Right.
  ExpectNear(q.SetEuler(0.6f, 0, 0), AxisAngle(Vector3::Right, 0.6f), 1e-6f);

  // Axis-angle and rotation-vector round trips, small angles included.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 40; ++i) {
    Vector3 dir = Normalized(Vector3(u(rng), u(rng), u(rng)));
    // The first five angles are 0.002 to 0.01 for the small-angle path; the rest lie between 0.1
    // and 3.1.
    float a = i < 5 ? 0.002f * (i + 1) : 0.1f + 3.0f * std::fabs(u(rng));
    Quaternion r;
    r.SetFromRotationVector(dir * a);
    EXPECT_NEAR(r.Dot(r), 1.0f, 1e-6f);
    r.GetAxisAngle(axis, angle);
    EXPECT_NEAR(angle, a, 2e-3f);
    // The axis is compared only above 0.05, where it is well defined by the vector components.
    if (a > 0.05f) ExpectNear(axis, dir, 1e-4f);
    Vector3 back;
    r.ToRotationVector(back);
    ExpectNear(back, a > 0.002f ? dir * a : Vector3(), 2e-3f);
  }
  Vector3 none;
  // A 0.0015 turn gives an exactly zero rotation vector.
  AxisAngle(Vector3::Up, 0.0015f).ToRotationVector(none);
  EXPECT_EQ(none, Vector3(0, 0, 0));
}

TEST(Quaternions, AlignmentLimits) {
  const Quaternion& id = Quaternion::Identity;
  // The limit of IsNearlyAligned lies between 80 and 95 degrees. The same 1-degree turn passes
  // IsWithinAngle with 100 and fails with 50.
  EXPECT_TRUE(Quaternion::IsNearlyAligned(id, AxisAngle(Vector3::Up, 80 * kPi / 180)));
  EXPECT_FALSE(Quaternion::IsNearlyAligned(id, AxisAngle(Vector3::Up, 95 * kPi / 180)));
  EXPECT_TRUE(Quaternion::IsWithinAngle(id, AxisAngle(Vector3::Up, kPi / 180), 100));
  EXPECT_FALSE(Quaternion::IsWithinAngle(id, AxisAngle(Vector3::Up, kPi / 180), 50));
  // A half turn whose rotated axes come out a hair past opposite.
  EXPECT_FALSE(Quaternion::IsNearlyAligned(id, Quaternion(0, 1.0000001f, 0, 0)));
}

TEST(Quaternions, Packed32Codes) {
  struct Case {
    Quaternion q;
    uint32_t code;
  };
  // Worked by hand: half turns have k = 2047; +X lies at row 510 position
  // 1020 (n = 261120), +Y at row 0, +Z at row 510 position 0 (n = 260100).
  float h = std::sqrt(0.5f);
  // Bits 0 to 2 flag negative x, y and z, then come k at bit 3 and the row position n at bit 14.
  // For w = h, sqrt(1 - 0.7071) * 2047 = 1107.9 -> 1107.
  const Case cases[] = {
      {Quaternion::Identity, 0},
      {{1, 0, 0, 0}, 2047u << 3 | 261120u << 14},
      {{-1, 0, 0, 0}, 1u | 2047u << 3 | 261120u << 14},
      {{0, 1, 0, 0}, 2047u << 3},
      {{0, 0, 1, 0}, 2047u << 3 | 260100u << 14},
      {{0, 0, -1, 0}, 4u | 2047u << 3 | 260100u << 14},
      {{0, -h, 0, h}, 2u | 1107u << 3}, // k = trunc(sqrt(1 - cos 45) 2047)
      {{0, h, 0, -h}, 2u | 1107u << 3}, // same rotation, w made positive
  };
  for (const Case& c : cases) {
    Quaternion q = c.q;
    EXPECT_EQ(q.EncodePacked32(), c.code) << c.q.ToString().c_str();
    Quaternion back;
    back.DecodePacked32(c.code);
    // Decoding gives the w >= 0 form, so a case with negative w is compared against its negation.
    Quaternion want = c.q.w < 0 ? Quaternion(-c.q.x, -c.q.y, -c.q.z, -c.q.w) : c.q;
    ExpectNear(back, want, 1e-3f);
  }
  Quaternion back(1, 2, 3, 4);
  // Decoding 0 overwrites the earlier value with identity and returns the receiver.
  EXPECT_EQ(back.DecodePacked32(0), Quaternion::Identity);
  Quaternion unnormalised(0, 0, 0, 2);
  // Encoding normalizes the receiver in place first, so (0, 0, 0, 2) becomes identity and encodes
  // as 0.
  EXPECT_EQ(unnormalised.EncodePacked32(), 0u);
  EXPECT_EQ(unnormalised, Quaternion::Identity); // left normalised
}

TEST(Quaternions, PackedCodesDecodeWithinTheirStep) {
  std::mt19937 rng(11);
  std::normal_distribution<float> g;
  for (int i = 0; i < 2000; ++i) {
    Quaternion q(g(rng), g(rng), g(rng), g(rng));
    q.Normalize();
    // The 32-bit code keeps only the w >= 0 form, so the expected value is flipped to match.
    Quaternion canonical = q.w < 0 ? Quaternion(-q.x, -q.y, -q.z, -q.w) : q;
    Quaternion copy = q, back;
    back.DecodePacked32(copy.EncodePacked32());
    // k steps by 1/2047 in sqrt(1 - w), rows by 90/510 degrees.
    ExpectNear(back, canonical, 6e-3f);
    // The 48-bit code reproduces the quaternion itself, signs included.
    uint64_t code = q.EncodePacked48();
    // The 48-bit code never uses the top 16 bits.
    EXPECT_EQ(code >> 48, 0u);
    back.DecodePacked48(code);
    ExpectNear(back, q, 1.2e-3f);
    // The two-word overload takes the low 32 bits and then the bits above them, and rebuilds the
    // same quaternion.
    back.DecodePacked48(static_cast<uint32_t>(code), static_cast<uint32_t>(code >> 32));
    ExpectNear(back, q, 1.2e-3f);
  }
  // Directions at the end of each row (yaw 90) and rows near the pole.
  for (float pitch : {0.0f, 0.001f, 0.5f, 1.0f, 1.57f}) {
    // The axis lies in the XY plane, tilted by the pitch, with the angle held at 2.5.
    Quaternion q = AxisAngle(Vector3(std::cos(pitch), std::sin(pitch), 0), 2.5f), back;
    back.DecodePacked48(q.EncodePacked48());
    ExpectNear(back, q, 1.2e-3f);
  }
}

} // namespace
