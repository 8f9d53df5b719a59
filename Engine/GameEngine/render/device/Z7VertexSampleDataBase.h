#pragma once
#include "core/Heap.h"
#include "core/Pool.h"

#include <cstdint>

struct MetaClassDescription;
struct MetaMemberDescription;

// Vertex sample data (the positions or normals of one vertex-animation
// sample) that sample references share: pooled, reference counted, copied
// on write, its block from the allocator that made it.
class Z7VertexSampleDataBase {
public:
  static constexpr char kMetaTypeName[] = "class Z7VertexSampleDataBase";
  // Members mNumVerts and mVertSize and the Serialize below; the function
  // table offers nothing (New answers null).
  static void InitMetaClassDescription(MetaClassDescription& description);

  Z7VertexSampleDataBase() = default;
  Z7VertexSampleDataBase(const Z7VertexSampleDataBase&) = delete;
  Z7VertexSampleDataBase& operator=(const Z7VertexSampleDataBase&) = delete;

  // Shared records live in the class pool "Z7VertexSampleDataBase".
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // The two allocators vertex data comes from: the global heap, and the
  // calling thread's scratch buffers (whose owner restores its marks).
  static IZ7Allocator& HeapAllocator();
  static IZ7Allocator& FastTempAllocator();

  // A new shared record without vertices (stride 12) over allocator (the
  // heap by default), holding one reference; null when the pool has no
  // block.
  static Z7VertexSampleDataBase* Create(IZ7Allocator* allocator = nullptr);
  // An empty holder receives a new empty record; the holder's record.
  static Z7VertexSampleDataBase* Create(Z7VertexSampleDataBase*& holder);
  // A record with other's count, stride and bytes, its block from
  // allocator, no reference yet (mNumVerts 0 when the block cannot be had).
  Z7VertexSampleDataBase(IZ7Allocator& allocator, const Z7VertexSampleDataBase& other);
  // +1 or -1; at 0 the vertex block goes back to its allocator and the
  // record to its pool.
  void ModifyRefCount(int delta);
  // Copy on write: the holder's record when it is its only holder; a new
  // empty one for an empty holder; else a copy that replaces the holder's
  // reference to the shared one. New records and copies come from
  // allocator (the heap by default; the fast temporary allocator gives the
  // walk's temporary write access). Null when memory runs out (the holder
  // then keeps what it had).
  static Z7VertexSampleDataBase* MakeUnique(Z7VertexSampleDataBase*& holder, IZ7Allocator* allocator = nullptr);

  // n elements: the first min(n, count) kept, the rest zero; nothing when
  // n is the count. 0 frees the block. False (unchanged) when the block
  // cannot be had.
  bool Resize(int32_t n);
  void* GetElement(int32_t i) const { return static_cast<char*>(mpData) + size_t(i) * size_t(mVertSize); }
  void SetElement(int32_t i, const void* bytes);
  // Same count, stride and bytes.
  bool operator==(const Z7VertexSampleDataBase& other) const;

  // The blends of 3-float vectors, src's element i against this object's
  // element start + i; each step rounded to single precision. A source
  // without elements does nothing; this object first grows to start +
  // src's count when it holds fewer (new elements zero). The position and
  // normal forms are one operation under two names.
  void LerpPositions(const Z7VertexSampleDataBase& src, float t, int32_t start = 0);
  void LerpNormals(const Z7VertexSampleDataBase& src, float t, int32_t start = 0) { LerpPositions(src, t, start); }
  void AddScaledPositions(const Z7VertexSampleDataBase& src, float w, int32_t start = 0);
  void AddScaledNormals(const Z7VertexSampleDataBase& src, float w, int32_t start = 0) {
    AddScaledPositions(src, w, start);
  }
  void AddPositions(const Z7VertexSampleDataBase& src, int32_t start = 0);
  void AddNormals(const Z7VertexSampleDataBase& src, int32_t start = 0) { AddPositions(src, start); }
  void SubtractPositions(const Z7VertexSampleDataBase& src);
  void SubtractNormals(const Z7VertexSampleDataBase& src) { SubtractPositions(src); }
  // Normalises every 3-float vector; those shorter than 1e-20 stay.
  void NormalizeAll();

  IZ7Allocator* mpAllocator = nullptr; // provides (and takes back) the vertex data
  int32_t mRefCount = 0;
  int32_t mNumVerts = 0;
  int32_t mVertSize = 0;  // bytes per vertex
  void* mpData = nullptr; // mNumVerts x mVertSize bytes from mpAllocator, or null
};

// The four sample references a vertex-sample holder keeps side by side.
struct VertexSamplePtrs {
  Z7VertexSampleDataBase* mpData[4] = {};
};
// Drops the four references, last to first, each set to null before its
// release; null entries are skipped.
void ReleaseVertexSamplePtrs(VertexSamplePtrs& holder);

// Serialize: the two counts member by member, then the mNumVerts x mVertSize
// bytes of vertex data raw. Reading gives the old block back to the
// allocator and takes a new one; a size that is negative, overflows, is
// larger than the bytes left or than the stored-block limit (or a record
// without an allocator) sets the stream's error flag, leaves the record
// without data (mNumVerts 0) and answers failed. Writing a record whose
// counts claim data it does not hold fails the same way.
int SerializeVertexSampleData(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
