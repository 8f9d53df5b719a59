#include "core/StandInCalls.h"
#include "scene/Agent.h"

void Agent::ProcessPendingSetup() { standin::Record("Agent::ProcessPendingSetup"); }
