#pragma once
#include "core/Symbol.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"

// Typed reads (parents searched) and forced writes of a set's keys.
template <class T>
T ReadPref(PropertySet* set, const Symbol& key, T fallback) {
  T value = fallback;
  if (set) set->GetKeyValue<T>(key, value, 1);
  return value;
}

template <class T>
void WritePref(PropertySet* set, const Symbol& key, const T& value) {
  set->SetKeyValue<T>(key, &value, true);
}
