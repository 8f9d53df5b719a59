#pragma once
// The script state's memory. Every byte the interpreter uses comes through
// ScriptManager::Allocate: blocks under 4096 bytes live in a private 5 MB
// TLSF heap (the interpreter's many small strings, tables and closures stay
// out of the global heap), larger ones, and small ones the private heap has
// no room for, come from the global heap and are counted. The collection
// policy reads both measures.
//
// Blocks of up to 512 bytes come from a size-class pool whose 64 KB chunks
// are blocks of the private heap: they carry no header and take their
// class's size only (TLSF adds an 8-byte header and rounds to 16 bytes),
// which the interpreter's many small objects make up most of. The
// interpreter names every block's size when it frees or resizes it, so the
// pool finds the class from the size. The chunks go back to the private
// heap when the last pooled block is freed. Small blocks the private heap
// has no room for come from a second pool over the global heap.
#include "core/Tlsf.h"
#include "scriptvm/vm_pool.h"

#include <cstddef>
#include <cstdint>

class ScriptHeap {
public:
  static constexpr size_t kHeapBytes = 5242880;    // the private heap's one block
  static constexpr size_t kSmallBlockLimit = 4096; // smaller requests try the private heap

  constexpr ScriptHeap() = default;
  ScriptHeap(const ScriptHeap&) = delete;
  ScriptHeap& operator=(const ScriptHeap&) = delete;
  // Gives the block back to the global heap at exit.
  ~ScriptHeap();

  // The first call takes the block from the global heap and sets the TLSF
  // heap up over it; the block then stays for the run (closing a state
  // frees every script block into it). False when the global heap refused
  // the block (the private heap then stays empty and every block is global).
  bool EnsureAllocated();
  bool IsAllocated() const { return mpBlock != nullptr; }
  bool Contains(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return mpBlock && c >= mpBlock && c < mpBlock + kHeapBytes;
  }
  // The private heap's operations: size is the block's size as it was asked
  // for (or last resized to). Null (p kept) when the heap has no room, or
  // has no block.
  void* Alloc(size_t n) {
    if (!svm::SmallBlockPool::IsPooled(n)) return AllocFromTlsf(n);
    void* q = mPool.TakeBlock(n);
    if (q) mPooledBytes += svm::SmallBlockPool::PooledBytes(n);
    return q;
  }
  void* Realloc(void* p, size_t size, size_t n);
  void Free(void* p, size_t size) {
    if (!svm::SmallBlockPool::IsPooled(size)) {
      mTlsf.Free(p);
      return;
    }
    mPool.GiveBlock(p, size);
    mPooledBytes -= svm::SmallBlockPool::PooledBytes(size);
    if (mPooledBytes == 0) mPool.ReleaseChunks();
  }

  // The commonest cases of Alloc and Free of a pooled size, for the
  // allocator's quick path: a block off its class's free list (null when
  // the list is empty), and a freed block that is not the pool's last one
  // (false when it is: Free then gives the chunks back).
  void* AllocListed(size_t n) {
    void* q = mPool.TakeListedBlock(n);
    if (q) mPooledBytes += svm::SmallBlockPool::PooledBytes(n);
    return q;
  }
  bool FreeNotLast(void* p, size_t size) {
    size_t bytes = svm::SmallBlockPool::PooledBytes(size);
    if (mPooledBytes == bytes) return false;
    mPool.GiveBlock(p, size);
    mPooledBytes -= bytes;
    return true;
  }

  // Used bytes: the 6,000-byte control structure, each TLSF block's size +
  // 32, each pooled block its class's size (the chunks themselves count
  // nothing); and their fraction of the block.
  size_t GetUsedBytes() const { return mTlsf.GetUsedBytes() - mChunkAccounting + mPooledBytes; }
  float GetPercentUsed() const {
    return mpBlock ? static_cast<float>(GetUsedBytes()) / static_cast<float>(mTlsf.GetTotalBytes()) : 0.0f;
  }

private:
  static void* TakeChunk(void* heap);
  static void GiveChunk(void* heap, void* chunk);
  void* AllocFromTlsf(size_t n) { return mpBlock ? mTlsf.Alloc(n) : nullptr; }

  char* mpBlock = nullptr;
  TlsfHeap mTlsf;
  svm::SmallBlockPool mPool{svm::SmallBlockPool::ChunkSource{TakeChunk, GiveChunk, this}};
  size_t mPooledBytes = 0;            // class sizes of the live pooled blocks
  size_t mChunkAccounting = 0;        // what TLSF counts for the chunks
  size_t mUsedWhenRefused = SIZE_MAX; // TLSF's used bytes when it last had no room for a chunk
};

// The one script heap. Constant-initialised (no block until the first
// EnsureAllocated), so it serves from the first call whatever the order of
// static initialisation, and the allocator reaches it without a guard.
ScriptHeap& GetScriptHeap();

// The script bytes that live in the global heap: the real size
// (HeapBlockSize) of each large block and the class size of each pooled
// one; 0 again once a state is closed.
uint64_t GetScriptBytesInMainHeap();

// Tests: makes every global-heap request of the script allocator fail (or
// succeed again), as a global heap that has run out would.
void SetScriptGlobalHeapRefusing(bool refuse);
// Tests: makes every request of the script allocator for a block fail (or
// succeed again), so no state can be made.
void SetScriptAllocatorRefusing(bool refuse);
