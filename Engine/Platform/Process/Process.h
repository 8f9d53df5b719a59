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
  // One copy per executable file name and documents folder too: two login
  // sessions of one user have runtime folders of their own but share the
  // documents, where the settings, preferences and saves live. folder is
  // the engine's folder below the documents folder, made when missing; it
  // holds "<executable file name>.lock", so other games there run on. The
  // lock lasts as the other one does.
  virtual InstanceLock LockDocumentsFolder(const std::string& folder, std::string_view executableFileName) = 0;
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
  InstanceLock LockDocumentsFolder(const std::string& folder, std::string_view executableFileName) override;

private:
  InstanceLockPlace mPlace;
  int mLockFd = -1;
  int mDocumentsLockFd = -1;
};

// Test stand-in: a given path; the names in `running` count as held,
// in every folder too.
class FakeProcess final : public Process {
public:
  std::string executablePath;
  std::set<std::string, std::less<>> running;

  std::string ExecutablePath() override { return executablePath; }
  InstanceLock LockSingleInstance(std::string_view executableFileName) override {
    return running.count(executableFileName) ? InstanceLock::kHeld : InstanceLock::kAcquired;
  }
  InstanceLock LockDocumentsFolder(const std::string&, std::string_view executableFileName) override {
    return LockSingleInstance(executableFileName);
  }
};

} // namespace plat
