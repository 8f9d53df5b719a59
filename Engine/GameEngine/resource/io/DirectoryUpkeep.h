#pragma once
// Upkeep of a directory's files that the synchronised file systems need.
#include "core/String.h"

class FileSys_Directory;

// Owner write permission on (bit 0 of flags set) or off; false when the
// directory does not hold the file.
bool SetFileWritable(FileSys_Directory* directory, const String& name, int flags);
// Hands the lower-cased name of every file of the directory's tree to the
// unmount hook (FileSys_Directory::SetUnmountNameHook), which unloads the
// unused resources loaded from them.
void UnloadCachedObjects(FileSys_Directory* directory);
