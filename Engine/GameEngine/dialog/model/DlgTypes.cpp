/*
 * Defines meta descriptions and behaviour for the dialog building blocks: id owners, conditions,
 * node criteria, links, visibility conditions and object properties. Visibility conditions and
 * object properties each serialize and check object state through one template. While writing,
 * that template hides an empty rule or empty set, handles the optional parts after the plain
 * members, and restores the object at the end. DlgObjectProps keeps up to three property sets,
 * chosen by category 1, 2 or 4, and its flag bits record which sets exist. After a read, an owner
 * gives its user and production sets group parents through CollectPropGroups.
 * DlgNodeCriteria::Test counts the criteria in force and the criteria met. A condition set owns a
 * list of conditions that is serialized with their class names.
 */
#include "dialog/model/DlgTypes.h"

#include "dialog/model/DlgNode.h"
#include "language/LanguageResProxy.h"
#include "meta/ContainerMeta.h"
#include "meta/Containers.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "scene/GameLogic.h"

MetaClassDescription* DlgObjIDOwner::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgObjIDOwner>();
}

// Operation 31: the owner's own id becomes the zero id, then every member
// is renewed (through its type's operation 31, else member by member).
int DlgObjIDOwner::MetaOperation_RenewIDs(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                          void* userData) {
  static_cast<DlgObjIDOwner*>(object)->mDlgObjID.Renew();
  MetaOperation_ClearDlgObjIDs(object, type, member, userData);
  // The answer is done whatever the member walk returned.
  return eMetaOpDone;
}

void DlgObjIDOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjIDOwner, mDlgObjID, 0x20)});
  // The renewal is installed under the ClearDlgObjIDs operation id, so a tree walk for that
  // operation renews each owner it reaches.
  InstallMetaOperations(d, sOps, {{eMetaOperation_ClearDlgObjIDs, MetaOperation_RenewIDs}});
}

void DlgObjIDAndDlg::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjIDAndDlg, mID), META_MEMBER(DlgObjIDAndDlg, mDlg)});
}

DlgCondition::InstanceCreator DlgCondition::FindInstanceCreator() {
  const auto& creators = DlgInstanceFactories::Get().mConditionCreators;
  // The lookup is keyed by the object's concrete class, so a subclass without a registered creator
  // yields null.
  const auto creator = creators.find(GetConcreteMetaClassDescription());
  return creator != creators.end() ? creator->second : nullptr;
}

DlgConditionInstance* DlgCondition::CreateInstance() {
  const InstanceCreator creator = FindInstanceCreator();
  // A missing creator gives a null instance, which callers must check.
  return creator ? creator(*this) : nullptr;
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
  // The names become the enum values shown for mDurationClass.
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

// Example: mClassIDs is {3}, no class flags, test required, criteria threshold eAny, default pass.
// A node of type 3 gives inForce 1 and met 1, so it passes; a node of type 4 fails. With both
// criteria in force and one met, eAll required fails, while eAll forbidden passes because 1 < 2.
bool DlgNodeCriteria::Test(const DlgNode* node) const {
  // A null node never passes, whatever the settings.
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
    // A flags threshold that is neither eAny nor eAll counts the flags as in force but never as
    // met.
    if (mFlagsThreshold.mVal == eAny) {
      if ((node->GetTypeFlags().mFlags & wanted) != 0) ++met;
    } else if (mFlagsThreshold.mVal == eAll) {
      if ((node->GetTypeFlags().mFlags & wanted) == wanted) ++met;
    }
  }
  const bool required = mTestType.mVal == eRequired;
  // A test type other than required or forbidden, or a default result other than the two named
  // ones, always fails.
  if (!required && mTestType.mVal != eForbidden) return false;
  const bool defaultPass = mDefaultResult.mVal == eDefaultToPass;
  if (!defaultPass && mDefaultResult.mVal != eDefaultToNotPass) return false;
  // With no criterion in force the default decides, and so does a
  // threshold outside the named ones.
  if (inForce == 0 || (mCriteriaThreshold.mVal != eAny && mCriteriaThreshold.mVal != eAll)) return defaultPass;
  if (mCriteriaThreshold.mVal == eAny) return required ? met >= 1 : met == 0;
  return required ? met == inForce : met < inForce;
}

