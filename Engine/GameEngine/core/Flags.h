#pragma once
#include <cstdint>

// A word of bit flags; types that show a flag word to reflection hold one.
struct Flags {
  int32_t mFlags = 0;
};
