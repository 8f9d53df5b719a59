#include "ToolMain.h"

#include "Platform/Debug/TerminalText.h"
#include "Platform/Files/TemporaryFiles.h"
#include "Platform/Files/WorkingDirectory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace toolmain {

namespace {

Tool gTool{"tool", ""};
// Where the tool's own lines go: standard error, or in a held-back run the
// pipe its supervisor keeps them apart on.
int gOwnFd = STDERR_FILENO;
// A line of the tool's own (Error, or an exception's reason) said why.
bool gExplained = false;

// The signals that stop a run from outside (a kill, a terminal's
// interrupt, a closed terminal): the run removes its staging before it
// ends by one (StagingFolder), and a supervising process passes them on to
// its worker so that the worker can.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// The ending signals held off in this thread while alive.
class HeldSignals {
public:
  HeldSignals() {
    const sigset_t ending = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &ending, &mFormer);
  }
  ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &mFormer, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

private:
  sigset_t mFormer;
};

// The handler for each ending signal the program was started with at its
// default; one it was started ignoring (as nohup starts it with HUP) stays
// ignored.
void Catch(void (*handler)(int)) {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
      continue;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = EndingSignals(); // one handler at a time
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

// From a handler: the signal's own end, once the handler returns.
void EndBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

// Removes the entry name in the folder at, and everything below it when it
// is a folder; links are removed, never followed. True when it is gone.
// Only calls a signal handler may make (no allocation), since a signal's
// handler ends the stages of a stopped run with it.
bool RemoveTree(int at, const char* name, int depth) {
  if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR) return false;
  const int fd = depth < 16 ? ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd >= 0) {
    // Read from the start again until a pass removes nothing: a removal
    // while the folder is read may move the entries after it.
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      alignas(dirent64) char entries[2048];
      for (ssize_t length; (length = ::getdents64(fd, entries, sizeof entries)) > 0;)
        for (ssize_t next = 0; next < length;) {
          const auto* entry = reinterpret_cast<const dirent64*>(entries + next);
          next += entry->d_reclen;
          if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
              RemoveTree(fd, entry->d_name, depth + 1))
            removed = true;
        }
    }
    ::close(fd);
  }
  return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// The staging folders alive in this process, where a signal's handler
// finds them. A slot is taken and given back with the signals held off in
// the thread doing it; a handler running on another thread meanwhile waits
// for a stage being made, which takes a moment.
enum StageState { kFree, kMaking, kMade };
struct StageSlot {
  std::atomic<int> mState{kFree};
  char mPath[PATH_MAX];
};
StageSlot gStages[8];

void RemoveStagesAndEnd(int signal) {
  for (StageSlot& stage : gStages) {
    for (int waited = 0; waited < 1000 && stage.mState.load() == kMaking; ++waited) {
      const timespec millisecond{0, 1000000};
      ::nanosleep(&millisecond, nullptr);
    }
    if (stage.mState.load() == kMade) RemoveTree(AT_FDCWD, stage.mPath, 0);
  }
  EndBy(signal);
}

// The supervised worker, to which a supervisor passes the ending signals.
volatile sig_atomic_t gWorker = 0;

void PassOn(int signal) {
  if (gWorker > 0) ::kill(pid_t(gWorker), signal);
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

void WriteAll(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

// A line of the tool's own, whole.
void Say(const std::string& text) { WriteAll(gOwnFd, Escaped(text) + "\n"); }

std::string Usage() {
  return std::string(gTool.mpUsage) +
         (gTool.mbQuiet ? "\n-v, --verbose  shows the engine's log lines as they are written; without\n"
                          "               it they are held back, and a run that fails shows only\n"
                          "               its own line\n"
                          "--help         prints this text\n"
                        : "\n--help    prints this text\n");
}

int WrongArgument(const std::string& reason) {
  Say(std::string(gTool.mpName) + ": " + reason);
  WriteAll(gOwnFd, Usage());
  return 2;
}

// An option, not an operand: "-" alone and negative numbers are operands.
bool IsOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && arg[1] != '.' && (arg[1] < '0' || arg[1] > '9');
}

const Option* FindOption(const Tool& tool, const std::string& arg) {
  for (const Option& option : tool.mOptions)
    if (arg == option.mpName) return &option;
  return nullptr;
}

// The body with every way out turned into an exit code and a message.
int Guarded(int (*body)(const Args&), const Args& args) {
  int code = 1;
  try {
    code = body(args);
  } catch (const UsageError& e) {
    code = WrongArgument(e.what());
    gExplained = true;
  } catch (const std::exception& e) {
    Error(e.what());
    code = 1;
  } catch (...) {
    Error("failed on an unknown exception");
    code = 1;
  }
  // A result that did not reach its reader is no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error("cannot write the standard output");
    if (code == 0) code = 1;
  }
  std::fflush(stderr);
  return code;
}

