#pragma once
#include "core/Set.h"
#include "core/String.h"
#include "meta/MetaTypes.h"

// A set of text patterns, stored through reflection as its one member.
struct StringFilter {
  static constexpr char kMetaTypeName[] = "class StringFilter";

  Set<String> mFilterStrings;

  // One member, "mFilterStrings"; no flags and no operations of its own.
  static void InitMetaClassDescription(MetaClassDescription& description);
};
