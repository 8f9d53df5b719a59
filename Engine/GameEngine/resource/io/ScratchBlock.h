#pragma once
#include "core/Heap.h"
#include "core/TempBuffer.h"

#include <algorithm>
#include <cstdint>

// A block of at least the size asked for, held until the object dies: the
// calling thread's scratch buffer when no one holds it and it is large
// enough, else the heap (null when the heap cannot give it). Archive
// headers and file copies use it.
class ScratchBlock {
public:
  explicit ScratchBlock(int64_t size) : mSize(std::max<int64_t>(size, 1)) {
    if (!ThreadTempBuffer::IsInUse() && mSize <= ThreadTempBuffer::GetFreeBytes()) {
      mpData = static_cast<uint8_t*>(ThreadTempBuffer::Begin());
      mbScratch = mpData != nullptr;
    }
    if (!mpData) mpData = static_cast<uint8_t*>(Heap::Alloc(size_t(mSize)));
  }
  ~ScratchBlock() {
    if (mbScratch) ThreadTempBuffer::End();
    else Heap::Free(mpData);
  }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  uint8_t* Data() const { return mpData; }
  int64_t Size() const { return mSize; }

private:
  uint8_t* mpData = nullptr;
  int64_t mSize;
  bool mbScratch = false;
};
