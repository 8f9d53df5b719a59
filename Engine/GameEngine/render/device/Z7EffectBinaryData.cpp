#include "render/device/Z7EffectBinaryData.h"

#include "meta/MetaBuilder.h"

// The compiled data is polymorphic; g++ locates its members.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

void Z7EffectBinaryData::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(Z7EffectBinaryData, mPlatform), META_MEMBER(Z7EffectBinaryData, mVariance)});
}

void Z7EffectBinaryDataCg::ParameterLocation::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ParameterLocation, mParameter), META_MEMBER(ParameterLocation, mLocation)});
}

void Z7EffectBinaryDataCg::ParameterOffsets::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(ParameterOffsets, mParameter), META_MEMBER(ParameterOffsets, mArrayIndex),
                  META_MEMBER(ParameterOffsets, mOffsetCount), META_MEMBER(ParameterOffsets, mFirstOffset)});
}
