#pragma once
#include "core/String.h"

// The engine asks again for a file it could not load each time something
// needs it (a scene's agents, each dialog line, each frame's look-up), so a
// refused file would be named as often. Readers name it through this
// record, which lets the first refusal of each name (in any case, with or
// without a folder part: "Saves\slot.save" is "SLOT.SAVE") in a run
// through. Any thread.
namespace refusedfiles {

// True the first time it is asked for the name in this run.
bool FirstRefusal(const String& name);
// Whether a refusal of the name was named in this run: what the game says
// next about the file it did not get (it is not there, it cannot be
// played) would name it again.
bool Named(const String& name);
// Forgets every name, as after the files changed (tests that refuse one
// name again and again).
void Forget();
// Forgets one name (in any case, with or without a folder part): its next
// refusal is named again.
void Forget(const String& name);

} // namespace refusedfiles
