#include "dialog/model/DlgTypes.h"

#include "dialog/model/DlgNode.h"
#include "meta/ContainerMeta.h"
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

bool DlgNodeCriteria::Test(const DlgNode* node) const {
  if (!node) return false;
  const int32_t type = node->GetType();
  int inForce = 0;
  int met = 0;
  if (!mClassIDs.empty()) {
    ++inForce;
    if (mClassIDs.count(type)) ++met;
  }
  const int32_t wanted = mClassFlags.mFlags;
  if (wanted != 0) {
    ++inForce;
    if (mFlagsThreshold.mVal == eAny) {
      if ((node->GetTypeFlags().mFlags & wanted) != 0) ++met;
    } else if (mFlagsThreshold.mVal == eAll) {
      if ((node->GetTypeFlags().mFlags & wanted) == wanted) ++met;
    }
  }
  const bool required = mTestType.mVal == eRequired;
  if (!required && mTestType.mVal != eForbidden) return false;
  const bool defaultPass = mDefaultResult.mVal == eDefaultToPass;
  if (!defaultPass && mDefaultResult.mVal != eDefaultToNotPass) return false;
  // With no criterion in force the default decides, and so does a
  // threshold outside the named ones.
  if (inForce == 0 || (mCriteriaThreshold.mVal != eAny && mCriteriaThreshold.mVal != eAll)) return defaultPass;
  if (mCriteriaThreshold.mVal == eAny) return required ? met >= 1 : met == 0;
  return required ? met == inForce : met < inForce;
}

void DlgNodeCriteria::ClearClasses() {
  mClassFlags.mFlags = 0;
  mClassIDs.clear();
}

void TaskOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(TaskOwner, mTaskID, 0x20)});
  InstallMetaOperations(
      d, sOps, {{kMetaOperation4, MetaOperation_AnswerDone}, {eMetaOperation_Serialize, MetaOperation_Serialize}});
}

MetaClassDescription* DlgNodeLink::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgNodeLink>();
}

void DlgNodeLink::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<DlgNodeLink, DlgObjIDOwner>("Baseclass_DlgObjIDOwner"),
                  META_MEMBER(DlgNodeLink, mRequiredCCType)});
  // Renewing the ids of a tree never moves a link.
  InstallMetaOperations(d, sOps, {{eMetaOperation_ClearDlgObjIDs, MetaOperation_AnswerDone}});
}

MetaClassDescription* DlgChainHead::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgChainHead>();
}

void DlgChainHead::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DlgChainHead, DlgObjIDOwner>("Baseclass_DlgObjIDOwner"), META_MEMBER(DlgChainHead, mLink)});
}

void DlgDownstreamVisibilityConditions::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DlgDownstreamVisibilityConditions, mNodeTypeFlags),
                  META_MEMBER(DlgDownstreamVisibilityConditions, mMaxNumNodeEvals)});
}

void DlgVisibilityConditions::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(DlgVisibilityConditions, mbDiesOff), META_MEMBER(DlgVisibilityConditions, mFlags, 0x20),
       META_MEMBER(DlgVisibilityConditions, mDownstreamVisCond), META_MEMBER(DlgVisibilityConditions, mScriptVisCond)});
  // The stored rule's Serialize and check are the dialog work's.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>},
                         {eMetaOperation_ObjectState, MetaOperation_AsDefault<eMetaOperation_ObjectState>},
                         {kMetaOperation4, MetaOperation_AnswerDone}});
}

void DlgVisibilityConditionsOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mFlags |= 0x8;
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgVisibilityConditionsOwner, mVisCond)});
}

void DlgObjectProps::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjectProps, mFlags, 0x20)});
  // The property sets' Serialize and check are the dialog work's.
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>},
                         {eMetaOperation_ObjectState, MetaOperation_AsDefault<eMetaOperation_ObjectState>},
                         {kMetaOperation4, MetaOperation_AnswerDone}});
}

void DlgObjectPropsOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  // Nothing makes an owner on its own.
  static constexpr MetaClassFunctionTable kFunctions = [] {
    MetaClassFunctionTable t = kMetaPolymorphicFunctionTable<DlgObjectPropsOwner>;
    t.New = nullptr;
    return t;
  }();
  d.mFlags |= 0x8;
  d.mpFunctions = &kFunctions;
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjectPropsOwner, mDlgObjectProps)});
  // Reading refreshes the sets' parents: the dialog work's.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>}});
}

MetaClassDescription* DlgConditionInput::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgConditionInput>();
}

void DlgConditionInput::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {MetaBaseMember<DlgConditionInput, DlgCondition>("Baseclass_DlgCondition")});
}

MetaClassDescription* DlgConditionRule::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgConditionRule>();
}

void DlgConditionRule::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DlgConditionRule, DlgCondition>("Baseclass_DlgCondition"), META_MEMBER(DlgConditionRule, mRule)});
}

DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) { CopyOwnedList(mConditions, other.mConditions); }

void DlgConditionSet::DeleteAll() { DeleteOwnedList(mConditions); }

MetaClassDescription* DlgConditionSet::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgConditionSet>();
}

namespace {

// Serialize (20): the conditions with their class names. Reading replaces
// what the set held; a class the program does not know ends the read with
// the stream's error flag. The answer is done whatever the conditions
// answer.
int ConditionSetSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& set = *static_cast<DlgConditionSet*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  if (!stream.IsWriting()) set.DeleteAll();
  if (!SerializeClassList(set.mConditions, stream)) return eMetaOpFailed;
  return eMetaOpDone;
}

// Id renewal (31): every condition through its own class; done only when
// every condition's answer is.
int ConditionSetRenewIDs(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  int result = eMetaOpDone;
  for (Ptr<DlgCondition>& condition : static_cast<DlgConditionSet*>(object)->mConditions)
    if (PerformOnConcrete(condition.Get(), eMetaOperation_ClearDlgObjIDs, userData) != eMetaOpDone)
      result = eMetaOpFailed;
  return result;
}

} // namespace

void DlgConditionSet::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[2]{};
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_Serialize, ConditionSetSerialize}, {eMetaOperation_ClearDlgObjIDs, ConditionSetRenewIDs}});
  MetaDeclareMinSerializedBytes(ConditionSetSerialize, 0);
}