void DlgNodeCriteria::CollectMatchingNodeTypes(Set<int>& out) const {
  // The out set is cleared first, so it holds only this call's matches. Class infos without a
  // prototype are excluded because Test returns false for null.
  out.clear();
  for (Ptr<DlgNodeClassInfo>& info : DlgNodeClassInfo::GetRegistry())
    if (info && Test(info->mpPrototype)) out.insert(info->mType);
}

void DlgNodeCriteria::Clear() {
  // Only the criteria are cleared; the test type, thresholds and default stay as they were, so
  // after Clear Test returns the default.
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

DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other) : WeakPointerID() {
  *this = other;
}

DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other) {
  if (this == &other) return *this;
  // The rule is copied deeply, reusing this object's rule when it already has one; the flags
  // copied below include the has-rule bit.
  if (other.mpRule) {
    if (!mpRule) mpRule = new Rule();
    *mpRule = *other.mpRule;
  } else {
    delete mpRule;
    mpRule = nullptr;
  }
  mFlags = other.mFlags;
  mDownstreamVisCond = other.mDownstreamVisCond;
  mbDiesOff = other.mbDiesOff;
  mScriptVisCond = other.mScriptVisCond;
  return *this;
}

Rule* DlgVisibilityConditions::GetRule() {
  // The rule is created on first use and gets the game logic runtime properties when GameLogic has
  // a property set.
  if (!mpRule) {
    mpRule = new Rule();
    if (Handle<PropertySet>* logic = GameLogic::GetPropertySet()) mpRule->SetRuntimeProps(*logic);
    mpRule->mFlags.mFlags = (mpRule->mFlags.mFlags & ~0x2) | 0x4;
  }
  // Every call marks the rule as present, even when it already existed, so merely asking for it
  // makes it count for serialization.
  mFlags.mFlags |= kFlagHasRule;
  return mpRule;
}

// With nonEmpty false only the flag matters; with true the rule must also exist and hold
// something.
bool DlgVisibilityConditions::HasRule(bool nonEmpty) const {
  if (!(mFlags.mFlags & kFlagHasRule)) return false;
  return !nonEmpty || (mpRule && !mpRule->IsEmpty());
}

namespace {

// Serialize (20) and the object-state check (15) of visibility conditions:
// the members, then the rule while bit 0 is set. An empty rule is passed
// over as if absent, and the object is put back afterwards, so writing
// never changes it; a reader makes the rule it reads, and drops a rule the
// object held when the data has none (a later GetRule would otherwise bring
// the stale rule back). The answer is the members'.
template <int Id>
int VisibilityOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto& vis = *static_cast<DlgVisibilityConditions*>(object);
  // The object-state check counts as writing, so it leaves the object exactly as it found it.
  const bool writing = Id != eMetaOperation_Serialize || static_cast<MetaStream*>(userData)->IsWriting();
  Rule* const rule = vis.mpRule;
  const int32_t flags = vis.mFlags.mFlags;
  // A flagged rule that is missing or empty is hidden together with its flag, so it is neither
  // written nor checked.
  if (writing && (flags & DlgVisibilityConditions::kFlagHasRule) && (!rule || rule->IsEmpty())) {
    vis.mpRule = nullptr;
    vis.mFlags.mFlags &= ~DlgVisibilityConditions::kFlagHasRule;
  }
  const int result = Id == eMetaOperation_Serialize ? MetaOperation_Serialize(object, type, member, userData)
                                                    : MetaOperation_ObjectState(object, type, member, userData);
  if (vis.mFlags.mFlags & DlgVisibilityConditions::kFlagHasRule) {
    // When reading, GetRule creates the rule that the stream fills; when writing, this is the held
    // non-empty rule.
    PerformMetaOperation(vis.GetRule(), GetMetaClassDescription<Rule>(), nullptr, Id, userData);
  } else if (!writing) {
    delete vis.mpRule;
    vis.mpRule = nullptr;
  }
  // The saved pointer and flags are put back, which also restores the hidden empty rule.
  if (writing) {
    vis.mpRule = rule;
    vis.mFlags.mFlags = flags;
  }
  return result;
}

} // namespace

void DlgVisibilityConditions::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(DlgVisibilityConditions, mbDiesOff), META_MEMBER(DlgVisibilityConditions, mFlags, 0x20),
       META_MEMBER(DlgVisibilityConditions, mDownstreamVisCond), META_MEMBER(DlgVisibilityConditions, mScriptVisCond)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, VisibilityOperation<eMetaOperation_Serialize>},
                         {eMetaOperation_ObjectState, VisibilityOperation<eMetaOperation_ObjectState>},
                         {kMetaOperation4, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(VisibilityOperation<eMetaOperation_Serialize>, 0, true);
}

void DlgVisibilityConditionsOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  d.mFlags |= 0x8;
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgVisibilityConditionsOwner, mVisCond)});
}

PropertySet*& DlgObjectProps::Slot(int32_t category) {
  // Any category other than 1 or 2 selects the tool slot; public callers check for 1, 2 or 4
  // before calling it.
  return category == 1 ? mpUserProps : category == 2 ? mpProductionProps : mpToolProps;
}

DlgObjectProps::DlgObjectProps(const DlgObjectProps& other) { *this = other; }

DlgObjectProps& DlgObjectProps::operator=(const DlgObjectProps& other) {
  if (this == &other) return *this;
  // Existing sets are deleted first. Then, for each category the source flags and holds, GetProps
  // makes an empty set that receives the source's keys.
  DeleteAll();
  for (int32_t category : kCategories) {
    PropertySet* from = const_cast<DlgObjectProps&>(other).Slot(category);
    if (!other.HasProps(category) || !from) continue;
    GetProps(category)->ImportKeyValues(from, false, true, HandleBase());
  }
  return *this;
}

bool DlgObjectProps::HasProps(int32_t category) const {
  // The category number is also its flag bit. Example: flags 5 means the user (1) and tool (4)
  // sets are present, so HasProps(2) is false.
  return (category == 1 || category == 2 || category == 4) && (mFlags.mFlags & category);
}

Ptr<PropertySet> DlgObjectProps::GetProps(int32_t category) {
  if (category != 1 && category != 2 && category != 4) return nullptr;
  PropertySet*& set = Slot(category);
  // The set is created on demand and its flag is set, so GetProps with a valid category never
  // returns null.
  if (!set) set = new PropertySet();
  mFlags.mFlags |= category;
  return set;
}

void DlgObjectProps::DeleteProps(int32_t category) {
  if (category != 1 && category != 2 && category != 4) return;
  PropertySet*& set = Slot(category);
  delete set;
  set = nullptr;
  mFlags.mFlags &= ~category;
}

void DlgObjectProps::DeleteAll() {
  for (int32_t category : kCategories) DeleteProps(category);
}

void DlgObjectProps::RefreshParents(int32_t category, DlgObjectPropsOwner& owner) {
  Set<Handle<PropertySet>> parents;
  owner.CollectPropGroups(category, parents);
  // Old parents are dropped even when no new ones are found. The early return below then avoids
  // creating an empty set just to hold no parents.
  if (PropertySet* set = Slot(category)) set->ClearParents();
  if (parents.empty()) return;
  Ptr<PropertySet> set = GetProps(category);
  for (const Handle<PropertySet>& parent : parents) set->AddParent(parent, false);
}

void DlgObjectProps::CollectLanguageResources(std::vector<LanguageResProxy*>& out) {
  MetaClassDescription* proxyType = GetMetaClassDescription<LanguageResProxy>();
  for (int32_t category : kCategories) {
    PropertySet* set = Slot(category);
    if (!set) continue;
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    for (const Symbol& key : keys) {
      // Only keys whose value type is LanguageResProxy are gathered, from every set that exists.
      if (set->GetKeyMetaClassDescription(key) != proxyType) continue;
      if (auto* proxy = set->GetKeyValuePtr<LanguageResProxy>(key, true)) out.push_back(proxy);
    }
  }
}

