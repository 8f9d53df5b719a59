// Arbitrary bytes as a phoneme table (".ptable"): read into a new table,
// checksummed, its entries' resources resolved and written again; and the
// same bytes as the text of a phoneme key. Whatever the bytes, the reader
// ends with a table and at most the stream's error flag.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Thread.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  ObjCacheMgr cache;
  PhonemeTable table;
  MetaClassDescription* type = GetMetaClassDescription<PhonemeTable>();
  fuzzstreams::ReadRootFromBytes(data, size, &table, type);
  table.LoadDependentResources();
  for (const auto& [phoneme, entry] : table.mAnimations) (void)table.GetRelativePriority(phoneme);
  fuzzstreams::ChecksumAndWriteBack(&table, type);

  const std::string text(reinterpret_cast<const char*>(data), size);
  PhonemeKey key;
  key.FromText(text.c_str());
  return 0;
}
