#pragma once
#include "core/Color.h"
#include "core/Heap.h"
#include "core/Pool.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/MetaOperation.h"

#include <algorithm>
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

  void SetContribution(float c) { mContribution = c; }
};

// A placement carries one contribution for its translation and one for its
// rotation, so a value that drives only the turn leaves the move below it.
template <>
struct ComputedValue<Transform> {
  Transform mValue{};
  Transform mAdditiveValue{};
  float mTranslationContribution = 0.0f;
  float mRotationContribution = 0.0f;
  float mAdditivePassThrough = 1.0f;

  void SetContribution(float c) { mTranslationContribution = mRotationContribution = c; }
};

// How a holder of T starts and blends into a target (w is the held
// contribution times the caller's weight). This general form is the handle
// rule: it starts empty whatever initial value is offered, and the target
// takes the value whatever the weight. Value types specialise it beside
// their declaration.
template <class T>
struct ComputedValueRules {
  static void Init(ComputedValue<T>&, const T*) {}
  static float BlendWeight(const ComputedValue<T>& v) { return v.mContribution != 0.0f ? 1.0f : 0.0f; }
  static void BlendInto(const ComputedValue<T>& v, T& target, float) { target = v.mValue; }
};

// Values that cannot be blended: the target switches to the value once the
// weighted contribution reaches one half.
template <class T>
struct SwitchComputedValueRules {
  static void Init(ComputedValue<T>& v, const T* initial) {
    if (initial) v.mValue = *initial;
  }
  static float BlendWeight(const ComputedValue<T>& v) { return v.mContribution != 0.0f ? 1.0f : 0.0f; }
  static void BlendInto(const ComputedValue<T>& v, T& target, float weight) {
    if (v.mContribution * weight >= 0.5f) target = v.mValue;
  }
};
template <>
struct ComputedValueRules<bool> : SwitchComputedValueRules<bool> {};
template <>
struct ComputedValueRules<String> : SwitchComputedValueRules<String> {};

// Types made of floats blend each component linearly; the record starts
// from zero (or the initial value) with its additive part at additive.
template <class T, int N>
struct LinearComputedValueRules {
  static void Init(ComputedValue<T>& v, const T* initial, const T& value, const T& additive) {
    v.mValue = initial ? *initial : value;
    v.mAdditiveValue = additive;
  }
  static float BlendWeight(const ComputedValue<T>& v) { return v.mContribution != 0.0f ? 1.0f : 0.0f; }
  static void BlendInto(const ComputedValue<T>& v, T& target, float weight) {
    const float w = v.mContribution * weight;
    auto* out = reinterpret_cast<float*>(&target);
    const auto* in = reinterpret_cast<const float*>(&v.mValue);
    for (int i = 0; i < N; ++i) out[i] = out[i] + w * (in[i] - out[i]);
  }
};
template <>
struct ComputedValueRules<float> : LinearComputedValueRules<float, 1> {
  static void Init(ComputedValue<float>& v, const float* initial) {
    LinearComputedValueRules::Init(v, initial, 0.0f, 0.0f);
  }
};
template <>
struct ComputedValueRules<Vector3> : LinearComputedValueRules<Vector3, 3> {
  static void Init(ComputedValue<Vector3>& v, const Vector3* initial) {
    LinearComputedValueRules::Init(v, initial, Vector3(), Vector3());
  }
};
template <>
struct ComputedValueRules<Color> : LinearComputedValueRules<Color, 4> {
  static void Init(ComputedValue<Color>& v, const Color* initial) {
    LinearComputedValueRules::Init(v, initial, Color(0, 0, 0, 0), Color(0, 0, 0, 1));
  }
};
template <>
struct ComputedValueRules<Polar> : LinearComputedValueRules<Polar, 3> {
  static void Init(ComputedValue<Polar>& v, const Polar* initial) {
    LinearComputedValueRules::Init(v, initial, Polar(0, 0, 0), Polar(1, 0, 0));
  }
};

template <>
struct ComputedValueRules<int> {
  static void Init(ComputedValue<int>& v, const int* initial) { v.mValue = initial ? *initial : 0; }
  static float BlendWeight(const ComputedValue<int>& v) { return v.mContribution != 0.0f ? 1.0f : 0.0f; }
  // The difference is an integer; its weighted part is truncated toward 0.
  static void BlendInto(const ComputedValue<int>& v, int& target, float weight) {
    const float w = v.mContribution * weight;
    target += int(w * float(v.mValue - target));
  }
};

