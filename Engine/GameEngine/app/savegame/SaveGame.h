#pragma once
// Save games. So far the pending type the registration names and a
// stand-in (SaveGameStandIn.cpp) that records its call.
#include "meta/PendingType.h"

class SaveGame {
public:
  ENGINE_PENDING_META_TYPE("class SaveGame");
  static void ClearRuntimeProperties(bool alsoNonPurgeable);
  // The frame loop's restore step: carries out a pending restore request.
  static void ProcessPendingRestore();
};
