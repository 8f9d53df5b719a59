// Arbitrary bytes as acting data behind a selector byte: 0 a style guide
// (".style"), 1 a style-guide override map (".sgm"), 2 a style guide
// reference. Each is read, checksummed and written again; whatever the
// bytes, the reader ends with an object (a guide with its repairs made)
// and at most the stream's error flag.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Thread.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>

namespace {

template <class T>
void ReadAndWriteBack(const uint8_t* data, size_t size) {
  T object;
  MetaClassDescription* type = GetMetaClassDescription<T>();
  fuzzstreams::ReadRootFromBytes(data, size, &object, type);
  fuzzstreams::ChecksumAndWriteBack(&object, type);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  if (size < 1) return 0;
  ObjCacheMgr cache;
  switch (data[0] % 3) {
    case 0: ReadAndWriteBack<StyleGuide>(data + 1, size - 1); break;
    case 1: ReadAndWriteBack<StyleGuideMapper>(data + 1, size - 1); break;
    default: ReadAndWriteBack<StyleGuideRef>(data + 1, size - 1); break;
  }
  return 0;
}
