#include "core/TempBuffer.h"

#include "core/AsanPoison.h"
#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/LinearHeap.h"
#include "core/Thread.h"

// Everything above a buffer's offset is poisoned, so a block used after its
// mark was restored (or after End) is reported by AddressSanitizer.

namespace {

char* MakeBuffer(char*& buffer, int32_t bytes) {
  if (!buffer) {
    buffer = static_cast<char*>(Heap::Alloc(size_t(bytes)));
    if (buffer) PoisonMemory(buffer, size_t(bytes));
  }
  return buffer;
}

char* Large(ThreadScratchRecord& r) { return MakeBuffer(r.mpLargeBuffer, ThreadTempBuffer::kLargeBytes); }
char* Small(ThreadScratchRecord& r) { return MakeBuffer(r.mpSmallBuffer, ThreadTempBuffer::kSmallBytes); }

// Moves an offset to a restored mark, poisoning what it gives back.
void Rewind(char* buffer, int32_t& offset, int32_t capacity, int32_t mark) {
  if (mark < 0) mark = 0;
  if (mark > capacity) mark = capacity;
  if (buffer) {
    if (mark < offset) PoisonMemory(buffer + mark, size_t(offset - mark));
    else UnpoisonMemory(buffer + offset, size_t(mark - offset));
  }
  offset = mark;
}

} // namespace

void ReleaseThreadScratchRecord(ThreadScratchRecord& record) {
  // The pool lives inside its memory block; freeing the block frees both.
  Heap::Free(record.mpTlsfMemory);
  if (record.mpLargeBuffer) UnpoisonMemory(record.mpLargeBuffer, size_t(ThreadTempBuffer::kLargeBytes));
  if (record.mpSmallBuffer) UnpoisonMemory(record.mpSmallBuffer, size_t(ThreadTempBuffer::kSmallBytes));
  Heap::Free(record.mpLargeBuffer);
  Heap::Free(record.mpSmallBuffer);
  record = ThreadScratchRecord{};
}

int32_t ThreadTempBuffer::GetFreeBytes() { return kLargeBytes - CurrentThreadScratchRecord().mLargeOffset; }

bool ThreadTempBuffer::IsAllocated() { return CurrentThreadScratchRecord().mpLargeBuffer != nullptr; }

void* ThreadTempBuffer::Begin() {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  char* buffer = Large(r);
  if (!buffer) return nullptr;
  r.mbInUse = true;
  UnpoisonMemory(buffer + r.mLargeOffset, size_t(kLargeBytes - r.mLargeOffset));
  return buffer + r.mLargeOffset;
}

void ThreadTempBuffer::End() {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  r.mbInUse = false;
  if (r.mpLargeBuffer) PoisonMemory(r.mpLargeBuffer + r.mLargeOffset, size_t(kLargeBytes - r.mLargeOffset));
}

bool ThreadTempBuffer::IsInUse() { return CurrentThreadScratchRecord().mbInUse; }

void* ThreadTempBuffer::GetCurrent() {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  char* buffer = Large(r);
  return buffer ? buffer + r.mLargeOffset : nullptr;
}

void* ThreadTempBuffer::AllocateFirst(size_t n) {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  if (r.mbInUse) return nullptr;
  return scratch_detail::Bump(Large(r), r.mLargeOffset, kLargeBytes, n, (n + 3) & ~size_t(3));
}

int32_t ThreadTempBuffer::GetMark() { return CurrentThreadScratchRecord().mLargeOffset; }

void ThreadTempBuffer::SetMark(int32_t mark) {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  Rewind(r.mpLargeBuffer, r.mLargeOffset, kLargeBytes, mark);
}

void* ThreadTempBuffer::AllocateSmallFirst(size_t n) {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  return scratch_detail::Bump(Small(r), r.mSmallOffset, kSmallBytes, n, n);
}

int32_t ThreadTempBuffer::GetSmallMark() { return CurrentThreadScratchRecord().mSmallOffset; }

void ThreadTempBuffer::SetSmallMark(int32_t mark) {
  ThreadScratchRecord& r = CurrentThreadScratchRecord();
  Rewind(r.mpSmallBuffer, r.mSmallOffset, kSmallBytes, mark);
}

// ----------------------------------------------------------------- TempBuffer

TempBuffer::TempBuffer(size_t n) : mpBlock(nullptr), mSize(n), mMark(-1) {
  if (IsMainThread()) {
    int32_t mark = ThreadTempBuffer::GetMark();
    mpBlock = ThreadTempBuffer::Allocate(n);
    if (mpBlock) {
      mMark = mark;
      return;
    }
  }
  mpBlock = Heap::Alloc(n);
  // Off the main thread the heap is where temporary blocks come from, so
  // there is no fall-back to report.
  if (IsMainThread())
    ConsoleHookPrintf(3, nullptr, "Temp buffer failed to allocate %zu bytes, allocating from heap.\n", n);
}

TempBuffer::~TempBuffer() {
  if (mMark < 0) Heap::Free(mpBlock);
  else ThreadTempBuffer::SetMark(mMark);
}

// ------------------------------------------------------- Z7FastTempAllocator
// The small buffer first, then the large one, then the heap when both are
// full; Free gives back only heap blocks (scratch memory returns when the
// owner restores the buffers' marks).

void* Z7FastTempAllocator::Allocate(size_t n) {
  if (void* p = ThreadTempBuffer::AllocateSmall(n)) return p;
  if (void* p = ThreadTempBuffer::Allocate(n)) return p;
  // Both buffers full: a heap block, which Free gives back.
  return Heap::Alloc(n);
}

void Z7FastTempAllocator::Free(void* p) {
  if (!p) return;
  const ThreadScratchRecord* r = tCurrentThreadData;
  const auto inside = [p](const char* buffer, int32_t bytes) {
    return buffer && static_cast<const char*>(p) >= buffer && static_cast<const char*>(p) < buffer + bytes;
  };
  if (r && (inside(r->mpSmallBuffer, ThreadTempBuffer::kSmallBytes) ||
            inside(r->mpLargeBuffer, ThreadTempBuffer::kLargeBytes)))
    return; // back when the owner restores its mark
  Heap::Free(p);
}

// -------------------------------------------------------- ScratchLinearHeap

void* ScratchLinearHeap::Alloc(size_t n) {
  n = (n + 3) & ~size_t(3);
  if (void* p = ThreadTempBuffer::Allocate(n)) return p;
  return LoadTimeScratchHeap().Alloc(n, 8);
}
