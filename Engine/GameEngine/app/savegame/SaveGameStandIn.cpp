/*
 * Each function records its own name through standin::Record. ReleaseRuntimeProps also records the
 * set's object name and, when the handle has a record, sets its purgeable flag to false and zeroes
 * its last-used frame. ApplyAgentInfo does nothing.
 */
#include "app/savegame/SaveGame.h"
#include "core/StandInCalls.h"
#include "resource/HandleObjectInfo.h"

void SaveGame::ClearRuntimeProperties(bool) { standin::Record("SaveGame::ClearRuntimeProperties"); }
void SaveGame::ProcessPendingRestore() { standin::Record("SaveGame::ProcessPendingRestore"); }
void SaveGame::ReleaseRuntimeProps(const Handle<PropertySet>& runtimeProps) {
  standin::Record("SaveGame::ReleaseRuntimeProps " + std::string(runtimeProps.GetObjectName().c_str()));
  if (HandleObjectInfo* record = runtimeProps.GetHandleObjectInfo()) {
    record->SetPurgeable(false);
    record->mLastUsedFrame = 0;
  }
}
void SaveGame::ApplyAgentInfo() {}
