/*
 * Implements the quantized-float codec, the 16-bit fixed-point reader, closed-form quadratic and
 * cubic roots, and the locale-independent decimal text forms declared in MathScalar.h.
 * EncodeQuantizedFloat and DecodeQuantizedFloat share FieldMask and put the range ends in order
 * first, so a and b may come in either order. ReadCommaSeparatedFloats calls ReadLeadingDecimal
 * once per value. That reader finds the number's extent with ScanDecimal and converts only that
 * prefix with strtod_l under a cached "C" numeric locale.
 */
#include "core/MathScalar.h"

#include "core/String.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {
// A shift by 32 or more is undefined for a 32-bit value, so wide fields take the all-ones mask
// directly; for example, 8 bits gives 0xFF.
uint32_t FieldMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }
} // namespace

uint32_t EncodeQuantizedFloat(float value, int bits, float a, float b) {
  if (!IsFiniteFloat(value)) return 0;
  float lo = a < b ? a : b, hi = a < b ? b : a;
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  // Checked after clamping: a zero-width range would divide by zero below, so every value encodes
  // as 0.
  if (hi == lo) return 0;
  uint32_t mask = FieldMask(bits);
  // Wide fields: (2^bits - 1) rounds up in single precision, so the top of
  // the range would overflow into the next bit or the sign; hold it to the field.
  float scaled = static_cast<float>(mask) * (value - lo) / (hi - lo);
  // Written as a negated comparison so that a NaN (for example from an infinite range width) also
  // returns 0.
  if (!(scaled >= 0.0f)) return 0;
  int32_t code = TruncateToInt(scaled);
  // A negative code can only be TruncateToInt's out-of-range result, so it maps to the mask.
  // Example: 8 bits, range 0..1, value 0.5 gives scaled 127.5 and code 127.
  return code < 0 || static_cast<uint32_t>(code) > mask ? mask : static_cast<uint32_t>(code);
}

float DecodeQuantizedFloat(uint32_t code, int bits, float a, float b) {
  float lo = a < b ? a : b, hi = a < b ? b : a;
  uint32_t mask = FieldMask(bits);
  // Bits above the field are dropped, and the top code maps to hi; for example, code 255 at 8 bits
  // gives hi.
  float v = lo + (hi - lo) * static_cast<float>(code & mask) / static_cast<float>(mask);
  // Rounding in the product can land just past hi, so the result is held to the range.
  return Clamp(v, lo, hi);
}

float FixedToFloat16(uint16_t value, int fractionBits) {
  // Reinterpreting as int16 makes the top bit the sign; for example, 0xFFFF with 8 fraction bits
  // gives -1/256.
  return static_cast<float>(static_cast<int16_t>(value)) / static_cast<float>(1u << fractionBits);
}

bool SolveQuadratic(float a, float b, float c, float& x1, float& x2) {
  float disc = b * b - 4.0f * a * c;
  if (disc <= 0.0f) return false;
  float s = b < 0.0f ? -1.0f : 1.0f;
  // q takes the sign of b, so b and the root add without cancellation, and x2 comes from the
  // product of the roots, c/a = x1 x2. Example: a=1, b=-3, c=2 gives disc 1, q=2, x1=2, x2=1.
  float q = -0.5f * (b + s * std::sqrt(disc));
  x1 = q / a;
  x2 = c / q;
  return true;
}

void SolveCubic(float a, float b, float c, float d, float& x1, float& x2, float& x3) {
  // Substituting x = t - f/3 gives the depressed cubic t^3 + p t + q, and every root is shifted
  // back by -f/3.
  float f = b / a;
  float ca = c / a;
  float p = ca - f * f / 3.0f;
  float q = d / a - f * ca / 3.0f + 2.0f * f * f * f / 27.0f;
  float disc = q * q / 4.0f + p * p * p / 27.0f;
  if (disc > 0.0f) return;
  // p and q both zero means a triple root at -f/3.
  if (disc == 0.0f && q == 0.0f) {
    x1 = x2 = x3 = -f / 3.0f;
    return;
  }
  // q^2/4 - disc equals -p^3/27, so m = cbrt(rho) = sqrt(-p/3). The roots are 2m cos(phi + 2πk/3),
  // and x2 and x3 expand the ±120° cosines using sqrt(3).
  float rho = std::sqrt(q * q / 4.0f - disc);
  float m = std::pow(rho, 0.33333334f);
  float phi = std::acos(-q / (2.0f * rho)) / 3.0f;
  float cp = std::cos(phi), sp = std::sin(phi);
  const float kSqrt3 = 1.7320508f;
  x1 = 2.0f * m * cp - f / 3.0f;
  x2 = -m * (cp + kSqrt3 * sp) - f / 3.0f;
  x3 = -m * (cp - kSqrt3 * sp) - f / 3.0f;
}

namespace {

const char* SkipDigits(const char* p) {
  while (*p >= '0' && *p <= '9') ++p;
  return p;
}

// End of the longest prefix of p that is a decimal number, or p itself.
const char* ScanDecimal(const char* p) {
  const char* s = p;
  // At least one digit is needed in the integer or fraction part, and an exponent counts only when
  // it has digits. For example, "-.5e+3x" stops before 'x', while "1e" stops before 'e'.
  if (*s == '+' || *s == '-') ++s;
  const char* intEnd = SkipDigits(s);
  bool digits = intEnd != s;
  const char* end = intEnd;
  if (*end == '.') {
    const char* fracEnd = SkipDigits(end + 1);
    digits = digits || fracEnd != end + 1;
    end = fracEnd;
  }
  // A sign or '.' with no digits is not a number.
  if (!digits) return p;
  if (*end == 'e' || *end == 'E') {
    const char* e = end + 1;
    if (*e == '+' || *e == '-') ++e;
    const char* expEnd = SkipDigits(e);
    if (expEnd != e) end = expEnd;
  }
  return end;
}

locale_t CLocale() {
  // Created once, on the first call, so '.' is the decimal point whatever the process locale is.
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

} // namespace

float ReadLeadingDecimal(const char* text) {
  if (!text) return 0.0f;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  const char* end = ScanDecimal(text);
  if (end == text) return 0.0f;
  // Only the scanned prefix reaches the converter, so it never sees the
  // forms this reader refuses.
  char buf[128];
  size_t n = static_cast<size_t>(end - text);
  String longText;
  const char* number = buf;
  // Prefixes of 128 or more characters go through a String instead of the stack buffer.
  if (n < sizeof buf) {
    std::memcpy(buf, text, n);
    buf[n] = '\0';
  } else {
    longText = String(text, n);
    number = longText.c_str();
  }
  return static_cast<float>(strtod_l(number, nullptr, CLocale()));
}

void ReadCommaSeparatedFloats(const char* text, float* out, int count) {
  const char* rest = text ? text : "";
  for (int i = 0; i < count; ++i) {
    out[i] = ReadLeadingDecimal(rest);
    // After the last ',' the rest of the text stays as it is, so later values re-read the same
    // number.
    if (const char* comma = std::strchr(rest, ',')) rest = comma + 1;
  }
}

String WriteCommaSeparatedFloats(const float* values, int count) {
  String text;
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += String(values[i]);
  }
  return text;
}
