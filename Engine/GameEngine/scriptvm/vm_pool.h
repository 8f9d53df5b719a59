#pragma once
// A size-class pool for the interpreter's small blocks (table headers, small
// arrays and hash parts, closures, upvalues, short strings), behind the
// allocation function: luaL_newstate's default allocator.
//
// The interpreter tells the allocator every block's size when it frees or
// resizes it, so the pool keeps no header per block: a block of up to
// kMaxPooledSize bytes comes from the free list of its 16-byte class, or is
// carved from the current chunk. Freed blocks go back to their class's list;
// chunks go back to the system only when the state closes, all at once.
// Larger blocks go to the C library's allocator.

#include "scriptvm/ScriptVM.h"

#include <cstddef>

// Free blocks and the uncarved rest of a chunk are poisoned in the sanitizer
// build, so a use after free reads as "use-after-poison" even though the
// C library never sees the block.
#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SVM_POOL_POISONING 1
#else
#define SVM_POOL_POISONING 0
#endif

namespace svm {

class SmallBlockPool {
public:
  static constexpr size_t kGrain = 16;          // class step, and the alignment of every block
  static constexpr size_t kMaxPooledSize = 512; // larger blocks go to the C library
  static constexpr size_t kChunkSize = 64 * 1024;

  // Null when the system refuses the pool's own memory.
  static SmallBlockPool* Create();
  // Gives every chunk back, live pooled blocks included, then the pool
  // itself. Larger blocks belong to the C library and must be freed first
  // (closing a state frees every block anyway).
  static void Destroy(void* pool);
  // The lua_Alloc: ud is the pool. Inline, so that the interpreter's own
  // allocation calls can skip the call through the function pointer.
  static void* Allocate(void* ud, void* block, size_t osize, size_t nsize) {
    SmallBlockPool* pool = static_cast<SmallBlockPool*>(ud);
    if (nsize == 0) {
      if (block != nullptr) pool->Free(block, osize);
      return nullptr;
    }
    if (block == nullptr) return nsize <= kMaxPooledSize ? pool->Take(ClassOf(nsize)) : LargeAllocate(nsize);
    return pool->Resize(block, osize, nsize);
  }

  // Bytes of the chunks taken from the system so far.
  size_t ChunkBytes() const { return chunkBytes_; }

private:
  static constexpr size_t kClassCount = kMaxPooledSize / kGrain;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* next;
  };

  SmallBlockPool() = default;
  static size_t ClassOf(size_t size) { return (size - 1) / kGrain; }
  static size_t ClassSize(size_t cls) { return (cls + 1) * kGrain; }

  void* Take(size_t cls) {
    FreeBlock* b = free_[cls];
    if (b == nullptr) return Carve(ClassSize(cls));
    Unpoison(b, ClassSize(cls));
    free_[cls] = b->next;
    return b;
  }
  void Give(void* block, size_t cls) {
    FreeBlock* b = static_cast<FreeBlock*>(block);
    b->next = free_[cls];
    free_[cls] = b;
    Poison(b, ClassSize(cls));
  }
  void Free(void* block, size_t size) {
    if (size <= kMaxPooledSize) Give(block, ClassOf(size));
    else LargeFree(block);
  }
  void* Carve(size_t size);
  void* Resize(void* block, size_t osize, size_t nsize);
  static void* LargeAllocate(size_t size);
  static void LargeFree(void* block);
  static void Poison(void* p, size_t n) {
#if SVM_POOL_POISONING
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
  }
  static void Unpoison(void* p, size_t n) {
#if SVM_POOL_POISONING
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
  }

  FreeBlock* free_[kClassCount] = {};
  char* bump_ = nullptr;
  char* bumpEnd_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t chunkBytes_ = 0;
};

} // namespace svm
