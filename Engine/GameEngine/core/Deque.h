#pragma once
#include "core/ContainerInterface.h"
#include "core/StdAllocator.h"
#include "core/TypeName.h"

#include <deque>

// A reflected double-ended queue over the standard deque with the pooled
// allocator. Through the interface it only reads, appends and removes:
// AddElement appends at the back whatever the index, and SetElement, Clear
// and Resize leave it as it is.
template <class T>
class Deque : public ContainerInterface, public std::deque<T, StdAllocator<T>> {
  using Queue = std::deque<T, StdAllocator<T>>;

public:
  using Queue::Queue;
  Deque() = default;
  Deque(const Deque&) = default;
  Deque& operator=(const Deque&) = default;
  ~Deque() override = default;

  // ---- ContainerInterface
  MetaClassDescription* GetElementDescription() override {
    return MetaDescriptionOf<typename MetaElementType<T>::type>::Get();
  }
  int GetSize() override { return static_cast<int>(this->size()); }
  String GetElementName(int index) override { return String(int32_t(index)); }
  // An index of 0 or below gives the first element; one at or past the end
  // gives null.
  void* GetElement(int index) override {
    size_t i = index > 0 ? size_t(index) : 0;
    return i < this->size() ? &(*this)[i] : nullptr;
  }
  void RemoveElement(int index) override {
    if (index < 0 || size_t(index) >= this->size()) return;
    this->erase(this->begin() + index);
  }
  void AddElement(int, const void*, const void* value, MetaClassDescription*) override {
    if (value) this->push_back(*static_cast<const T*>(value));
    else this->push_back(T());
  }
  void SetElement(int, const void*, const void*, MetaClassDescription*) override {}
};

template <class T>
struct MetaTypeName<Deque<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class Deque", MetaTypeName<T>::value);
};
