#include "core/Tlsf.h"

#include "core/AsanPoison.h"
#include "core/ConsoleHook.h"

#include <cstddef>
#include <cstring>

namespace tlsf_detail {

// Size classes: below kSmallBlock one list per 8 bytes (first level 0);
// above it first level = highest set bit - 7, and 32 lists that split each
// power-of-two range evenly.
constexpr int kSlLog2 = 5;
constexpr int kSlCount = 1 << kSlLog2;
constexpr int kAlignLog2 = 3;
constexpr int kFlShift = kSlLog2 + kAlignLog2;
constexpr size_t kSmallBlock = size_t(1) << kFlShift; // 256
constexpr int kFlMax = 30;                            // largest block 1 << 30
constexpr int kFlCount = kFlMax - kFlShift + 1;       // 23

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kFlagBits = kFreeBit | kPrevFreeBit;

// A block's header in memory order. The address of the previous block lies
// in that block's last 8 bytes and is valid only while it is free; the
// free-list links lie in the user bytes and are valid only while this block
// is free. A used block costs just its size word.
struct Block {
  Block* mpPrevPhys;
  size_t mSize; // usable bytes | kFreeBit | kPrevFreeBit
  Block* mpNextFree;
  Block* mpPrevFree;
};

constexpr size_t kSizeWord = sizeof(size_t);
constexpr size_t kUserOffset = offsetof(Block, mpNextFree);
// A block can give up a tail (or a leading part) only when the piece can
// hold a header and the smallest block: 32 bytes.
constexpr size_t kSplitMin = sizeof(Block);

static_assert(kSizeWord + kTlsfMinBlock == kSplitMin);
static_assert(kSmallBlock == 256 && kFlCount == 23);

} // namespace tlsf_detail

using namespace tlsf_detail;

struct TlsfControl {
  uint32_t mFlBitmap;
  uint32_t mSlBitmap[kFlCount];
  Block* mpHeads[kFlCount][kSlCount];
};
static_assert(sizeof(TlsfControl) == 5984);
static_assert(kTlsfOverhead == sizeof(TlsfControl) + 2 * kSizeWord);

namespace {

// Every empty list points here. It is shared by all pools and never
// written, so pools on different threads do not touch common memory.
constinit Block gNullBlock{nullptr, 0, &gNullBlock, &gNullBlock};

int Fls(size_t x) { return 63 - __builtin_clzll(x); }
int Ffs(uint32_t x) { return __builtin_ctz(x); }

size_t SizeOf(const Block* b) { return b->mSize & ~kFlagBits; }
bool IsFree(const Block* b) { return (b->mSize & kFreeBit) != 0; }
bool IsPrevFree(const Block* b) { return (b->mSize & kPrevFreeBit) != 0; }
void SetSize(Block* b, size_t size) { b->mSize = size | (b->mSize & kFlagBits); }
char* UserOf(Block* b) { return reinterpret_cast<char*>(b) + kUserOffset; }
Block* BlockOf(const void* p) {
  return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) - kUserOffset);
}
Block* NextPhys(Block* b) { return reinterpret_cast<Block*>(UserOf(b) + SizeOf(b) - kSizeWord); }
Block* FirstBlock(TlsfControl* c) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(c) + sizeof(TlsfControl) - kSizeWord);
}

// Links and back pointers live in free (poisoned) user bytes: open exactly
// the word being read or written and close it again.
template <class T>
T Peek(T* field) {
  UnpoisonMemory(field, sizeof(T));
  T v = *field;
  PoisonMemory(field, sizeof(T));
  return v;
}
template <class T>
void Poke(T* field, T v) {
  UnpoisonMemory(field, sizeof(T));
  *field = v;
  PoisonMemory(field, sizeof(T));
}

void MapInsert(size_t size, int& fl, int& sl) {
  if (size < kSmallBlock) {
    fl = 0;
    sl = static_cast<int>(size / kTlsfAlign);
  } else {
    int f = Fls(size);
    sl = static_cast<int>(size >> (f - kSlLog2)) ^ kSlCount;
    fl = f - (kFlShift - 1);
  }
}

