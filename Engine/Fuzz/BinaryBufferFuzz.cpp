// Arbitrary bytes as stored binary buffers (StoredBlockFuzz.h gives the
// input form): a stated size the stream cannot hold leaves an empty buffer.
#include "StoredBlockFuzz.h"
#include "core/BinaryBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BinaryBuffer first, second;
  second.SetData(3, "old");
  fuzzblock::ReadAndWriteTwo(data, size, GetMetaClassDescription<BinaryBuffer>(), &first, &second);
  return 0;
}
