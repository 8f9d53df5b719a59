#include "core/StandInCalls.h"
#include "app/savegame/SaveGame.h"

void SaveGame::ClearRuntimeProperties(bool) { standin::Record("SaveGame::ClearRuntimeProperties"); }
