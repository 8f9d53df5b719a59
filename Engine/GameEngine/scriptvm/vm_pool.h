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
  // The lua_Alloc: ud is the pool.
  static void* Allocate(void* ud, void* block, size_t osize, size_t nsize);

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

  void* Take(size_t cls);
  void Give(void* block, size_t cls);
  void* Carve(size_t size);
  void* Resize(void* block, size_t osize, size_t nsize);

  FreeBlock* free_[kClassCount] = {};
  char* bump_ = nullptr;
  char* bumpEnd_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t chunkBytes_ = 0;
};

} // namespace svm
