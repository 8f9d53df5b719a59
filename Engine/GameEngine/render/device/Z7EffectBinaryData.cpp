/*
 * Registers reflection descriptions for compiled effect data. These cover the base variant's
 * platform and variance word, and the Cg-family data with its passes, sampler states and parameter
 * records. The HLSL Direct3D class adds no members beyond its Cg base. Each concrete class returns
 * its own description from GetConcreteMetaClassDescription; Z7EffectBinary relies on this to copy,
 * write and read each variant by its real type.
 */
#include "render/device/Z7EffectBinaryData.h"

#include "meta/MetaBuilder.h"

namespace {

// Reflection never makes compiled data of the Cg family itself: no New, and
// Construct and CopyConstruct leave the memory as it is.
constexpr MetaClassFunctionTable kCgFunctions = [] {
  // Starts from the polymorphic table for the Cg class and replaces only the three creation
  // entries.
  MetaClassFunctionTable t = kMetaPolymorphicFunctionTable<Z7EffectBinaryDataCg>;
  t.New = nullptr;
  t.Construct = MetaConstructNothing;
  t.CopyConstruct = MetaCopyNothing;
  return t;
}();

} // namespace

// Base variants make no effect. FindOrCreateEffect then returns null for a variant type that does
// not override this.
Z7Effect* Z7EffectBinaryData::CreateEffect(Z7EffectBinary&) { return nullptr; }

void Z7EffectBinaryData::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  // Every variant is written with these two members first.
  SetMetaMembers(d, sMembers, {META_MEMBER(Z7EffectBinaryData, mPlatform), META_MEMBER(Z7EffectBinaryData, mVariance)});
}

// Each nested record type gets its own description, so the vectors of records in a pass serialize
// member by member.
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

void Z7EffectBinaryDataCg::SamplerState::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(SamplerState, mParameter), META_MEMBER(SamplerState, mStateBlock),
                  META_MEMBER(SamplerState, mStateMask)});
}

void Z7EffectBinaryDataCg::Pass::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[11]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(Pass, mVertexProgram), META_MEMBER(Pass, mFragmentProgram), META_MEMBER(Pass, mVertexDecl),
       META_MEMBER(Pass, mVertexParameters), META_MEMBER(Pass, mFragmentParameters),
       META_MEMBER(Pass, mFragmentParameterOffsets), META_MEMBER(Pass, mStateBlock), META_MEMBER(Pass, mStateMask),
       META_MEMBER(Pass, mParameters), META_MEMBER(Pass, mFragmentOffsets), META_MEMBER(Pass, mNeededInterface)});
}

// Answers with the Cg description even through a base pointer, so reflection sees the real class.
MetaClassDescription* Z7EffectBinaryDataCg::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Z7EffectBinaryDataCg>();
}

void Z7EffectBinaryDataCg::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  // Replaces the default function table with the modified one built above.
  d.mpFunctions = &kCgFunctions;
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<Z7EffectBinaryDataCg, Z7EffectBinaryData, Z7EffectBinaryDataHlsl_D3D>(
                      "Baseclass_Z7EffectBinaryData"),
                  META_MEMBER(Z7EffectBinaryDataCg, mPasses), META_MEMBER(Z7EffectBinaryDataCg, mSamplerState),
                  META_MEMBER(Z7EffectBinaryDataCg, mParameters)});
}

// The HLSL class answers with its own description, not the Cg one.
MetaClassDescription* Z7EffectBinaryDataHlsl_D3D::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<Z7EffectBinaryDataHlsl_D3D>();
}

void Z7EffectBinaryDataHlsl_D3D::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  // Its only member is its base, so its serialized form is exactly the Cg data's.
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<Z7EffectBinaryDataHlsl_D3D, Z7EffectBinaryDataCg>("Baseclass_Z7EffectBinaryDataCg")});
}
