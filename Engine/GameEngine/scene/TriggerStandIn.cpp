#include "core/StandInCalls.h"
#include "scene/Trigger.h"

void Trigger::UpdateAll() { standin::Record("Trigger::UpdateAll"); }
