#include "online/PendingWebCallbacks.h"

#include "core/AsanPoison.h"
#include "core/NeverDestroyed.h"
#include "core/Thread.h"

#include <atomic>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Records = std::vector<PendingWebCallback*>;

// The queued records in arrival order. A pass swaps the whole vector out
// under the lock and hands the queue the room of the vector the previous
// pass emptied, so appends in steady state neither allocate nor take more
// than the one lock.
struct Queue {
  Queue() = default;
  ~Queue() {
    for (PendingWebCallback* callback : mQueued) delete callback;
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  CriticalSection mLock{4000};
  Records mQueued;
  Records mSpare; // empty; its room goes to the queue at the next take
};

// Made on first use, from whichever thread comes first.
Queue& GetQueue() {
  static Queue sQueue;
  return sQueue;
}

// The whole queue, leaving it empty, under the lock.
Records TakeAll() {
  Queue& queue = GetQueue();
  Records taken;
  CriticalSectionLock lock(&queue.mLock);
  if (queue.mQueued.empty()) return taken; // the queue keeps its room
  taken.swap(queue.mQueued);
  queue.mQueued.swap(queue.mSpare);
  return taken;
}

// Keeps an emptied vector's room for a later pass.
void GiveBackRoom(Records& emptied) {
  emptied.clear();
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  if (queue.mSpare.capacity() < emptied.capacity()) queue.mSpare.swap(emptied);
}

// Blocks of dropped plain records, at most kKept of them (a burst's worth);
// the rest go back to the heap. Held blocks are poisoned for
// AddressSanitizer, and their addresses kept apart from them, where the
// leak checker sees them. The lock is held for a few instructions only, so
// a waiter spins.
class RecordBlocks {
public:
  static constexpr size_t kBlockBytes = sizeof(PendingWebCallback);

  void* Take() {
    Lock();
    void* block = mCount > 0 ? mBlocks[--mCount] : nullptr;
    if (block) UnpoisonMemory(block, kBlockBytes);
    Unlock();
    return block;
  }

  bool Keep(void* block) {
    Lock();
    const bool kept = mCount < kKept;
    if (kept) {
      mBlocks[mCount++] = block;
      PoisonMemory(block, kBlockBytes);
    }
    Unlock();
    return kept;
  }

private:
  static constexpr int kKept = 256;

  void Lock() {
    while (mLocked.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  void Unlock() { mLocked.store(false, std::memory_order_release); }

  std::atomic<bool> mLocked{false};
  int mCount = 0;
  void* mBlocks[kKept] = {};
};

// Never destroyed: records may be dropped during the process's exit.
RecordBlocks& KeptBlocks() {
  static NeverDestroyed<RecordBlocks> sBlocks;
  return *sBlocks;
}

} // namespace

void* PendingWebCallback::operator new(size_t n) {
  if (n == RecordBlocks::kBlockBytes)
    if (void* block = KeptBlocks().Take()) return block;
  return ::operator new(n);
}

void PendingWebCallback::operator delete(void* p, size_t n) {
  if (!p) return;
  if (n == RecordBlocks::kBlockBytes && KeptBlocks().Keep(p)) return;
  ::operator delete(p);
}

void AppendPendingWebCallback(PendingWebCallback* callback) {
  if (!callback) return;
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  queue.mQueued.push_back(callback);
}

void RunPendingWebCallbacks(lua_State* L) {
  Records taken = TakeAll();
  if (taken.empty()) return;
  for (PendingWebCallback* callback : taken) {
    callback->Run(L);
    delete callback;
  }
  GiveBackRoom(taken);
}

void ClearPendingWebCallbacks() {
  Records dropped = TakeAll();
  // Outside the lock: a record's destructor may queue or clear in turn.
  for (PendingWebCallback* callback : dropped) delete callback;
}

int PendingWebCallbackCount() {
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  return int(queue.mQueued.size());
}

bool PendingWebCallbackHeadIsAlone() {
  Queue& queue = GetQueue();
  CriticalSectionLock lock(&queue.mLock);
  return queue.mQueued.empty();
}
