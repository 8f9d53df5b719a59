#pragma once
#include "core/Heap.h"
#include "meta/MetaClassDescription.h"

#include <concepts>
#include <cstring>
#include <new>
#include <type_traits>

// The function-table families. Every family makes objects with new and
// frees them with delete, so an object made by new anywhere (a loader's
// new SoundData, a new Sound attached as object data) may be deleted
// through its description, and one made by New may be deleted by delete:
// the class's own operator new and delete when it has them (a pool), the
// engine's heap otherwise. Copies use the type's own copy (sizes are the
// host's, so nothing is copied by a word count). A type's getter gets its
// family from DefaultMetaFunctionTable<T>(); a builder may point
// mpFunctions elsewhere.
//
//  - plain: trivial types (numbers, pointers, plain records, enumeration
//    wrappers): New and Construct zero-fill the whole object, so bytewise
//    comparison never reads unset bytes; Destroy does nothing.
//  - class: New and Construct run the default constructor, CopyConstruct the
//    copy constructor, Delete and Destroy the destructor.
//  - polymorphic (a virtual destructor): as the class family, but Delete
//    runs the virtual deleting destructor (through a base description it
//    frees the complete object). Abstract classes have no New, Construct or
//    CopyConstruct. CastToConcrete is there when the class answers
//    GetConcreteMetaClassDescription() (below).

// New's allocation: null when the heap has no room.
template <class T, class Make>
T* MetaNewOrNull(Make make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Polymorphic reflected classes answer their complete object's description:
//   MetaClassDescription* GetConcreteMetaClassDescription() const override;
// CastToConcrete asks it, and takes the complete object's address from the
// language's own query (dynamic_cast<void*>).
template <class T>
concept MetaConcreteTypeQuery = requires(const T& object) {
  { object.GetConcreteMetaClassDescription() } -> std::convertible_to<MetaClassDescription*>;
};

template <class T>
struct MetaPlainFunctions {
  static void* New() {
    T* object = MetaNewOrNull<T>([] { return new T; });
    Construct(object);
    return object;
  }
  static void Delete(void* object) { delete static_cast<T*>(object); }
  static void Construct(void* memory) {
    if (!memory) return;
    std::memset(memory, 0, sizeof(T));
    ::new (memory) T();
  }
  static void CopyConstruct(void* memory, const void* source) {
    if (memory) ::new (memory) T(*static_cast<const T*>(source));
  }
  static void Destroy(void*) {}

  static constexpr MetaClassFunctionTable Table() { return {New, Delete, Construct, CopyConstruct, Destroy, nullptr}; }
};

template <class T>
struct MetaClassFunctions {
  static void* New() {
    return MetaNewOrNull<T>([] { return new T(); });
  }
  static void Delete(void* object) { delete static_cast<T*>(object); }
  static void Construct(void* memory) {
    if (memory) ::new (memory) T();
  }
  static void CopyConstruct(void* memory, const void* source) {
    if (memory) ::new (memory) T(*static_cast<const T*>(source));
  }
  static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

  static constexpr MetaClassFunctionTable Table() {
    MetaClassFunctionTable t{};
    if constexpr (std::is_default_constructible_v<T>) {
      t.New = New;
      t.Construct = Construct;
    }
    if constexpr (std::is_copy_constructible_v<T>) t.CopyConstruct = CopyConstruct;
    if constexpr (std::is_destructible_v<T>) {
      t.Delete = Delete;
      t.Destroy = Destroy;
    }
    return t;
  }
};

template <class T>
struct MetaPolymorphicFunctions {
  static_assert(std::has_virtual_destructor_v<T>);

  static void* New() {
    return MetaNewOrNull<T>([] { return new T(); });
  }
  static void Delete(void* object) { delete static_cast<T*>(object); }
  static void Construct(void* memory) {
    if (memory) ::new (memory) T();
  }
  static void CopyConstruct(void* memory, const void* source) {
    if (memory) ::new (memory) T(*static_cast<const T*>(source));
  }
  static void Destroy(void* object) { static_cast<T*>(object)->~T(); }
  static void CastToConcrete(void** object, MetaClassDescription** description) {
    T* typed = static_cast<T*>(*object);
    if (!typed) return;
    *description = typed->GetConcreteMetaClassDescription();
    *object = dynamic_cast<void*>(typed);
  }

  static constexpr MetaClassFunctionTable Table() {
    MetaClassFunctionTable t{};
    t.Delete = Delete;
    t.Destroy = Destroy;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
      t.New = New;
      t.Construct = Construct;
    }
    if constexpr (!std::is_abstract_v<T> && std::is_copy_constructible_v<T>) t.CopyConstruct = CopyConstruct;
    if constexpr (MetaConcreteTypeQuery<T>) t.CastToConcrete = CastToConcrete;
    return t;
  }
};

// For types whose description never makes or copies an object: a
// construction or copy through the table leaves the memory as it is.
inline void MetaConstructNothing(void*) {}
inline void MetaCopyNothing(void*, const void*) {}

template <class T>
inline constexpr MetaClassFunctionTable kMetaPlainFunctionTable = MetaPlainFunctions<T>::Table();
template <class T>
inline constexpr MetaClassFunctionTable kMetaClassFunctionTable = MetaClassFunctions<T>::Table();
template <class T>
inline constexpr MetaClassFunctionTable kMetaPolymorphicFunctionTable = MetaPolymorphicFunctions<T>::Table();

template <class T>
constexpr const MetaClassFunctionTable* DefaultMetaFunctionTable() {
  if constexpr (std::is_polymorphic_v<T> && std::has_virtual_destructor_v<T>) return &kMetaPolymorphicFunctionTable<T>;
  else if constexpr (std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>)
    return &kMetaPlainFunctionTable<T>;
  else return &kMetaClassFunctionTable<T>;
}
