// A stored or downloaded sync manifest from the fuzzer's bytes, read in
// 1024-byte blocks as the engine reads one, then compared with and copied
// into another manifest. Nothing may crash; a valid manifest's entries must
// be usable file names with well-formed MD5s, chained by MD5 as read.
#include "QuietConsole.h"
#include "online/SyncFs.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sQuiet = (QuietConsole(), true);
  (void)sQuiet;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  SyncFs::Manifest manifest;
  const bool valid = manifest.Parse(&file);
  if (valid != manifest.mbValid) std::abort();
  if (valid) {
    for (const auto& entry : manifest.mEntries) {
      if (!SyncFs::IsSafeFileName(entry->mName) || !SyncFs::IsMD5Text(entry->mMD5)) std::abort();
      bool chained = false;
      for (SyncFs::FileInfo* e = manifest.FindByMD5(entry->mMD5); e; e = e->mpNext) chained |= e == entry.get();
      if (!chained) std::abort();
    }
  }
  SyncFs::Manifest copy;
  copy = manifest;
  if (copy != manifest || copy.mEntries.size() != manifest.mEntries.size()) std::abort();
  return 0;
}
