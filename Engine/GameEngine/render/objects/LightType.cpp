/*
 * Describes LightType to the meta system. It has one member, mLightType, and a FromString
 * operation that turns a light kind's name into the number stored there by looking it up in a
 * fixed table of names.
 */
#include "render/objects/LightType.h"

#include "core/String.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"

namespace {

struct LightTypeName {
  const char* mpName;
  int32_t mValue;
};

constexpr LightTypeName kLightTypeNames[] = {
    {"Directional", 0},           {"Point Light", 1}, {"Local Ambient Light", 2}, {"Directional casting shadows", 3},
    {"Point casting shadows", 4}, {"Spot Light", 5},  {"Spot Light Multiply", 6}, {"Point Light Simple", 7},
};

// userData carries the String to parse. When either it or the target is null, the call fails and
// nothing is written; on a match the first matching row wins.
int LightTypeFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (!object || !userData) return eMetaOpFailed;
  const String& text = *static_cast<const String*>(userData);
  for (const LightTypeName& n : kLightTypeNames)
    if (text.EqualsNoCase(n.mpName)) {
      static_cast<LightType*>(object)->mLightType = n.mValue;
      return eMetaOpDone;
    }
  return eMetaOpFailed;
}

} // namespace

void LightType::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(LightType, mLightType)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_FromString, LightTypeFromString}});
}
