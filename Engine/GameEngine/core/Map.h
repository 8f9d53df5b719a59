#pragma once
#include "core/ContainerInterface.h"
#include "core/Heap.h"
#include "core/StdAllocator.h"
#include "core/TypeName.h"

#include <functional>
#include <map>
#include <new>
#include <type_traits>

// The engine's ordered map: a ContainerInterface over a standard map whose
// nodes come from the size-class pools. Engine code uses it as a standard
// map; reflection and scripts reach it through the interface, where indices
// count entries in key order (an index walk costs time in proportion to the
// index; iterators walk linearly).
template <class K, class V, class Less = std::less<K>>
class Map : public ContainerInterface, public std::map<K, V, Less, StdAllocator<std::pair<const K, V>>> {
  using Tree = std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>;

public:
  using Tree::Tree;
  Map() = default;
  Map(const Map&) = default;
  Map& operator=(const Map&) = default;
  ~Map() override = default;

  // The value stored under key, or null.
  V* FindValue(const K& key) {
    auto it = this->find(key);
    return it == this->end() ? nullptr : &it->second;
  }
  const V* FindValue(const K& key) const {
    auto it = this->find(key);
    return it == this->end() ? nullptr : &it->second;
  }

  V* Find(const K& key) { return FindValue(key); }

  // Stores value under key, inserting the key when absent.
  void Set(const K& key, const V& value) { this->insert_or_assign(key, value); }

  // ---- ContainerInterface
  MetaClassDescription* GetElementDescription() override {
    return MetaDescriptionOf<typename MetaElementType<V>::type>::Get();
  }
  MetaClassDescription* GetKeyDescription() override {
    return MetaDescriptionOf<typename MetaElementType<K>::type>::Get();
  }
  int GetSize() override { return static_cast<int>(this->size()); }
  bool IsKeyed() override { return true; }

  // The key as text through its type's ToString; empty past the end and for
  // pointer keys.
  String GetElementName(int index) override {
    auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
    return it == this->end() ? String() : KeyText(it->first);
  }
  void* GetElement(int index) override {
    auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
    return it == this->end() ? nullptr : &it->second;
  }
  void* GetKey(int index) override {
    auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
    return it == this->end() ? nullptr : const_cast<K*>(&it->first);
  }

  // The iterator is a heap block holding a position in the tree.
  void* CreateIterator() override {
    void* block = Heap::Alloc(sizeof(Iterator));
    return block ? new (block) Iterator(this->begin()) : nullptr;
  }
  bool AdvanceIterator(void* iterator) override {
    Iterator& it = *static_cast<Iterator*>(iterator);
    if (it != this->end()) ++it;
    if (it != this->end()) return true;
    Heap::Free(iterator);
    return false;
  }
  String GetIteratorName(void* iterator) override { return KeyText((*static_cast<Iterator*>(iterator))->first); }
  void* GetIteratorElement(void* iterator) override { return &(*static_cast<Iterator*>(iterator))->second; }
  void* GetIteratorKey(void* iterator) override { return const_cast<K*>(&(*static_cast<Iterator*>(iterator))->first); }

  void RemoveElement(int index) override {
    auto it = ContainerEntryAt(static_cast<Tree&>(*this), index);
    if (it != this->end()) this->erase(it);
  }
  // Both store a copy of *value (a default value when null) under *key.
  void AddElement(int, const void* key, const void* value, MetaClassDescription*) override { Store(key, value); }
  void SetElement(int, const void* key, const void* value, MetaClassDescription*) override { Store(key, value); }

private:
  using Iterator = typename Tree::iterator;
  static_assert(std::is_trivially_destructible_v<Iterator>);

  String KeyText(const K& key) {
    if constexpr (std::is_pointer_v<K>) {
      (void)key;
      return String();
    } else {
      return MetaToString(&key, GetKeyDescription());
    }
  }

  void Store(const void* key, const void* value) {
    if (!key) return;
    auto it = this->try_emplace(*static_cast<const K*>(key)).first;
    if (value) it->second = *static_cast<const V*>(value);
    else it->second = V();
  }
};

template <class K, class V, class Less>
struct MetaTypeName<Map<K, V, Less>> {
  static constexpr auto value =
      ComposeTemplateTypeName("class Map", MetaTypeName<K>::value, MetaTypeName<V>::value, MetaTypeName<Less>::value);
};
