#pragma once
#include <cstdint>

struct MetaClassDescription;

// A word of bit flags; types that show a flag word to reflection hold one.
struct Flags {
  static constexpr char kMetaTypeName[] = "class Flags";
  // Built above the core (meta/FlagsMeta.cpp): no block, the one member,
  // conversion from int.
  static void InitMetaClassDescription(MetaClassDescription& description);

  int32_t mFlags = 0;
};
