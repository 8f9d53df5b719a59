#pragma once
#include <cstdint>

struct MetaClassDescription;

// How an idle slot blends into and out of its idles: a time and a style. The
// style is not itself a described member; files carry it through
// mTransitionStyleDummy, which the type's Serialize fills from the style
// before writing and copies back after reading.
class IdleTransitionSettings {
public:
  static constexpr char kMetaTypeName[] = "class IdleTransitionSettings";
  static void InitMetaClassDescription(MetaClassDescription& description);

  float mTransitionTime = 0.25f; // seconds
  int32_t mTransitionStyle = 4;
  int32_t mTransitionStyleDummy = 0;
};
