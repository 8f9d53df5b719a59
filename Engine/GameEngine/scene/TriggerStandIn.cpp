#include "core/StandInCalls.h"
#include "scene/Trigger.h"

void Trigger::UpdateAll() { standin::Record("Trigger::UpdateAll"); }
// No agent has a selectable yet, so no trigger holds one.
void Trigger::ForgetAgent(Agent*) {}
void Trigger::ClearAllInside() { standin::Record("Trigger::ClearAllInside"); }
