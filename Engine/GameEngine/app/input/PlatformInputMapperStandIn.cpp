/*
 * CreateDefault only records its call name; no table is built.
 */
#include "app/input/PlatformInputMapper.h"
#include "core/StandInCalls.h"

void PlatformInputMapper::CreateDefault() { standin::Record("PlatformInputMapper::CreateDefault"); }
