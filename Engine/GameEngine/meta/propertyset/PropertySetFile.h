#pragma once
// Property sets the engine writes as files of their own for authors and
// tools: module templates and default preference files.
#include <functional>

class PropertySet;

// Writes the set fill builds as a meta-stream file `name` in the folder
// `folder` (a path below the well-known directory, ending in a backslash,
// such as "Properties\\Modules\\") through a stream opened for writing on
// that path: without the folder, the stream says so and writes into the
// game data folder instead (MetaStream::Open). The file the stream writes
// is made writable first and read-only after, also when the write fails;
// the set is built only once the stream is open. True when the file was
// written.
bool WritePropertySetFile(int directory, const char* folder, const char* name,
                          const std::function<void(PropertySet&)>& fill);

// The agents' module templates live below the game data folder.
inline constexpr char kModuleTemplateFolder[] = "Properties\\Modules\\";

// WritePropertySetFile into the game data folder's module templates.
bool WriteModuleTemplateFile(const char* name, const std::function<void(PropertySet&)>& fill);
