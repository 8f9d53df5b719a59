#pragma once
// A module's key table: each key's text, the change callback an owner binds
// to it and its value in the module's template, so one list serves the
// binding and the template writer.
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/runtime/Callbacks.h"
#include "meta/propertyset/PropertySet.h"

template <class Owner>
struct ModuleKeyRow {
  const char* mpName;
  FunctionBase* (*mpMake)(Owner* owner); // null: the key has no callback
  void (*mpDefault)(PropertySet& props, const Symbol& key);
};

template <class Owner, class T, auto Setter>
FunctionBase* MakeModuleKeyCallback(Owner* owner) {
  return new Method1<Owner, T, Ptr<Owner>>(owner, Setter);
}

template <class T>
void SetModuleKeyDefault(PropertySet& props, const Symbol& key, const T& value) {
  props.SetKeyValue(key, &value, true);
}

// MODULE_KEY(Owner, "text", type, &Owner::Setter, constructor arguments of
// the template value...); MODULE_KEY_NO_CALLBACK leaves out the setter.
#define MODULE_KEY(Owner, name, type, setter, ...)                                                  \
  ModuleKeyRow<Owner> {                                                                             \
    name, &MakeModuleKeyCallback<Owner, type, setter>,                                              \
        [](PropertySet& p, const Symbol& k) { SetModuleKeyDefault<type>(p, k, type{__VA_ARGS__}); } \
  }
#define MODULE_KEY_NO_CALLBACK(Owner, name, type, ...)                                                         \
  ModuleKeyRow<Owner> {                                                                                        \
    name, nullptr, [](PropertySet& p, const Symbol& k) { SetModuleKeyDefault<type>(p, k, type{__VA_ARGS__}); } \
  }

// Every key's template value, in table order, into the set.
template <class Owner, size_t N>
void SetModuleKeyDefaults(PropertySet& props, const ModuleKeyRow<Owner> (&rows)[N]) {
  for (const ModuleKeyRow<Owner>& row : rows) row.mpDefault(props, Symbol(row.mpName));
}

// The owner's callback on every key that has one, in table order.
template <class Owner, size_t N>
void AddModuleKeyCallbacks(PropertySet& props, Owner* owner, const ModuleKeyRow<Owner> (&rows)[N]) {
  for (const ModuleKeyRow<Owner>& row : rows)
    if (row.mpMake) props.AddKeyCallback(Symbol(row.mpName), row.mpMake(owner));
}
