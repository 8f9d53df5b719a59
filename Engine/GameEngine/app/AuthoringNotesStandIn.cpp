/*
 * Defines ClearAuthoringNotes to record its own name through standin::Record, without emptying the
 * note categories.
 */
#include "app/AuthoringNotes.h"
#include "core/StandInCalls.h"

void ClearAuthoringNotes() { standin::Record("ClearAuthoringNotes"); }
