#include "dialog/model/DlgNodeExchange.h"

#include "meta/MetaBuilder.h"

void DlgNodeExchange::Entry::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sTypes[2]{};
  static constinit MetaMemberDescription sMembers[2]{};
  MetaEnumDescription* types = SetMetaEnumValues(sTypes, {{"eNote", eNote}, {"eLine", eLine}});
  SetMetaMembers(d, sMembers, {META_MEMBER(Entry, mID), META_MEMBER(Entry, mType, MetaFlag_EnumMember, types)});
}