// What the worker tells its supervisor when the tool's body has returned.
struct Report {
  int32_t mCode;
  int32_t mExplained; // 1: a line of the tool's own said why
};

// Text held from the worker's two streams, in the order it came.
class HeldText {
public:
  void Add(bool own, const char* text, size_t length) {
    // The engine's text is held in memory up to a bound; past it only the
    // amount is told. The tool's own lines are few, and all kept.
    constexpr size_t kMostHeld = size_t(8) << 20;
    const size_t keep = own ? length : std::min(length, kMostHeld - mHeld);
    if (!own) mHeld += keep, mDropped += length - keep;
    if (keep == 0) return;
    if (mPieces.empty() || mPieces.back().first != own) mPieces.emplace_back(own, std::string());
    mPieces.back().second.append(text, keep);
  }
  // The tool's own lines, and the engine's too when shown (escaped).
  std::string Shown(bool engine) const {
    std::string out;
    for (const auto& [own, text] : mPieces) {
      if (own) out += text;
      else if (engine) out += plat::TerminalText(text, true);
    }
    if (engine && mDropped > 0) out += "(" + std::to_string(mDropped) + " more bytes of standard error not shown)\n";
    return out;
  }

private:
  std::vector<std::pair<bool, std::string>> mPieces; // own, text
  size_t mHeld = 0, mDropped = 0;
};

// Both streams until the worker closes them: the engine's first when both
// have text, so lines written one after the other stay in order.
void ReadStreams(int engineFd, int ownFd, HeldText& held) {
  pollfd fds[2] = {{engineFd, POLLIN, 0}, {ownFd, POLLIN, 0}};
  char buffer[16384];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        continue;
      }
      held.Add(&p == &fds[1], buffer, size_t(n));
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
}

