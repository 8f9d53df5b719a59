/*
 * Handles the three operations every enumeration wrapper installs: conversion from an int, and
 * text to and from the value names stored on the wrapper's first member. A console line is printed
 * whenever a name or value has no match.
 */
#include "meta/EnumWrapper.h"

#include "core/ConsoleHook.h"

#include <cstring>

void EnumBase::InitMetaClassDescription(MetaClassDescription& d) { d.mFlags |= 0x20 | MetaFlag_NotSerialized; }

int EnumWrapperConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* record = static_cast<ConvertFromRecord*>(userData);
  if (record && record->mpFromObject && record->mpFromType == GetMetaClassDescription<int>()) {
    // The int's four bytes are copied over mVal, which sits at offset 0, whether or not the value
    // has a name.
    std::memcpy(object, record->mpFromObject, 4);
    return eMetaOpDone;
  }
  return MetaOperation_ConvertFrom(object, type, member, userData);
}

int EnumWrapperFromString(void* object, MetaClassDescription* type, const char* shortName, void* userData) {
  const String& text = *static_cast<const String*>(userData);
  const MetaMemberDescription* value = type->mpMembers;
  // Walks mVal's value list as BuildEnumWrapper made it; a type without members finds nothing and
  // logs.
  for (const MetaEnumDescription* e = value ? value->mpEnumValues : nullptr; e; e = e->mpNext) {
    const char* name = e->mpName ? e->mpName : "";
    // Matching is by exact length and bytes, so case matters and "eNone " with a trailing blank
    // does not match "eNone".
    if (text.length() == std::strlen(name) && std::memcmp(text.c_str(), name, text.length()) == 0) {
      std::memcpy(object, &e->mValue, 4);
      return eMetaOpDone;
    }
  }
  ConsoleHookPrint(
      0, nullptr,
      (String("MetaOperation_FromString: ") + shortName + " - Enum value \"" + text + "\" not found!\n").c_str());
  return eMetaOpFailed;
}

int EnumWrapperToString(void* object, MetaClassDescription* type, const char* shortName, void* userData) {
  int32_t v;
  std::memcpy(&v, object, 4);
  const MetaMemberDescription* value = type->mpMembers;
  // The first record with a matching value wins. Because the list runs from the last declared
  // value to the first, a value declared twice shows its later name.
  for (const MetaEnumDescription* e = value ? value->mpEnumValues : nullptr; e; e = e->mpNext)
    if (e->mValue == v) {
      *static_cast<String*>(userData) = e->mpName ? e->mpName : "";
      return eMetaOpDone;
    }
  // The message's spelling is the engine's own.
  ConsoleHookPrint(
      0, nullptr,
      (String("MetaOperation_Totring: ") + shortName + " - Value \"" + String(v) + "\" not found!\n").c_str());
  return eMetaOpFailed;
}
