#pragma once
#include "core/FunctionBase.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "meta/MetaTypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Callbacks (core/FunctionBase.h) bound to functions: Function1<T> binds a
// free function, Method1 a member function of an owner held through a smart
// pointer, so a counted owner stays alive while its callbacks exist. Both
// report the description of the value they take, so they sit above the
// reflection layer; the base class and the list do not.
//
// The call mode (mCallMode) says what the bound function takes; a mode that
// does not fit the callback's kind makes the call do nothing.
enum CallbackCallMode : uint16_t {
  eCallFunctionByValue = 1,
  eCallFunctionByReference = 2,
  eCallFunctionByConstReference = 3,
  eCallFunctionByPointer = 4,
  eCallFunctionByConstPointer = 5,
  eCallMethodByValue = 6,
  eCallMethodByReference = 7,
  eCallMethodByConstReference = 8,
  eCallMethodByPointer = 9,
  eCallMethodByConstPointer = 10,
  // Const member functions.
  eCallConstMethodByValue = 11,
  eCallConstMethodByReference = 12,
  eCallConstMethodByConstReference = 13,
  eCallConstMethodByPointer = 14,
  eCallConstMethodByConstPointer = 15,
};

// The size-class pool that serves blocks of n bytes, looked up once per size.
template <size_t N>
Pool& CallbackPool() {
  static Pool* const pool = Pool::FindForSize(N);
  static_assert(N <= 1536, "callbacks live in the size-class pools");
  return *pool;
}

// A typed callback takes a value described as its own type; a value
// without a description is taken as before (the caller vouches for it).
inline bool Accepts(const MetaClassDescription* given, const MetaClassDescription* wanted) {
  return !given || !wanted || given == wanted;
}

template <class T>
class Function1 : public FunctionBase {
public:
  using ByValue = void (*)(T);
  using ByReference = void (*)(T&);
  using ByConstReference = void (*)(const T&);
  using ByPointer = void (*)(T*);
  using ByConstPointer = void (*)(const T*);

  explicit Function1(ByValue fn) { Bind(reinterpret_cast<Erased>(fn), eCallFunctionByValue); }
  explicit Function1(ByReference fn) { Bind(reinterpret_cast<Erased>(fn), eCallFunctionByReference); }
  explicit Function1(ByConstReference fn) { Bind(reinterpret_cast<Erased>(fn), eCallFunctionByConstReference); }
  explicit Function1(ByPointer fn) { Bind(reinterpret_cast<Erased>(fn), eCallFunctionByPointer); }
  explicit Function1(ByConstPointer fn) { Bind(reinterpret_cast<Erased>(fn), eCallFunctionByConstPointer); }

