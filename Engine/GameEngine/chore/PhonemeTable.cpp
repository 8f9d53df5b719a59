#include "chore/ChoreTypes.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"

namespace {

// Serialize (20): the member walk, answered as 1 or 0.
int PhonemeTableSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  return MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed ? eMetaOpDone : eMetaOpFailed;
}

// SetObjectName (22): the resource name the cache gives.
int PhonemeTableSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) static_cast<PhonemeTable*>(object)->mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}

} // namespace

PhonemeTable::PhonemeTable() {
  for (const char* phoneme : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"})
    mAnimations.try_emplace(Symbol(phoneme));
}

void PhonemeTable::PhonemeEntry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(PhonemeEntry, mAnimation), META_MEMBER(PhonemeEntry, mRelativePriority)});
}

void PhonemeTable::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[4]{};
  d.mpFileExtension = "ptable";
  SetMetaMembers(d, sMembers, {META_MEMBER(PhonemeTable, mName, 0x20), META_MEMBER(PhonemeTable, mAnimations)});
  // Loading the entries' animations and chores (13, 54) is the lip-sync
  // work's.
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_Serialize, PhonemeTableSerialize},
       {eMetaOperation_SetObjectName, PhonemeTableSetName},
       {eMetaOperation_LoadDependentResources, MetaOperation_AsDefault<eMetaOperation_LoadDependentResources>},
       {eMetaOperation_PassToHandles, MetaOperation_AsDefault<eMetaOperation_PassToHandles>}});
  MetaDeclareMinSerializedBytes(PhonemeTableSerialize, 0);
}
