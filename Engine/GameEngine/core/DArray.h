#pragma once
#include "core/ArrayStorage.h"
#include "core/Heap.h"
#include "core/TypeName.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// The plain growable array, without a virtual table, for elements that copy
// as bytes (numbers, pointers, small records). It never runs element
// constructors or destructors. Full, it grows by its capacity, or to 8 places
// when empty.
//
// mCapacity is 0 whenever no block is held, so a copy or assignment of an
// empty array never leaves a capacity without storage behind.
template <class T>
class DArray : public ArrayStorage<T> {
  static_assert(std::is_trivially_copyable_v<T>, "DArray copies its elements as bytes");
  using Storage = ArrayStorage<T>;
  using Storage::Allocate;
  using Storage::ReallocateTo;

public:
  using Storage::mCapacity;
  using Storage::mpStorage;
  using Storage::mSize;

  DArray() = default;

  DArray(const DArray& other) {
    mSize = other.mSize;
    if (mSize > 0) {
      mCapacity = other.mCapacity > mSize ? other.mCapacity : mSize;
      mpStorage = Allocate(mCapacity);
      std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, size_t(mSize) * sizeof(T));
    } else {
      mSize = 0;
    }
  }

  // Keeps this array's block when it is at least as large as the source's.
  DArray& operator=(const DArray& other) {
    if (this == &other) return *this;
    mSize = 0;
    if (mpStorage && mCapacity < other.mCapacity) {
      Heap::Free(mpStorage);
      mpStorage = nullptr;
    }
    mSize = other.mSize > 0 ? other.mSize : 0;
    if (mCapacity < other.mCapacity) mCapacity = other.mCapacity;
    if (mSize > 0) {
      if (mCapacity < mSize) mCapacity = mSize;
      if (!mpStorage) mpStorage = Allocate(mCapacity);
      std::memcpy(static_cast<void*>(mpStorage), other.mpStorage, size_t(mSize) * sizeof(T));
    }
    if (!mpStorage) mCapacity = 0;
    return *this;
  }

  ~DArray() {
    mSize = 0;
    Heap::Free(mpStorage);
  }

  void Append(const T& value) {
    if (mSize == mCapacity) {
      T copy = value; // value may lie in the block that moves
      GrowTo(mCapacity + (mCapacity > 0 ? mCapacity : 8));
      mpStorage[mSize++] = copy;
      return;
    }
    mpStorage[mSize++] = value;
  }

  void Clear() { mSize = 0; }

  // A block of capacity places holding the first min(size, capacity)
  // elements; none at all when capacity <= 0.
  void GrowTo(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    if (ReallocateTo(capacity)) return;
    T* block = capacity > 0 ? Allocate(capacity) : nullptr;
    int32_t keep = mSize < capacity ? mSize : capacity;
    if (keep > 0) std::memcpy(static_cast<void*>(block), mpStorage, size_t(keep) * sizeof(T));
    Heap::Free(mpStorage);
    mpStorage = block;
    mSize = keep;
    mCapacity = capacity;
  }
};

template <class T>
struct MetaTypeName<DArray<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class DArray", MetaTypeName<T>::value);
};
