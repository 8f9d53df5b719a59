#include "app/input/InputMapper.h"
#include "core/StandInCalls.h"

void InputMapper::DeactivateAll() { standin::Record("InputMapper::DeactivateAll"); }
