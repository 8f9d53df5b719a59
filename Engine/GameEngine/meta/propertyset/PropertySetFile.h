#pragma once
// Property sets the engine writes as files of their own for authors and
// tools: module templates and default preference files.
#include <functional>

class PropertySet;

// Writes the set fill builds as a meta-stream file `name` in the folder
// `folder` (a path below the well-known directory, ending in a backslash,
// such as "Properties\\Modules\\"). The file is made writable first and
// read-only after, also when the write fails; the set is built only once
// the stream is open. Only that folder's file is written or has its
// attributes changed: without the directory nothing happens, and without
// the folder a warning names the file and nothing is written. True when
// the file was written.
bool WritePropertySetFile(int directory, const char* folder, const char* name,
                          const std::function<void(PropertySet&)>& fill);

// The agents' module templates live below the game data folder.
inline constexpr char kModuleTemplateFolder[] = "Properties\\Modules\\";

// WritePropertySetFile into the game data folder's module templates.
bool WriteModuleTemplateFile(const char* name, const std::function<void(PropertySet&)>& fill);
