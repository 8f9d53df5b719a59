#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // preferences and saves in), whatever the executable: the lock is taken
  // on the folder itself, so it has no file name that could meet another
  // file's or outgrow a name's limit, and twins in other letters or nested
  // folders are never one lock. A copy that moves on to another user folder
  // (a restart) lets the first go whatever becomes of the second. The lock
  // lasts as the other one does.
  virtual InstanceLock LockUserFolder(const std::string& folder) = 0;
};

// flock(LOCK_EX | LOCK_NB) on the runtime lock file and on the user folder.
// The file is opened without following a symbolic link and must be a
// regular file of this user; one planted by someone else gives
// kUnavailable, not kHeld. The user folder must be a folder (its path is
// the one the file layer found, through links). The descriptors are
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
  std::string mUserFolder;
};

// Test stand-in: a given path; the executable names and user folders in
// `running` count as held, the user folders in `unusable` as locks that
// cannot be taken.
class FakeProcess final : public Process {
public:
  std::string executablePath;
  std::set<std::string, std::less<>> running;
  std::set<std::string, std::less<>> unusable;
  std::vector<std::string> asked; // the user folders asked for, in order

  std::string ExecutablePath() override { return executablePath; }
  InstanceLock LockSingleInstance(std::string_view executableFileName) override {
    return running.count(executableFileName) ? InstanceLock::kHeld : InstanceLock::kAcquired;
  }
  InstanceLock LockUserFolder(const std::string& folder) override {
    asked.push_back(folder);
    if (running.count(folder)) return InstanceLock::kHeld;
    return unusable.count(folder) || folder.empty() ? InstanceLock::kUnavailable : InstanceLock::kAcquired;
  }
};

} // namespace plat
