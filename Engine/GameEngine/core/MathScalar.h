#pragma once
#include <cstdint>

// Scalar helpers of the engine's single-precision maths.

// The float-to-integer conversion every packed code uses. It behaves like the
// x86 truncating conversion on every host: toward zero, and NaN or anything
// outside the signed 32-bit range gives 0x80000000. Callers that want an
// unsigned field mask the signed result; a float is never cast to unsigned.
inline int32_t TruncateToInt(float x) {
  if (!(x > -2147483904.0f && x < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// min(hi, max(lo, value)): when lo > hi the answer is hi.
inline float Clamp(float value, float lo, float hi) {
  float v = value < lo ? lo : value;
  return hi < v ? hi : v;
}

// Finite and of magnitude below 1e30.
inline bool IsFiniteFloat(float x) { return x > -1e30f && x < 1e30f; }

// Predicates for searches over float arrays (window of 1e-6 on either side).
struct FloatNearlyEqual {
  float mValue;
  explicit FloatNearlyEqual(float value) : mValue(value) {}
  bool operator()(float b) const { return b - 1e-6f <= mValue && mValue <= b + 1e-6f; }
};

struct FloatNotNearlyEqual {
  float mValue;
  explicit FloatNotNearlyEqual(float value) : mValue(value) {}
  bool operator()(float b) const { return mValue < b - 1e-6f || mValue > b + 1e-6f; }
};

// value <-> a code of `bits` bits (1..31) spread over the range between a and
// b (either order). Non-finite values encode as 0; codes are held to the field.
uint32_t EncodeQuantizedFloat(float value, int bits, float a, float b);
float DecodeQuantizedFloat(uint32_t code, int bits, float a, float b);

// A signed 16-bit fixed-point value with fractionBits (0..16) fraction bits.
float FixedToFloat16(uint16_t value, int fractionBits);

// Real roots of a x^2 + b x + c. False (outputs untouched) unless the
// discriminant is positive: a double root counts as none.
bool SolveQuadratic(float a, float b, float c, float& x1, float& x2);

// The three real roots of a x^3 + b x^2 + c x + d by the trigonometric method.
// Outputs are left untouched when the cubic has one real root only.
void SolveCubic(float a, float b, float c, float d, float& x1, float& x2, float& x3);

// Text forms shared by the vector, quaternion and colour types.
class String;

// The decimal number at the start of text (white space skipped; optional
// sign, digits, fraction and exponent), 0 when there is none. Reads no other
// form ("inf", "nan", hex) and ignores the locale.
float ReadLeadingDecimal(const char* text);

// count values: each read at the start of the remaining text, which then
// loses everything up to and including its first ','. Without a ',' the
// remaining values repeat the last one read ("5" gives 5, 5, 5).
void ReadCommaSeparatedFloats(const char* text, float* out, int count);

// "%f,%f,..." of count values.
String WriteCommaSeparatedFloats(const float* values, int count);
