#include "animation/codecs/QuantizedValues.h"

#include <cstring>

namespace {

double Mask(uint32_t width) { return width >= 64 ? 18446744073709551615.0 : double((uint64_t(1) << width) - 1); }

void DequantizeSymmetric(const uint32_t* codes, const uint32_t* widths, int n, float s, float* out) {
  const float low = -s;
  const float span = 2.0f * s;
  for (int i = 0; i < n; ++i)
    out[i] = widths[i] == 0 ? 0.0f : float(double(low) + double(span) * (double(codes[i]) / Mask(widths[i])));
}

} // namespace

float DequantizeFloat(uint32_t code, uint32_t width, float min, float max) {
  const double mask = Mask(width);
  if (double(code) == mask) return max;
  if (code == 0) return min;
  const float d = max - min;
  double v = double(min) + double(d) * double(code) / mask;
  if (v < double(min)) v = min;
  if (v > double(max)) v = max;
  return float(v);
}

void DequantizeSymmetric3(const uint32_t codes[3], const uint32_t widths[3], float s, float out[3]) {
  DequantizeSymmetric(codes, widths, 3, s, out);
}

void DequantizeSymmetric2(const uint32_t codes[2], const uint32_t widths[2], float s, float out[2]) {
  DequantizeSymmetric(codes, widths, 2, s, out);
}

float BitCursor::ReadFloat() {
  const uint32_t bits = Read(32);
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
