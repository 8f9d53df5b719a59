#pragma once
#include "core/Pool.h"
#include "core/TypeName.h"

#include <cstdint>

class WeakPointerID;

// The record that every WeakPtr to one object shares: made on the first weak
// reference, cleared (object null) by the object's destructor, returned to
// its pool exactly once: by that destructor when no weak pointer holds it,
// or else by the release that takes the count of the orphaned slot to 0.
struct WeakPointerSlot {
  WeakPointerID* mpObject; // null once the object is destroyed
  int32_t mWeakCount;      // weak pointers holding the slot

  static Pool& GetPool();

  // The object's slot with one more holder; a new slot when the object has
  // none. Null when the pool has no block (the object then keeps no slot).
  static WeakPointerSlot* Acquire(WeakPointerID* object);
  // One holder less; frees an orphaned slot whose last holder this was.
  static void Release(WeakPointerSlot* slot);
};

// Base of the objects weak pointers may name. A copy of such an object
// starts without a slot, and assignment keeps the target's own: a slot
// belongs to one object.
class WeakPointerID {
public:
  WeakPointerID() = default;
  WeakPointerID(const WeakPointerID&) {}
  WeakPointerID& operator=(const WeakPointerID&) { return *this; }
  virtual ~WeakPointerID();

  WeakPointerSlot* mpWeakPointerSlot = nullptr;
};

// A one-pointer weak reference to a T derived from WeakPointerID (not
// necessarily as its first base): reads the object while it lives and null
// once it is destroyed, without keeping it alive.
template <class T>
class WeakPtr {
public:
  WeakPtr() = default;
  WeakPtr(const WeakPtr& other) : mpSlot(other.mpSlot) {
    if (mpSlot) ++mpSlot->mWeakCount;
  }
  explicit WeakPtr(T* object) { *this = object; }
  ~WeakPtr() { Clear(); }

  // Counts the new slot before the old one is released, so assigning the
  // object already named changes no count.
  WeakPtr& operator=(T* object) {
    WeakPointerSlot* slot = object ? WeakPointerSlot::Acquire(static_cast<WeakPointerID*>(object)) : nullptr;
    WeakPointerSlot* old = mpSlot;
    mpSlot = slot;
    WeakPointerSlot::Release(old);
    return *this;
  }
  WeakPtr& operator=(const WeakPtr& other) {
    if (other.mpSlot) ++other.mpSlot->mWeakCount;
    WeakPointerSlot* old = mpSlot;
    mpSlot = other.mpSlot;
    WeakPointerSlot::Release(old);
    return *this;
  }

  void Clear() {
    WeakPointerSlot* old = mpSlot;
    mpSlot = nullptr;
    WeakPointerSlot::Release(old);
  }

  T* Get() const { return mpSlot ? static_cast<T*>(mpSlot->mpObject) : nullptr; }
  bool IsValid() const { return mpSlot && mpSlot->mpObject; }

  WeakPointerSlot* mpSlot = nullptr;
};

template <class T>
struct MetaTypeName<WeakPtr<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class WeakPtr", MetaTypeName<T>::value);
};
