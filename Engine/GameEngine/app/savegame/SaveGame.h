#pragma once
// Save games. So far the pending type the registration names and stand-ins
// (SaveGameStandIn.cpp) that record their calls.
#include "meta/PendingType.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class SaveGame {
public:
  ENGINE_PENDING_META_TYPE("class SaveGame");
  static void ClearRuntimeProperties(bool alsoNonPurgeable);
  // The frame loop's restore step: carries out a pending restore request.
  static void ProcessPendingRestore();
  // A runtime property set its agent's scene no longer keeps: its record
  // loses the non-purgeable mark and its last-used stamp, so the cache
  // evicts it at its next chance.
  static void ReleaseRuntimeProps(const Handle<PropertySet>& runtimeProps);
  // The agents' pending transforms of a restored save game, applied after
  // a set-up pass (empty until save games are built).
  static void ApplyAgentInfo();
};
