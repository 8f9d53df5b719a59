/*
 * Helpers for the test programs. Run forks a child wired to two pipes, feeds its stdin while
 * draining its stdout, then waits for its exit code. RunPython builds the interpreter's argv,
 * turning a leading script path into a source-tree path, and hands it to Run. EndWithParent runs
 * in the forked child before exec. TempDir, Hex, FromHex, ReadFile and PollUntil are small
 * scratch-folder, byte and waiting helpers.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The child passes environ to execve, so the entries its putenv calls add reach the program.
extern char** environ;

namespace testsupport {

ProcessResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input) {
  ProcessResult result;
  int outPipe[2], inPipe[2];
  // If a pipe cannot be made, the result keeps exit code -1 and empty output.
  if (pipe(outPipe) != 0 || pipe(inPipe) != 0) return result;
  // A child that stops reading early must not end the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    EndWithParent(parent);
    std::signal(SIGPIPE, SIG_DFL);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    close(outPipe[0]);
    close(outPipe[1]);
    close(inPipe[0]);
    close(inPipe[1]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    // Exit code 127 reports that execve failed.
    _exit(127);
  }
  // The parent drops the child's pipe ends. Then read sees end of file once the child closes
  // stdout, and the child sees end of input once inPipe[1] is closed.
  close(outPipe[1]);
  close(inPipe[0]);
  // Input and output move together: a child that answers while it reads
  // would block on a full output pipe while we block on a full input pipe.
  size_t written = 0;
  // Non-blocking, so a full pipe makes write return EAGAIN instead of stalling the loop.
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  if (input.empty()) close(inPipe[1]);
  bool inputOpen = !input.empty(), outputOpen = true;
  char buf[65536];
  while (outputOpen) {
    // poll ignores a negative descriptor, so once input is closed only the output is watched.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {inputOpen ? inPipe[1] : -1, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inputOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(inPipe[1], input.data() + written, std::min<size_t>(input.size() - written, 65536));
      if (n > 0) written += static_cast<size_t>(n);
      // EAGAIN or EINTR means try again on a later pass. Any other error, or a zero-byte write,
      // gives up on the input.
      bool full = n < 0 && (errno == EAGAIN || errno == EINTR);
      if ((n <= 0 && !full) || written == input.size()) {
        close(inPipe[1]);
        inputOpen = false;
      }
    }
    // A hang-up with nothing left makes read return 0, which ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(outPipe[0], buf, sizeof buf);
      if (n > 0) result.out.append(buf, static_cast<size_t>(n));
      else outputOpen = false;
    }
  }
  if (inputOpen) close(inPipe[1]);
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void EndWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the signal was asked for: none comes.
  if (getppid() != parent) _exit(1);
}

ProcessResult RunPython(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& input) {
  std::vector<std::string> argv{ENGINE_PYTHON3};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only a first argument ending in ".py" is resolved, so "Engine/Tests/oracles/linalg.py"
    // becomes ENGINE_SOURCE_DIR + "/Engine/Tests/oracles/linalg.py".
    bool isScript = i == 0 && a != "-c" && a.size() > 3 && a.compare(a.size() - 3, 3, ".py") == 0;
    argv.push_back(isScript ? SourcePath(a) : a);
  }
  return Run(argv, env, input);
}

std::string SourcePath(const std::string& relative) { return std::string(ENGINE_SOURCE_DIR) + "/" + relative; }

TempDir::TempDir() {
  // mkdtemp fills in the X's in place, hence the writable buffer. On failure mPath stays empty and
  // the destructor removes nothing.
  std::string tmpl = (std::filesystem::temp_directory_path() / "enginetest-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) mPath = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == '\n' || hex[i] == ' ') {
      // With the loop's += 2, this moves one place past the blank, so "ab cd" still reads as two
      // pairs. A trailing lone digit is dropped.
      --i;
      continue;
    }
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Hex(const std::string& bytes) {
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Hex(float f) { return Hex(reinterpret_cast<const unsigned char*>(&f), sizeof f); }

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
  }
  return s;
}

bool PollUntil(const std::function<bool()>& came, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    if (came()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last ask after the final sleep, so a condition met during it still counts. With passes 0,
  // it asks once.
  return came();
}

} // namespace testsupport
