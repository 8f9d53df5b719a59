#include "Platform/Process/Process.h"
#include "support/TestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plat::InstanceLock;
using plat::InstanceLockPlace;
using plat::LinuxProcess;
using testsupport::TempDir;

TEST(Process, ExecutablePathAndLockPaths) {
  std::string path = plat::ExecutablePath();
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(plat::InstanceLockPath("GameEngine", {"/run/user/1000", 1000}), "/run/user/1000/GameEngine.lock");
  EXPECT_EQ(plat::InstanceLockPath("GameEngine", {"", 1000}), "/tmp/GameEngine-1000.lock");
}

// The locks die with their holder: a crashed copy never blocks the next
// start. A user folder's lock is one file whoever takes it, whatever the
// runtime folder.
TEST(Process, LocksHeldByAChildAreFreeAfterItIsKilled) {
  TempDir dir;
  const InstanceLockPlace place{dir.Path(), static_cast<uint32_t>(getuid())};
  const std::string company = dir.Path() + "/docs/Quillon Games";
  const std::string game = company + "/game.lock", other = company + "/other.lock";
  std::filesystem::create_directories(dir.Path() + "/docs");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    LinuxProcess holder(place);
    char c = holder.LockSingleInstance("GameEngine") == InstanceLock::kAcquired &&
                     holder.LockUserFolder(game) == InstanceLock::kAcquired
                 ? 'y'
                 : 'n';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(std::filesystem::is_regular_file(game));

  LinuxProcess second(place);
  EXPECT_EQ(second.LockSingleInstance("GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Renamed copy"), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(InstanceLockPlace{dir.Path() + "/other", 0}).LockUserFolder(game), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(other), InstanceLock::kAcquired);

  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(second.LockSingleInstance("GameEngine"), InstanceLock::kAcquired);
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired); // taken again: still its own
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(game), InstanceLock::kHeld);

  // A copy that moves on to another user folder (a restart) lets the first
  // go once it has the second, and keeps the first while the second is
  // another copy's.
  LinuxProcess third(place);
  ASSERT_EQ(third.LockUserFolder(other), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockUserFolder(other), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(game), InstanceLock::kHeld);
  EXPECT_EQ(second.LockUserFolder(company + "/third.lock"), InstanceLock::kAcquired);
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(game), InstanceLock::kAcquired);
  close(ready[0]);
  close(ready[1]);
}

// Lock files someone else could plant are not trusted: the start goes on
// without the test instead of being blocked.
TEST(Process, UnusableLockFilesAreUnavailableNotHeld) {
  TempDir dir;
  const InstanceLockPlace place{dir.Path(), static_cast<uint32_t>(getuid())};
  std::filesystem::create_symlink(dir.Path() + "/elsewhere", dir.Path() + "/Linked.lock");
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Linked"), InstanceLock::kUnavailable);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/elsewhere"));
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance(""), InstanceLock::kUnavailable);
  std::filesystem::create_directories(dir.Path() + "/docs");
  std::filesystem::create_symlink(dir.Path() + "/planted", dir.Path() + "/docs/linked.lock");
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(dir.Path() + "/docs/linked.lock"), InstanceLock::kUnavailable);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/planted"));
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(""), InstanceLock::kUnavailable);
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(dir.Path() + "/docs/"), InstanceLock::kUnavailable);
  if (geteuid() == 0) { // only root can make a file another user owns
    std::string planted = dir.Path() + "/Planted.lock";
    fclose(fopen(planted.c_str(), "w"));
    ASSERT_EQ(chown(planted.c_str(), 4242, 4242), 0);
    EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Planted"), InstanceLock::kUnavailable);
  }
}

} // namespace
