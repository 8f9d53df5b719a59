#pragma once
#include "core/AsanPoison.h"
#include "core/ThreadScratch.h"

#include <cstddef>
#include <cstdint>

namespace scratch_detail {
// Bump allocation shared by both buffers: the block starts 8-aligned and the
// offset moves past it by advance (n, or n rounded up for the large buffer).
inline void* Bump(char* buffer, int32_t& offset, int32_t capacity, size_t n, size_t advance) {
  if (!buffer || n > size_t(capacity)) return nullptr;
  int32_t start = (offset + 7) & ~7;
  if (start > capacity || advance > size_t(capacity - start)) return nullptr;
  offset = start + static_cast<int32_t>(advance);
  UnpoisonMemory(buffer + start, n);
  return buffer + start;
}
} // namespace scratch_detail

// The calling thread's scratch buffers: a large one of 0x180000 bytes and a
// small one of 0x4000, each made from the global heap on first use, with
// bump offsets that callers save and restore as a stack (read the mark,
// allocate, use, restore; nested users restore in reverse order). Every
// block starts on an 8-byte boundary. Nothing is zero-filled.
class ThreadTempBuffer {
public:
  static constexpr int32_t kLargeBytes = 0x180000;
  static constexpr int32_t kSmallBytes = 0x4000;

  static int32_t GetFreeBytes(); // kLargeBytes - large offset
  static bool IsAllocated();     // the large buffer exists

  // Hands the caller everything from the current top to the end of the
  // large buffer until End; Allocate fails meanwhile. Null when the buffer
  // cannot be made.
  static void* Begin();
  static void End();
  static bool IsInUse();
  // The current top, reserving nothing.
  static void* GetCurrent();

  // n bytes from the large buffer; the offset moves by n rounded up to a
  // multiple of 4. Null while the buffer is held whole or when it is full.
  static void* Allocate(size_t n) {
    ThreadScratchRecord* r = tCurrentThreadData;
    if (!r || !r->mpLargeBuffer) return AllocateFirst(n);
    if (r->mbInUse) return nullptr;
    return scratch_detail::Bump(r->mpLargeBuffer, r->mLargeOffset, kLargeBytes, n, (n + 3) & ~size_t(3));
  }
  static int32_t GetMark();
  static void SetMark(int32_t mark);

  // n bytes from the small buffer (the offset moves by n); null when full.
  static void* AllocateSmall(size_t n) {
    ThreadScratchRecord* r = tCurrentThreadData;
    if (!r || !r->mpSmallBuffer) return AllocateSmallFirst(n);
    return scratch_detail::Bump(r->mpSmallBuffer, r->mSmallOffset, kSmallBytes, n, n);
  }
  static int32_t GetSmallMark();
  static void SetSmallMark(int32_t mark);

private:
  // The same, making the record and the buffer first.
  static void* AllocateFirst(size_t n);
  static void* AllocateSmallFirst(size_t n);
};

// A scoped temporary block: on the main thread from the large scratch
// buffer, restored when the object dies; off the main thread, or when the
// scratch buffer cannot serve it, from the global heap with a level-3
// message.
class TempBuffer {
public:
  explicit TempBuffer(size_t n);
  ~TempBuffer();
  TempBuffer(const TempBuffer&) = delete;
  TempBuffer& operator=(const TempBuffer&) = delete;

  void* Get() const { return mpBlock; }
  size_t GetSize() const { return mSize; }
  bool IsFromHeap() const { return mMark < 0; }

private:
  void* mpBlock;
  size_t mSize;
  int32_t mMark; // the large buffer's saved offset, -1 for a heap block
};

// Load-time scratch memory: the calling thread's large scratch buffer, else
// the load-time linear heap (core/LinearHeap.h). n is rounded up to a
// multiple of 4.
namespace ScratchLinearHeap {
void* Alloc(size_t n);
}
