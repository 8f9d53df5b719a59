// The icon-file directory reader on arbitrary bytes. Beyond not crashing or
// reading past the bytes: a directory is taken whole or not at all, every
// image it names lies after it and inside the bytes, and the chosen images
// are entries of it.
#include "Platform/Window/IconFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly the input, so a read past it is seen.
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<plat::IconDirectoryEntry> entries;
  const bool ok = plat::ReadIconDirectory(bytes.data(), bytes.size(), entries);
  if (ok == entries.empty()) std::abort();
  if (!ok) return 0;
  const uint64_t directoryEnd = 6 + 16 * uint64_t(entries.size());
  for (const plat::IconDirectoryEntry& e : entries)
    if (e.bytes == 0 || e.offset < directoryEnd || uint64_t(e.offset) + e.bytes > size) std::abort();
  for (int wanted : {16, 32, 256}) {
    const int index = plat::ChooseIcon(entries, wanted);
    if (index < 0 || size_t(index) >= entries.size()) std::abort();
  }
  return 0;
}
