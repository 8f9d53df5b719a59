/*
 * Implements Color's gamma, desaturation, normalising, 32-bit packing, text round-trip and
 * broadcast-safe checks. The broadcast pair share one path: ToYiq converts the colour to luminance
 * y and two chroma axes turned by 33 degrees, Excess compares y plus or minus the chroma length s
 * with the limits, and ClampBroadcastSafe shrinks the chroma to just inside them. Every method
 * works on the four floats in place and returns the colour for chaining.
 */
#include "core/Color.h"

#include "core/MathScalar.h"
#include "core/String.h"

#include <cmath>

namespace {

// Truncates toward zero and keeps the low byte: 1.0 gives 255, 0.5 gives 127, and -0.1 gives -25,
// which wraps to 231.
uint32_t ChannelByte(float c) { return static_cast<uint32_t>(TruncateToInt(c * 255.0f)) & 0xFF; }

// The brightness limits: double arithmetic on the single-precision 0.2 and
// 0.001 (worked in float, each cut-off would move by a rounding step).
const double kBright = 1.0 + static_cast<double>(0.2f);
const double kDark = -static_cast<double>(0.2f);
// Each target sits 0.001 inside its limit, so a clamped colour lands just inside the range rather
// than on its edge.
const double kBrightTarget = 1.0 + static_cast<double>(0.2f) - static_cast<double>(0.001f);
const double kDarkTarget = static_cast<double>(0.2f) - static_cast<double>(0.001f);

struct Yiq {
  float y, i, q, s;
};

Yiq ToYiq(const Color& c) {
  // The chroma axes are turned by 33 degrees.
  static const float kCos33 = std::cos(0.5759586691856384f);
  static const float kSin33 = std::sin(0.5759586691856384f);
  Yiq out;
  out.y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  float v = (c.r - out.y) * 0.877f;
  float u = (c.b - out.y) * 0.492f;
  out.i = kCos33 * v - kSin33 * u;
  out.q = kSin33 * v + kCos33 * u;
  // s is the distance from the grey axis; y + s and y - s are the colour's brightest and darkest
  // excursions.
  out.s = std::sqrt(out.i * out.i + out.q * out.q);
  return out;
}

float Excess(const Yiq& c) {
  // When a colour passes both limits, the bright side is reported and clamped.
  if (c.y + c.s > kBright) return c.y + c.s;
  if (c.y - c.s < kDark) return c.y - c.s;
  return 0.0f;
}

} // namespace

Color& Color::GammaToLinear() {
  r = std::pow(r, 2.2f), g = std::pow(g, 2.2f), b = std::pow(b, 2.2f);
  return *this;
}

Color& Color::LinearToGamma() {
  r = std::pow(r, 0.45454544f), g = std::pow(g, 0.45454544f), b = std::pow(b, 0.45454544f);
  return *this;
}

Color& Color::Desaturate(float amount) {
  // With amount 0.5, red (1, 0, 0) has grey 0.3 and becomes (0.65, 0.15, 0.15).
  float grey = 0.3f * r + 0.59f * g + 0.11f * b;
  r = grey + (r - grey) * amount;
  g = grey + (g - grey) * amount;
  b = grey + (b - grey) * amount;
  return *this;
}

Color& Color::NormalizeToUnit() {
  // Only a channel above 1 triggers scaling: (2, 1, 0.5) becomes (1, 0.5, 0.25); alpha is never
  // scaled, only capped.
  if (r > 1.0f || g > 1.0f || b > 1.0f) {
    float largest = std::fmax(r, std::fmax(g, b));
    r /= largest, g /= largest, b /= largest;
  }
  if (a > 1.0f) a = 1.0f;
  return *this;
}

uint32_t Color::ToRGBA32() const {
  return ChannelByte(r) | ChannelByte(g) << 8 | ChannelByte(b) << 16 | ChannelByte(a) << 24;
}

bool Color::IsFinite() const { return IsFiniteFloat(r) && IsFiniteFloat(g) && IsFiniteFloat(b) && IsFiniteFloat(a); }

float Color::GetBroadcastExcess() const { return Excess(ToYiq(*this)); }

Color& Color::ClampBroadcastSafe() {
  Yiq c = ToYiq(*this);
  float e = Excess(c);
  if (e == 0.0f) return *this;
  // k makes y + k*s equal kBrightTarget, or y - k*s equal -kDarkTarget: for y 0.9 and s 0.5, k is
  // 0.598 and y + k*s is 1.199.
  float k = static_cast<float>(e > 0.0f ? (kBrightTarget - c.y) / c.s : (c.y + kDarkTarget) / c.s);
  float i = k * c.i, q = k * c.q;
  // Back to RGB from the unchanged y and the scaled chroma; alpha is left as it was.
  r = c.y + 0.956f * i + 0.62f * q;
  g = c.y - 0.272f * i - 0.647f * q;
  b = c.y - 1.108f * i + 1.705f * q;
  return *this;
}

String Color::ToString() const {
  const float v[4] = {r, g, b, a};
  return WriteCommaSeparatedFloats(v, 4);
}

// Reads four values in the order r, g, b, a and replaces the whole colour.
void Color::FromString(const char* text) {
  float v[4];
  ReadCommaSeparatedFloats(text, v, 4);
  *this = Color(v[0], v[1], v[2], v[3]);
}
