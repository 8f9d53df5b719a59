// Arbitrary bytes as the stored form of a dependency list, behind the
// header of a plain stream: read (each listed name goes to a cache without
// files), checksummed and written again. Whatever the bytes, the reader
// ends with a list or none and at most the stream's error flag.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "core/Thread.h"
#include "meta/ContainerMeta.h"
#include "meta/IntrinsicMeta.h"
#include "resource/DependencyLoader.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Loader = DependencyLoader<1>;
  static const std::string header = [] {
    InitMainThread();
    RegisterIntrinsicMetaOperations();
    QuietConsole();
    GetMetaClassDescription<DCArray<String>>();
    GetMetaClassDescription<DCArray<int32_t>>();
    // A stream of an empty list ends with its one flag character.
    Loader empty;
    std::string bytes = WriteRootToBytes(&empty, GetMetaClassDescription<Loader>());
    bytes.pop_back();
    return bytes;
  }();
  const std::string stream = header + std::string(reinterpret_cast<const char*>(data), size);

  ObjCacheMgr cache;
  Loader loader;
  MetaClassDescription* type = GetMetaClassDescription<Loader>();
  fuzzstreams::ReadRootFromBytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &loader, type);
  fuzzstreams::ChecksumAndWriteBack(&loader, type);
  return 0;
}
