/*
 * Manages one owned byte block. A copy allocates its own block of the same size. Assignment copies
 * into a temporary and swaps, so the old block is freed by that temporary.
 */
#include "core/BinaryBuffer.h"

#include "core/Heap.h"
#include "core/StoredSize.h"

#include <cstring>
#include <utility>

BinaryBuffer::BinaryBuffer(const BinaryBuffer& other) {
  if (other.mDataSize > 0) {
    mpData = static_cast<uint8_t*>(Heap::Alloc(static_cast<size_t>(other.mDataSize)));
    // If Alloc fails, the copy stays empty with size 0.
    if (mpData) {
      mDataSize = other.mDataSize;
      if (other.mpData) std::memcpy(mpData, other.mpData, static_cast<size_t>(mDataSize));
    }
  }
}

BinaryBuffer& BinaryBuffer::operator=(const BinaryBuffer& other) {
  if (this != &other) {
    BinaryBuffer copy(other);
    std::swap(mpData, copy.mpData);
    std::swap(mDataSize, copy.mDataSize);
  }
  return *this;
}

void BinaryBuffer::Clear() {
  if (mpData) Heap::Free(mpData);
  mpData = nullptr;
  mDataSize = 0;
}

void BinaryBuffer::SetData(int32_t size, const void* source) {
  Clear();
  if (size <= 0) return;
  mpData = static_cast<uint8_t*>(Heap::Alloc(static_cast<size_t>(size)));
  if (!mpData) return;
  mDataSize = size;
  if (source) std::memcpy(mpData, source, static_cast<size_t>(size));
}

bool BinaryBuffer::AllocateForRead(int32_t storedSize, uint64_t bytesLeft) {
  Clear();
  uint32_t bytes = 0;
  if (!CheckStoredBlockSize(storedSize, 1, bytesLeft, bytes)) return false;
  SetData(static_cast<int32_t>(bytes), nullptr);
  // The answer is true only when the new block holds exactly storedSize bytes, so a failed Alloc
  // also reports false.
  return mDataSize == storedSize;
}
