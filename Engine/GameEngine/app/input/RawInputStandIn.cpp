#include "core/StandInCalls.h"
#include "app/input/RawInput.h"

void RawInput::Initialize() { standin::Record("RawInput::Initialize"); }
void InitDirectInput() { standin::Record("InitDirectInput"); }
