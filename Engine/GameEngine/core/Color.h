#pragma once
#include "core/DefaultElement.h"

#include <cstdint>

class String;
struct MetaClassDescription;

// Linear colour, normally in [0, 1] but never clamped; a is the opacity.
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

  constexpr Color() = default;
  constexpr Color(float ar, float ag, float ab, float aa) : r(ar), g(ag), b(ab), a(aa) {}

  static const Color Black, White, Red, Green, Blue, Cyan, Magenta, Yellow, DarkRed, DarkGreen, DarkBlue, DarkCyan,
      DarkMagenta, DarkYellow, Grey;

  // r, g, b raised to 2.2 (or 1/2.2); a unchanged.
  Color& GammaToLinear();
  Color& LinearToGamma();
  // 1 keeps the colour, 0 gives its grey, above 1 saturates further.
  Color& Desaturate(float amount);
  // Scales r, g, b down so the largest is 1; a held to 1.
  Color& NormalizeToUnit();
  // Device colour, r in the low byte: each channel times 255 truncated and
  // reduced to 8 bits, so channels outside [0, 1] wrap (NaN gives 0).
  uint32_t ToRGBA32() const;
  bool IsFinite() const;

  // How far the colour leaves the broadcast-safe range in the turned YIQ
  // model: Y + S when too bright, Y - S when too dark, else 0.
  float GetBroadcastExcess() const;
  // Scales an unsafe colour's chroma back to just inside the range.
  Color& ClampBroadcastSafe();

  // Equal only when all four channels are exactly equal.
  bool IsEquivalent(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }

  // Text form "%f,%f,%f,%f"; parsing follows ReadCommaSeparatedFloats.
  String ToString() const;
  void FromString(const char* text);

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Color";
  static void InitMetaClassDescription(MetaClassDescription& description);
};

inline constexpr Color Color::Black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::White{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::Red{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::Green{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::Blue{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::Cyan{0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::Magenta{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::Yellow{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::DarkRed{0.5f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::DarkGreen{0.0f, 0.5f, 0.0f, 1.0f};
inline constexpr Color Color::DarkBlue{0.0f, 0.0f, 0.5f, 1.0f};
inline constexpr Color Color::DarkCyan{0.0f, 0.5f, 0.5f, 1.0f};
inline constexpr Color Color::DarkMagenta{0.5f, 0.0f, 0.5f, 1.0f};
inline constexpr Color Color::DarkYellow{0.5f, 0.5f, 0.0f, 1.0f};
inline constexpr Color Color::Grey{0.5f, 0.5f, 0.5f, 1.0f};

inline bool operator==(const Color& x, const Color& y) { return x.IsEquivalent(y); }

// A colour an array makes itself is opaque black.
template <>
struct DefaultElement<Color> {
  static Color Make() { return Color::Black; }
};
