#include "core/StandInCalls.h"
#include "app/AuthoringNotes.h"

void ClearAuthoringNotes() { standin::Record("ClearAuthoringNotes"); }
