// A zip folder mounted from arbitrary bytes, every entry read to its end,
// more entries open at once than the handle pool holds. Beyond not
// crashing: no entry reads more than its stated size.
#include "QuietConsole.h"
#include "resource/io/DirectoryZip.h"
#include "resource/io/DiskPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The input goes to a file in a private folder, since zip folders read
// their zip from disk; both go at exit.
struct InputFile {
  std::string folder, path;
  InputFile() {
    char name[] = "/tmp/zipfuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    folder = name;
    path = folder + "/input.zip";
  }
  ~InputFile() {
    std::remove(path.c_str());
    rmdir(folder.c_str());
  }
};

const std::string& InputPath() {
  static InputFile sFile;
  return sFile.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietConsole();
  FILE* out = std::fopen(InputPath().c_str(), "wb");
  if (!out || (size && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0) std::abort();

  DirectoryZip zip;
  zip.Open(diskpath::ToEnginePath(InputPath()));
  std::vector<FileInterface*> open;
  std::vector<char> buffer(4096);
  for (String name = zip.FindFirstFile("*"); !name.empty(); name = zip.FindNextFile("*")) {
    FileInterface* file = zip.OpenFile(name, eFileModeRead);
    if (!file) continue;
    int64_t total = 0;
    for (int32_t n; (n = file->Read(buffer.data(), int32_t(buffer.size()))) > 0;) total += n;
    if (total > file->GetSize()) std::abort();
    // Keep up to a dozen open, so some take handles of their own.
    if (open.size() < 12) open.push_back(file);
    else zip.CloseFile(file);
  }
  for (FileInterface* file : open) zip.CloseFile(file);
  return 0;
}
