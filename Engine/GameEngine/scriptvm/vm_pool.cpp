/*
 * Serves pooled blocks by carving them from 64 KiB chunks, moves a block between the pool and the
 * C library when a resize crosses the pooled limit, and frees every chunk at once when the pool is
 * destroyed.
 */
#include "scriptvm/vm_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace svm {

static_assert(sizeof(void*) <= SmallBlockPool::kGrain, "a free block holds its link");
static_assert(alignof(std::max_align_t) <= SmallBlockPool::kGrain, "blocks are aligned for any type");

SmallBlockPool* SmallBlockPool::Create() {
  void* memory = std::malloc(sizeof(SmallBlockPool));
  return memory ? new (memory) SmallBlockPool() : nullptr;
}

void SmallBlockPool::Destroy(void* ud) {
  SmallBlockPool* pool = static_cast<SmallBlockPool*>(ud);
  for (Chunk* c = pool->chunks_; c != nullptr;) {
    Chunk* next = c->next;
    // Poisoned free blocks and the uncarved tail are unpoisoned first, since the chunk goes back
    // to the C library whole.
    Unpoison(c, kChunkSize);
    std::free(c);
    c = next;
  }
  pool->~SmallBlockPool();
  std::free(pool);
}

void* SmallBlockPool::Carve(size_t size) {
  if (static_cast<size_t>(bumpEnd_ - bump_) < size) {
    // The rest of the old chunk (less than one largest block) is left over.
    void* memory = std::aligned_alloc(kGrain, kChunkSize);
    if (memory == nullptr) return nullptr;
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = chunks_;
    chunks_ = chunk;
    chunkBytes_ += kChunkSize;
    // The chunk's first grain holds its Chunk link, so carving starts one grain in, leaving 65520
    // bytes per chunk.
    bump_ = static_cast<char*>(memory) + kGrain;
    bumpEnd_ = static_cast<char*>(memory) + kChunkSize;
    Poison(bump_, kChunkSize - kGrain);
  }
  void* block = bump_;
  bump_ += size;
  Unpoison(block, size);
  return block;
}

void* SmallBlockPool::LargeAllocate(size_t size) { return std::malloc(size); }

void SmallBlockPool::LargeFree(void* block) { std::free(block); }

void* SmallBlockPool::Resize(void* block, size_t osize, size_t nsize) {
  bool oldPooled = osize <= kMaxPooledSize;
  bool newPooled = nsize <= kMaxPooledSize;
  // Sizes in one class share a block: 20 and 30 bytes are both class 1 (32 bytes), so the block
  // stays put.
  if (oldPooled && newPooled && ClassOf(osize) == ClassOf(nsize)) return block;
  if (!oldPooled && !newPooled) return std::realloc(block, nsize);
  void* moved = newPooled ? Take(ClassOf(nsize)) : std::malloc(nsize);
  if (moved == nullptr) return nullptr; // the old block stays as it was
  // Copies only the smaller size, so a shrink keeps the block's prefix.
  std::memcpy(moved, block, osize < nsize ? osize : nsize);
  if (oldPooled) Give(block, ClassOf(osize));
  else std::free(block);
  return moved;
}

} // namespace svm
