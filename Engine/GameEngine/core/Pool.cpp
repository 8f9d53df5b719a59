#include "core/Pool.h"

#include "core/AsanPoison.h"
#include "core/Heap.h"
#include "core/NeverDestroyed.h"

#include <cstring>
#include <mutex>

// One run of contiguous blocks of a pool. The record and its block memory
// are separate heap blocks.
struct PoolChunk {
  PoolChunk* mpPrev = nullptr; // newer
  PoolChunk* mpNext = nullptr; // older
  void* mpFree = nullptr;
  int mBlockSize = 0;
  int mBlockCount = 0;
  int mFreeCount = 0;
  char* mpMemory = nullptr;
  uint64_t mSerial = 0; // creation order: higher is newer

  char* End() const { return mpMemory + size_t(mBlockCount) * size_t(mBlockSize); }

  // Threads every block into the free list in address order, each carrying
  // the marker. Free blocks are poisoned for AddressSanitizer.
  bool Reserve(int n) {
    mpMemory = static_cast<char*>(Heap::Alloc(size_t(n) * size_t(mBlockSize)));
    if (!mpMemory) return false;
    mBlockCount = n;
    for (int i = 0; i < n; ++i) {
      char* b = mpMemory + size_t(i) * size_t(mBlockSize);
      WriteFree(b, i + 1 < n ? b + mBlockSize : nullptr);
    }
    mpFree = n > 0 ? mpMemory : nullptr;
    mFreeCount = n;
    PoisonMemory(mpMemory, size_t(n) * size_t(mBlockSize));
    return true;
  }

  void* AllocBlock() {
    char* b = static_cast<char*>(mpFree);
    UnpoisonMemory(b, size_t(mBlockSize));
    std::memcpy(&mpFree, b, sizeof(void*));
    const uint32_t inUse = 0;
    std::memcpy(b + 8, &inUse, sizeof inUse);
    --mFreeCount;
    return b;
  }

  void FreeBlock(void* block) {
    char* b = static_cast<char*>(block);
    WriteFree(b, static_cast<char*>(mpFree));
    mpFree = b;
    ++mFreeCount;
    PoisonMemory(b, size_t(mBlockSize));
  }

  void ReleaseMemory() {
    if (!mpMemory) return;
    UnpoisonMemory(mpMemory, size_t(mBlockCount) * size_t(mBlockSize));
    Heap::Free(mpMemory);
    mpMemory = nullptr;
  }

  static void WriteFree(char* b, char* next) {
    std::memcpy(b, &next, sizeof next);
    const uint32_t marker = Pool::kFreeMarker;
    std::memcpy(b + 8, &marker, sizeof marker);
  }
};

// The list of all pools and the size-class list (sorted by block size).
// Pools are built on first use from any thread, so the lists have a lock;
// it is never held while a pool lock is wanted by the same thread except in
// TrimAll, which takes the registry lock first and then each pool's lock.
struct PoolRegistry {
  std::mutex mLock;
  Pool* mpHead = nullptr;
  Pool* mpTail = nullptr;
  int mCount = 0;
  Pool* mpSizeHead = nullptr;
  Pool* mpSizeTail = nullptr;
  int mSizeCount = 0;

  static PoolRegistry& Get() {
    static NeverDestroyed<PoolRegistry> registry;
    return *registry;
  }

  void Add(Pool* pool) {
    std::lock_guard<std::mutex> lock(mLock);
    pool->mpPrev = mpTail;
    if (mpTail) mpTail->mpNext = pool;
    else mpHead = pool;
    mpTail = pool;
    ++mCount;
    if (!pool->mbSizeClass) return;
    // In front of the first pool whose blocks are strictly larger.
    Pool* at = mpSizeHead;
    while (at && at->mBlockSize <= pool->mBlockSize) at = at->mpNextSize;
    pool->mpNextSize = at;
    pool->mpPrevSize = at ? at->mpPrevSize : mpSizeTail;
    if (pool->mpPrevSize) pool->mpPrevSize->mpNextSize = pool;
    else mpSizeHead = pool;
    if (at) at->mpPrevSize = pool;
    else mpSizeTail = pool;
    ++mSizeCount;
  }

