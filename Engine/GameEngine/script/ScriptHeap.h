#pragma once
// The script state's memory. Every byte the interpreter uses comes through
// ScriptManager::Allocate: blocks under 4096 bytes live in a private 5 MB
// TLSF heap (the interpreter's many small strings, tables and closures stay
// out of the global heap), larger ones, and small ones the private heap has
// no room for, come from the global heap and are counted. The collection
// policy reads both measures: the private heap's used fraction (each block
// its TLSF size + 32 on top of the control structure) and the real sizes of
// the script blocks in the global heap.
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
  void* Alloc(size_t n) { return mpBlock ? mTlsf.Alloc(n) : nullptr; }
  void* Realloc(void* p, size_t n) { return mpBlock ? mTlsf.Realloc(p, n) : nullptr; }
  void Free(void* p) {
    if (mpBlock) mTlsf.Free(p);
  }

  // Used bytes (6,000 for the control structure, each block its size + 32)
  // and their fraction of the block.
  size_t GetUsedBytes() const { return mTlsf.GetUsedBytes(); }
  float GetPercentUsed() const { return mTlsf.GetPercentUsed(); }
  // The TLSF heap itself, for walking its blocks.
  const TlsfHeap& GetTlsfHeap() const { return mTlsf; }

private:
  char* mpBlock = nullptr;
  TlsfHeap mTlsf;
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
