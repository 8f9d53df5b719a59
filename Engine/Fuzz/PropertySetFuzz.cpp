// Arbitrary bytes as a property-set file: a plain meta stream read into a
// property set (keys, parents, embedded bodies of old files), inside a
// post-load bracket as a resource load has it. Whatever the bytes, reading
// ends with a set and at most the stream's error flag; the set is then
// checksummed, written again and destroyed.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  // An exact-size copy, so the sanitizer sees any read past the stream.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);

  ObjCacheMgr cache; // parents named by the file get records (nothing loads them)
  MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
  auto* set = new PropertySet();
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(size), 0, false);
    MetaStream s;
    PropertySetPostLoadQueue::Begin();
    if (s.ReadHeader(&file, eMetaStreamMode_Read))
      PerformMetaOperation(set, type, nullptr, eMetaOperation_Serialize, &s);
    PropertySetPostLoadQueue::End();
  }
  fuzzstreams::ChecksumAndWriteBack(set, type);
  PropertySet::FlushPendingCallbacks();
  delete set;
  return 0;
}
