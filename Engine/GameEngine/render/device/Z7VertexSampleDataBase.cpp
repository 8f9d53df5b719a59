#include "render/device/Z7VertexSampleDataBase.h"

#include "core/StoredSize.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

namespace {

// Records are made only by the vertex-buffer code (from their pool), never
// through the description: every entry is empty.
constexpr MetaClassFunctionTable kNoFunctions{};

void ReleaseData(Z7VertexSampleDataBase& data) {
  if (data.mpData && data.mpAllocator) data.mpAllocator->Free(data.mpData);
  data.mpData = nullptr;
}

} // namespace

int SerializeVertexSampleData(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* stream = static_cast<MetaStream*>(userData);
  if (!stream || !object) return eMetaOpFailed;
  auto& data = *static_cast<Z7VertexSampleDataBase*>(object);
  MetaOperation_Serialize(object, type, member, userData);  // the counts; its answer is not used
  uint32_t bytes = 0;
  bool ok = CheckStoredBlockSize(data.mNumVerts, data.mVertSize, stream->GetBytesLeft(), bytes);
  if (stream->IsWriting()) {
    ok = ok && (bytes == 0 || data.mpData);
    if (ok && bytes > 0) stream->WriteBytes(data.mpData, bytes);
  } else {
    ReleaseData(data);
    if (ok && bytes > 0) {
      data.mpData = data.mpAllocator ? data.mpAllocator->Allocate(bytes) : nullptr;
      ok = data.mpData && stream->ReadBytes(data.mpData, bytes) == bytes;
    }
    if (!ok) {
      ReleaseData(data);
      data.mNumVerts = 0;
    }
  }
  if (ok) return eMetaOpDone;
  stream->SetError();
  return eMetaOpFailed;
}

void Z7VertexSampleDataBase::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  d.mpFunctions = &kNoFunctions;
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Z7VertexSampleDataBase, mNumVerts), META_MEMBER(Z7VertexSampleDataBase, mVertSize)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, SerializeVertexSampleData}});
}
