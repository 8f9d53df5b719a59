#pragma once
#include <cstdint>

struct MetaClassDescription;

// A word of bit flags; types that show a flag word to reflection hold one.
struct Flags {
  int32_t mFlags = 0;

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Flags";
  static void InitMetaClassDescription(MetaClassDescription& description);
};
