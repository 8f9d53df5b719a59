#include "core/StandInCalls.h"
#include "chore/ActingPaletteClass.h"

void ActingPaletteClass::DeleteAllStatus() { standin::Record("ActingPaletteClass::DeleteAllStatus"); }
