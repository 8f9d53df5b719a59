#pragma once
#include "core/String.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaTypes.h"

#include <cstddef>
#include <cstdint>

// Enumeration wrappers: small engine enumerations kept as a class with one
// int, mVal, whose member record carries the value names, over the empty
// base EnumBase. They are set from and shown as their value names.
//
// A wrapper derives from EnumBase and states its registered name, the short
// name its console lines use and its values in declaration order:
//     struct EnumMode : EnumBase {
//       static constexpr char kMetaTypeName[] = "class NavCam::EnumMode";
//       static constexpr char kEnumShortName[] = "EnumMode";
//       static constexpr MetaEnumRow kEnumValues[] = {{"eNone", 1}, ...};
//       static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumMode>(d); }
//       int32_t mVal;
//     };
// The value is left without an initialiser so the wrapper stays a plain
// type: the plain function table zero-fills what New and Construct make.

// The empty base: no members, not serialised (so a wrapper's stored form is
// its one int), plain function table.
struct EnumBase {
  static constexpr char kMetaTypeName[] = "class EnumBase";
  static void InitMetaClassDescription(MetaClassDescription& description);
};

inline constexpr uint32_t kEnumWrapperTypeFlags = 0x8 | 0x8000;

// ConvertFrom (6), shared by every wrapper: from an int the value is taken
// as it is; anything else goes to the default conversion.
int EnumWrapperConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);
// FromString (10) and ToString (23) over the first member's value list,
// with the wrapper's short name in the not-found lines.
int EnumWrapperFromString(void* object, MetaClassDescription* type, const char* shortName, void* userData);
int EnumWrapperToString(void* object, MetaClassDescription* type, const char* shortName, void* userData);

template <class W>
int EnumFromStringOf(void* object, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
  return EnumWrapperFromString(object, type, W::kEnumShortName, userData);
}
template <class W>
int EnumToStringOf(void* object, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
  return EnumWrapperToString(object, type, W::kEnumShortName, userData);
}

template <class W>
void BuildEnumWrapper(MetaClassDescription& d) {
  static_assert(offsetof(W, mVal) == 0, "the value and the empty base share the wrapper's first word");
  constexpr size_t n = std::size(W::kEnumValues);
  static constinit MetaEnumDescription sValues[n]{};
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[3]{};
  // Value records are prepended as they are made: the list runs from the
  // last declared value to the first.
  MetaEnumRow reversed[n];
  for (size_t i = 0; i < n; ++i) reversed[i] = W::kEnumValues[n - 1 - i];
  for (size_t i = 0; i < n; ++i)
    sValues[i] = {reversed[i].mpName, 0, reversed[i].mValue, i + 1 < n ? &sValues[i + 1] : nullptr};
  d.mFlags |= kEnumWrapperTypeFlags;
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mVal", 0, GetMetaClassDescription<int>, MetaFlag_EnumMember, &sValues[0]},
                  MetaMemberRow{"Baseclass_EnumBase", 0, GetMetaClassDescription<EnumBase>, MetaFlag_BaseSubobject}});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_ConvertFrom, EnumWrapperConvertFrom},
                         {eMetaOperation_FromString, EnumFromStringOf<W>},
                         {eMetaOperation_ToString, EnumToStringOf<W>}});
}
