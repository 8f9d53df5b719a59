#pragma once
#include "core/Heap.h"
#include "core/Pool.h"

#include <cstdint>

struct MetaClassDescription;
struct MetaMemberDescription;

// Vertex sample data (the positions or normals of one vertex-animation
// sample) that sample references share. Only what its type description and
// stream form need is here; the vertex-buffer work adds the reference
// counting, copy on write and pooled records.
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

  // A new shared record over the heap, without vertices (stride 12),
  // holding one reference; null when the pool has no block.
  static Z7VertexSampleDataBase* Create();
  // An empty holder receives a new empty record; the holder's record.
  static Z7VertexSampleDataBase* Create(Z7VertexSampleDataBase*& holder);
  // +1 or -1; at 0 the vertex block goes back to its allocator and the
  // record to its pool.
  void ModifyRefCount(int delta);
  // Copy on write: the holder's record when it is its only holder; a new
  // empty one for an empty holder; else a copy over the heap (one
  // reference) that replaces the holder's reference to the shared one.
  // Null when memory runs out (the holder then keeps what it had).
  static Z7VertexSampleDataBase* MakeUnique(Z7VertexSampleDataBase*& holder);
  // Blends the first 3 floats of every vertex toward other's by weight;
  // the data first grows to other's vertex count when it has fewer (new
  // vertices start at zero).
  void LerpNormals(const Z7VertexSampleDataBase& other, float weight);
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
