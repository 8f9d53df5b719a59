/*
 * SteamFrameStep here only records its own name through standin::Record and starts nothing.
 */
#include "app/SteamPlatform.h"
#include "core/StandInCalls.h"

void SteamFrameStep() { standin::Record("SteamFrameStep"); }
