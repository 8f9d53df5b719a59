#include "scriptvm/vm_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Free blocks and the uncarved rest of a chunk are poisoned in the sanitizer
// build, so a use after free reads as "use-after-poison" even though the
// C library never sees the block.
#if defined(ENGINE_SANITIZE) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SVM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define SVM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define SVM_POISON(p, n) ((void)(p), (void)(n))
#define SVM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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
    SVM_UNPOISON(c, kChunkSize);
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
    bump_ = static_cast<char*>(memory) + kGrain;
    bumpEnd_ = static_cast<char*>(memory) + kChunkSize;
    SVM_POISON(bump_, kChunkSize - kGrain);
  }
  void* block = bump_;
  bump_ += size;
  SVM_UNPOISON(block, size);
  return block;
}

inline void* SmallBlockPool::Take(size_t cls) {
  FreeBlock* b = free_[cls];
  if (b == nullptr) return Carve(ClassSize(cls));
  SVM_UNPOISON(b, ClassSize(cls));
  free_[cls] = b->next;
  return b;
}

inline void SmallBlockPool::Give(void* block, size_t cls) {
  FreeBlock* b = static_cast<FreeBlock*>(block);
  b->next = free_[cls];
  free_[cls] = b;
  SVM_POISON(b, ClassSize(cls));
}

void* SmallBlockPool::Resize(void* block, size_t osize, size_t nsize) {
  bool oldPooled = osize <= kMaxPooledSize;
  bool newPooled = nsize <= kMaxPooledSize;
  if (oldPooled && newPooled && ClassOf(osize) == ClassOf(nsize)) return block;
  if (!oldPooled && !newPooled) return std::realloc(block, nsize);
  void* moved = newPooled ? Take(ClassOf(nsize)) : std::malloc(nsize);
  if (moved == nullptr) return nullptr; // the old block stays as it was
  std::memcpy(moved, block, osize < nsize ? osize : nsize);
  if (oldPooled) Give(block, ClassOf(osize));
  else std::free(block);
  return moved;
}

void* SmallBlockPool::Allocate(void* ud, void* block, size_t osize, size_t nsize) {
  SmallBlockPool* pool = static_cast<SmallBlockPool*>(ud);
  if (block == nullptr) {
    if (nsize == 0) return nullptr;
    return nsize <= kMaxPooledSize ? pool->Take(ClassOf(nsize)) : std::malloc(nsize);
  }
  if (nsize == 0) {
    if (osize <= kMaxPooledSize) pool->Give(block, ClassOf(osize));
    else std::free(block);
    return nullptr;
  }
  return pool->Resize(block, osize, nsize);
}

} // namespace svm
