#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
};

// Runs argv[0] with the arguments (no shell), optional extra environment
// entries "NAME=value", stdin from the given text; captures stdout.
ProcessResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  const std::string& input = {});

// In a child just forked from the test program (parent: getpid() taken
// before the fork): the child is killed when the test program ends,
// however it ends (a failed assertion, a sanitizer's report, a SEGV), so
// it neither outlives the run nor keeps ctest's output pipe open, which
// would turn the crash into ctest's time-out. A parent that has ended
// already ends the child at once. It lasts across exec; a fork of the
// child does not inherit it.
void EndWithParent(pid_t parent);

// Debian's python3 running a script from the source tree
// (path relative to the checkout), or "-c" code.
ProcessResult RunPython(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        const std::string& input = {});

std::string SourcePath(const std::string& relative);

// A fresh empty folder under the system temp folder, removed by the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};

std::string Hex(const unsigned char* bytes, size_t n);
std::string Hex(const std::string& bytes);
// A float's four stored bytes.
std::string Hex(float f);

// Bytes of hex digits; blanks and line breaks between pairs are skipped.
std::string FromHex(const std::string& hex);

// The four little-endian bytes of a stored 32-bit field.
inline std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A whole file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Waits for what another thread or process brings about: asks `came` up to
// `passes` times, with a short sleep between asks, and answers whether it
// came. The bound is a count of passes, not a clock: a side that never
// answers fails its test in seconds, with the caller's message saying what
// never came, instead of holding the test until ctest's time-out. The
// default leaves a loaded machine's slowest thread (a TLS transfer under
// the sanitizers) more than twenty times what it needs.
inline constexpr int kPollPasses = 4000; // of at least 5 ms each
bool PollUntil(const std::function<bool()>& came, int passes = kPollPasses);

} // namespace testsupport