  static void* operator new(size_t n) { return PoolOperatorNew(CallbackPool<sizeof(Function1)>(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(CallbackPool<sizeof(Function1)>(), p); }

  bool Equals(const FunctionBase& other) const override {
    auto* same = dynamic_cast<const Function1*>(&other);
    return same && same->mpFunction == mpFunction;
  }

  MetaClassDescription* GetValueDescription() override { return MetaDescriptionOf<T>::Get(); }

  // A value whose description says another type is not read as a T.
  void Call(void* value, MetaClassDescription* description) override {
    if (!Accepts(description, GetValueDescription())) return;
    T* v = static_cast<T*>(value);
    switch (mCallMode) {
      case eCallFunctionByValue:
        // A type that cannot be copied (a playback controller) is taken by
        // reference or pointer only.
        if constexpr (std::is_copy_constructible_v<T>) reinterpret_cast<ByValue>(mpFunction)(*v);
        break;
      case eCallFunctionByReference: reinterpret_cast<ByReference>(mpFunction)(*v); break;
      case eCallFunctionByConstReference: reinterpret_cast<ByConstReference>(mpFunction)(*v); break;
      case eCallFunctionByPointer: reinterpret_cast<ByPointer>(mpFunction)(v); break;
      case eCallFunctionByConstPointer: reinterpret_cast<ByConstPointer>(mpFunction)(v); break;
      default: break;
    }
  }

private:
  // The bound function in one form; the mode says which form it has.
  using Erased = void (*)();

  void Bind(Erased fn, uint16_t mode) {
    mpFunction = fn;
    mCallMode = mode;
  }

  Erased mpFunction = nullptr;
};

template <class Owner, class Value, class OwnerPtr = Ptr<Owner>>
class Method1 : public FunctionBase {
public:
  using ByValue = void (Owner::*)(Value);
  using ByReference = void (Owner::*)(Value&);
  using ByConstReference = void (Owner::*)(const Value&);
  using ByPointer = void (Owner::*)(Value*);
  using ByConstPointer = void (Owner::*)(const Value*);
  using ConstByValue = void (Owner::*)(Value) const;
  using ConstByReference = void (Owner::*)(Value&) const;
  using ConstByConstReference = void (Owner::*)(const Value&) const;
  using ConstByPointer = void (Owner::*)(Value*) const;
  using ConstByConstPointer = void (Owner::*)(const Value*) const;

  Method1(Owner* owner, ByValue fn) : mOwner(owner) { Bind(std::bit_cast<Erased>(fn), eCallMethodByValue); }
  Method1(Owner* owner, ByReference fn) : mOwner(owner) { Bind(std::bit_cast<Erased>(fn), eCallMethodByReference); }
  Method1(Owner* owner, ByConstReference fn) : mOwner(owner) {
    Bind(std::bit_cast<Erased>(fn), eCallMethodByConstReference);
  }
  Method1(Owner* owner, ByPointer fn) : mOwner(owner) { Bind(std::bit_cast<Erased>(fn), eCallMethodByPointer); }
  Method1(Owner* owner, ByConstPointer fn) : mOwner(owner) {
    Bind(std::bit_cast<Erased>(fn), eCallMethodByConstPointer);
  }
  Method1(Owner* owner, ConstByValue fn) : mOwner(owner) { Bind(std::bit_cast<Erased>(fn), eCallConstMethodByValue); }
  Method1(Owner* owner, ConstByReference fn) : mOwner(owner) {
    Bind(std::bit_cast<Erased>(fn), eCallConstMethodByReference);
  }
  Method1(Owner* owner, ConstByConstReference fn) : mOwner(owner) {
    Bind(std::bit_cast<Erased>(fn), eCallConstMethodByConstReference);
  }
  Method1(Owner* owner, ConstByPointer fn) : mOwner(owner) {
    Bind(std::bit_cast<Erased>(fn), eCallConstMethodByPointer);
  }
  Method1(Owner* owner, ConstByConstPointer fn) : mOwner(owner) {
    Bind(std::bit_cast<Erased>(fn), eCallConstMethodByConstPointer);
  }

  static void* operator new(size_t n) { return PoolOperatorNew(CallbackPool<sizeof(Method1)>(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(CallbackPool<sizeof(Method1)>(), p); }

  void* GetTarget() override { return mOwner.Get(); }
  void SetTarget(void* owner) override { mOwner = static_cast<Owner*>(owner); }

  // The member-function pointer compares its code address, and its
  // adjustment only when the code address is not null.
  bool Equals(const FunctionBase& other) const override {
    auto* same = dynamic_cast<const Method1*>(&other);
    return same && same->mpMethod == mpMethod && same->mOwner.Get() == mOwner.Get();
  }

  MetaClassDescription* GetValueDescription() override { return MetaDescriptionOf<Value>::Get(); }

  // A value whose description says another type is not read as a Value.
  void Call(void* value, MetaClassDescription* description) override {
    Owner* owner = mOwner.Get();
    if (!owner || !Accepts(description, GetValueDescription())) return;
    Value* v = static_cast<Value*>(value);
    switch (mCallMode) {
      case eCallMethodByValue: CallByValue<ByValue>(owner, v); break;
      case eCallMethodByReference: (owner->*std::bit_cast<ByReference>(mpMethod))(*v); break;
      case eCallMethodByConstReference: (owner->*std::bit_cast<ByConstReference>(mpMethod))(*v); break;
      case eCallMethodByPointer: (owner->*std::bit_cast<ByPointer>(mpMethod))(v); break;
      case eCallMethodByConstPointer: (owner->*std::bit_cast<ByConstPointer>(mpMethod))(v); break;
      case eCallConstMethodByValue: CallByValue<ConstByValue>(owner, v); break;
      case eCallConstMethodByReference: (owner->*std::bit_cast<ConstByReference>(mpMethod))(*v); break;
      case eCallConstMethodByConstReference: (owner->*std::bit_cast<ConstByConstReference>(mpMethod))(*v); break;
      case eCallConstMethodByPointer: (owner->*std::bit_cast<ConstByPointer>(mpMethod))(v); break;
      case eCallConstMethodByConstPointer: (owner->*std::bit_cast<ConstByConstPointer>(mpMethod))(v); break;
      default: break;
    }
  }

private:
  // The bound member function's bits in one type; the mode says which type
  // they were taken from.
  using Erased = void (Owner::*)();

  // A value type that cannot be copied (a playback controller) is taken by
  // reference or pointer only; a by-value call of it does nothing.
  template <class Fn>
  void CallByValue(Owner* owner, Value* v) {
    if constexpr (std::is_copy_constructible_v<Value>) (owner->*std::bit_cast<Fn>(mpMethod))(*v);
  }

  void Bind(Erased fn, uint16_t mode) {
    mpMethod = fn;
    mCallMode = mode;
  }

  Erased mpMethod = nullptr; // code address and owner adjustment
  OwnerPtr mOwner;
};

struct Callbacks {
  // Calls every callback of the list, head first, with the value. Each
  // callback's successor is read before its call, so a callback may take
  // itself off the list (and delete itself) during its call.
  static void Call(CallbackList& list, void* value, MetaClassDescription* valueDescription);
  static void Call(CallbackList& list, int value);
};
