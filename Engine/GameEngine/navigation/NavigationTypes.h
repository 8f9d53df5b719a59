#pragma once
#include "meta/PendingType.h"

// Walk boxes, named by the type registration before the navigation work
// builds them.
class WalkBoxes {
public:
  ENGINE_PENDING_RESOURCE_TYPE("class WalkBoxes", "wbox");
};