// The held-back run: the body runs in a child whose standard error is a
// pipe and whose own lines go to another; the engine's text is shown only
// where it may be the cause (ToolMain.h). The child answers the tool's exit
// code; this process ends with the child's code or by the child's signal.
int Supervised(int (*body)(const Args&), const Args& args) {
  int engine[2] = {-1, -1}, own[2] = {-1, -1}, report[2] = {-1, -1};
  const int realErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const auto closeAll = [&] {
    for (int* fds : {engine, own, report})
      for (int i : {0, 1})
        if (fds[i] >= 0) ::close(fds[i]), fds[i] = -1;
  };
  if (realErr < 0 || ::pipe2(engine, O_CLOEXEC) != 0 || ::pipe2(own, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    closeAll();
    return Guarded(body, args);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t supervisor = ::getpid();
  // An ending signal is held off from before the worker is made until this
  // process passes it on: the run then ends as the worker ends on it, its
  // staging removed.
  const sigset_t ending = EndingSignals();
  sigset_t former;
  ::sigprocmask(SIG_BLOCK, &ending, &former);
  const pid_t child = ::fork();
  if (child < 0) {
    ::sigprocmask(SIG_SETMASK, &former, nullptr);
    closeAll();
    return Guarded(body, args);
  }
  if (child == 0) {
    // Stopped with its supervisor (a test's time-out, a build's stop).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != supervisor) ::_exit(1);
    ::sigprocmask(SIG_SETMASK, &former, nullptr);
    ::close(engine[0]);
    ::close(own[0]);
    ::close(report[0]);
    ::dup2(engine[1], STDERR_FILENO); // dup2 clears close-on-exec on the copy
    ::close(engine[1]);
    gOwnFd = own[1];
    const Report done{Guarded(body, args), gExplained ? 1 : 0};
    WriteAll(report[1], reinterpret_cast<const char*>(&done), sizeof done);
    ::close(report[1]);
    return done.mCode;
  }
  gWorker = child;
  Catch(&PassOn);
  ::sigprocmask(SIG_SETMASK, &former, nullptr);
  ::close(engine[1]);
  ::close(own[1]);
  ::close(report[1]);
  HeldText held;
  ReadStreams(engine[0], own[0], held);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return WriteAll(realErr, std::string(gTool.mpName) + ": lost its worker process\n"), 1;
  // The child has ended: its report is whole, or was never written.
  Report done{};
  ssize_t got = 0;
  while ((got = ::read(report[0], &done, sizeof done)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  const bool returned = got == ssize_t(sizeof done) && WIFEXITED(status) && WEXITSTATUS(status) == done.mCode;
  WriteAll(realErr, held.Shown(!returned || (done.mCode != 0 && !done.mExplained)));
  if (WIFSIGNALED(status)) {
    // Ends as the child did, so a caller sees the same signal.
    const int signal = WTERMSIG(status);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
  }
  // The child ran the program's exit work already (flushes, leak checks).
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

bool Args::Has(std::string_view option) const { return Value(option) != nullptr; }

const std::string* Args::Value(std::string_view option) const {
  const std::string* value = nullptr;
  for (const auto& [name, given] : mOptions)
    if (name == option) value = &given;
  return value;
}

int Run(int argc, char** argv, const Tool& tool, int (*body)(const Args& args)) {
  gTool = tool;
  // The paths given are relative to where the tool was started, whatever
  // folders the engine's file layer makes current meanwhile.
  plat::KeepWorkingDirectory();
  Args args;
  bool help = false, verbose = false, operands = false;
  std::string wrong; // the first option that is wrong, and why
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (operands || !IsOption(arg)) {
      if (tool.mbOptionsEndAtOperand) operands = true;
      args.push_back(arg);
    } else if (arg == "--") {
      operands = true;
    } else if (arg == "--help") {
      help = true;
    } else if ((arg == "-v" || arg == "--verbose") && tool.mbQuiet) {
      verbose = true;
    } else if (const Option* option = FindOption(tool, arg)) {
      if (!option->mbTakesValue) args.mOptions.emplace_back(arg, std::string());
      else if (i + 1 < argc) args.mOptions.emplace_back(arg, argv[++i]);
      else if (wrong.empty()) wrong = "option \"" + arg + "\" needs a value";
    } else if (wrong.empty()) {
      wrong = "unknown option \"" + arg + "\"";
    }
  }
  if (help) {
    std::fputs(Usage().c_str(), stdout);
    if (tool.mpFormat) std::fprintf(stdout, "\n%s", tool.mpFormat);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (!wrong.empty()) return WrongArgument(wrong);
  return tool.mbQuiet && !verbose ? Supervised(body, args) : Guarded(body, args);
}

void Error(const std::string& text) {
  gExplained = true;
  Say(std::string(gTool.mpName) + ": " + text);
}

void WriteError(const std::string& path, int reason) {
  Error("cannot write " + path + (reason ? std::string(": ") + std::strerror(reason) : std::string()));
}

void Warn(const std::string& text) { Say(std::string(gTool.mpName) + ": warning: " + text); }

std::string Escaped(std::string_view text) { return plat::TerminalText(text); }

namespace {

[[noreturn]] void CannotWrite(const std::string& path, int error) {
  throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

} // namespace

// The temporary is not flushed to the disk before the rename: a tool's
// outputs are made again by running the tool again, and what the rename
// guards against is a run that fails or is stopped half-way, not a crash
// of the system.
OutputFile::OutputFile(const std::string& path) : mPath(path) {
  const std::filesystem::path given(path);
  const std::string name = given.filename().string();
  std::string folder = given.parent_path().string();
  if (folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  if (name.empty() || name == "." || name == "..") CannotWrite(path, EISDIR);
  std::string temporary;
  const int fd = plat::CreateTemporaryFile(folder, name, 0666, temporary);
  if (fd < 0) CannotWrite(path, errno);
  ::close(fd);
  mTemporary = folder + temporary;
}

OutputFile::~OutputFile() {
  if (!mTemporary.empty()) ::unlink(mTemporary.c_str());
}

void OutputFile::Commit(int permissions) {
  int error = 0;
  // A file replaced keeps its permissions, as one written over would.
  struct stat existing;
  if (permissions < 0 && ::stat(mPath.c_str(), &existing) == 0) permissions = int(existing.st_mode & 07777);
  if (permissions >= 0 && ::chmod(mTemporary.c_str(), mode_t(permissions)) != 0) error = errno;
  if (!error && ::rename(mTemporary.c_str(), mPath.c_str()) != 0) error = errno;
  if (error) CannotWrite(mPath, error); // the destructor removes the temporary
  mTemporary.clear();
}

void WriteFile(const std::string& path, const std::string& bytes, int permissions) {
  OutputFile file(path);
  {
    // Written by descriptor, so a failure keeps its reason.
    const int fd = ::open(file.TemporaryPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) CannotWrite(path, errno);
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        ::close(fd);
        CannotWrite(path, error);
      }
      at += size_t(n);
    }
    if (::close(fd) != 0 && errno != EINTR) CannotWrite(path, errno);
  }
  file.Commit(permissions);
}

std::ifstream OpenInput(const std::string& path, std::ios::openmode mode) {
  // A folder opens for reading and then reads as nothing: refused first.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw std::runtime_error(path + ": is a folder");
  std::ifstream in(path, mode | std::ios::in);
  if (!in) {
    const int error = errno;
    throw std::runtime_error(path + ": cannot read: " + std::strerror(error ? error : ENOENT));
  }
  return in;
}

std::string ReadInput(const std::string& path) {
  std::ifstream in = OpenInput(path, std::ios::binary);
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, size_t(in.gcount()));
  if (in.bad()) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno ? errno : EIO));
  return bytes;
}

void ExpectFolder(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw std::runtime_error(path + ": no such folder");
    throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(path + ": not a folder");
}

void ExpectOutputFolder(const std::string& path) {
  ExpectFolder(path);
  // What the writes would meet, found before anything is replaced.
  std::string folder = path, probe;
  if (folder.back() != '/') folder += '/';
  const int fd = plat::CreateTemporaryFile(folder, "probe", 0600, probe);
  if (fd < 0) throw std::runtime_error("cannot write into " + path + ": " + std::strerror(errno));
  ::close(fd);
  ::unlink((folder + probe).c_str());
}

std::string LayOutFolder(const std::string& folder, const std::string& below) {
  // Every part looked at before any is made: a refusal leaves nothing.
  std::string path = folder;
  std::vector<std::string> missing;
  for (const std::filesystem::path& part : std::filesystem::path(below)) {
    path = (std::filesystem::path(path) / part).string();
    struct stat info;
    if (!missing.empty()) {
      missing.push_back(path);
    } else if (::stat(path.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) throw std::runtime_error(path + ": not a folder");
    } else if (const int error = errno; error != ENOENT && error != ELOOP) {
      throw std::runtime_error(path + ": " + std::strerror(error));
    } else {
      // A link that leads nowhere is refused: following it would mean
      // making the place it names, which mkdir -p does not do either. Its
      // target is named, and said to be missing only when it is: a link
      // that leads nowhere itself, or a loop, is there.
      char target[4096];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      if (length < 0 && error == ELOOP) throw std::runtime_error(path + ": " + std::strerror(error));
      if (length >= 0) {
        const std::string to(target, size_t(length));
        struct stat entry;
        const bool there = ::lstat((std::filesystem::path(path).parent_path() / to).c_str(), &entry) == 0;
        throw std::runtime_error(path + ": a link to \"" + to + "\", " +
                                 (there ? "which leads nowhere" : "which is not there"));
      }
      missing.push_back(path);
    }
  }
  if (missing.empty()) ExpectOutputFolder(path);
  for (const std::string& part : missing)
    if (::mkdir(part.c_str(), 0777) != 0) throw std::runtime_error("cannot make " + part + ": " + std::strerror(errno));
  return path;
}

namespace {

// The system's temporary folder, looked for as the standard library looks.
// Not std::filesystem::temp_directory_path: where the folder is missing it
// answers an empty path, and a staging folder that cannot be made must name
// the folder it was to be made in.
std::string TemporaryFolder() {
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
    if (const char* value = std::getenv(variable); value && *value) return value;
  return "/tmp";
}

} // namespace

StagingFolder::StagingFolder(const std::string& below) {
  const std::string folder = TemporaryFolder();
  std::string pattern = folder + "/" + gTool.mpName + "-XXXXXX";
  const auto cannot = [&](int error) {
    throw std::runtime_error("cannot make a staging folder in " + folder + ": " + std::strerror(error));
  };
  if (pattern.size() >= PATH_MAX) cannot(ENAMETOOLONG);
  {
    const HeldSignals held;
    static const bool caught = (Catch(&RemoveStagesAndEnd), true);
    (void)caught;
    for (int slot = 0; slot < int(std::size(gStages)) && mSlot < 0; ++slot)
      if (int free = kFree; gStages[slot].mState.compare_exchange_strong(free, kMaking)) mSlot = slot;
    // Past the slots a stage is made all the same, and a signal's end
    // leaves it.
    if (mSlot >= 0) std::memcpy(gStages[mSlot].mPath, pattern.c_str(), pattern.size() + 1);
    char* made = mSlot >= 0 ? gStages[mSlot].mPath : pattern.data();
    if (!::mkdtemp(made)) {
      const int error = errno;
      if (mSlot >= 0) gStages[mSlot].mState = kFree;
      cannot(error);
    }
    mPath = made;
    if (mSlot >= 0) gStages[mSlot].mState = kMade;
  }
  std::error_code error;
  std::filesystem::create_directories(mPath + "/" + below, error);
  if (error) {
    const std::string reason = error.message();
    Remove();
    throw std::runtime_error("cannot make " + mPath + "/" + below + ": " + reason);
  }
}

StagingFolder::~StagingFolder() { Remove(); }

void StagingFolder::Remove() {
  const HeldSignals held;
  RemoveTree(AT_FDCWD, mPath.c_str(), 0);
  if (mSlot >= 0) gStages[mSlot].mState = kFree;
  mSlot = -1;
}

void StagingFolder::Publish(const std::string& staged, const std::string& folder, NameToWrite nameToWrite) const {
  // A staged file that cannot be had is named where it is.
  const std::string path = mPath + "/" + staged;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
  const std::string bytes = ReadInput(path);
  std::string real = AbsolutePath(folder);
  if (real.back() != '/') real += '/';
  const std::string name = nameToWrite(real, std::filesystem::path(staged).filename().string());
  WriteFile((std::filesystem::path(folder) / name).string(), bytes, int(info.st_mode & 07777));
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) absolute = std::filesystem::absolute(path, error).lexically_normal();
  std::string text = absolute.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void ExpectCount(const Args& args, size_t count) { ExpectCount(args, count, count); }

void ExpectCount(const Args& args, size_t least, size_t most) {
  if (args.size() < least) throw UsageError("missing arguments");
  if (args.size() > most) throw UsageError("unexpected argument \"" + args[most] + "\"");
}

namespace {

// The engine's file layer reads a name whose second character is ':' as one
// on a drive ("a:b.prop") and a backslash as a folder separator: a file so
// named is never found among the files of its folders.
void ExpectFoundByName(const std::string& path, const std::string& name, const std::string& whoseName) {
  if (name.size() >= 2 && name[1] == ':')
    throw UsageError("\"" + path + "\": " + whoseName + " must not start with \"" + name.substr(0, 2) +
                     "\", which the engine reads as a drive");
  if (name.find('\\') != std::string::npos)
    throw UsageError("\"" + path + "\": " + whoseName +
                     " must not hold a \"\\\", which the engine reads as a folder separator");
}

} // namespace

size_t ExpectExtension(const std::string& path, const std::string& whoseName,
                       const std::vector<std::string>& extensions) {
  const std::string name = std::filesystem::path(path).filename().string();
  for (size_t i = 0; i < extensions.size(); ++i)
    if (name.size() > extensions[i].size() && name.ends_with(extensions[i])) {
      ExpectFoundByName(path, name, whoseName);
      return i;
    }
  std::string list;
  for (size_t i = 0; i < extensions.size(); ++i)
    list += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + ("\"" + extensions[i] + "\"");
  throw UsageError("\"" + path + "\": " + whoseName + " must end in " + list);
}

} // namespace toolmain
