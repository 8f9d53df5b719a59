#pragma once
#include "core/NeverDestroyed.h"
#include "core/Thread.h"

#include <cstddef>
#include <cstdint>
#include <new>

struct PoolChunk;

// A fixed-size block pool: blocks of one size carved from chunks of
// contiguous heap memory, a free list per chunk, growth by whole chunks and
// emptied chunks handed back to the heap by Pool::TrimAll (once per frame).
// Every pool has its own lock, so any thread may allocate and free.
//
// A free block holds the address of the next free block of its chunk at
// offset 0 and the free marker kFreeMarker at offset 8; handing a block out
// sets the marker to 0. Blocks are therefore at least 16 bytes and 8-aligned.
//
// Two kinds of pool exist:
//  - the ten size classes ("Block8" ... "Block768"), found by size with
//    Pool::FindForSize; look the pool up once, keep it in a function-local
//    static, then call Alloc/Free on it;
//  - one pool per frequently made class, declared with DeclareClassPool<T>
//    (below).
class Pool {
public:
  static constexpr uint32_t kFreeMarker = 0x12345678u;
  static constexpr int kMinBlockSize = 16;

  // Builds a pool and registers it in the list of all pools (and, with
  // sizeClass, in the size-class list that FindForSize searches). The first
  // chunk always exists; it holds firstChunkBlocks blocks when that is above
  // 0. Later chunks hold growthBlocks blocks; with growthBlocks 0 the pool
  // never grows and serves further blocks from the global heap.
  // blockSize is raised to kMinBlockSize and to a multiple of 8.
  Pool(bool sizeClass, const char* name, int blockSize, int firstChunkBlocks, int growthBlocks);
  // Releases every chunk to the heap and leaves both lists. The engine's own
  // pools are never destroyed; this serves pools that tests make.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // The smallest size class whose blocks hold n bytes; null above 1536.
  static Pool* FindForSize(size_t n);

  // One block (null only when the heap fails). Size and tag are accepted
  // for the callers' records and otherwise ignored.
  void* Alloc(size_t size = 0, const char* tag = nullptr);
  // True when the block was this pool's. A block that lies in no chunk of a
  // growing pool is left alone (false); a pool that never grows frees it to
  // the heap, where its overflow blocks came from.
  bool Free(void* block);

  // Every pool: each chunk but the newest whose blocks are all free goes
  // back to the heap.
  static void TrimAll();

  uint64_t GetTotalBytes();
  uint64_t GetUsedBytes();
  int GetChunkCount();
  const char* GetName() const { return mpName; }
  int GetBlockSize() const { return mBlockSize; }

private:
  PoolChunk* AddChunk(int blocks);
  void ReleaseChunk(PoolChunk* chunk);
  PoolChunk* FindChunk(const void* block) const;
  void Trim();

  friend struct PoolRegistry;

  // Registry links (all pools; size classes).
  Pool* mpPrev = nullptr;
  Pool* mpNext = nullptr;
  Pool* mpPrevSize = nullptr;
  Pool* mpNextSize = nullptr;

  CriticalSection mLock{4000};

  // Chunks, newest first.
  int mChunkCount = 0;
  PoolChunk* mpHead = nullptr;
  PoolChunk* mpTail = nullptr;

  int mBlockSize;
  int mFirstChunkBlocks;
  int mGrowthBlocks;
  bool mbSizeClass;
  const char* mpName;

  // Chunks sorted by address, so Free finds a block's chunk by bisection
  // however many chunks the pool has (ranges kept here: no pointer chasing).
  struct ChunkRange {
    const char* mpStart;
    const char* mpEnd;
    PoolChunk* mpChunk;
  };
  ChunkRange* mpByAddress = nullptr;
  int mIndexedCount = 0;
  int mByAddressCapacity = 0;
  // No chunk newer than this one has a free block: Alloc starts its
  // newest-first search here.
  PoolChunk* mpAllocFrom = nullptr;
  uint64_t mNextChunkSerial = 0;
};

// The block size a class pool uses for T: sizeof(T) rounded up to 8 (and at
// least the 16 bytes a free block needs). A class aligned above 8 cannot live
// in a pool, whose blocks are 8-aligned.
template <class T>
constexpr int PoolBlockSizeFor() {
  static_assert(alignof(T) <= 8, "pool blocks are 8-byte aligned; a class aligned above 8 cannot be pooled");
  constexpr size_t n = (sizeof(T) + 7) & ~size_t(7);
  return static_cast<int>(n < Pool::kMinBlockSize ? Pool::kMinBlockSize : n);
}

// Declares the pool of class T on first call and returns it ever after. The
// pool is never destroyed, so objects freed during static destruction still
// find it. Call it from exactly one place per class, with the class's name
// and chunk counts, typically:
//
//   // Agent.h
//   class Agent {
//   public:
//     static Pool& GetPool();
//     static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
//     static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
//   };
//   // Agent.cpp
//   Pool& Agent::GetPool() { return DeclareClassPool<Agent>("Agent", 1024, 256); }
template <class T>
Pool& DeclareClassPool(const char* name, int firstChunkBlocks, int growthBlocks) {
  static NeverDestroyed<Pool> pool(false, name, PoolBlockSizeFor<T>(), firstChunkBlocks, growthBlocks);
  return *pool;
}

// operator new/delete of a pooled class. A derived class larger than the
// pool's blocks is served by the heap, and its delete finds it there.
void* PoolOperatorNew(Pool& pool, size_t n);
void PoolOperatorDelete(Pool& pool, void* p);
