#pragma once
#include "meta/MetaTypes.h"

#include <cstddef>
#include <cstdint>

// The value of a property key: an instance of any described type with its
// description. Values of up to kInlineSize bytes live in the holder, larger
// ones in a block of the global heap. Construction, copying and destruction
// go through the description's function table, so any registered type can
// be held.
class PropertyValue {
public:
  static constexpr char kMetaTypeName[] = "class PropertyValue";
  static constexpr size_t kInlineSize = 32;

  PropertyValue() { mpHeapValue = nullptr; }
  PropertyValue(const PropertyValue& other) : PropertyValue() { Assign(other); }
  PropertyValue& operator=(const PropertyValue&) = delete;
  ~PropertyValue() { Clear(); }

  // Destroys the value (and frees its heap block); the holder is empty.
  void Clear();
  // Replaces the value with a copy of *value, or a default value when value
  // is null, of the given type. The value's own address with its own type
  // keeps the value; a source inside the old value is copied before the old
  // value goes. Answers true.
  bool SetValue(const void* value, MetaClassDescription* type);
  // A copy of the other holder's value; an empty holder empties this one.
  void Assign(const PropertyValue& other);

  // The value's address; null for an empty holder.
  void* GetValuePtr() const {
    if (!mpDescription) return nullptr;
    return IsInline(mpDescription) ? const_cast<unsigned char*>(mStorage) : mpHeapValue;
  }
  MetaClassDescription* GetDescription() const { return mpDescription; }
  static bool IsInline(const MetaClassDescription* type) { return type->mInstanceSize <= kInlineSize; }

  MetaClassDescription* mpDescription = nullptr;
  union {
    alignas(8) unsigned char mStorage[kInlineSize];
    void* mpHeapValue;
  };
};
