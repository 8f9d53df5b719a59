#include "core/StandInCalls.h"
#include "app/input/PlatformInputMapper.h"

void PlatformInputMapper::CreateDefault() { standin::Record("PlatformInputMapper::CreateDefault"); }
