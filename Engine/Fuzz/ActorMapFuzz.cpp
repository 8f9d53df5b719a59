// Arbitrary bytes as an actor-to-agent map (".aam"): read, checksummed and
// written again. Whatever the bytes, the reader ends with a map and at
// most the stream's error flag.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Thread.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  ObjCacheMgr cache;
  ActorAgentMapper map;
  MetaClassDescription* type = GetMetaClassDescription<ActorAgentMapper>();
  fuzzstreams::ReadRootFromBytes(data, size, &map, type);
  fuzzstreams::ChecksumAndWriteBack(&map, type);
  return 0;
}
