#pragma once
#include <cstdint>

struct MetaClassDescription;

// The alignment of a text render object, a bit of its flag word: set from
// its name through the type's FromString, which compares names with case:
// "Centered" 2, "Left Justified" 1, "Right Justified" 4, "Top" 8, "Middle"
// 16, "Bottom" 32, "None" 0. An unknown name is reported on the console and
// changes nothing. The text rendering work adds the objects that use it.
struct TextAlignmentType {
  static constexpr char kMetaTypeName[] = "class TextAlignmentType";
  static void InitMetaClassDescription(MetaClassDescription& description);

  int32_t mAlignmentType = 0;
};
