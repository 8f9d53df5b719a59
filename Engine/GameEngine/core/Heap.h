#pragma once
#include <cstddef>
#include <cstdint>

// Memory categories the heap's queries accept. The engine passes -1; the heap
// ignores the value.
enum AllocType : int {
  eErrorAlloc = -1,
  eLuaAlloc = 0,
  eGraphicsAlloc,
  eTextureAlloc,
  eEffectAlloc,
  eMeshAlloc,
  eContainerAlloc,
  ePoolAlloc,
  eStringAlloc,
  eCachedResource,
  eAnimation,
  eAudio,
  eChore,
  eSceneAlloc,
  eDlgAlloc,
  ePropertySet,
  eSkeletonAlloc,
  eFontAlloc,
  eLanguageAlloc,
  eInputMapperAlloc,
  eActingAlloc,
  eMiscAlloc,
  eOverhead,
};

const char* AllocTypeName(int category);

// The engine's one general-purpose heap over malloc: counts the usable bytes
// it hands out and holds a budget derived once from physical memory.
class Heap {
public:
  static void* Alloc(size_t n);
  static void* Alloc(int category, size_t n);
  static void* Realloc(void* block, size_t n);
  static void Free(void* block);

  static uint64_t GetAllocatedBytes(int category = eErrorAlloc);
  static uint32_t GetBudget(int category = eErrorAlloc);
  static void RefreshBudget();

  // The clamp: physical memory less 1 GB, held to 512 MB .. 1 GB.
  static uint32_t BudgetForPhysicalMemory(uint64_t physicalBytes);

  // Tests: recompute the budget on the next refresh (after injecting a
  // physical-memory figure into the platform layer).
  static void ResetBudgetForTesting();

  // 0x12345678 between the heap's static construction and destruction.
  static uint32_t LivenessWord();
};

size_t HeapBlockSize(const void* block);
void* HeapAllocFn(size_t n);
void HeapFreeFn(void* block);
void FreeToHeap(void* block);

// Allocator interface for code parameterised by where its data lives.
class IZ7Allocator {
public:
  virtual void* Allocate(size_t n) = 0;
  virtual void Free(void* p) = 0;

protected:
  ~IZ7Allocator() = default;
};

class Z7HeapAllocator final : public IZ7Allocator {
public:
  void* Allocate(size_t n) override { return Heap::Alloc(n); }
  void Free(void* p) override { Heap::Free(p); }
};

class Z7NullAllocator final : public IZ7Allocator {
public:
  void* Allocate(size_t) override { return nullptr; }
  void Free(void*) override {}
};

// The calling thread's scratch buffers (core/TempBuffer.h): the small one
// first, then the large one. Free does nothing: the memory comes back when
// the owner restores the buffers' marks.
class Z7FastTempAllocator final : public IZ7Allocator {
public:
  void* Allocate(size_t n) override;
  void Free(void* p) override;
};
