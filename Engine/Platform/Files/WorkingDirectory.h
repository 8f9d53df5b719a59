#pragma once
#include <string>

// The process's working directory. The game moves it to the disk folder it
// last made current, where the script libraries open relative names; a
// command-line tool keeps the one it was started in, since the paths it was
// given are relative to that.
namespace plat {

// Makes the folder the working directory, unless the program keeps its own
// (then nothing changes). False, with errno, when the change fails.
bool EnterWorkingDirectory(const std::string& folder);

// From now on EnterWorkingDirectory leaves the working directory as it is.
void KeepWorkingDirectory();

} // namespace plat
