#pragma once
#include <cstdint>

struct MetaClassDescription;

// An owned block of bytes from the global heap with its size.
class BinaryBuffer {
public:
  BinaryBuffer() = default;
  BinaryBuffer(const BinaryBuffer& other);
  BinaryBuffer& operator=(const BinaryBuffer& other);
  ~BinaryBuffer() { Clear(); }

  void Clear();
  // Frees the old block; size <= 0 leaves the buffer empty, otherwise a new
  // block of size bytes, filled from source when one is given.
  void SetData(int32_t size, const void* source);

  // Reading a stored buffer: frees the old block, then takes a block of the
  // stated size when it is non-negative, fits the bytes left in the stream
  // and the sanity limit. On failure the buffer stays empty and the answer
  // is false; the caller sets the stream's error state.
  bool AllocateForRead(int32_t storedSize, uint64_t bytesLeft);

  // Its type description and stream form (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class BinaryBuffer";
  static void InitMetaClassDescription(MetaClassDescription& description);

  uint8_t* mpData = nullptr;
  int32_t mDataSize = 0;
};
