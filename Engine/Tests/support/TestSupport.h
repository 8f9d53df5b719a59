#pragma once
#include <string>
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

} // namespace testsupport