template <>
struct ComputedValueRules<Quaternion> {
  static void Init(ComputedValue<Quaternion>& v, const Quaternion* initial) {
    v.mValue = initial ? *initial : Quaternion(0, 0, 0, 0);
    v.mAdditiveValue = Quaternion::Identity;
  }
  static float BlendWeight(const ComputedValue<Quaternion>& v) { return v.mContribution != 0.0f ? 1.0f : 0.0f; }
  static void BlendInto(const ComputedValue<Quaternion>& v, Quaternion& target, float weight) {
    const Quaternion from = target;
    Quaternion::Slerp(target, from, v.mValue, v.mContribution * weight);
  }
};

template <>
struct ComputedValueRules<Transform> {
  static void Init(ComputedValue<Transform>& v, const Transform* initial) {
    v.mValue = initial ? *initial : Transform(Quaternion(0, 0, 0, 0), Vector3());
    v.mAdditiveValue = Transform();
  }
  static float BlendWeight(const ComputedValue<Transform>& v) {
    return std::max(v.mTranslationContribution, v.mRotationContribution);
  }
  static void BlendInto(const ComputedValue<Transform>& v, Transform& target, float weight) {
    const float wt = v.mTranslationContribution * weight;
    target.mTrans.x += wt * (v.mValue.mTrans.x - target.mTrans.x);
    target.mTrans.y += wt * (v.mValue.mTrans.y - target.mTrans.y);
    target.mTrans.z += wt * (v.mValue.mTrans.z - target.mTrans.z);
    const Quaternion from = target.mRot;
    Quaternion::Slerp(target.mRot, from, v.mValue.mRot, weight * v.mRotationContribution);
  }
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
  // How far the result counts: 1 when the value contributes at all, else 0
  // (a placement answers its larger contribution).
  virtual float GetBlendWeight() = 0;
  // Moves *target (a T) toward the held value by the type's rule.
  virtual void BlendInto(void* target, float weight) = 0;
};

// The holder of one ComputedValue<T>, in a block of the size-class pool for
// its size (looked up once per size).
template <class T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
  // Contribution 0, pass-through 1, the values as the type's rules start
  // them (initial may be null); null when no memory is left.
  static ComputedValueDerived* Create(const T* initial = nullptr) {
    Pool* pool = GetPool();
    void* block = pool ? pool->Alloc(sizeof(ComputedValueDerived), "ComputedValueDerived")
                       : Heap::Alloc(sizeof(ComputedValueDerived));
    if (!block) return nullptr;
    auto* made = ::new (block) ComputedValueDerived();
    ComputedValueRules<T>::Init(*made, initial);
    return made;
  }

  static void operator delete(void* p) {
    Pool* pool = GetPool();
    if (p && !(pool && pool->Free(p))) Heap::Free(p);
  }

  void* GetComputedValue() override { return static_cast<ComputedValue<T>*>(this); }
  void* GetValue() override { return &this->mValue; }
  float GetBlendWeight() override { return ComputedValueRules<T>::BlendWeight(*this); }
  void BlendInto(void* target, float weight) override {
    ComputedValueRules<T>::BlendInto(*this, *static_cast<T*>(target), weight);
  }

private:
  ComputedValueDerived() = default;
  static void* operator new(size_t) = delete;

  static Pool* GetPool() {
    static Pool* const pool = Pool::FindForSize(sizeof(ComputedValueDerived));
    return pool;
  }
};

// Meta operation 48's record: the new holder goes out through
// mpComputedValue; mpInitialValue (may be null) seeds the types whose rules
// take one.
struct CreateComputedValueInfo {
  ComputedValueBase* mpComputedValue;
  const void* mpInitialValue;
};

// Meta operation 48 for T: makes a ComputedValueDerived<T> (null when no
// memory is left) and answers done.
template <class T>
int MetaOperation_CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* info = static_cast<CreateComputedValueInfo*>(userData);
  info->mpComputedValue = ComputedValueDerived<T>::Create(static_cast<const T*>(info->mpInitialValue));
  return eMetaOpDone;
}
