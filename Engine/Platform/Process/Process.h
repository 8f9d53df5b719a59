#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace plat {

// The running executable's full path (/proc/self/exe); empty when unreadable.
std::string ExecutablePath();

enum class InstanceLock {
  kAcquired,    // this process is the one instance
  kHeld,        // another process holds the lock: another copy runs
  kUnavailable, // no usable lock file; the caller runs without the test
};

// Where single-instance lock files live. Current() takes $XDG_RUNTIME_DIR
// (when absolute) and the real user id.
struct InstanceLockPlace {
  std::string runtimeDir;
  uint32_t uid = 0;

  static InstanceLockPlace Current();
};

// "<runtime dir>/<name>.lock", or "/tmp/<name>-<uid>.lock" without a
// runtime folder, so users sharing /tmp do not block each other.
std::string InstanceLockPath(std::string_view executableFileName, const InstanceLockPlace& place);

// The process as program entry sees it.
class Process {
public:
  virtual ~Process() = default;
  virtual std::string ExecutablePath() = 0;
  // One copy per executable file name. The lock lasts while this object
  // (or the process) lives; a process that dies releases it with no clean-up.
  virtual InstanceLock LockSingleInstance(std::string_view executableFileName) = 0;
  // One copy per user folder (the folder a game keeps its player's
  // preferences and saves in), whatever the executable: lockFile names the
  // folder's lock, in a folder made when missing (one level). A copy that
  // moves on to another user folder (a restart) takes that folder's lock
  // and lets the first go; while the new one is held elsewhere it keeps the
  // first. The lock lasts as the other one does.
  virtual InstanceLock LockUserFolder(const std::string& lockFile) = 0;
};

// flock(LOCK_EX | LOCK_NB) on each lock file. A file is opened without
// following a symbolic link and must be a regular file of this user; one
// planted by someone else gives kUnavailable, not kHeld. The descriptors are
// close-on-exec, so programs the engine starts do not inherit the locks.
class LinuxProcess final : public Process {
public:
  LinuxProcess() : LinuxProcess(InstanceLockPlace::Current()) {}
  explicit LinuxProcess(InstanceLockPlace place) : mPlace(std::move(place)) {}
  ~LinuxProcess() override;
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  std::string ExecutablePath() override { return plat::ExecutablePath(); }
  InstanceLock LockSingleInstance(std::string_view executableFileName) override;
  InstanceLock LockUserFolder(const std::string& lockFile) override;

private:
  InstanceLockPlace mPlace;
  int mLockFd = -1;
  int mUserFolderLockFd = -1;
  std::string mUserFolderLockFile;
};

// Test stand-in: a given path; the executable names and user-folder lock
// files in `running` count as held.
class FakeProcess final : public Process {
public:
  std::string executablePath;
  std::set<std::string, std::less<>> running;

  std::string ExecutablePath() override { return executablePath; }
  InstanceLock LockSingleInstance(std::string_view executableFileName) override {
    return running.count(executableFileName) ? InstanceLock::kHeld : InstanceLock::kAcquired;
  }
  InstanceLock LockUserFolder(const std::string& lockFile) override {
    return running.count(lockFile) ? InstanceLock::kHeld : InstanceLock::kAcquired;
  }
};

} // namespace plat
