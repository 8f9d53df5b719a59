// Arbitrary bytes as a chore file (".chore"): read into a chore beside a
// cache without files (every track's resource fails to load); an accepted
// chore is checksummed, written, read back from what was written, and its
// dependents loaded. Counts always match the lists and agent tracks only
// name tracks that are there.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Check(const Chore& chore) {
  if (chore.mNumResources != chore.GetNumResources() || chore.mNumAgents != chore.GetNumAgents()) __builtin_trap();
  for (const ChoreAgent* agent : chore.mChoreAgents)
    for (int32_t i = 0; i < agent->GetResourceCount(); ++i)
      if (!chore.GetResource(agent->GetResourceIndex(i))) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  ObjCacheMgr cache;
  MetaClassDescription* type = GetMetaClassDescription<Chore>();
  Chore chore;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  MetaStream stream;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return 0;
  PerformMetaOperation(&chore, type, nullptr, eMetaOperation_Serialize, &stream);
  const bool accepted = !stream.HasError();
  stream.Close();
  Check(chore);
  if (!accepted) return 0;
  fuzzstreams::ChecksumAndWriteBack(&chore, type);
  const std::string written = WriteRootToBytes(&chore, type);
  Chore again;
  fuzzstreams::ReadRootFromBytes(reinterpret_cast<const uint8_t*>(written.data()), written.size(), &again, type);
  Check(again);
  PerformMetaOperation(&again, type, nullptr, eMetaOperation_LoadDependentResources, nullptr);
  return 0;
}