  void Remove(Pool* pool) {
    std::lock_guard<std::mutex> lock(mLock);
    if (pool->mpPrev) pool->mpPrev->mpNext = pool->mpNext;
    else mpHead = pool->mpNext;
    if (pool->mpNext) pool->mpNext->mpPrev = pool->mpPrev;
    else mpTail = pool->mpPrev;
    --mCount;
    if (!pool->mbSizeClass) return;
    if (pool->mpPrevSize) pool->mpPrevSize->mpNextSize = pool->mpNextSize;
    else mpSizeHead = pool->mpNextSize;
    if (pool->mpNextSize) pool->mpNextSize->mpPrevSize = pool->mpPrevSize;
    else mpSizeTail = pool->mpPrevSize;
    --mSizeCount;
  }
};

namespace {

struct SizeClassSpec {
  const char* mpName;
  int mBlockSize;
  int mFirstChunk;
  int mGrowth;
};

// Each class keeps its name and holds twice its 32-bit size: a 64-bit object
// is never more than twice its 32-bit layout, so it stays in its class.
constexpr SizeClassSpec kSizeClasses[] = {
    {"Block8", 16, 256, 128},    {"Block12", 24, 8192, 2048},  {"Block16", 32, 8192, 2048},
    {"Block24", 48, 4096, 1024}, {"Block40", 80, 32768, 4096}, {"Block56", 112, 4096, 1024},
    {"Block96", 192, 512, 512},  {"Block192", 384, 512, 512},  {"Block384", 768, 512, 512},
    {"Block768", 1536, 32, 16},
};
constexpr int kSizeClassCount = sizeof(kSizeClasses) / sizeof(kSizeClasses[0]);

// Built together on the first size lookup, never destroyed: blocks may be
// freed by other statics' destructors at exit.
void BuildSizeClasses() {
  struct SizeClasses {
    alignas(Pool) unsigned char mStorage[kSizeClassCount][sizeof(Pool)];
    SizeClasses() {
      for (int i = 0; i < kSizeClassCount; ++i) {
        const SizeClassSpec& s = kSizeClasses[i];
        new (mStorage[i]) Pool(true, s.mpName, s.mBlockSize, s.mFirstChunk, s.mGrowth);
      }
    }
  };
  static NeverDestroyed<SizeClasses> built;
}

int RoundBlockSize(int n) {
  if (n < Pool::kMinBlockSize) n = Pool::kMinBlockSize;
  return (n + 7) & ~7;
}

} // namespace

Pool::Pool(bool sizeClass, const char* name, int blockSize, int firstChunkBlocks, int growthBlocks)
    : mBlockSize(RoundBlockSize(blockSize)),
      mFirstChunkBlocks(firstChunkBlocks),
      mGrowthBlocks(growthBlocks),
      mbSizeClass(sizeClass),
      mpName(name) {
  PoolRegistry::Get().Add(this);
  CriticalSectionLock lock(&mLock);
  mpAllocFrom = AddChunk(firstChunkBlocks > 0 ? firstChunkBlocks : 0);
}

Pool::~Pool() {
  PoolRegistry::Get().Remove(this);
  CriticalSectionLock lock(&mLock);
  while (mpHead) ReleaseChunk(mpHead);
  Heap::Free(mpByAddress);
  mpByAddress = nullptr;
}

Pool* Pool::FindForSize(size_t n) {
  BuildSizeClasses();
  PoolRegistry& r = PoolRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mLock);
  for (Pool* p = r.mpSizeHead; p; p = p->mpNextSize)
    if (size_t(p->mBlockSize) >= n) return p;
  return nullptr;
}

PoolChunk* Pool::AddChunk(int blocks) {
  void* record = Heap::Alloc(sizeof(PoolChunk));
  if (!record) return nullptr;
  PoolChunk* c = new (record) PoolChunk;
  c->mBlockSize = mBlockSize;
  c->mSerial = mNextChunkSerial++;
  if (blocks > 0) {
    if (mByAddressCapacity <= mIndexedCount) {
      int cap = mByAddressCapacity ? mByAddressCapacity * 2 : 8;
      void* grown = Heap::Realloc(mpByAddress, size_t(cap) * sizeof(ChunkRange));
      if (!grown) {
        Heap::Free(record);
        return nullptr;
      }
      mpByAddress = static_cast<ChunkRange*>(grown);
      mByAddressCapacity = cap;
    }
    if (!c->Reserve(blocks)) {
      Heap::Free(record);
      return nullptr;
    }
    // Chunks without memory (an empty first chunk) hold no address.
    int at = 0;
    while (at < mIndexedCount && mpByAddress[at].mpStart < c->mpMemory) ++at;
    std::memmove(mpByAddress + at + 1, mpByAddress + at, size_t(mIndexedCount - at) * sizeof(ChunkRange));
    mpByAddress[at] = {c->mpMemory, c->End(), c};
    ++mIndexedCount;
  }
  c->mpNext = mpHead;
  if (mpHead) mpHead->mpPrev = c;
  else mpTail = c;
  mpHead = c;
  ++mChunkCount;
  return c;
}

