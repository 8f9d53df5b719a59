#pragma once
#include "meta/PendingType.h"

// Application types that the type registration names before the
// application work builds them.
struct Rect {
  ENGINE_PENDING_META_TYPE("class Rect");
};
