#pragma once
#include "core/String.h"

// Unloads the named resource's object when nothing needs it now: a loadable
// record, loaded and not failed, not loading, purgeable, unlocked, holding
// an object, and not used in the current frame. Otherwise does nothing.
// The file system's unmount hook and the sync file systems use it.
void UnloadUnusedCachedObject(const String& name);
