#pragma once
#include <cstdio>

// Game data that a library reads by its path (the sound library's own file
// access, the movie library, the word list): a named pipe or a device by
// such a name would hold a plain open until something wrote to it, and the
// frame with it. These open a regular file only, and never wait to find
// out what the name is.
namespace plat {

// Opens an existing regular file for reading. Answers its descriptor
// (close-on-exec; reads block as usual), or -1 with errno: the open's own,
// EISDIR for a folder, EACCES for anything else that is not a file. With
// notAFile, tells whether the name was there but no file (a permission
// refused gives EACCES too).
int OpenRegularFile(const char* path, bool* notAFile = nullptr);

// The same as a stdio stream in mode "rb"; null with errno.
std::FILE* OpenRegularFileStream(const char* path, bool* notAFile = nullptr);

} // namespace plat
