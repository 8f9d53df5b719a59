#include "script/LUAFunction.h"

void LUAFunction::ClearAll() {}
