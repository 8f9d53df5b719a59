/*
 * Reference-counted blocks of per-vertex samples. Create makes a pooled record that holds one
 * reference, and holders share it through ModifyRefCount(+1). MakeUnique copies the record before
 * a write whenever another holder also has it, and the last ModifyRefCount(-1) gives the vertex
 * block back to the record's allocator and the record back to the pool. Resize, SetElement and the
 * blends work on elements of mVertSize bytes, and the blends treat the first three floats of each
 * element as a vector. SerializeVertexSampleData moves the two counts through the default member
 * serializer, then the raw block.
 */
#include "render/device/Z7VertexSampleDataBase.h"

#include "core/StoredSize.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Records are made only by the vertex-buffer code (from their pool), never
// through the description: every entry is empty.
constexpr MetaClassFunctionTable kNoFunctions{};

void ReleaseData(Z7VertexSampleDataBase& data) {
  // The block goes back to the allocator that gave it, which is why each record keeps its own
  // mpAllocator.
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
  // CheckStoredBlockSize turns count times stride into bytes and checks it against what the stream
  // still holds, so a damaged count fails before any allocation.
  bool ok = CheckStoredBlockSize(data.mNumVerts, data.mVertSize, stream->GetBytesLeft(), bytes);
  if (stream->IsWriting()) {
    ok = ok && (bytes == 0 || data.mpData);
    if (ok && bytes > 0) stream->WriteBytes(data.mpData, bytes);
  } else {
    // The old block is freed before reading, so a failed read leaves the record empty rather than
    // holding stale samples.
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

IZ7Allocator& Z7VertexSampleDataBase::HeapAllocator() {
  static Z7HeapAllocator sHeap;
  return sHeap;
}

IZ7Allocator& Z7VertexSampleDataBase::FastTempAllocator() {
  static Z7FastTempAllocator sFastTemp;
  return sFastTemp;
}

Z7VertexSampleDataBase* Z7VertexSampleDataBase::Create(IZ7Allocator* allocator) {
  void* block = GetPool().Alloc(sizeof(Z7VertexSampleDataBase), "Z7VertexSampleDataBase");
  if (!block) return nullptr;
  // The record is built in place in a pool block, which matches the class operator delete that
  // ModifyRefCount reaches through delete this.
  auto* data = ::new (block) Z7VertexSampleDataBase();
  data->mpAllocator = allocator ? allocator : &HeapAllocator();
  data->mRefCount = 1;
  // Stride 12 is one three-float vector, the smallest element the blends and NormalizeAll accept.
  data->mVertSize = 12;
  return data;
}

Z7VertexSampleDataBase::Z7VertexSampleDataBase(IZ7Allocator& allocator, const Z7VertexSampleDataBase& other)
    : mpAllocator(&allocator), mVertSize(other.mVertSize) {
  const size_t bytes = other.mpData && other.mNumVerts > 0 && other.mVertSize > 0
                           ? size_t(other.mNumVerts) * size_t(other.mVertSize)
                           : 0;
  if (bytes == 0) return;
  mpData = allocator.Allocate(bytes);
  if (!mpData) return;
  std::memcpy(mpData, other.mpData, bytes);
  // The count is set only after the bytes are copied, so a failed allocation leaves mNumVerts at
  // 0, and MakeUnique detects that by comparing counts.
  mNumVerts = other.mNumVerts;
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
  // After this call the record is gone, so a caller must not touch it once its own reference was
  // the last.
  ReleaseData(*this);
  delete this;
}

Z7VertexSampleDataBase* Z7VertexSampleDataBase::MakeUnique(Z7VertexSampleDataBase*& holder, IZ7Allocator* allocator) {
  if (!holder) return holder = Create(allocator);
  if (holder->mRefCount <= 1) return holder;
  void* block = GetPool().Alloc(sizeof(Z7VertexSampleDataBase), "Z7VertexSampleDataBase");
  if (!block) return nullptr;
  auto* copy = ::new (block) Z7VertexSampleDataBase(allocator ? *allocator : HeapAllocator(), *holder);
  // Counts differ only when the copy's block could not be had; the holder then keeps its shared
  // reference untouched.
  if (copy->mNumVerts != holder->mNumVerts) {
    delete copy;
    return nullptr;
  }
  copy->mRefCount = 1;
  // mRefCount was above 1 here, so this decrement never destroys the record that the other holders
  // still use.
  holder->ModifyRefCount(-1);
  return holder = copy;
}

bool Z7VertexSampleDataBase::Resize(int32_t n) {
  // An unchanged count with data present, or a count of 0 kept at 0, returns at once without
  // reallocating.
  if (n == mNumVerts && (mpData || n == 0)) return true;
  // A count of 0 or less, or a stride of 0 or less, drops the block and the count; only the first
  // case reports success.
  if (n <= 0 || mVertSize <= 0) {
    ReleaseData(*this);
    mNumVerts = 0;
    return n <= 0;
  }
  const size_t bytes = size_t(n) * size_t(mVertSize);
  void* grown = mpAllocator ? mpAllocator->Allocate(bytes) : nullptr;
  if (!grown) return false;
  std::memset(grown, 0, bytes);
  // Example: growing from 3 to 5 elements at stride 12 allocates 60 zeroed bytes and copies the
  // first 36.
  if (mpData && mNumVerts > 0) std::memcpy(grown, mpData, size_t(std::min(n, mNumVerts)) * size_t(mVertSize));
  ReleaseData(*this);
  mpData = grown;
  mNumVerts = n;
  return true;
}

void Z7VertexSampleDataBase::SetElement(int32_t i, const void* bytes) {
  if (i >= 0 && i < mNumVerts && mpData) std::memcpy(GetElement(i), bytes, size_t(mVertSize));
}

bool Z7VertexSampleDataBase::operator==(const Z7VertexSampleDataBase& other) const {
  if (mNumVerts != other.mNumVerts || mVertSize != other.mVertSize) return false;
  const size_t bytes = mNumVerts > 0 && mVertSize > 0 ? size_t(mNumVerts) * size_t(mVertSize) : 0;
  if (bytes == 0) return true;
  // With bytes to compare, a side without a block equals the other only when that side has none
  // either.
  if (!mpData || !other.mpData) return mpData == other.mpData;
  return std::memcmp(mpData, other.mpData, bytes) == 0;
}

namespace {

// Runs op(this element, src element) over src's elements from start on,
// growing the target to start + src's count first (the blends never write
// past the elements they made room for).
template <class Op>
void ForEachFrom(Z7VertexSampleDataBase& to, const Z7VertexSampleDataBase& src, int32_t start, Op op) {
  // 12 bytes is the three floats every op reads and writes, on both sides.
  if (src.mNumVerts < 1 || !src.mpData || src.mVertSize < 12 || start < 0) return;
  if (to.mVertSize < 12) return;
  const int64_t needed = int64_t(start) + src.mNumVerts;
  if (needed > INT32_MAX) return;
  // Example: a target of 4 elements, a source of 3 and start 2 need 5, so element 4 is added as
  // zero and then blended.
  if ((to.mNumVerts < needed || !to.mpData) && !to.Resize(int32_t(needed))) return;
  for (int32_t i = 0; i < src.mNumVerts; ++i)
    op(static_cast<float*>(to.GetElement(start + i)), static_cast<const float*>(src.GetElement(i)));
}

} // namespace

void Z7VertexSampleDataBase::LerpPositions(const Z7VertexSampleDataBase& src, float t, int32_t start) {
  ForEachFrom(*this, src, start, [t](float* a, const float* b) {
    for (int k = 0; k < 3; ++k) {
      // The difference and the scaled step are kept in separate floats so each is rounded to
      // single precision. Example: a 1, b 3, t 0.25 gives d 2, m 0.5 and a 1.5.
      const float d = b[k] - a[k];
      const float m = t * d;
      a[k] = a[k] + m;
    }
  });
}

void Z7VertexSampleDataBase::AddScaledPositions(const Z7VertexSampleDataBase& src, float w, int32_t start) {
  ForEachFrom(*this, src, start, [w](float* a, const float* b) {
    for (int k = 0; k < 3; ++k) a[k] += w * b[k];
  });
}

void Z7VertexSampleDataBase::AddPositions(const Z7VertexSampleDataBase& src, int32_t start) {
  ForEachFrom(*this, src, start, [](float* a, const float* b) {
    for (int k = 0; k < 3; ++k) a[k] += b[k];
  });
}

void Z7VertexSampleDataBase::SubtractPositions(const Z7VertexSampleDataBase& src) {
  ForEachFrom(*this, src, 0, [](float* a, const float* b) {
    for (int k = 0; k < 3; ++k) a[k] -= b[k];
  });
}

void Z7VertexSampleDataBase::NormalizeAll() {
  if (!mpData || mVertSize < 12) return;
  for (int32_t v = 0; v < mNumVerts; ++v) {
    float* n = static_cast<float*>(GetElement(v));
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Near-zero vectors are skipped rather than divided by their length. Example: (3, 4, 0) has
    // length 5 and becomes (0.6, 0.8, 0).
    if (len < 1e-20f) continue;
    const float inv = 1.0f / len;
    for (int k = 0; k < 3; ++k) n[k] *= inv;
  }
}
