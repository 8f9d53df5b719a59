/*
 * Physics::StopAllMovingAgents ignores its argument and only records its own name through
 * standin::Record.
 */
#include "core/StandInCalls.h"
#include "scene/Physics.h"

void Physics::StopAllMovingAgents(bool) { standin::Record("Physics::StopAllMovingAgents"); }
