#include "core/StandInCalls.h"
#include "app/input/InputMapper.h"

void InputMapper::DeactivateAll() { standin::Record("InputMapper::DeactivateAll"); }
