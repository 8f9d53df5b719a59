/*
 * DeleteAllStatus only records its own name with the call recorder.
 */
#include "chore/acting/ActingPaletteClass.h"
#include "core/StandInCalls.h"

void ActingPaletteClass::DeleteAllStatus() { standin::Record("ActingPaletteClass::DeleteAllStatus"); }
