#include "script/ScriptHeap.h"

#include "core/Heap.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Main thread only, like every script block: no atomics.
constinit ScriptHeap sLuaHeap;
uint64_t sLuaInMainHeap = 0;
bool sbRefuseGlobalBlocks = false;
bool sbRefuseEveryBlock = false;

void* AllocateGlobal(size_t n) {
  if (sbRefuseGlobalBlocks) return nullptr;
  void* block = Heap::Alloc(eLuaAlloc, n);
  if (block) sLuaInMainHeap += HeapBlockSize(block);
  return block;
}

// A new block for n bytes: the private heap below the limit when it has
// room, else the global heap. Null when neither has one.
void* NewBlock(size_t n) {
  if (n < ScriptHeap::kSmallBlockLimit)
    if (void* q = sLuaHeap.Alloc(n)) return q;
  return AllocateGlobal(n);
}

// Pooled blocks the private heap has no room for: a second pool whose chunks
// come from the global heap, so that a state which outgrows the private heap
// keeps its small blocks headerless and off the C library's lists. Like the
// private heap's pool, each live block counts its class's size (in the
// global-heap bytes) and the chunks nothing; they go back when its last
// block is freed.
void* TakeGlobalChunk(void*) {
  return sbRefuseGlobalBlocks ? nullptr : Heap::Alloc(eLuaAlloc, svm::SmallBlockPool::kChunkSize);
}
void GiveGlobalChunk(void*, void* chunk) { Heap::Free(chunk); }
constinit svm::SmallBlockPool sGlobalPool{svm::SmallBlockPool::ChunkSource{TakeGlobalChunk, GiveGlobalChunk, nullptr}};
uint64_t sGlobalPooledBytes = 0;

void* NewPooledBlock(size_t n) {
  if (void* q = sLuaHeap.Alloc(n)) return q;
  void* q = sGlobalPool.TakeBlock(n);
  if (q) {
    sGlobalPooledBytes += svm::SmallBlockPool::PooledBytes(n);
    sLuaInMainHeap += svm::SmallBlockPool::PooledBytes(n);
  }
  return q;
}

} // namespace

ScriptHeap::~ScriptHeap() {
  if (mpBlock) Heap::Free(mpBlock);
  mpBlock = nullptr;
}

bool ScriptHeap::EnsureAllocated() {
  if (mpBlock) return true;
  mpBlock = static_cast<char*>(Heap::Alloc(eLuaAlloc, kHeapBytes));
  if (!mpBlock) return false;
  // The interpreter keeps max-aligned data (userdata) in its blocks.
  mTlsf.Init(eLuaAlloc, mpBlock, mpBlock + kHeapBytes, 16);
  return true;
}

void* ScriptHeap::Realloc(void* p, size_t size, size_t n) {
  if (!p) return Alloc(n);
  if (!mpBlock) return nullptr;
  using svm::SmallBlockPool;
  if (!SmallBlockPool::IsPooled(size) && !SmallBlockPool::IsPooled(n)) return mTlsf.Realloc(p, n);
  if (SmallBlockPool::IsPooled(size) && SmallBlockPool::IsPooled(n) &&
      SmallBlockPool::PooledBytes(size) == SmallBlockPool::PooledBytes(n))
    return p;
  // Into or out of the pool, or between classes: the block moves.
  void* q = Alloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(size, n));
  Free(p, size);
  return q;
}

void* ScriptHeap::TakeChunk(void* heap) {
  ScriptHeap* self = static_cast<ScriptHeap*>(heap);
  // Once TLSF had no room for a chunk, every small request that finds its
  // class empty would ask again: it asks only after a chunk's worth of its
  // blocks were freed since.
  size_t used = self->mTlsf.GetUsedBytes();
  if (used + svm::SmallBlockPool::kChunkSize > self->mUsedWhenRefused) return nullptr;
  void* chunk = self->AllocFromTlsf(svm::SmallBlockPool::kChunkSize);
  if (chunk) self->mChunkAccounting += self->mTlsf.GetBlockSize(chunk);
  else self->mUsedWhenRefused = used;
  return chunk;
}

void ScriptHeap::GiveChunk(void* heap, void* chunk) {
  ScriptHeap* self = static_cast<ScriptHeap*>(heap);
  self->mChunkAccounting -= self->mTlsf.GetBlockSize(chunk);
  self->mTlsf.Free(chunk);
}

ScriptHeap& GetScriptHeap() { return sLuaHeap; }

uint64_t GetScriptBytesInMainHeap() { return sLuaInMainHeap; }

void SetScriptGlobalHeapRefusing(bool refuse) { sbRefuseGlobalBlocks = refuse; }
void SetScriptAllocatorRefusing(bool refuse) { sbRefuseEveryBlock = refuse; }

namespace {

[[gnu::noinline]] void* AllocateSlow(void* p, size_t osize, size_t nsize) {
  using svm::SmallBlockPool;
  if (nsize == osize) return p;
  if (nsize == 0) {
    ScriptManager::FreeBlock(p, osize);
    return nullptr;
  }
  if (sbRefuseEveryBlock) [[unlikely]]
    return nullptr;
  // Every block of a pooled size is pooled (in the private heap when it has
  // room); a larger block may grow or shrink in place inside the private
  // heap; otherwise the block moves, with its contents. A global block always
  // moves, so one that shrank below the limit comes back into the private
  // heap when it has room.
  void* q;
  if (SmallBlockPool::IsPooled(nsize)) {
    if (p && SmallBlockPool::IsPooled(osize) &&
        SmallBlockPool::PooledBytes(osize) == SmallBlockPool::PooledBytes(nsize))
      return p;
    q = NewPooledBlock(nsize);
  } else if (p && !SmallBlockPool::IsPooled(osize) && sLuaHeap.Contains(p)) {
    q = nsize < ScriptHeap::kSmallBlockLimit ? sLuaHeap.Realloc(p, osize, nsize) : nullptr;
    if (q) return q;
    q = AllocateGlobal(nsize);
  } else {
    q = NewBlock(nsize);
  }
  if (!q) return nullptr;
  if (p) {
    std::memcpy(q, p, std::min(osize, nsize));
    ScriptManager::FreeBlock(p, osize);
  }
  return q;
}

} // namespace

void* ScriptManager::Allocate(void*, void* p, size_t osize, size_t nsize) {
  // The commonest calls without a frame: a new small block off its class's
  // free list in the private heap, and a small private block freed.
  using svm::SmallBlockPool;
  if (!p) {
    if (nsize - 1 < SmallBlockPool::kMaxPooledSize && !sbRefuseEveryBlock)
      if (void* q = sLuaHeap.AllocListed(nsize)) return q;
  } else if (nsize == 0 && SmallBlockPool::IsPooled(osize) && sLuaHeap.Contains(p)) {
    if (sLuaHeap.FreeNotLast(p, osize)) return nullptr;
  }
  return AllocateSlow(p, osize, nsize);
}

void ScriptManager::FreeBlock(void* p, size_t size) {
  if (!p) return;
  if (sLuaHeap.Contains(p)) {
    sLuaHeap.Free(p, size);
  } else if (svm::SmallBlockPool::IsPooled(size)) {
    sGlobalPool.GiveBlock(p, size);
    sGlobalPooledBytes -= svm::SmallBlockPool::PooledBytes(size);
    sLuaInMainHeap -= svm::SmallBlockPool::PooledBytes(size);
    if (sGlobalPooledBytes == 0) sGlobalPool.ReleaseChunks();
  } else {
    sLuaInMainHeap -= HeapBlockSize(p);
    Heap::Free(p);
  }
}
