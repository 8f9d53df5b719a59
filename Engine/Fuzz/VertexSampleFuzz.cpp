// Arbitrary bytes as stored vertex sample data (StoredBlockFuzz.h gives the
// input form): counts whose product the stream cannot hold leave a record
// without data.
#include "StoredBlockFuzz.h"
#include "render/device/Z7VertexSampleDataBase.h"

namespace {

struct HeapSamples : Z7VertexSampleDataBase {
  HeapSamples() { mpAllocator = &mHeap; }
  ~HeapSamples() { mHeap.Free(mpData); }
  Z7HeapAllocator mHeap;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeapSamples first, second;
  second.mNumVerts = 1;
  second.mVertSize = 12;
  second.mpData = second.mHeap.Allocate(12);
  std::memset(second.mpData, 0, 12);
  fuzzblock::ReadAndWriteTwo(data, size, GetMetaClassDescription<Z7VertexSampleDataBase>(), &first, &second);
  return 0;
}
