#include "dialog/model/DlgNodeExchange.h"

#include "meta/MetaBuilder.h"

void DlgNodeExchange::Entry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTypes[2]{};
  static constinit MetaMemberDescription sMembers[2]{};
  MetaEnumDescription* types = SetMetaEnumValues(sTypes, {{"eNote", eNote}, {"eLine", eLine}});
  SetMetaMembers(d, sMembers, {META_MEMBER(Entry, mID), META_MEMBER(Entry, mType, MetaFlag_EnumMember, types)});
}

void DlgNodeExchange::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mFlags |= 0x8;
  // Priority and chore come before the DlgNode part, the entries after it.
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(DlgNodeExchange, mPriority), META_MEMBER(DlgNodeExchange, mhChore),
       MetaBaseMember<DlgNodeExchange, DlgNode>("Baseclass_DlgNode"), META_MEMBER(DlgNodeExchange, mEntries, 0x20)});
  // The collections' stored form and typed collection are the dialog
  // work's.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>},
                         {eMetaOperation_CollectTyped, MetaOperation_AsDefault<eMetaOperation_CollectTyped>}});
}

Map<String, String>& GetExchangeChoreAgentRemap() {
  static Map<String, String> sRemap;
  return sRemap;
}

void SetExchangeChoreAgentRemap(const Map<String, String>& remap) { GetExchangeChoreAgentRemap() = remap; }

void ClearExchangeChoreAgentRemap() { GetExchangeChoreAgentRemap().clear(); }
