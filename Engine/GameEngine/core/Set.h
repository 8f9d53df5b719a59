#pragma once
#include "core/ContainerInterface.h"
#include "core/StdAllocator.h"
#include "core/TypeName.h"

#include <functional>
#include <set>

// The engine's ordered set: a ContainerInterface over a standard set whose
// nodes come from the size-class pools. Through the interface it is not
// keyed: elements are named by their index, iterated by index, and added by
// insertion (an element already present leaves the set as it was).
template <class T, class Less = std::less<T>>
class Set : public ContainerInterface, public std::set<T, Less, StdAllocator<T>> {
  using Tree = std::set<T, Less, StdAllocator<T>>;

public:
  using Tree::Tree;
  Set() = default;
  Set(const Set&) = default;
  Set& operator=(const Set&) = default;
  ~Set() override = default;

  // ---- ContainerInterface
  MetaClassDescription* GetElementDescription() override {
    return MetaDescriptionOf<typename MetaElementType<T>::type>::Get();
  }
  int GetSize() override { return static_cast<int>(this->size()); }
  String GetElementName(int index) override { return String(int32_t(index)); }
  void* GetElement(int index) override {
    auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
    return it == this->end() ? nullptr : const_cast<T*>(&*it);
  }
  void RemoveElement(int index) override {
    auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
    if (it != this->end()) this->erase(it);
  }
  // Inserts a copy of *value, or a default element when value is null.
  void AddElement(int, const void*, const void* value, MetaClassDescription*) override {
    if (value) this->insert(*static_cast<const T*>(value));
    else this->insert(T());
  }
  void SetElement(int, const void*, const void*, MetaClassDescription*) override {}
};

template <class T, class Less>
struct MetaTypeName<Set<T, Less>> {
  static constexpr auto value = ComposeTemplateTypeName("class Set", MetaTypeName<T>::value, MetaTypeName<Less>::value);
};
