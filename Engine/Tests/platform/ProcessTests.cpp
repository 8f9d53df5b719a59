#include "Platform/Process/Process.h"
#include "support/TestSupport.h"

#include <csignal>
#include <filesystem>
#include <fstream>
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

// A child that is killed however the test ends, so a failing test leaves
// no process behind to hold ctest until its time-out: by this guard when
// an assertion fails, and through testsupport::EndWithParent, which the
// child calls first, when the test program dies (a sanitizer's report, a
// SEGV) and no guard runs.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The locks die with their holder: a crashed copy never blocks the next
// start. A user folder's lock is the folder itself, whoever takes it,
// whatever the runtime folder: it has no name of its own, so no other file
// and no other folder (a twin in other letters, one named like a lock file,
// one whose name is as long as a name may be) shares it.
TEST(Process, LocksHeldByAChildAreFreeAfterItIsKilled) {
  TempDir dir;
  const InstanceLockPlace place{dir.Path(), static_cast<uint32_t>(getuid())};
  const std::string company = dir.Path() + "/docs/Quillon Games";
  const std::string game = company + "/game", twin = company + "/Game", named = company + "/game.lock",
                    longest = company + "/" + std::string(255, 'x'), other = company + "/other";
  for (const std::string& folder : {game, twin, named, longest, other}) std::filesystem::create_directories(folder);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  Child child;
  const pid_t parent = getpid();
  child.pid = fork();
  if (child.pid == 0) {
    testsupport::EndWithParent(parent);
    LinuxProcess holder(place);
    char c = holder.LockSingleInstance("GameEngine") == InstanceLock::kAcquired &&
                     holder.LockUserFolder(game) == InstanceLock::kAcquired
                 ? 'y'
                 : 'n';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(c, 'y');

  LinuxProcess second(place);
  EXPECT_EQ(second.LockSingleInstance("GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Renamed copy"), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kHeld);
  EXPECT_EQ(second.LockUserFolder(game + "/"), InstanceLock::kHeld);
  EXPECT_EQ(LinuxProcess(InstanceLockPlace{dir.Path() + "/other", 0}).LockUserFolder(game), InstanceLock::kHeld);
  for (const std::string& folder : {twin, named, longest, other})
    EXPECT_EQ(LinuxProcess(place).LockUserFolder(folder), InstanceLock::kAcquired) << folder;
  // A runtime folder that is the company folder: the lock file of an
  // executable named like a game folder and that folder's lock are two.
  {
    const std::string shared = dir.Path() + "/docs2/Quillon Games";
    std::filesystem::create_directories(shared + "/sample");
    LinuxProcess both(InstanceLockPlace{shared, 0});
    EXPECT_EQ(both.LockSingleInstance("sample"), InstanceLock::kAcquired);
    EXPECT_EQ(both.LockUserFolder(shared + "/sample"), InstanceLock::kAcquired);
  }

  kill(child.pid, SIGKILL);
  ASSERT_EQ(waitpid(child.pid, nullptr, 0), child.pid);
  child.pid = -1;
  EXPECT_EQ(second.LockSingleInstance("GameEngine"), InstanceLock::kAcquired);
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("GameEngine"), InstanceLock::kHeld);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired); // taken again: still its own
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(game), InstanceLock::kHeld);

  // A copy that moves on to another user folder (a restart) lets the first
  // go, whether it gets the second, finds it another copy's, or cannot lock
  // it at all.
  LinuxProcess third(place);
  ASSERT_EQ(third.LockUserFolder(other), InstanceLock::kAcquired);
  const struct {
    std::string next;
    InstanceLock answer;
  } moves[] = {
      {twin, InstanceLock::kAcquired},
      {other, InstanceLock::kHeld},
      {company + "/not made", InstanceLock::kUnavailable},
      {"", InstanceLock::kUnavailable},
  };
  // The same path, but another folder: one deleted and made again.
  ASSERT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired);
  std::filesystem::remove(game);
  std::filesystem::create_directories(game);
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(game), InstanceLock::kAcquired);
  EXPECT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired);
  EXPECT_EQ(LinuxProcess(place).LockUserFolder(game), InstanceLock::kHeld);
  for (const auto& move : moves) {
    SCOPED_TRACE(move.next);
    ASSERT_EQ(second.LockUserFolder(game), InstanceLock::kAcquired);
    EXPECT_EQ(second.LockUserFolder(move.next), move.answer);
    LinuxProcess probe(place);
    EXPECT_EQ(probe.LockUserFolder(game), InstanceLock::kAcquired);
  }
}

// What is no folder, or could be planted by someone else, is not trusted:
// the start goes on without the test instead of being blocked.
TEST(Process, UnusableLocksAreUnavailableNotHeld) {
  TempDir dir;
  const InstanceLockPlace place{dir.Path(), static_cast<uint32_t>(getuid())};
  std::filesystem::create_symlink(dir.Path() + "/elsewhere", dir.Path() + "/Linked.lock");
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Linked"), InstanceLock::kUnavailable);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/elsewhere"));
  EXPECT_EQ(LinuxProcess(place).LockSingleInstance(""), InstanceLock::kUnavailable);
  std::filesystem::create_directories(dir.Path() + "/docs");
  std::ofstream(dir.Path() + "/docs/file") << "not a folder";
  for (const std::string& folder : {std::string(), dir.Path() + "/docs/file", dir.Path() + "/docs/missing"})
    EXPECT_EQ(LinuxProcess(place).LockUserFolder(folder), InstanceLock::kUnavailable) << folder;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/docs/missing"));
  if (geteuid() == 0) { // only root can make a file another user owns
    std::string planted = dir.Path() + "/Planted.lock";
    fclose(fopen(planted.c_str(), "w"));
    ASSERT_EQ(chown(planted.c_str(), 4242, 4242), 0);
    EXPECT_EQ(LinuxProcess(place).LockSingleInstance("Planted"), InstanceLock::kUnavailable);
  }
}

} // namespace
