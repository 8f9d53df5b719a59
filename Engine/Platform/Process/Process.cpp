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

LinuxProcess::~LinuxProcess() {
  if (mLockFd >= 0) ::close(mLockFd);
}

InstanceLock LinuxProcess::LockSingleInstance(std::string_view executableFileName) {
  if (mLockFd >= 0) return InstanceLock::kAcquired;
  if (executableFileName.empty() || executableFileName.find('/') != std::string_view::npos)
    return InstanceLock::kUnavailable;
  std::string path = InstanceLockPath(executableFileName, mPlace);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock::kUnavailable;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return InstanceLock::kUnavailable;
  }
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    InstanceLock result = errno == EWOULDBLOCK ? InstanceLock::kHeld : InstanceLock::kUnavailable;
    ::close(fd);
    return result;
  }
  mLockFd = fd;
  return InstanceLock::kAcquired;
}

} // namespace plat
