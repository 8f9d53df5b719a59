#pragma once
#include "render/objects/Font.h"

#include <cstdint>

struct MetaClassDescription;

// The two small enumerations the mesh render object's keys carry, each a
// wrapper of one integer. The depth function is handed to the device as it
// is (Direct3D's comparison numbers: 1 never ... 4 less or equal ... 8
// always); the camera-facing type is read by the effect matrices block.
class CameraFacingTypes {
public:
  static constexpr char kMetaTypeName[] = "class CameraFacingTypes";
  static void InitMetaClassDescription(MetaClassDescription& d);
  bool operator==(const CameraFacingTypes&) const = default;
  int32_t mCameraFacingType = 0;
};
class ZTestFunction {
public:
  static constexpr char kMetaTypeName[] = "class ZTestFunction";
  static void InitMetaClassDescription(MetaClassDescription& d);
  bool operator==(const ZTestFunction&) const = default;
  int32_t mZTestType = 4;
};
