#include "Platform/Process/Process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2); // may have been cut: try a larger buffer
  }
}

InstanceLockPlace InstanceLockPlace::Current() {
  InstanceLockPlace place;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') place.runtimeDir = dir;
  place.uid = ::getuid();
  return place;
}

std::string InstanceLockPath(std::string_view executableFileName, const InstanceLockPlace& place) {
  std::string name(executableFileName);
  if (!place.runtimeDir.empty()) return place.runtimeDir + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(place.uid) + ".lock";
}

namespace {

// The lock of an open file or folder, without waiting.
InstanceLock Flock(int fd) {
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc == 0) return InstanceLock::kAcquired;
  return errno == EWOULDBLOCK ? InstanceLock::kHeld : InstanceLock::kUnavailable;
}

// Takes the lock of the file at path into fd; a lock already taken stays.
InstanceLock LockFile(const std::string& path, int& fd) {
  if (fd >= 0) return InstanceLock::kAcquired;
  int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return InstanceLock::kUnavailable;
  struct stat st;
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(file);
    return InstanceLock::kUnavailable;
  }
  const InstanceLock result = Flock(file);
  if (result != InstanceLock::kAcquired) {
    ::close(file);
    return result;
  }
  fd = file;
  return result;
}

} // namespace

LinuxProcess::~LinuxProcess() {
  if (mLockFd >= 0) ::close(mLockFd);
  if (mUserFolderLockFd >= 0) ::close(mUserFolderLockFd);
}

namespace {

// A lock file's name is made from the executable's file name only.
bool UsableName(std::string_view executableFileName) {
  return !executableFileName.empty() && executableFileName.find('/') == std::string_view::npos;
}

} // namespace

InstanceLock LinuxProcess::LockSingleInstance(std::string_view executableFileName) {
  if (mLockFd < 0 && !UsableName(executableFileName)) return InstanceLock::kUnavailable;
  return LockFile(InstanceLockPath(executableFileName, mPlace), mLockFd);
}

namespace {

// Whether the open folder is still the one at the path: one deleted and
// made again (a restart after the player removed it) is another folder.
bool StillAt(int fd, const std::string& path) {
  struct stat held, now;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

} // namespace

InstanceLock LinuxProcess::LockUserFolder(const std::string& folder) {
  if (mUserFolderLockFd >= 0 && folder == mUserFolder && StillAt(mUserFolderLockFd, folder))
    return InstanceLock::kAcquired;
  // Another folder: the old one is no longer this copy's to keep, whatever
  // becomes of the new one, so a copy of the old game may start.
  if (mUserFolderLockFd >= 0) ::close(mUserFolderLockFd);
  mUserFolderLockFd = -1;
  mUserFolder.clear();
  if (folder.empty()) return InstanceLock::kUnavailable;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return InstanceLock::kUnavailable;
  const InstanceLock result = Flock(fd);
  if (result != InstanceLock::kAcquired) {
    ::close(fd);
    return result;
  }
  mUserFolderLockFd = fd;
  mUserFolder = folder;
  return result;
}

} // namespace plat
