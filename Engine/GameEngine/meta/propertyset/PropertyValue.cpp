#include "meta/propertyset/PropertyValue.h"

#include "core/Heap.h"
#include "meta/propertyset/PropertySet.h"

#include <new>

void PropertyValue::Clear() {
  MetaClassDescription* type = mpDescription;
  if (!type) return;
  // A typed lookup answers by the value's type.
  PropertySet::ChangeLookups();
  void* value = GetValuePtr();
  mpDescription = nullptr;
  type->Destroy(value);
  if (!IsInline(type)) Heap::Free(value);
  mpHeapValue = nullptr;
}

bool PropertyValue::SetValue(const void* value, MetaClassDescription* type) {
  if (!type) {
    Clear();
    return true;
  }
  if (type != mpDescription) PropertySet::ChangeLookups();
  const void* old = GetValuePtr();
  if (value && value == old && type == mpDescription) return true;
  const char* source = static_cast<const char*>(value);
  const char* oldStart = static_cast<const char*>(old);
  const bool insideOld = source && oldStart && source >= oldStart && source < oldStart + mpDescription->mInstanceSize;

  if (!IsInline(type)) {
    // The new block is filled before the old value goes, so any source
    // stays valid while it is read.
    void* block = Heap::Alloc(type->mInstanceSize);
    if (block) {
      if (value) type->CopyConstruct(block, value);
      else type->Construct(block);
    }
    Clear();
    if (block) {
      mpHeapValue = block;
      mpDescription = type;
    }
    return true;
  }
  if (insideOld) {
    alignas(8) unsigned char temporary[kInlineSize];
    type->CopyConstruct(temporary, value);
    Clear();
    type->CopyConstruct(mStorage, temporary);
    type->Destroy(temporary);
    mpDescription = type;
    return true;
  }
  Clear();
  if (value) type->CopyConstruct(mStorage, value);
  else type->Construct(mStorage);
  mpDescription = type;
  return true;
}

void PropertyValue::Assign(const PropertyValue& other) {
  if (!other.mpDescription) Clear();
  else SetValue(other.GetValuePtr(), other.mpDescription);
}
