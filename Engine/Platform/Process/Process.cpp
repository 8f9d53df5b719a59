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
  int rc;
  while ((rc = ::flock(file, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    InstanceLock result = errno == EWOULDBLOCK ? InstanceLock::kHeld : InstanceLock::kUnavailable;
    ::close(file);
    return result;
  }
  fd = file;
  return InstanceLock::kAcquired;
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

InstanceLock LinuxProcess::LockUserFolder(const std::string& lockFile) {
  if (mUserFolderLockFd >= 0 && lockFile == mUserFolderLockFile) return InstanceLock::kAcquired;
  const size_t slash = lockFile.rfind('/');
  if (slash == std::string::npos || slash + 1 == lockFile.size()) return InstanceLock::kUnavailable;
  ::mkdir(lockFile.substr(0, slash).c_str(), 0777);
  int fd = -1;
  const InstanceLock result = LockFile(lockFile, fd);
  if (result == InstanceLock::kAcquired) {
    if (mUserFolderLockFd >= 0) ::close(mUserFolderLockFd);
    mUserFolderLockFd = fd;
    mUserFolderLockFile = lockFile;
  }
  return result;
}

} // namespace plat
