/*
 * Defines DialogUI::Reset to record only its own name, deleting no timed text.
 */
#include "core/StandInCalls.h"
#include "dialog/legacy/DialogUI.h"

void DialogUI::Reset() { standin::Record("DialogUI::Reset"); }