// Rounds up to the next list boundary, so every block of the found list
// is large enough.
void MapSearch(size_t size, int& fl, int& sl) {
  if (size >= kSmallBlock) size += (size_t(1) << (Fls(size) - kSlLog2)) - 1;
  MapInsert(size, fl, sl);
}

[[gnu::always_inline]] inline void InsertFree(TlsfControl* c, Block* b) {
  int fl, sl;
  MapInsert(SizeOf(b), fl, sl);
  Block* head = c->mpHeads[fl][sl];
  Poke(&b->mpNextFree, head);
  Poke(&b->mpPrevFree, &gNullBlock);
  if (head != &gNullBlock) Poke(&head->mpPrevFree, b);
  c->mpHeads[fl][sl] = b;
  c->mFlBitmap |= 1u << fl;
  c->mSlBitmap[fl] |= 1u << sl;
  PoisonMemory(UserOf(b), SizeOf(b));
}

[[gnu::always_inline]] inline void RemoveFree(TlsfControl* c, Block* b, int fl, int sl) {
  Block* prev = Peek(&b->mpPrevFree);
  Block* next = Peek(&b->mpNextFree);
  if (next != &gNullBlock) Poke(&next->mpPrevFree, prev);
  if (prev != &gNullBlock) Poke(&prev->mpNextFree, next);
  if (c->mpHeads[fl][sl] == b) {
    c->mpHeads[fl][sl] = next;
    if (next == &gNullBlock) {
      c->mSlBitmap[fl] &= ~(1u << sl);
      if (!c->mSlBitmap[fl]) c->mFlBitmap &= ~(1u << fl);
    }
  }
}

void RemoveFree(TlsfControl* c, Block* b) {
  int fl, sl;
  MapInsert(SizeOf(b), fl, sl);
  RemoveFree(c, b, fl, sl);
}

// Takes b's physical successor (free, already out of its list) into b.
Block* Absorb(Block* b, Block* next) {
  b->mSize += SizeOf(next) + kSizeWord;
  Poke(&NextPhys(b)->mpPrevPhys, b);
  return b;
}

// 0 for requests that cannot be served; otherwise a multiple of 8, at least
// the smallest block.
size_t AdjustRequest(size_t size) {
  if (size == 0 || size >= kTlsfMaxBlock) return 0;
  size_t a = (size + kTlsfAlign - 1) & ~(kTlsfAlign - 1);
  return a < kTlsfMinBlock ? kTlsfMinBlock : a;
}

// Finds a free block of at least size bytes and takes it out of its list.
Block* LocateFree(TlsfControl* c, size_t size) {
  int fl, sl;
  MapSearch(size, fl, sl);
  // Requests near the largest block round up past the last class.
  if (fl >= kFlCount) return nullptr;
  uint32_t slMap = c->mSlBitmap[fl] & (~0u << sl);
  if (!slMap) {
    uint32_t flMap = c->mFlBitmap & (~0u << (fl + 1));
    if (!flMap) return nullptr;
    fl = Ffs(flMap);
    slMap = c->mSlBitmap[fl];
  }
  sl = Ffs(slMap);
  Block* b = c->mpHeads[fl][sl];
  RemoveFree(c, b, fl, sl);
  return b;
}

// Gives the bytes of b beyond size back as a free block (merged with a free
// successor) when they are at least kSplitMin. b's own free flag is kept.
void CutTail(TlsfControl* c, Block* b, size_t size) {
  if (SizeOf(b) < size + kSplitMin) return;
  Block* rest = reinterpret_cast<Block*>(UserOf(b) + size - kSizeWord);
  UnpoisonMemory(&rest->mSize, kSizeWord);
  rest->mSize = (SizeOf(b) - size - kSizeWord) | kFreeBit; // the block before it is about to be used
  SetSize(b, size);
  Block* after = NextPhys(rest);
  Poke(&after->mpPrevPhys, rest);
  after->mSize |= kPrevFreeBit;
  if (IsFree(after)) {
    RemoveFree(c, after);
    Absorb(rest, after);
  }
  InsertFree(c, rest);
}

