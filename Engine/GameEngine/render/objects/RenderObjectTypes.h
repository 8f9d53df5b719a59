#pragma once
#include "meta/PendingType.h"
#include "render/objects/Font.h"

// Render-object types that the type registration names before the render
// work builds them.
class CameraFacingTypes {
public:
  ENGINE_PENDING_META_TYPE("class CameraFacingTypes");
};
class ZTestFunction {
public:
  ENGINE_PENDING_META_TYPE("class ZTestFunction");
};