namespace {

// Serialize (20) and the object-state check (15) of object properties: the
// flags, then each present set (1, 2, 4). A set without keys of its own is
// passed over as absent and put back afterwards, so writing never changes
// the object; a reader makes the sets it reads. True only when all passed.
template <int Id>
int ObjectPropsOperation(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto& props = *static_cast<DlgObjectProps*>(object);
  const bool writing = Id != eMetaOperation_Serialize || static_cast<MetaStream*>(userData)->IsWriting();
  // The three pointers and the flags are saved so that writing can restore them after hiding empty
  // sets.
  PropertySet* const kept[3] = {props.mpUserProps, props.mpProductionProps, props.mpToolProps};
  const int32_t flags = props.mFlags.mFlags;
  if (writing) {
    for (int32_t category : DlgObjectProps::kCategories) {
      PropertySet*& set = props.Slot(category);
      // GetNumKeys(false) counts only the set's own keys, so a set holding only parents is treated
      // as empty.
      if ((flags & category) && (!set || set->GetNumKeys(false) == 0)) {
        set = nullptr;
        props.mFlags.mFlags &= ~category;
      }
    }
  }
  // The plain member pass covers only mFlags; the sets follow in category order 1, 2, 4.
  bool ok =
      (Id == eMetaOperation_Serialize ? MetaOperation_Serialize(object, type, member, userData)
                                      : MetaOperation_ObjectState(object, type, member, userData)) != eMetaOpFailed;
  MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
  // Every category the flags name is taken, after a failure too, so each
  // flag keeps its set (a failed stream reads nothing more into it).
  for (int32_t category : DlgObjectProps::kCategories) {
    if (!(props.mFlags.mFlags & category)) {
      // A set the stored flags do not name goes (the invariant holds).
      if (!writing && props.Slot(category)) props.DeleteProps(category);
      continue;
    }
    // When reading, GetProps creates the set before the stream fills it; when writing, it returns
    // the held non-empty set.
    Ptr<PropertySet> set = props.GetProps(category);
    if (PerformMetaOperation(set.Get(), setType, nullptr, Id, userData) == eMetaOpFailed) ok = false;
  }
  // Restoring brings back the sets and flags hidden above, so writing leaves the object unchanged.
  if (writing) {
    props.mpUserProps = kept[0];
    props.mpProductionProps = kept[1];
    props.mpToolProps = kept[2];
    props.mFlags.mFlags = flags;
  }
  return ok ? eMetaOpDone : eMetaOpFailed;
}

} // namespace

void DlgObjectProps::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[3]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjectProps, mFlags, 0x20)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, ObjectPropsOperation<eMetaOperation_Serialize>},
                         {eMetaOperation_ObjectState, ObjectPropsOperation<eMetaOperation_ObjectState>},
                         {kMetaOperation4, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(ObjectPropsOperation<eMetaOperation_Serialize>, 0, true);
}

void DlgObjectPropsOwner::RefreshParents() {
  // Only the user (1) and production (2) sets receive group parents; the tool set is left alone.
  mDlgObjectProps.RefreshParents(1, *this);
  mDlgObjectProps.RefreshParents(2, *this);
}

namespace {

// Serialize (20) of the owner: its properties; a reader then gives them
// their group parents.
int ObjectPropsOwnerSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  const int result = MetaOperation_Serialize(object, type, member, userData);
  // Parents are refreshed after reading, once the property sets exist.
  if (!static_cast<MetaStream*>(userData)->IsWriting()) static_cast<DlgObjectPropsOwner*>(object)->RefreshParents();
  return result;
}

} // namespace

void DlgObjectPropsOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  // Nothing makes an owner on its own.
  static constexpr MetaClassFunctionTable kFunctions = [] {
    MetaClassFunctionTable t = kMetaPolymorphicFunctionTable<DlgObjectPropsOwner>;
    // With New removed, the meta system cannot construct this class by itself; only concrete
    // subclasses can be created.
    t.New = nullptr;
    return t;
  }();
  d.mFlags |= 0x8;
  d.mpFunctions = &kFunctions;
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgObjectPropsOwner, mDlgObjectProps)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, ObjectPropsOwnerSerialize}});
  MetaDeclareMinSerializedBytes(ObjectPropsOwnerSerialize, 0, true);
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

// The source's conditions are copied into this set's own list rather than shared.
DlgConditionSet::DlgConditionSet(const DlgConditionSet& other) { CopyOwnedList(mConditions, other.mConditions); }

void DlgConditionSet::DeleteAll() { DeleteOwnedList(mConditions); }

MetaClassDescription* DlgConditionSet::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgConditionSet>();
}

namespace {

// Serialize (20): the conditions with their class names. Reading replaces
// what the set held; a class the program does not know ends the read with
// the stream's error flag. The answer is failed when that happens or a
// condition's body fails, so a half-read set is never taken for a loaded
// one.
int ConditionSetSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& set = *static_cast<DlgConditionSet*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  // On reading, the held conditions are deleted first, so the list holds only what the stream
  // provides.
  if (!stream.IsWriting()) set.DeleteAll();
  if (!SerializeClassList(set.mConditions, stream)) return eMetaOpFailed;
  return eMetaOpDone;
}

// Id renewal (31): every condition through its own class; done only when
// every condition's answer is.
int ConditionSetRenewIDs(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  int result = eMetaOpDone;
  // A failing condition does not stop the loop; every condition is still renewed, and the answer
  // becomes failed.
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
