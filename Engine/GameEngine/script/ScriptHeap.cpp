#include "script/ScriptHeap.h"

#include "core/Heap.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cstring>

namespace {

// Main thread only, like every script block: no atomics.
constinit ScriptHeap sLuaHeap;
uint64_t sLuaInMainHeap = 0;
bool sbRefuseGlobalBlocks = false;
bool sbRefuseEveryBlock = false;

void* AllocateGlobal(size_t n) {
  if (sbRefuseGlobalBlocks) return nullptr;
  void* block = Heap::Alloc(eLuaAlloc, n);
  if (block) sLuaInMainHeap += HeapBlockSize(block);
  return block;
}

// A new block for n bytes: the private heap below the limit when it has
// room, else the global heap. Null when neither has one.
void* NewBlock(size_t n) {
  if (n < ScriptHeap::kSmallBlockLimit)
    if (void* q = sLuaHeap.Alloc(n)) return q;
  return AllocateGlobal(n);
}

} // namespace

ScriptHeap::~ScriptHeap() {
  if (mpBlock) Heap::Free(mpBlock);
  mpBlock = nullptr;
}

bool ScriptHeap::EnsureAllocated() {
  if (mpBlock) return true;
  mpBlock = static_cast<char*>(Heap::Alloc(eLuaAlloc, kHeapBytes));
  if (!mpBlock) return false;
  // The interpreter keeps max-aligned data (userdata) in its blocks.
  mTlsf.Init(eLuaAlloc, mpBlock, mpBlock + kHeapBytes, 16);
  return true;
}

ScriptHeap& GetScriptHeap() { return sLuaHeap; }

uint64_t GetScriptBytesInMainHeap() { return sLuaInMainHeap; }

void SetScriptGlobalHeapRefusing(bool refuse) { sbRefuseGlobalBlocks = refuse; }
void SetScriptAllocatorRefusing(bool refuse) { sbRefuseEveryBlock = refuse; }

void* ScriptManager::Allocate(void*, void* p, size_t osize, size_t nsize) {
  if (nsize == osize) return p;
  if (nsize == 0) {
    FreeBlock(p);
    return nullptr;
  }
  if (sbRefuseEveryBlock) [[unlikely]]
    return nullptr;
  if (!p || sLuaHeap.Contains(p)) {
    // A small block may grow or shrink inside the private heap, moved or
    // not by TLSF; otherwise, and when the private heap has no room for
    // it, it moves out with its contents.
    if (nsize < ScriptHeap::kSmallBlockLimit)
      if (void* q = p ? sLuaHeap.Realloc(p, nsize) : sLuaHeap.Alloc(nsize)) return q;
    void* q = AllocateGlobal(nsize);
    if (q && p) {
      std::memcpy(q, p, std::min(osize, nsize));
      sLuaHeap.Free(p);
    }
    return q;
  }
  // A global block always moves, so one that shrank below the limit comes
  // back into the private heap when it has room.
  void* q = NewBlock(nsize);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(osize, nsize));
  FreeBlock(p);
  return q;
}

void ScriptManager::FreeBlock(void* p) {
  if (!p) return;
  if (sLuaHeap.Contains(p)) {
    sLuaHeap.Free(p);
    return;
  }
  sLuaInMainHeap -= HeapBlockSize(p);
  Heap::Free(p);
}
