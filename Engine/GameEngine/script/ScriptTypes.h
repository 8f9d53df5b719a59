#pragma once
#include "meta/PendingType.h"

// Script-host types that the type registration names before the script
// host work builds them.
struct ScriptEnum {
  ENGINE_PENDING_META_TYPE("struct ScriptEnum");
};
