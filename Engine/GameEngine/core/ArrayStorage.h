#pragma once
#include "core/Heap.h"

#include <cstddef>
#include <cstdint>

// The fields and element access that DCArray and DArray share: one heap
// block of mCapacity places, of which the first mSize hold elements.
template <class T>
struct ArrayStorage {
  int32_t mSize = 0;
  int32_t mCapacity = 0;
  T* mpStorage = nullptr;

  int32_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  T& operator[](int32_t i) { return mpStorage[i]; }
  const T& operator[](int32_t i) const { return mpStorage[i]; }
  T* begin() { return mpStorage; }
  T* end() { return mpStorage + mSize; }
  const T* begin() const { return mpStorage; }
  const T* end() const { return mpStorage + mSize; }

protected:
  ArrayStorage() = default;
  // The arrays copy their blocks themselves.
  ArrayStorage(const ArrayStorage&) = delete;
  ArrayStorage& operator=(const ArrayStorage&) = delete;

  static T* Allocate(int32_t places) { return static_cast<T*>(Heap::Alloc(size_t(places) * sizeof(T))); }

  // For elements that move as bytes: the block resized to capacity places
  // by the heap's realloc, which may extend it in place. False, the block
  // unchanged, when that would drop elements or the heap fails.
  bool ReallocateTo(int32_t capacity) {
    if (capacity < mSize || capacity <= 0) return false;
    T* block = static_cast<T*>(Heap::Realloc(mpStorage, size_t(capacity) * sizeof(T)));
    if (!block) return false;
    mpStorage = block;
    mCapacity = capacity;
    return true;
  }
};
