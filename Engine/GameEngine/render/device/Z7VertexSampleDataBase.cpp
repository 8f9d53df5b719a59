#include "render/device/Z7VertexSampleDataBase.h"

#include "core/StoredSize.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <cmath>
#include <cstring>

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
  MetaOperation_Serialize(object, type, member, userData); // the counts; its answer is not used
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
  MetaDeclareMinSerializedBytes(SerializeVertexSampleData, 0, true);
}

Pool& Z7VertexSampleDataBase::GetPool() {
  return DeclareClassPool<Z7VertexSampleDataBase>("Z7VertexSampleDataBase", 512, 512);
}

Z7VertexSampleDataBase* Z7VertexSampleDataBase::Create() {
  static Z7HeapAllocator sHeap;
  void* block = GetPool().Alloc(sizeof(Z7VertexSampleDataBase), "Z7VertexSampleDataBase");
  if (!block) return nullptr;
  auto* data = ::new (block) Z7VertexSampleDataBase();
  data->mpAllocator = &sHeap;
  data->mRefCount = 1;
  data->mVertSize = 12;
  return data;
}

Z7VertexSampleDataBase* Z7VertexSampleDataBase::Create(Z7VertexSampleDataBase*& holder) {
  if (!holder) holder = Create();
  return holder;
}

void ReleaseVertexSamplePtrs(VertexSamplePtrs& holder) {
  for (int i = 3; i >= 0; --i) {
    Z7VertexSampleDataBase* data = holder.mpData[i];
    holder.mpData[i] = nullptr;
    if (data) data->ModifyRefCount(-1);
  }
}

void Z7VertexSampleDataBase::ModifyRefCount(int delta) {
  mRefCount += delta;
  if (mRefCount > 0) return;
  ReleaseData(*this);
  delete this;
}

Z7VertexSampleDataBase* Z7VertexSampleDataBase::MakeUnique(Z7VertexSampleDataBase*& holder) {
  if (!holder) return holder = Create();
  if (holder->mRefCount <= 1) return holder;
  Z7VertexSampleDataBase* copy = Create();
  if (!copy) return nullptr;
  const size_t bytes = holder->mpData && holder->mNumVerts > 0 && holder->mVertSize > 0
                           ? size_t(holder->mNumVerts) * size_t(holder->mVertSize)
                           : 0;
  if (bytes > 0) {
    copy->mpData = copy->mpAllocator->Allocate(bytes);
    if (!copy->mpData) {
      copy->ModifyRefCount(-1);
      return nullptr;
    }
    std::memcpy(copy->mpData, holder->mpData, bytes);
    copy->mNumVerts = holder->mNumVerts;
  }
  copy->mVertSize = holder->mVertSize;
  holder->ModifyRefCount(-1);
  return holder = copy;
}

namespace {

float* Element(const Z7VertexSampleDataBase& data, int32_t i) {
  return reinterpret_cast<float*>(static_cast<char*>(data.mpData) + size_t(i) * size_t(data.mVertSize));
}

} // namespace

void Z7VertexSampleDataBase::LerpNormals(const Z7VertexSampleDataBase& other, float weight) {
  if (other.mNumVerts < 1 || !other.mpData || other.mVertSize < 12) return;
  if (mVertSize < 12) return;
  if (mNumVerts < other.mNumVerts || !mpData) {
    // New vertices start at zero.
    const size_t bytes = size_t(other.mNumVerts) * size_t(mVertSize);
    void* grown = mpAllocator ? mpAllocator->Allocate(bytes) : nullptr;
    if (!grown) return;
    std::memset(grown, 0, bytes);
    if (mpData && mNumVerts > 0) std::memcpy(grown, mpData, size_t(mNumVerts) * size_t(mVertSize));
    ReleaseData(*this);
    mpData = grown;
    mNumVerts = other.mNumVerts;
  }
  for (int32_t i = 0; i < other.mNumVerts; ++i) {
    float* a = Element(*this, i);
    const float* b = Element(other, i);
    for (int k = 0; k < 3; ++k) a[k] += weight * (b[k] - a[k]);
  }
}

void Z7VertexSampleDataBase::NormalizeAll() {
  if (!mpData || mVertSize < 12) return;
  for (int32_t v = 0; v < mNumVerts; ++v) {
    float* n = Element(*this, v);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-20f) continue;
    const float inv = 1.0f / len;
    for (int k = 0; k < 3; ++k) n[k] *= inv;
  }
}
