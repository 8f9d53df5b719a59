#pragma once
#include <cstdint>

#include "core/Heap.h"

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

  IZ7Allocator* mpAllocator = nullptr;  // provides (and takes back) the vertex data
  int32_t mRefCount = 0;
  int32_t mNumVerts = 0;
  int32_t mVertSize = 0;   // bytes per vertex
  void* mpData = nullptr;  // mNumVerts x mVertSize bytes from mpAllocator, or null
};

// Serialize: the two counts member by member, then the mNumVerts x mVertSize
// bytes of vertex data raw. Reading gives the old block back to the
// allocator and takes a new one; a size that is negative, overflows, is
// larger than the bytes left or than the stored-block limit (or a record
// without an allocator) sets the stream's error flag, leaves the record
// without data (mNumVerts 0) and answers failed. Writing a record whose
// counts claim data it does not hold fails the same way.
int SerializeVertexSampleData(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
