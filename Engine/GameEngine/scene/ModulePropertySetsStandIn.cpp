/*
 * Both calls only record their own names; no property set is made.
 */
#include "core/StandInCalls.h"
#include "scene/ModulePropertySets.h"

void InitModulePropertySets() { standin::Record("InitModulePropertySets"); }
void ReleaseModulePropertySets() { standin::Record("ReleaseModulePropertySets"); }
