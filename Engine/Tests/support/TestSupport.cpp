#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ProcessResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& input) {
  ProcessResult result;
  int outPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(inPipe) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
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
    _exit(127);
  }
  close(outPipe[1]);
  close(inPipe[0]);
  size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(inPipe[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(inPipe[1]);
  char buf[65536];
  ssize_t n;
  while ((n = read(outPipe[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProcessResult RunPython(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::string& input) {
  std::vector<std::string> argv{ENGINE_PYTHON3};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool isScript = i == 0 && a != "-c" && a.size() > 3 && a.compare(a.size() - 3, 3, ".py") == 0;
    argv.push_back(isScript ? SourcePath(a) : a);
  }
  return Run(argv, env, input);
}

std::string SourcePath(const std::string& relative) { return std::string(ENGINE_SOURCE_DIR) + "/" + relative; }

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "enginetest-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) mPath = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
}

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
  }
  return s;
}

} // namespace testsupport
