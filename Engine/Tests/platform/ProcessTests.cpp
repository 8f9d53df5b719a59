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
// start. The documents folder holds one lock per executable name, whatever
// the runtime folder.
TEST(Process, LocksHeldByAChildAreFreeAfterItIsKilled) {
  TempDir dir;
  const InstanceLockPlace place{dir.Path(), static_cast<uint32_t>(getuid())};
  const std::string documents = dir.Path() + "/docs/Quillon Games";
  std::filesystem::create_directories(dir.Path() + "/docs");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    LinuxProcess holder(place);
    char c = holder.LockSingleInstance("GameEngine") == InstanceLock::kAcquired &&
                     holder.LockDocumentsFolder(documents, "GameEngine") == InstanceLock::kAcquired
                 ? 'y'
                 : 'n';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(std::filesystem::is_regular_file(documents + "/GameEngine.lock"));

  LinuxProcess second(place);
  EXPECT_EQ(second.LockSingleInstance("GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Renamed copy"), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockDocumentsFolder(documents, "GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(InstanceLockPlace{dir.Path() + "/other", 0}).LockDocumentsFolder(documents, "GameEngine"),
            InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(place).LockDocumentsFolder(documents, "Renamed copy"), InstanceLock::kAcquired);
  std::filesystem::create_directories(dir.Path() + "/docs2");
  EXPECT_EQ(LinuxProcess(place).LockDocumentsFolder(dir.Path() + "/docs2/Quillon Games", "GameEngine"),
            InstanceLock::kAcquired);

  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(second.LockSingleInstance("GameEngine"), InstanceLock::kAcquired);
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(second.LockDocumentsFolder(documents, "GameEngine"), InstanceLock::kAcquired);
  EXPECT_EQ(LinuxProcess(place).LockDocumentsFolder(documents, "GameEngine"), InstanceLock::kHeld);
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
  std::filesystem::create_symlink(dir.Path() + "/planted", dir.Path() + "/docs/Linked.lock");
  EXPECT_EQ(LinuxProcess(place).LockDocumentsFolder(dir.Path() + "/docs", "Linked"), InstanceLock::kUnavailable);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/planted"));
  EXPECT_EQ(LinuxProcess(place).LockDocumentsFolder("", "GameEngine"), InstanceLock::kUnavailable);
  EXPECT_EQ(LinuxProcess(place).LockDocumentsFolder(dir.Path() + "/docs", ""), InstanceLock::kUnavailable);
  if (geteuid() == 0) { // only root can make a file another user owns
    std::string planted = dir.Path() + "/Planted.lock";
    fclose(fopen(planted.c_str(), "w"));
    ASSERT_EQ(chown(planted.c_str(), 4242, 4242), 0);
    EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Planted"), InstanceLock::kUnavailable);
  }
}

} // namespace
