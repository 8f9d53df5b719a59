#pragma once
#include <cstdint>

struct MetaClassDescription;

// A rectangle of whole pixels. Its description lists the members in the
// order left, right, top, bottom, which is the order they are stored in.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  constexpr int32_t Width() const { return right - left; }
  constexpr int32_t Height() const { return bottom - top; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  // Its type description; the reflection layer builds it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Rect";
  static void InitMetaClassDescription(MetaClassDescription& description);
};