void Pool::ReleaseChunk(PoolChunk* c) {
  if (c->mpMemory) {
    int at = 0;
    while (mpByAddress[at].mpChunk != c) ++at;
    std::memmove(mpByAddress + at, mpByAddress + at + 1, size_t(mIndexedCount - at - 1) * sizeof(ChunkRange));
    --mIndexedCount;
  }
  if (c->mpPrev) c->mpPrev->mpNext = c->mpNext;
  else mpHead = c->mpNext;
  if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
  else mpTail = c->mpPrev;
  --mChunkCount;
  if (mpAllocFrom == c) mpAllocFrom = c->mpPrev ? c->mpPrev : mpHead;
  c->ReleaseMemory();
  c->~PoolChunk();
  Heap::Free(c);
}

PoolChunk* Pool::FindChunk(const void* block) const {
  // The last chunk whose memory starts at or below the block; branch-free
  // steps, since which half a freed block lies in is anyone's guess.
  const char* p = static_cast<const char*>(block);
  int n = mIndexedCount;
  if (n == 0) return nullptr;
  const ChunkRange* base = mpByAddress;
  while (n > 1) {
    int half = n / 2;
    base = base[half].mpStart <= p ? base + half : base;
    n -= half;
  }
  return p >= base->mpStart && p < base->mpEnd ? base->mpChunk : nullptr;
}

void* Pool::Alloc(size_t, const char*) {
  {
    CriticalSectionLock lock(&mLock);
    for (;;) {
      for (PoolChunk* c = mpAllocFrom ? mpAllocFrom : mpHead; c; c = c->mpNext) {
        if (c->mFreeCount > 0) {
          mpAllocFrom = c;
          return c->AllocBlock();
        }
      }
      mpAllocFrom = mpTail; // every chunk is full
      if (mGrowthBlocks == 0) break;
      PoolChunk* c = AddChunk(mGrowthBlocks);
      if (!c) return nullptr;
      mpAllocFrom = c;
    }
  }
  return Heap::Alloc(size_t(mBlockSize));
}

bool Pool::Free(void* block) {
  {
    CriticalSectionLock lock(&mLock);
    if (PoolChunk* c = FindChunk(block)) {
      c->FreeBlock(block);
      if (!mpAllocFrom || c->mSerial > mpAllocFrom->mSerial) mpAllocFrom = c;
      return true;
    }
    if (mGrowthBlocks != 0) return false;
  }
  Heap::Free(block);
  return true;
}

void Pool::Trim() {
  CriticalSectionLock lock(&mLock);
  if (!mpHead) return;
  for (PoolChunk* c = mpHead->mpNext; c;) {
    PoolChunk* next = c->mpNext;
    if (c->mFreeCount == c->mBlockCount) ReleaseChunk(c);
    c = next;
  }
}

void Pool::TrimAll() {
  PoolRegistry& r = PoolRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mLock);
  for (Pool* p = r.mpHead; p; p = p->mpNext) p->Trim();
}

uint64_t Pool::GetTotalBytes() {
  CriticalSectionLock lock(&mLock);
  uint64_t total = 0;
  for (PoolChunk* c = mpHead; c; c = c->mpNext) total += uint64_t(c->mBlockCount) * uint64_t(mBlockSize);
  return total;
}

uint64_t Pool::GetUsedBytes() {
  CriticalSectionLock lock(&mLock);
  uint64_t used = 0;
  for (PoolChunk* c = mpHead; c; c = c->mpNext) used += uint64_t(c->mBlockCount - c->mFreeCount) * uint64_t(mBlockSize);
  return used;
}

int Pool::GetChunkCount() {
  CriticalSectionLock lock(&mLock);
  return mChunkCount;
}

void* PoolOperatorNew(Pool& pool, size_t n) {
  void* p = n <= size_t(pool.GetBlockSize()) ? pool.Alloc(n) : Heap::Alloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

void PoolOperatorDelete(Pool& pool, void* p) {
  if (p && !pool.Free(p)) Heap::Free(p);
}
