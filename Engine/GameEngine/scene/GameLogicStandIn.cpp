/*
 * Start-up and shutdown of the game logic only record their names.
 */
#include "core/StandInCalls.h"
#include "scene/GameLogic.h"

void GameLogic::Initialize() { standin::Record("GameLogic::Initialize"); }
void GameLogic::Shutdown() { standin::Record("GameLogic::Shutdown"); }
