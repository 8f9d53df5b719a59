#pragma once
#include <cstdint>

struct MetaClassDescription;

// The kind of a light (directional, point, spot ...); set from its name
// through the type's FromString, which compares names without case:
// "Directional" 0, "Point Light" 1, "Local Ambient Light" 2, "Directional
// casting shadows" 3, "Point casting shadows" 4, "Spot Light" 5, "Spot Light
// Multiply" 6, "Point Light Simple" 7. An unknown name fails and changes
// nothing. The lighting work adds the lights that use it.
struct LightType {
  static constexpr char kMetaTypeName[] = "class LightType";
  static void InitMetaClassDescription(MetaClassDescription& description);

  int32_t mLightType = 0;
};
