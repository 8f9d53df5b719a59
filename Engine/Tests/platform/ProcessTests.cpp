#include "Platform/Process/Process.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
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

// In a holder: starts a program that reads its standard input (input) to
// the end, and answers its id once it runs that program, 0 when it could
// not be started. Its close-on-exec pipe closes without a word at the exec;
// a failed exec writes its errno there.
pid_t StartReader(int input) {
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input, STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    const int error = errno;
    (void)!write(started[1], &error, sizeof error);
    _exit(127);
  }
  close(started[1]);
  int error = 0;
  const ssize_t got = pid > 0 ? read(started[0], &error, sizeof error) : -1;
  close(started[0]);
  return got == 0 ? pid : 0;
}

// The program a holder started, not the test's child: killed by its id,
// and the test's end of its input closed, however the test ends.
struct Reader {
  pid_t pid = -1;
  int input = -1;
  ~Reader() {
    if (pid > 0) kill(pid, SIGKILL);
    if (input >= 0) close(input);
  }
};

// A program the engine starts (the opener behind OpenURL) may outlive it;
// it keeps none of the engine's locks, so the next start is not turned
// away by a copy that has ended. The holder takes a lock, starts a program
// and ends once the program runs; the lock is then free. The program reads
// a pipe whose writing end only the test program keeps, so it ends with
// the test program however that ends; the test kills it by its id.
TEST(Process, AProgramTheHolderStartedKeepsNoLock) {
  TempDir dir;
  const InstanceLockPlace place{dir.Path(), static_cast<uint32_t>(getuid())};
  const std::string game = dir.Path() + "/docs/game";
  std::filesystem::create_directories(game);
  const struct {
    const char* lock;
    std::function<InstanceLock(LinuxProcess&)> take;
  } locks[] = {
      {"the user folder", [&](LinuxProcess& process) { return process.LockUserFolder(game); }},
      {"the runtime lock file", [](LinuxProcess& process) { return process.LockSingleInstance("GameEngine"); }},
  };
  for (const auto& l : locks) {
    SCOPED_TRACE(l.lock);
    int feed[2], report[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    Reader reader;
    reader.input = feed[1];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    Child holder;
    const pid_t parent = getpid();
    holder.pid = fork();
    ASSERT_GE(holder.pid, 0);
    if (holder.pid == 0) {
      testsupport::EndWithParent(parent);
      LinuxProcess process(place);
      // -1: the lock was not taken.
      const pid_t program = l.take(process) == InstanceLock::kAcquired ? StartReader(feed[0]) : -1;
      (void)!write(report[1], &program, sizeof program);
      _exit(0);
    }
    close(feed[0]);
    close(report[1]);
    pid_t program = -1;
    const ssize_t got = read(report[0], &program, sizeof program);
    close(report[0]);
    if (got == ssize_t(sizeof program) && program > 0) reader.pid = program;
    ASSERT_EQ(waitpid(holder.pid, nullptr, 0), holder.pid);
    holder.pid = -1;
    ASSERT_EQ(got, ssize_t(sizeof program));
    ASSERT_NE(program, -1) << "the holder did not get the lock";
    ASSERT_NE(program, 0) << "the holder could not start its program";
    EXPECT_EQ(kill(reader.pid, 0), 0) << "the program has ended";
    LinuxProcess next(place);
    EXPECT_EQ(l.take(next), InstanceLock::kAcquired);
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
