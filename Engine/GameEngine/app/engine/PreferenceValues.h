#pragma once
#include "core/Symbol.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"

// Typed reads and forced writes of a set's keys by their text.
template <class T>
T ReadPref(PropertySet* set, const char* key, T fallback) {
  T value = fallback;
  if (set) set->GetKeyValue<T>(Symbol(key), value, 1);
  return value;
}

template <class T>
void WritePref(PropertySet* set, const char* key, const T& value) {
  set->SetKeyValue<T>(Symbol(key), &value, true);
}
