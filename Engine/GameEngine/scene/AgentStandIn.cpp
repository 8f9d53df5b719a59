/*
 * Agent::ProcessPendingSetup here only records its own name.
 */
#include "core/StandInCalls.h"
#include "scene/agent/Agent.h"

void Agent::ProcessPendingSetup() { standin::Record("Agent::ProcessPendingSetup"); }
