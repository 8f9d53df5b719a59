#pragma once
#include "core/Heap.h"
#include "core/Pool.h"
#include "meta/MetaOperation.h"

#include <new>

// A computed value: the record an animated value or a mixer writes its
// result into, held by a small polymorphic object that code knowing a value
// type only by its description can make (meta operation 48) and read.
template <class T>
struct ComputedValue {
  T mValue{};
  T mAdditiveValue{};
  float mContribution = 0.0f;
  float mAdditivePassThrough = 1.0f; // how much of lower additive values passes through
};

class ComputedValueBase {
public:
  ComputedValueBase() = default;
  virtual ~ComputedValueBase() = default;
  ComputedValueBase(const ComputedValueBase&) = delete;
  ComputedValueBase& operator=(const ComputedValueBase&) = delete;

  // The held ComputedValue<T>.
  virtual void* GetComputedValue() = 0;
  // The held value (the same address: the value comes first).
  virtual void* GetValue() = 0;
  // 1 when the value contributes at all, else 0.
  virtual float GetBlendWeight() = 0;
  virtual void BlendInto(void* target, float weight) = 0;
};

// The holder of one ComputedValue<T>, in a block of the size-class pool for
// its size. This general form copies the value into the target whatever the
// weight (what handles do); value types that blend specialise BlendInto.
template <class T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
  // Empty values, contribution 0, pass-through 1; null when the pool has no
  // block.
  static ComputedValueDerived* Create() {
    Pool* pool = GetPool();
    void* block = pool ? pool->Alloc(sizeof(ComputedValueDerived), "ComputedValueDerived")
                       : Heap::Alloc(sizeof(ComputedValueDerived));
    return block ? ::new (block) ComputedValueDerived() : nullptr;
  }

  static void operator delete(void* p) {
    Pool* pool = GetPool();
    if (p && !(pool && pool->Free(p))) Heap::Free(p);
  }

  void* GetComputedValue() override { return static_cast<ComputedValue<T>*>(this); }
  void* GetValue() override { return &this->mValue; }
  float GetBlendWeight() override { return this->mContribution != 0.0f ? 1.0f : 0.0f; }
  void BlendInto(void* target, float) override { *static_cast<T*>(target) = this->mValue; }

private:
  ComputedValueDerived() = default;
  static void* operator new(size_t) = delete;

  static Pool* GetPool() {
    static Pool* const pool = Pool::FindForSize(sizeof(ComputedValueDerived));
    return pool;
  }
};

// Meta operation 48's record: the new holder goes out through
// mpComputedValue; mpInitialValue (may be null) is not used by the general
// form.
struct CreateComputedValueInfo {
  ComputedValueBase* mpComputedValue;
  const void* mpInitialValue;
};

// Meta operation 48 for T: makes a ComputedValueDerived<T> (null when the pool
// has no block) and answers done.
template <class T>
int MetaOperation_CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  static_cast<CreateComputedValueInfo*>(userData)->mpComputedValue = ComputedValueDerived<T>::Create();
  return eMetaOpDone;
}