// Splits a leading part of gap - 8 bytes off free block b (out of its list)
// and returns the free block that starts gap bytes further on.
Block* CutLeading(TlsfControl* c, Block* b, size_t gap) {
  Block* body = reinterpret_cast<Block*>(UserOf(b) + gap - kUserOffset);
  UnpoisonMemory(&body->mSize, kSizeWord);
  body->mSize = (SizeOf(b) - gap) | kFreeBit | kPrevFreeBit;
  SetSize(b, gap - kSizeWord);
  Poke(&body->mpPrevPhys, b);
  Poke(&NextPhys(body)->mpPrevPhys, body);
  InsertFree(c, b);
  return body;
}

void* MarkUsed(TlsfControl* c, Block* b, size_t size) {
  CutTail(c, b, size);
  b->mSize &= ~kFreeBit;
  NextPhys(b)->mSize &= ~kPrevFreeBit;
  UnpoisonMemory(UserOf(b), SizeOf(b));
  return UserOf(b);
}

void PrintBlock(void* p, size_t size, bool used, void*) {
  ConsoleHookPrintf(0, nullptr, "\t%p %s size: %x\n", p, used ? "used" : "free", static_cast<unsigned>(size));
}

} // namespace

TlsfControl* tlsf_create(void* memory, size_t bytes) {
  size_t rounded = bytes & ~(kTlsfAlign - 1);
  size_t poolBytes = rounded > kTlsfOverhead ? rounded - kTlsfOverhead : 0;
  if (poolBytes < kTlsfMinBlock || poolBytes > kTlsfMaxBlock) {
    ConsoleHookPrintf(0, nullptr, "tlsf_create: Pool size must be between %d and %d bytes.\n",
                      static_cast<int>(kTlsfOverhead + kTlsfMinBlock), static_cast<int>(kTlsfOverhead + kTlsfMaxBlock));
    return nullptr;
  }
  if (!memory || (reinterpret_cast<uintptr_t>(memory) & (kTlsfAlign - 1))) return nullptr;
  // A block of exactly 1 << 30 bytes has no class; the largest pool keeps
  // its last 8 bytes unused instead.
  if (poolBytes == kTlsfMaxBlock) poolBytes -= kTlsfAlign;

  TlsfControl* c = static_cast<TlsfControl*>(memory);
  c->mFlBitmap = 0;
  for (int f = 0; f < kFlCount; ++f) {
    c->mSlBitmap[f] = 0;
    for (int s = 0; s < kSlCount; ++s) c->mpHeads[f][s] = &gNullBlock;
  }
  Block* b = FirstBlock(c);
  b->mSize = poolBytes | kFreeBit;
  Block* end = NextPhys(b);
  end->mSize = kPrevFreeBit; // size 0, used: merging stops here
  Poke(&end->mpPrevPhys, b);
  InsertFree(c, b);
  return c;
}

void TlsfDestroy(TlsfControl* c) {
  // The memory belongs to the caller; hand it back unpoisoned.
  if (!c || !ENGINE_ASAN_POISONING) return;
  Block* b = FirstBlock(c);
  while (SizeOf(b) != 0) b = NextPhys(b);
  char* start = reinterpret_cast<char*>(c);
  UnpoisonMemory(start, static_cast<size_t>(reinterpret_cast<char*>(b) + kUserOffset - start));
}

size_t TlsfOverhead() { return kTlsfOverhead; }

namespace {
[[gnu::always_inline]] inline void* MallocInPool(TlsfControl* c, size_t size) {
  size_t adjusted = AdjustRequest(size);
  if (!c || !adjusted) return nullptr;
  Block* b = LocateFree(c, adjusted);
  return b ? MarkUsed(c, b, adjusted) : nullptr;
}
} // namespace

void* TlsfMalloc(TlsfControl* c, size_t size) { return MallocInPool(c, size); }

void* TlsfMemalign(TlsfControl* c, size_t alignment, size_t size) {
  size_t adjusted = AdjustRequest(size);
  if (!c || !adjusted) return nullptr;
  if (alignment <= kTlsfAlign) return TlsfMalloc(c, size);
  if (alignment & (alignment - 1)) return nullptr;
  // Room for the request, any alignment offset and a leading free block.
  size_t search = adjusted + alignment + kSplitMin;
  if (search >= kTlsfMaxBlock) return nullptr;
  Block* b = LocateFree(c, search);
  if (!b) return nullptr;
  uintptr_t user = reinterpret_cast<uintptr_t>(UserOf(b));
  uintptr_t aligned = (user + alignment - 1) & ~uintptr_t(alignment - 1);
  size_t gap = aligned - user;
  if (gap && gap < kSplitMin) {
    // Too small for a free block of its own: move one alignment step on.
    size_t step = kSplitMin - gap > alignment ? kSplitMin - gap : alignment;
    aligned = (aligned + step + alignment - 1) & ~uintptr_t(alignment - 1);
    gap = aligned - user;
  }
  if (gap) b = CutLeading(c, b, gap);
  return MarkUsed(c, b, adjusted);
}

