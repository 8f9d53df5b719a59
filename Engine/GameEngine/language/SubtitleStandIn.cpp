/*
 * Subtitle::ResetSequences does nothing but record its own qualified name.
 */
#include "core/StandInCalls.h"
#include "language/Subtitle.h"

void Subtitle::ResetSequences() { standin::Record("Subtitle::ResetSequences"); }
