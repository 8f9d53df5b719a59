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

// The folder the program was started in, where a relative path it was given
// (its environment, its command line) starts, wherever the working
// directory has moved by the time the path is used. Read once, the first
// time it is asked for or a folder is entered; a program whose own code
// moves the working directory otherwise asks first. Empty when it cannot
// be read.
const std::string& StartFolder();

// The path as it is meant from the start folder: an absolute (or empty)
// path as it stands, a relative one below the start folder. Without a start
// folder it stays as given.
std::string FromStartFolder(const std::string& path);

} // namespace plat
