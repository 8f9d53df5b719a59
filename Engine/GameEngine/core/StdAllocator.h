#pragma once
#include "core/Heap.h"
#include "core/Pool.h"

#include <cstddef>

// The allocator of the engine's standard-library containers: single
// elements (tree and list nodes) come from the smallest size-class pool that
// holds them, looked up once per instantiation; larger requests, and nodes
// too big or too aligned for any size class, come from the global heap.
template <class T>
struct StdAllocator {
  using value_type = T;

  StdAllocator() = default;
  template <class U>
  StdAllocator(const StdAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n == 1)
      if (Pool* pool = NodePool()) return static_cast<T*>(pool->Alloc(sizeof(T)));
    return static_cast<T*>(Heap::Alloc(n * sizeof(T)));
  }

  void deallocate(T* p, size_t n) {
    if (!p) return;
    if (n == 1)
      if (Pool* pool = NodePool()) {
        if (!pool->Free(p)) Heap::Free(p);
        return;
      }
    Heap::Free(p);
  }

  static Pool* NodePool() {
    if constexpr (alignof(T) > 8) {
      return nullptr;
    } else {
      static Pool* const pool = Pool::FindForSize(sizeof(T));
      return pool;
    }
  }

  template <class U>
  friend bool operator==(const StdAllocator&, const StdAllocator<U>&) {
    return true;
  }
};
