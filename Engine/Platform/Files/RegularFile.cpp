#include "Platform/Files/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

int OpenRegularFile(const char* path, bool* notAFile) {
  if (notAFile) *notAFile = false;
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  // Non-blocking: opening a pipe for reading would otherwise wait for a
  // writer before fstat could say what it is.
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : 0;
  if (!err && !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    if (notAFile) *notAFile = true;
  }
  // A file's reads never wait anyway; the flag goes so that the callers'
  // read loops see the file as any other.
  const int flags = err ? 0 : ::fcntl(fd, F_GETFL);
  if (!err && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) err = errno;
  if (err) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::FILE* OpenRegularFileStream(const char* path, bool* notAFile) {
  const int fd = OpenRegularFile(path, notAFile);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return file;
}

} // namespace plat