namespace {
// The allocator's hot paths, inlined into the heap wrapper too.
[[gnu::always_inline]] inline void FreeInPool(TlsfControl* c, void* p) {
  if (!c || !p) return;
  Block* b = BlockOf(p);
  b->mSize |= kFreeBit;
  Block* next = NextPhys(b);
  Poke(&next->mpPrevPhys, b);
  next->mSize |= kPrevFreeBit;
  if (IsPrevFree(b)) {
    Block* prev = Peek(&b->mpPrevPhys);
    RemoveFree(c, prev);
    b = Absorb(prev, b);
  }
  next = NextPhys(b);
  if (IsFree(next)) {
    RemoveFree(c, next);
    b = Absorb(b, next);
  }
  InsertFree(c, b);
}
} // namespace

void TlsfFree(TlsfControl* c, void* p) { FreeInPool(c, p); }

void* TlsfRealloc(TlsfControl* c, void* p, size_t size) {
  if (!p) return TlsfMalloc(c, size);
  if (!c) return nullptr;
  if (size == 0) {
    TlsfFree(c, p);
    return nullptr;
  }
  Block* b = BlockOf(p);
  size_t current = SizeOf(b);
  size_t adjusted = AdjustRequest(size);
  // Too large for any block: fail and keep the block (trimming it in place
  // to an "adjusted" 0 would wreck it).
  if (!adjusted) return nullptr;
  Block* next = NextPhys(b);
  if (IsFree(next) && adjusted <= current + SizeOf(next) + kSizeWord) {
    if (adjusted > current) {
      RemoveFree(c, next);
      b->mSize += SizeOf(next) + kSizeWord;
      NextPhys(b)->mSize &= ~kPrevFreeBit;
      UnpoisonMemory(UserOf(b), SizeOf(b));
    }
    CutTail(c, b, adjusted);
    return p;
  }
  void* moved = TlsfMalloc(c, size);
  if (moved) {
    std::memcpy(moved, p, current < size ? current : size);
    TlsfFree(c, p);
  }
  return moved;
}

size_t TlsfBlockSize(const void* p) { return p ? SizeOf(BlockOf(p)) : 0; }

void TlsfWalkHeap(TlsfControl* c, TlsfWalker walker, void* user) {
  if (!c) return;
  if (!walker) walker = &PrintBlock;
  for (Block* b = FirstBlock(c); SizeOf(b) != 0; b = NextPhys(b)) walker(UserOf(b), SizeOf(b), !IsFree(b), user);
}

int TlsfCheck(TlsfControl* c) {
  if (!c) return 1;
  int faults = 0;
  size_t freeBlocks = 0;
  Block* prev = nullptr;
  for (Block* b = FirstBlock(c);; b = NextPhys(b)) {
    bool prevFree = prev && IsFree(prev);
    if (IsPrevFree(b) != prevFree) ++faults;
    if (prevFree && Peek(&b->mpPrevPhys) != prev) ++faults;
    if (SizeOf(b) == 0) {
      faults += IsFree(b) ? 1 : 0;
      break;
    }
    if (SizeOf(b) % kTlsfAlign || SizeOf(b) < kTlsfMinBlock) ++faults;
    if (IsFree(b)) {
      ++freeBlocks;
      if (prevFree) ++faults; // neighbours should have merged
    }
    prev = b;
  }
  size_t listed = 0;
  for (int f = 0; f < kFlCount; ++f) {
    bool anyList = false;
    for (int s = 0; s < kSlCount; ++s) {
      Block* last = &gNullBlock;
      Block* x = c->mpHeads[f][s];
      bool bit = (c->mSlBitmap[f] >> s) & 1u;
      if (bit != (x != &gNullBlock)) ++faults;
      anyList |= x != &gNullBlock;
      for (; x != &gNullBlock && listed <= freeBlocks; x = Peek(&x->mpNextFree)) {
        ++listed;
        int fl, sl;
        MapInsert(SizeOf(x), fl, sl);
        if (!IsFree(x) || fl != f || sl != s || Peek(&x->mpPrevFree) != last) ++faults;
        last = x;
      }
    }
    if (((c->mFlBitmap >> f) & 1u) != (anyList ? 1u : 0u)) ++faults;
  }
  if (listed != freeBlocks) ++faults;
  if (gNullBlock.mpNextFree != &gNullBlock || gNullBlock.mpPrevFree != &gNullBlock) ++faults;
  return faults;
}

