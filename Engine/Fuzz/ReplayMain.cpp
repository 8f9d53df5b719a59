// Runs a fuzz target over every file of the folders (or files) named on the
// command line, once each, so a corpus replays under the sanitizer build.
// An input must leave the working directory where it found it: libFuzzer
// reads the corpus and writes what it finds by the paths it was given,
// which are relative to it (StartFolderGuard.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

struct stat gStart;

bool StillInStartFolder() {
  struct stat now;
  return ::stat(".", &now) == 0 && now.st_dev == gStart.st_dev && now.st_ino == gStart.st_ino;
}

int RunFile(const fs::path& path, const fs::path& start) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  if (StillInStartFolder()) return 0;
  std::error_code error;
  std::fprintf(stderr, "%s left the working directory in %s\n", path.c_str(), fs::current_path(error).c_str());
  // The inputs after it are still replayed.
  fs::current_path(start, error);
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  std::error_code error;
  const fs::path start = fs::current_path(error);
  if (error || ::stat(".", &gStart) != 0) {
    std::fprintf(stderr, "cannot read the working directory\n");
    return 1;
  }
  int failures = 0, files = 0;
  for (int i = 1; i < argc; ++i) {
    fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      std::vector<fs::path> entries;
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) entries.push_back(e.path());
      std::sort(entries.begin(), entries.end());
      for (const auto& e : entries) {
        failures += RunFile(e, start);
        ++files;
      }
    } else {
      failures += RunFile(p, start);
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return failures ? 1 : 0;
}
