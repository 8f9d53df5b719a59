/*
 * Implements the per-frame chore-agent step by only recording its call by name.
 */
#include "chore/ChoreAgents.h"
#include "core/StandInCalls.h"

void UpdateChoreAgents() { standin::Record("UpdateChoreAgents"); }
