/*
 * Backs the bump allocator. AllocPage takes header-plus-data blocks from Heap and links them into
 * the chain. AllocSlow walks on from the current page and appends a page when nothing fits. The
 * reset functions rewind or free the chain, and page space stays poisoned until a block is handed
 * out.
 */
#include "core/LinearHeap.h"

#include "core/AsanPoison.h"
#include "core/Heap.h"

// The header struct must fit in the 32 bytes reserved before the data, or PageData would overlap
// it.
static_assert(sizeof(LinearHeap::Page) <= LinearHeap::kPageHeaderBytes);

namespace {
constexpr size_t kPageDataAlign = LinearHeap::kPageDataAlign;
// Keeps header plus data within 0x7FFFFFFF, so mDataSize and mUsed fit their int32 fields.
constexpr size_t kMaxPageData = 0x7FFFFFFF - LinearHeap::kPageHeaderBytes;
} // namespace

// Unused page space is poisoned: a record used after the reset that dropped
// it is reported by AddressSanitizer.

LinearHeap::Page* LinearHeap::AllocPage(size_t n, Page* after) {
  size_t dataSize = n > size_t(mDefaultPageSize) ? n : size_t(mDefaultPageSize);
  if (dataSize > kMaxPageData) return nullptr;
  Page* p = static_cast<Page*>(Heap::Alloc(dataSize + kPageHeaderBytes));
  if (!p) return nullptr;
  p->mDataSize = static_cast<int32_t>(dataSize);
  p->mUsed = 0;
  if (after) {
    p->mpNext = after->mpNext;
    after->mpNext = p;
  } else {
    p->mpNext = mpFirst;
    mpFirst = p;
  }
  ++mPageCount;
  mTotalBytes += static_cast<int64_t>(dataSize);
  mpCurrent = p;
  PoisonMemory(PageData(p), dataSize);
  return p;
}

// Wide alignments, and requests the current page cannot hold (or no page
// yet): try the current page and those after it, then add one.
void* LinearHeap::AllocSlow(size_t n, size_t alignment) {
  // Zero would make the mask alignment - 1 wrap to all ones, so it is taken as 1.
  if (alignment == 0) alignment = 1;
  Page* last = mpCurrent;
  for (Page* p = mpCurrent; p; p = p->mpNext) {
    mpCurrent = last = p;
    char* data = PageData(p);
    uintptr_t top = reinterpret_cast<uintptr_t>(data) + uintptr_t(p->mUsed);
    // Rounds the absolute address, not the offset, so alignments above 16 hold: data at 0x1010
    // with 8 used and alignment 64 rounds 0x1018 up to 0x1040, giving start 48.
    size_t start = ((top + alignment - 1) & ~uintptr_t(alignment - 1)) - reinterpret_cast<uintptr_t>(data);
    if (start <= size_t(p->mDataSize) && n <= size_t(p->mDataSize) - start) {
      p->mUsed = static_cast<int32_t>(start + n);
      UnpoisonMemory(data + start, n);
      return data + start;
    }
  }
  // Past the last page. Wider alignments than the data's need slack.
  size_t slack = alignment > kPageDataAlign ? alignment : 0;
  // Page data is only 16-aligned, so alignment extra bytes make room for an aligned start; the
  // test keeps n + slack from overflowing.
  if (n > kMaxPageData - slack) return nullptr;
  Page* p = AllocPage(n + slack, last);
  if (!p) return nullptr;
  char* data = PageData(p);
  size_t start = ((reinterpret_cast<uintptr_t>(data) + alignment - 1) & ~uintptr_t(alignment - 1)) -
                 reinterpret_cast<uintptr_t>(data);
  p->mUsed = static_cast<int32_t>(start + n);
  UnpoisonMemory(data + start, n);
  return data + start;
}

void LinearHeap::DestroyWrappers() {
  for (ObjWrapperBase* w = mpObjects; w;) {
    ObjWrapperBase* next = w->mpNext;
    w->~ObjWrapperBase();
    w = next;
  }
  mpObjects = nullptr;
  mObjectCount = 0;
}

void LinearHeap::DestroyObjects() {
  DestroyWrappers();
  for (Page* p = mpFirst; p; p = p->mpNext) {
    p->mUsed = 0;
    PoisonMemory(PageData(p), size_t(p->mDataSize));
  }
  mpCurrent = mpFirst;
}

void LinearHeap::FreeAll() {
  DestroyWrappers();
  for (Page* p = mpFirst; p;) {
    Page* next = p->mpNext;
    // Lifts the poison before the block goes back to Heap, whose next user would otherwise be
    // reported.
    UnpoisonMemory(PageData(p), size_t(p->mDataSize));
    Heap::Free(p);
    p = next;
  }
  mpFirst = mpCurrent = nullptr;
  mPageCount = 0;
  mTotalBytes = 0;
}

LinearHeap& RenderFrameHeap() {
  static LinearHeap heap(0x20000);
  return heap;
}

LinearHeap& LoadTimeScratchHeap() {
  static LinearHeap heap(0x80000);
  return heap;
}

LinearHeap& SerializePlanHeap() {
  static LinearHeap heap(0x10000);
  return heap;
}
