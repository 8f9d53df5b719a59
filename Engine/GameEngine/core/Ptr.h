#pragma once
#include "core/MetaTypeAccess.h"
#include "core/TypeName.h"

#include <compare>
#include <cstddef>

// Intrusive smart pointer: one pointer wide; the count, where there is one,
// lives in the object. On every change Ptr<T> calls T's reference hook,
// PtrRefHook<T>::Modify, with +1 for the object it starts to point at (first)
// and -1 for the one it leaves (last), so assigning a pointer its own object
// never lets the count touch 0 in between.
//
// The hook: a class with a member ModifyRefCount(int delta) has it called
// (such classes delete themselves when their count reaches 0, or only count);
// every other type gets PtrRefCountNoOp and Ptr<T> is a plain pointer with
// the smart pointer's interface. Classes with a hook of another form
// specialise PtrRefHook. The hook is chosen where T is complete.
//
// A hook that deletes does so on a release (delta < 0) only. One that could
// delete on the +1 shows the optimiser a path where operator= then releases
// an object its own +1 freed (the self-assignment case); the compiler warns
// about that impossible path, and a build that lets such warnings pass would
// let a real one pass too.

inline void PtrRefCountNoOp(const void*, int) {}

template <class T>
struct PtrRefHook {
  static void Modify(T* object, int delta) {
    static_assert(sizeof(T) > 0, "Ptr<T> needs T complete to choose its reference hook");
    if constexpr (requires { object->ModifyRefCount(delta); }) object->ModifyRefCount(delta);
    else PtrRefCountNoOp(object, delta);
  }
};

template <class T>
class Ptr {
public:
  Ptr() = default;
  Ptr(const Ptr& other) { *this = other.mpObject; }
  Ptr(T* object) { *this = object; }
  ~Ptr() { Clear(); }

  Ptr& operator=(const Ptr& other) { return *this = other.mpObject; }
  Ptr& operator=(T* object) {
    if (object) PtrRefHook<T>::Modify(object, 1);
    T* old = mpObject;
    mpObject = object;
    if (old) PtrRefHook<T>::Modify(old, -1);
    return *this;
  }

  void Clear() {
    T* old = mpObject;
    mpObject = nullptr;
    if (old) PtrRefHook<T>::Modify(old, -1);
  }

  T* Get() const { return mpObject; }
  T* operator->() const { return mpObject; }
  T& operator*() const { return *mpObject; }
  explicit operator bool() const { return mpObject != nullptr; }

  friend bool operator==(const Ptr& a, const Ptr& b) { return a.mpObject == b.mpObject; }
  friend bool operator==(const Ptr& a, const T* b) { return a.mpObject == b; }
  friend bool operator==(const Ptr& a, std::nullptr_t) { return a.mpObject == nullptr; }
  friend std::strong_ordering operator<=>(const Ptr& a, const Ptr& b) {
    return std::compare_three_way{}(a.mpObject, b.mpObject);
  }

  T* mpObject = nullptr;
};

// The element type that reflection reports for every smart pointer held in
// a container: a null-initialised pointer that is never serialised.
class PtrBase {
public:
  static constexpr char kMetaTypeName[] = "class PtrBase";
};

template <class T>
struct MetaElementType<Ptr<T>> {
  using type = Ptr<PtrBase>;
};

template <class T>
struct MetaTypeName<Ptr<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class Ptr", MetaTypeName<T>::value);
};

// Sole owner of a polymorphic object: deletes it (through its virtual
// destructor) when destroyed or given another object.
template <class T>
class OwningPtr {
public:
  OwningPtr() = default;
  explicit OwningPtr(T* object) : mpObject(object) {}
  OwningPtr(const OwningPtr&) = delete;
  OwningPtr& operator=(const OwningPtr&) = delete;
  ~OwningPtr() { Reset(nullptr); }

  OwningPtr& operator=(T* object) {
    Reset(object);
    return *this;
  }

  T* Get() const { return mpObject; }
  T* operator->() const { return mpObject; }
  T& operator*() const { return *mpObject; }
  explicit operator bool() const { return mpObject != nullptr; }

private:
  void Reset(T* object) {
    T* old = mpObject;
    mpObject = object;
    if (old && old != object) delete old;
  }

  T* mpObject = nullptr;
};
