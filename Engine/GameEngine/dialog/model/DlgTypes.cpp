#include "dialog/model/DlgTypes.h"

#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"

MetaClassDescription* DlgObjIDOwner::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgObjIDOwner>();
}

// Operation 31: the owner's own id becomes the zero id, then every member
// is renewed (through its type's operation 31, else member by member).
int DlgObjIDOwner::MetaOperation_RenewIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                          void* userData) {
  static_cast<DlgObjIDOwner*>(object)->mDlgObjID.Renew();
  MetaOperation_ClearDlgObjIDs(object, type, member, userData);
  return eMetaOpDone;
}

void DlgObjIDOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjIDOwner, mDlgObjID, 0x20)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_ClearDlgObjIDs, MetaOperation_RenewIDs}});
}

void DlgCondition::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mFlags |= 0x8;
  // DlgConditionTime's DlgCondition part is its start.
  const int32_t base = MetaBaseOffset<DlgConditionTime, DlgObjIDOwner>();
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"Baseclass_DlgObjIDOwner", base, GetMetaClassDescription<DlgObjIDOwner>,
                                MetaFlag_BaseSubobject | 0x20}});
}

MetaClassDescription* DlgConditionTime::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgConditionTime>();
}

void DlgConditionTime::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaEnumDescription sDuration[2]{};
  static constinit MetaMemberDescription sMembers[3]{};
  MetaEnumDescription* duration = SetMetaEnumValues(sDuration, {{"eIndefinitely", eIndefinitely}, {"eTimed", eTimed}});
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"Baseclass_DlgCondition", 0, GetMetaClassDescription<DlgCondition>, MetaFlag_BaseSubobject},
       META_MEMBER(DlgConditionTime, mDurationClass, MetaFlag_EnumMember, duration),
       META_MEMBER(DlgConditionTime, mSeconds)});
}

void DlgNodeCriteria::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DlgNodeCriteria, mTestType), META_MEMBER(DlgNodeCriteria, mFlagsThreshold),
                  META_MEMBER(DlgNodeCriteria, mCriteriaThreshold), META_MEMBER(DlgNodeCriteria, mDefaultResult),
                  META_MEMBER(DlgNodeCriteria, mClassFlags), META_MEMBER(DlgNodeCriteria, mClassIDs)});
}