// ------------------------------------------------------------------ TlsfHeap

// The 16-byte layout rests on the block layout: a block's user bytes start
// 16 bytes after its header and 8 bytes after its size word, so the next
// block's user bytes start size + 8 bytes after this block's. Sizes of 8
// past a multiple of 16 keep that step a multiple of 16, and splitting
// (size - part - 8) and merging (size + size + 8) keep the sizes so.
static_assert(kUserOffset == 2 * kSizeWord && kSizeWord == 8 && sizeof(TlsfControl) % 16 == 0);

void TlsfHeap::Init(int category, void* first, void* last, size_t alignment) {
  mCategory = category;
  mAlignment = alignment == 16 ? 16 : kTlsfAlign;
  mpFirst = static_cast<char*>(first);
  mpLast = static_cast<char*>(last);
  mTotalBytes = static_cast<size_t>(mpLast - mpFirst);
  char* pool = mpFirst;
  size_t bytes = mTotalBytes;
  if (mAlignment == 16) {
    // The first block's user bytes lie sizeof(TlsfControl) + 8 into the
    // pool; its size is what is left after the overhead.
    if ((reinterpret_cast<uintptr_t>(pool) + sizeof(TlsfControl) + kSizeWord) % 16) {
      pool += 8;
      bytes -= 8;
    }
    bytes &= ~(kTlsfAlign - 1);
    if ((bytes - kTlsfOverhead) % 16 != 8) bytes -= 8;
  }
  mpControl = tlsf_create(pool, bytes);
  mUsedBytes = kTlsfOverhead;
}

size_t TlsfHeap::Request(size_t n) const {
  if (mAlignment != 16 || n == 0 || n >= kTlsfMaxBlock) return n;
  size_t a = (n + kTlsfAlign - 1) & ~(kTlsfAlign - 1);
  return a % 16 == 8 ? a : a + 8;
}

void TlsfHeap::Count(void* p) {
  if (p) mUsedBytes += TlsfBlockSize(p) + kBlockAccounting;
}

void* TlsfHeap::Alloc(size_t n) {
  void* p = MallocInPool(mpControl, Request(n));
  Count(p);
  return p;
}

void* TlsfHeap::AllocAligned(size_t n, size_t alignment) {
  void* p =
      alignment <= mAlignment ? TlsfMalloc(mpControl, Request(n)) : TlsfMemalign(mpControl, alignment, Request(n));
  Count(p);
  return p;
}

void* TlsfHeap::Realloc(void* p, size_t n) {
  size_t before = p ? TlsfBlockSize(p) + kBlockAccounting : 0;
  void* q = TlsfRealloc(mpControl, p, Request(n));
  // A failed grow keeps the old block, and its bytes stay counted.
  if (!q && p && n != 0) return nullptr;
  mUsedBytes -= before;
  Count(q);
  return q;
}

void TlsfHeap::Free(void* p) {
  if (!p) return;
  mUsedBytes -= TlsfBlockSize(p) + kBlockAccounting;
  FreeInPool(mpControl, p);
}

size_t TlsfHeap::GetBlockSize(const void* p) const { return p ? TlsfBlockSize(p) + kBlockAccounting : 0; }

float TlsfHeap::GetPercentUsed() const {
  return mTotalBytes ? static_cast<float>(mUsedBytes) / static_cast<float>(mTotalBytes) : 0.0f;
}

bool TlsfHeap::Contains(const void* p) const {
  const char* c = static_cast<const char*>(p);
  return mpFirst && c >= mpFirst && c <= mpLast - 1;
}
