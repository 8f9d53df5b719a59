/*
 * Replaces the global new and delete so that each goes through Heap, which wraps malloc and keeps
 * an atomic running total of usable bytes rather than requested ones. A budget is derived from
 * total physical memory and cached. Each allocation, reallocation, free and budget read calls
 * RefreshBudget, which returns at once once the budget is computed. The category arguments are
 * ignored, so the total and the budget are global.
 */
#include "core/Heap.h"

#include "Platform/Memory/PhysicalMemory.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Constant-initialised so the heap serves allocations made before any
// dynamic initialiser runs (the C++ runtime's, GoogleTest's).
struct HeapState {
  std::atomic<uint64_t> mAllocated{0};
  std::atomic<uint32_t> mBudget{0};
  std::atomic<bool> mBudgetComputed{false};
  // LivenessWord reads this field: it holds 0x12345678 until static destruction and 0 afterwards.
  uint32_t mLiveness = 0x12345678u;

  constexpr HeapState() = default;
  ~HeapState() { mLiveness = 0; }
};

// constinit makes the compiler reject any initialiser that would have to run at run time.
constinit HeapState gHeap;

// Run the budget query once before main, as the engine's static start-up did.
struct BudgetAtStartup {
  // Computes the budget during static initialisation, so later calls return at once.
  BudgetAtStartup() { Heap::RefreshBudget(); }
} gBudgetAtStartup;

inline void AddUsable(void* p) {
  // Counts malloc's usable size, which can exceed the request. Free and Realloc subtract the same
  // measure, so the total balances.
  if (p) gHeap.mAllocated.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
}

} // namespace

const char* AllocTypeName(int category) {
  static const char* const kNames[] = {
      "eLuaAlloc",         "eGraphicsAlloc", "eTextureAlloc",   "eEffectAlloc",   "eMeshAlloc", "eContainerAlloc",
      "ePoolAlloc",        "eStringAlloc",   "eCachedResource", "eAnimation",     "eAudio",     "eChore",
      "eSceneAlloc",       "eDlgAlloc",      "ePropertySet",    "eSkeletonAlloc", "eFontAlloc", "eLanguageAlloc",
      "eInputMapperAlloc", "eActingAlloc",   "eMiscAlloc",      "eOverhead",
  };
  // eErrorAlloc is checked by name before the table is consulted. Any other index outside the
  // table answers "Unknown alloc type".
  if (category == eErrorAlloc) return "eErrorAlloc";
  if (category >= 0 && category < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return kNames[category];
  return "Unknown alloc type";
}

uint32_t Heap::BudgetForPhysicalMemory(uint64_t t) {
  // Physical memory read as 32 bits would wrap on machines of 4 GB and
  // more; the 64-bit reading lets them reach the 1 GB ceiling as intended.
  const uint64_t kGB = 0x40000000ull, kHalfGB = 0x20000000ull;
  if (t < kGB) return static_cast<uint32_t>(kHalfGB);
  // For example, 1.75 GB leaves r = 0.75 GB, which is the budget. 1.25 GB leaves 0.25 GB, raised
  // to 512 MB, and 2 GB or more gives the 1 GB ceiling.
  uint64_t r = t - kGB;
  if (r <= kHalfGB) return static_cast<uint32_t>(kHalfGB);
  if (r < kGB) return static_cast<uint32_t>(r);
  return static_cast<uint32_t>(kGB);
}

void Heap::RefreshBudget() {
  // The acquire load pairs with the release store below, so a reader that sees the flag also sees
  // mBudget.
  if (gHeap.mBudgetComputed.load(std::memory_order_acquire)) return;
  gHeap.mBudget.store(BudgetForPhysicalMemory(plat::TotalPhysicalMemory()), std::memory_order_relaxed);
  gHeap.mBudgetComputed.store(true, std::memory_order_release);
}

// Only the flag is cleared; the next call recomputes the budget.
void Heap::ResetBudgetForTesting() { gHeap.mBudgetComputed.store(false, std::memory_order_release); }

uint32_t Heap::LivenessWord() { return gHeap.mLiveness; }

void* Heap::Alloc(size_t n) {
  RefreshBudget();
  void* p = std::malloc(n);
  AddUsable(p);
  return p;
}

void* Heap::Alloc(int, size_t n) { return Alloc(n); }

void* Heap::Realloc(void* block, size_t n) {
  RefreshBudget();
  // The old usable size is read before realloc, which may move or free the block.
  size_t old = block ? malloc_usable_size(block) : 0;
  void* p = std::realloc(block, n);
  if (!p) {
    // realloc(p, 0) may free and answer null; a failed grow keeps the block.
    if (block && n == 0) gHeap.mAllocated.fetch_sub(old, std::memory_order_relaxed);
    return nullptr;
  }
  // When size_t is as wide as the counter, a shrink wraps (new - old) around, so adding it
  // subtracts old - new.
  gHeap.mAllocated.fetch_add(malloc_usable_size(p) - old, std::memory_order_relaxed);
  return p;
}

void Heap::Free(void* block) {
  RefreshBudget();
  if (!block) return;
  gHeap.mAllocated.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

uint64_t Heap::GetAllocatedBytes(int) { return gHeap.mAllocated.load(std::memory_order_relaxed); }

uint32_t Heap::GetBudget(int) {
  RefreshBudget();
  return gHeap.mBudget.load(std::memory_order_relaxed);
}

size_t HeapBlockSize(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }
void* HeapAllocFn(size_t n) { return Heap::Alloc(n); }
void HeapFreeFn(void* block) { Heap::Free(block); }
void FreeToHeap(void* block) { Heap::Free(block); }

// Every object the engine makes with new is counted in the heap's total.
namespace {
void* NewOrThrow(size_t n) {
  // A zero-byte request becomes 1 so each new returns a distinct non-null block. Failure throws
  // std::bad_alloc, as the throwing forms of new require.
  if (n == 0) n = 1;
  void* p = Heap::Alloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

void* AlignedNewOrNull(size_t n, std::align_val_t al) {
  size_t a = static_cast<size_t>(al);
  if (n == 0) n = 1;
  void* p = nullptr;
  Heap::RefreshBudget();
  // posix_memalign takes no alignment below sizeof(void*), so smaller ones are raised to it.
  if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, n) != 0) return nullptr;
  AddUsable(p);
  return p;
}
} // namespace

void* operator new(size_t n) { return NewOrThrow(n); }
void* operator new[](size_t n) { return NewOrThrow(n); }
// The nothrow forms answer null on failure instead of throwing.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Heap::Alloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Heap::Alloc(n ? n : 1); }
void* operator new(size_t n, std::align_val_t al) {
  void* p = AlignedNewOrNull(n, al);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n, std::align_val_t al) { return operator new(n, al); }
void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return AlignedNewOrNull(n, al); }
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return AlignedNewOrNull(n, al); }

// Every delete form ends in Heap::Free. Blocks from posix_memalign may be released with free, so
// aligned deletes need no separate path.
void operator delete(void* p) noexcept { Heap::Free(p); }
void operator delete[](void* p) noexcept { Heap::Free(p); }
void operator delete(void* p, size_t) noexcept { Heap::Free(p); }
void operator delete[](void* p, size_t) noexcept { Heap::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Heap::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Heap::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Heap::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Heap::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Heap::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Heap::Free(p); }
