#pragma once
// The script state's memory. Every byte the interpreter uses comes through
// ScriptManager::Allocate: blocks under 4096 bytes live in a private 5 MB
// TLSF heap (the interpreter's many small strings, tables and closures stay
// out of the global heap), larger ones, and small ones the private heap has
// no room for, come from the global heap and are counted. The collection
// policy reads both measures.
//
// Freed blocks of the commonest small sizes wait on per-size free lists in
// front of TLSF and serve the next request of their size without a TLSF
// search or split; they count as free in every measure, and at most
// kListedLimit bytes of them wait at a time. When TLSF has no room, and
// when the last block is freed, they go back into it, so the heap runs
// out, and comes back whole, as it would without the lists.
#include "core/AsanPoison.h"
#include "core/Tlsf.h"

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
  // The TLSF heap's operations; null p allocates. Null (p kept) when the
  // heap has no room, or has no block.
  void* Realloc(void* p, size_t n);
  void* Alloc(size_t n) {
    // A request of n bytes gets a TLSF block of the size 8 + 16 * class
    // (16-byte alignment), which is what a listed block of that class has.
    size_t cls = (n + 7) >> 4;
    if (cls < kListClasses) {
      if (ListedBlock* b = mLists[cls]) {
        mLists[cls] = b->next;
        mListedBytes -= ListedSize(cls) + TlsfHeap::kBlockAccounting;
        UnpoisonMemory(b, ListedSize(cls));
        return b;
      }
    }
    return AllocFromTlsf(n);
  }
  void Free(void* p) {
    size_t size = TlsfBlockSize(p);
    // Sizes 8 past a multiple of 16 are the ones requests map to.
    if ((size & 15) == 8 && (size >> 4) < kListClasses && mListedBytes < kListedLimit && mpBlock) {
      size_t cls = size >> 4;
      ListedBlock* b = static_cast<ListedBlock*>(p);
      b->next = mLists[cls];
      mLists[cls] = b;
      mListedBytes += size + TlsfHeap::kBlockAccounting;
      PoisonMemory(reinterpret_cast<char*>(p) + sizeof(ListedBlock), size - sizeof(ListedBlock));
    } else {
      FreeToTlsf(p);
    }
    if (mListedBytes != 0 && GetUsedBytes() == kTlsfOverhead) ReturnListedBlocks();
  }

  // Used bytes (each block counts its size + 32, on top of the 6,000-byte
  // control structure) and their fraction of the block.
  size_t GetUsedBytes() const { return mTlsf.GetUsedBytes() - mListedBytes; }
  float GetPercentUsed() const {
    return mpBlock ? static_cast<float>(GetUsedBytes()) / static_cast<float>(mTlsf.GetTotalBytes()) : 0.0f;
  }

private:
  // Listed sizes: 24 .. 504 bytes (classes 1 .. 31).
  static constexpr size_t kListClasses = 32;
  // Listed blocks cannot merge with their neighbours, so a program whose
  // sizes shift would spread over fresh pages of the block: past this many
  // listed bytes, freed blocks go straight back to TLSF.
  static constexpr size_t kListedLimit = 256 * 1024;
  struct ListedBlock {
    ListedBlock* next;
  };
  static constexpr size_t ListedSize(size_t cls) { return 8 + 16 * cls; }

  void* AllocFromTlsf(size_t n);
  void FreeToTlsf(void* p);
  // Every listed block back into TLSF.
  void ReturnListedBlocks();

  char* mpBlock = nullptr;
  TlsfHeap mTlsf;
  ListedBlock* mLists[kListClasses] = {};
  size_t mListedBytes = 0; // counted as TLSF counts them: size + 32 each
};

// The one script heap. Constant-initialised (no block until the first
// EnsureAllocated), so it serves from the first call whatever the order of
// static initialisation, and the allocator reaches it without a guard.
ScriptHeap& GetScriptHeap();

// The real sizes (HeapBlockSize) of the script blocks that live in the
// global heap; 0 again once a state is closed.
uint64_t GetScriptBytesInMainHeap();

// Tests: makes every global-heap request of the script allocator fail (or
// succeed again), as a global heap that has run out would.
void SetScriptGlobalHeapRefusing(bool refuse);
// Tests: makes every request of the script allocator for a block fail (or
// succeed again), so no state can be made.
void SetScriptAllocatorRefusing(bool refuse);
