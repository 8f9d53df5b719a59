#pragma once
// Input mapping. So far the pending type the registration names and a
// stand-in (InputMapperStandIn.cpp) that records its call.
#include "meta/PendingType.h"

class InputMapper {
public:
  ENGINE_PENDING_META_TYPE("class InputMapper");
  static void DeactivateAll();
};
