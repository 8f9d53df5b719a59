#pragma once
#include <cstddef>
#include <new>
#include <utility>

// A list that keeps its first element in place and the rest in one heap
// block: what the frame step walks is mostly lists of one (an executor's
// single run, a Wait's single condition), and one held in place costs no
// read of a block of its own. The subset of std::vector the runtime uses;
// neither copied nor moved.
template <class T>
class DlgInlineList {
public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  DlgInlineList() = default;
  DlgInlineList(const DlgInlineList&) = delete;
  DlgInlineList& operator=(const DlgInlineList&) = delete;
  ~DlgInlineList() {
    clear();
    ::operator delete(mpHeap);
  }

  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  T* begin() { return Data(); }
  T* end() { return Data() + mSize; }
  const T* begin() const { return Data(); }
  const T* end() const { return Data() + mSize; }
  T& operator[](size_t i) { return Data()[i]; }
  const T& operator[](size_t i) const { return Data()[i]; }

  template <class... Args>
  void emplace_back(Args&&... args) {
    if (mSize == mCapacity) Grow();
    new (Data() + mSize) T(std::forward<Args>(args)...);
    ++mSize;
  }
  void push_back(const T& value) { emplace_back(value); }
  // Moves the later elements down by one; the element now at that place.
  T* erase(const T* at) {
    T* data = Data();
    const size_t index = size_t(at - data);
    for (size_t i = index; i + 1 < mSize; ++i) data[i] = data[i + 1];
    data[mSize - 1].~T();
    --mSize;
    return data + index;
  }
  void clear() {
    T* data = Data();
    for (size_t i = mSize; i > 0; --i) data[i - 1].~T();
    mSize = 0;
  }

private:
  T* Data() { return mpHeap ? mpHeap : reinterpret_cast<T*>(mInline); }
  const T* Data() const { return mpHeap ? mpHeap : reinterpret_cast<const T*>(mInline); }
  void Grow() {
    const size_t capacity = mCapacity * 2;
    T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
    T* from = Data();
    for (size_t i = 0; i < mSize; ++i) {
      new (block + i) T(from[i]);
      from[i].~T();
    }
    ::operator delete(mpHeap);
    mpHeap = block;
    mCapacity = capacity;
  }

  T* mpHeap = nullptr;
  size_t mSize = 0;
  size_t mCapacity = 1;
  alignas(T) unsigned char mInline[sizeof(T)];
};
