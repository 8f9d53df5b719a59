/*
 * Turns n-bit codes back into floats, and floats into codes, by dividing by the width's all-ones
 * code in double precision; BitCursor's raw float read lives here too. The encoders start at the
 * truncated estimate of the code and step upward until the decoded value is no longer below a or
 * the all-ones code is reached.
 */
#include "animation/codecs/QuantizedValues.h"

#include <cmath>
#include <cstring>

namespace {

// A shift by 64 or more is undefined, so that case takes the all-ones 64-bit value directly; width
// 3 gives 7.
double Mask(uint32_t width) { return width >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << width) - 1); }

} // namespace

float DequantizeFloat(uint32_t code, uint32_t width, float min, float max) {
  const double mask = Mask(width);
  if (double(code) == mask) return max;
  if (code == 0) return min;
  const float d = max - min;
  // Example: width 3, min 0, max 7, code 3: mask 7, so 0 + 7 x 3 / 7 = 3.
  double v = double(min) + double(d) * double(code) / mask;
  if (v < double(min)) v = min;
  if (v > double(max)) v = max;
  return float(v);
}

float DequantizeFloatToMax(uint32_t code, uint32_t width, float max) {
  const double mask = Mask(width);
  if (double(code) == mask) return max;
  if (code == 0) return 0.0f;
  double v = double(max) * double(code) / mask;
  if (v <= 0.0) v = 0.0;
  if (v >= double(max)) v = max;
  return float(v);
}

float DequantizeTimeStep(uint32_t code, uint32_t width, float range, bool signedStep) {
  if (width < 1) return 0.0f;
  const double fraction = double(code) / Mask(width);
  if (!signedStep) return float(fraction * double(range));
  // Example: width 2, range 6, code 1: fraction 1/3, then 1/3 x 12 - 6 = -2.
  return float(fraction * (2.0 * double(range)) + -double(range));
}

namespace {

// The smallest code from the truncated estimate upward whose decoded
// value min + span x code / mask is not below a.
uint32_t QuantizeUp(float a, uint32_t width, float min, float span) {
  const uint32_t mask = width >= 32 ? UINT32_MAX : (uint32_t(1) << width) - 1;
  const float ratio = span == 0.0f ? 0.0f : (a - min) / span;
  // The estimate taken as unsigned: a negative ratio wraps to a huge code.
  const double estimate = std::trunc(double(ratio) * double(mask));
  uint32_t i = estimate < 0.0 ? UINT32_MAX : (estimate >= double(mask) ? mask : uint32_t(estimate));
  if (i > mask) i = mask;
  while (double(a) > double(min) + double(span) * double(i) / double(mask) && i < mask) ++i;
  return i;
}

} // namespace

uint32_t QuantizeFloatToMax(float a, uint32_t width, float max) { return QuantizeUp(a, width, 0.0f, max); }

uint32_t QuantizeFloat(float a, uint32_t width, float min, float max) { return QuantizeUp(a, width, min, max - min); }

void DequantizeSymmetric3(const uint32_t codes[3], const uint32_t widths[3], float s, float out[3]) {
  DequantizeSymmetric(codes, widths, 3, s, out);
}

void DequantizeSymmetric2(const uint32_t codes[2], const uint32_t widths[2], float s, float out[2]) {
  DequantizeSymmetric(codes, widths, 2, s, out);
}

float BitCursor::ReadFloat() {
  const uint32_t bits = Read(32);
  float x;
  // memcpy takes the 32 read bits as the float's bit pattern without breaking aliasing rules.
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
