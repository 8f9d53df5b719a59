/*
 * Play mode cursor drawing here only records its own name.
 */
#include "app/engine/GameWindowModes.h"
#include "core/StandInCalls.h"

void GameWindow_PlayMode::DrawCursors() { standin::Record("GameWindow_PlayMode::DrawCursors"); }
