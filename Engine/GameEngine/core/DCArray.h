#pragma once
#include "core/ArrayStorage.h"
#include "core/ContainerInterface.h"
#include "core/DefaultElement.h"
#include "core/Heap.h"
#include "core/TypeName.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The engine's growable array: one heap block of mCapacity places, of which
// the first mSize hold elements. A reflected container (ContainerInterface);
// instantiating it needs the element's description (see
// core/MetaTypeAccess.h).
//
// Two growth rules: engine code appending with Append grows by
// max(10, capacity) (10, 20, 40 ...); AddElement through the interface, as
// scripts and stream readers do, grows by max(4, capacity) (4, 8, 16 ...).
// Neither Clear nor removal gives memory back.
template <class T>
class DCArray : public ContainerInterface, public ArrayStorage<T> {
  using Storage = ArrayStorage<T>;
  using Storage::Allocate;
  using Storage::ReallocateTo;

public:
  using Storage::mCapacity;
  using Storage::mpStorage;
  using Storage::mSize;

  DCArray() = default;

  // Takes a block as large as the source's capacity (none when that is 0).
  DCArray(const DCArray& other) : ContainerInterface(other) {
    mSize = other.mSize;
    mCapacity = other.mCapacity < 0 ? 0 : other.mCapacity;
    if (mCapacity > 0) {
      mpStorage = Allocate(mCapacity);
      CopyConstructRange(mpStorage, other.mpStorage, mSize);
    } else {
      mSize = 0;
    }
  }

  DCArray& operator=(const DCArray& other) {
    if (this == &other) return *this;
    Clear();
    if (mCapacity < other.mSize) GrowTo(other.mCapacity);
    CopyConstructRange(mpStorage, other.mpStorage, other.mSize);
    mSize = other.mSize;
    return *this;
  }

  // The check sits here, not at class scope, so a class may hold an array
  // of itself (LogicGroup's nested groups).
  ~DCArray() override {
    static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks are aligned for max_align_t only");
    DestroyRange(0, mSize);
    mSize = 0;
    Heap::Free(mpStorage);
  }

  // ---- engine operations (and element access, from ArrayStorage)
  // Appends a copy of value (which may be an element of this array).
  void Append(const T& value) {
    int32_t size = mSize;
    if (size == mCapacity) [[unlikely]] {
      AppendGrowing(value);
      return;
    }
    new (mpStorage + size) T(value);
    mSize = size + 1;
  }

  void RemoveAt(int32_t index) { RemoveElement(index); }

  // The first index holding a value equal to value, or -1.
  int32_t IndexOf(const T& value) const {
    for (int32_t i = 0; i < mSize; ++i)
      if (mpStorage[i] == value) return i;
    return -1;
  }

  // A block of capacity places (none when capacity <= 0) holding the first
  // min(size, capacity) elements; the rest are destroyed.
  void GrowTo(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    if constexpr (std::is_trivially_copyable_v<T>)
      if (ReallocateTo(capacity)) return;
    T* block = capacity > 0 ? Allocate(capacity) : nullptr;
    int32_t keep = mSize < capacity ? mSize : capacity;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (keep > 0) std::memcpy(static_cast<void*>(block), mpStorage, size_t(keep) * sizeof(T));
    } else {
      for (int32_t i = 0; i < keep; ++i) new (block + i) T(std::move(mpStorage[i]));
    }
    DestroyRange(0, mSize);
    Heap::Free(mpStorage);
    mpStorage = block;
    mSize = keep;
    mCapacity = capacity;
  }

  // ---- ContainerInterface
  MetaClassDescription* GetElementDescription() override {
    return MetaDescriptionOf<typename MetaElementType<T>::type>::Get();
  }
  int GetSize() override { return mSize; }
  String GetElementName(int index) override { return String(int32_t(index)); }
  void* GetElement(int index) override { return mpStorage + index; }

  // Resize(n): grows the block to n places when it holds fewer (it is
  // never made smaller, as no removal gives memory back), then constructs
  // or destroys elements so that exactly n are left. Growing by n instead
  // would let an array resized again and again creep without bound.
  void Resize(int count) override {
    if (count < 0) return;
    if (count > mCapacity) GrowTo(count);
    for (int32_t i = mSize; i < count; ++i) new (mpStorage + i) T(DefaultElement<T>::Make());
    DestroyRange(count, mSize);
    mSize = count;
  }

  void Clear() override {
    DestroyRange(0, mSize);
    mSize = 0;
  }

  // An index at or past the end removes the last element (the shift below
  // then moves nothing); a negative one would move elements from outside
  // the block, so it removes nothing.
  void RemoveElement(int index) override {
    if (index < 0 || mSize == 0) return;
    for (int32_t i = index; i < mSize - 1; ++i) mpStorage[i] = std::move(mpStorage[i + 1]);
    --mSize;
    DestroyRange(mSize, mSize + 1);
  }

  void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override {
    if (index < 0 || index > mSize) return;
    // A value inside this array would move while the elements shift.
    const T* source = static_cast<const T*>(value);
    alignas(T) unsigned char spare[sizeof(T)];
    T* copy = nullptr;
    if (source && source >= mpStorage && source < mpStorage + mSize) {
      copy = new (spare) T(*source);
      source = copy;
    }
    if (mSize == mCapacity) GrowTo(mCapacity + (mCapacity > 4 ? mCapacity : 4));
    new (mpStorage + mSize) T();
    ++mSize;
    for (int32_t i = mSize - 1; i > index; --i) mpStorage[i] = std::move(mpStorage[i - 1]);
    SetElement(index, key, source, valueType);
    if (copy) copy->~T();
  }

  void SetElement(int index, const void*, const void* value, MetaClassDescription*) override {
    if (index < 0 || index >= mSize) return;
    if (value) mpStorage[index] = *static_cast<const T*>(value);
    else mpStorage[index] = DefaultElement<T>::Make();
  }

private:
  void AppendGrowing(const T& value) {
    T copy(value);
    GrowTo(mCapacity + (mCapacity > 10 ? mCapacity : 10));
    new (mpStorage + mSize) T(std::move(copy));
    ++mSize;
  }

  static void CopyConstructRange(T* to, const T* from, int32_t n) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (n > 0) std::memcpy(static_cast<void*>(to), from, size_t(n) * sizeof(T));
    } else {
      for (int32_t i = 0; i < n; ++i) new (to + i) T(from[i]);
    }
  }

  void DestroyRange(int32_t first, int32_t last) {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (int32_t i = first; i < last; ++i) mpStorage[i].~T();
  }
};

template <class T>
struct MetaTypeName<DCArray<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class DCArray", MetaTypeName<T>::value);
};
