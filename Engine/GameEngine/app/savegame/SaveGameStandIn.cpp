#include "app/savegame/SaveGame.h"
#include "core/StandInCalls.h"

void SaveGame::ClearRuntimeProperties(bool) { standin::Record("SaveGame::ClearRuntimeProperties"); }
void SaveGame::ProcessPendingRestore() { standin::Record("SaveGame::ProcessPendingRestore"); }
