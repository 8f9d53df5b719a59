#pragma once
#include <cstdint>

// The engine's "long" and "unsigned long": 32-bit integers that reflection,
// files and text treat as types of their own, distinct from int and
// unsigned int (they have their own type names and hashes). C++ long is 64
// bits on this platform, so it is never used for them.
struct Long32 {
  int32_t mValue;

  Long32() = default;
  constexpr Long32(int32_t value) : mValue(value) {}
  constexpr operator int32_t() const { return mValue; }
};

struct ULong32 {
  uint32_t mValue;

  ULong32() = default;
  constexpr ULong32(uint32_t value) : mValue(value) {}
  constexpr operator uint32_t() const { return mValue; }
};

static_assert(sizeof(Long32) == 4 && sizeof(ULong32) == 4);
