// Arbitrary bytes read into one of the engine types described with the
// type registration (the first byte chooses which): the value is made
// through its description, read from the rest as a plain meta stream,
// checksummed, written again and deleted. Whatever the bytes, reading ends
// with a whole value and at most the stream's error flag.
#include "EngineTypeFuzzTypes.h"
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "app/types/EngineTypeRegistration.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  if (size < 1) return 0;
  MetaClassDescription* type = fuzztypes::TypeAt(data[0] % fuzztypes::TypeCount());
  // An exact-size copy, so the sanitizer sees any read past the stream.
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(bytes.get(), data + 1, n);

  ObjCacheMgr cache; // handle names get records (nothing loads them)
  void* object = type->New();
  if (!object) return 0;
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(n), 0, false);
    MetaStream s;
    if (s.ReadHeader(&file, eMetaStreamMode_Read))
      PerformMetaOperation(object, type, nullptr, eMetaOperation_Serialize, &s);
  }
  fuzzstreams::ChecksumAndWriteBack(object, type);
  type->Delete(object);
  return 0;
}
