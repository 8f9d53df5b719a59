#include "app/input/RawInput.h"
#include "core/StandInCalls.h"

void RawInput::Initialize() { standin::Record("RawInput::Initialize"); }
void InitDirectInput() { standin::Record("InitDirectInput"); }
