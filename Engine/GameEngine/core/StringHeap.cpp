/*
 * Serves string buffers from a single arena of kArenaBytes. The arena is made on first Alloc and
 * run as a TLSF pool, and requests it cannot serve go to the global heap. Alloc and Free share one
 * Arena under its lock. Free tells arena blocks from heap blocks by address, so both kinds go
 * through the same call. The byte counts add up TLSF block sizes, so they can be larger than the
 * sizes asked for.
 */
#include "core/StringHeap.h"

#include "core/Heap.h"
#include "core/NeverDestroyed.h"
#include "core/Thread.h"
#include "core/Tlsf.h"

namespace {

// Never torn down: Strings held by other statics are freed after ours
// would have been destroyed.
struct Arena {
  CriticalSection mLock{4000};
  char* mpMemory = nullptr;
  TlsfControl* mpControl = nullptr;
  size_t mUsedBytes = 0;
  size_t mHighWater = 0;

  bool Owns(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return mpMemory && c >= mpMemory && c < mpMemory + StringHeap::kArenaBytes;
  }
};

Arena& TheArena() {
  static NeverDestroyed<Arena> arena;
  return *arena;
}

} // namespace

void* StringHeap::Alloc(size_t n) {
  Arena& a = TheArena();
  {
    CriticalSectionLock lock(&a.mLock);
    if (!a.mpMemory) {
      a.mpMemory = static_cast<char*>(Heap::Alloc(kArenaBytes));
      if (a.mpMemory) a.mpControl = tlsf_create(a.mpMemory, kArenaBytes);
    }
    if (void* p = TlsfMalloc(a.mpControl, n)) {
      a.mUsedBytes += TlsfBlockSize(p);
      if (a.mUsedBytes > a.mHighWater) a.mHighWater = a.mUsedBytes;
      return p;
    }
  }
  // Reached outside the lock, so the global heap is never called while the arena lock is held.
  return Heap::Alloc(n);
}

void StringHeap::Free(void* p) {
  if (!p) return;
  Arena& a = TheArena();
  {
    CriticalSectionLock lock(&a.mLock);
    if (a.Owns(p)) {
      a.mUsedBytes -= TlsfBlockSize(p);
      TlsfFree(a.mpControl, p);
      return;
    }
  }
  Heap::Free(p);
}

size_t StringHeap::GetUsedBytes() {
  Arena& a = TheArena();
  CriticalSectionLock lock(&a.mLock);
  return a.mUsedBytes;
}

size_t StringHeap::GetHighWaterMark() {
  Arena& a = TheArena();
  CriticalSectionLock lock(&a.mLock);
  return a.mHighWater;
}
