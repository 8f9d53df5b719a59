/*
 * Builds the meta descriptions of dialog nodes, children and child sets, and gives them their
 * post-load fixes and searches. It also keeps the registries of node and child class records and
 * the table of instance factories. A child set serializes its children together with their class
 * names, and it passes its other operations on to each child's concrete class. Nodes and children
 * make runtime instances by looking up their concrete description in DlgInstanceFactories, so
 * CreateInstance does nothing until a creator is installed. DescribeDlgStoredClasses builds the
 * descriptions, RegisterDlgClasses fills the registries, and ClearDlgClassRegistries empties them.
 */
#include "dialog/model/DlgNode.h"

#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/model/DlgSystemSettings.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"

namespace {

// Concrete stand-ins of the abstract bases, made only to ask where their
// parts lie.
class NodeProbe final : public DlgNode {
public:
  // Only the layout matters here. Each override returns null or zero, except GetTypeFlags, which
  // returns the node's own mFlags.
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return nullptr; }
  const Flags& GetTypeFlags() const override { return mFlags; }
  int32_t GetType() const override { return 0; }
  Ptr<DlgNodeClassInfo> GetClassInfo() const override { return nullptr; }
};

class ChildProbe final : public DlgChild {
public:
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return nullptr; }
  int32_t GetType() const override { return 0; }
  Ptr<DlgChildClassInfo> GetClassInfo() const override { return nullptr; }
  const String& GetLabel() const override { return String::EmptyString(); }
};

// Operation 36 of children: the child's id into the caller's DlgObjID.
int ChildGetID(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A null userData is skipped, and done is returned either way.
  if (userData) *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(object)->mDlgObjID;
  return eMetaOpDone;
}

DlgChildSet& ChildSetAt(void* object) { return *static_cast<DlgChildSet*>(object); }

// Serialize (20): the children with their class names (appended when
// reading).
int ChildSetSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The stream comes from userData, and any failure of SerializeClassList becomes eMetaOpFailed.
  return SerializeClassList(ChildSetAt(object).mChildren, *static_cast<MetaStream*>(userData)) ? eMetaOpDone
                                                                                               : eMetaOpFailed;
}

// CollectTyped (28) and id renewal (31): the default on the set, then each
// child through its own class; done whatever the children answer.
template <int Id, MetaOperation Default>
int ChildSetFanOut(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // The default's result is ignored, so a failure there doesn't stop the pass over the children.
  Default(object, type, member, userData);
  for (Ptr<DlgChild>& child : ChildSetAt(object).mChildren) PerformOnConcrete(child.Get(), Id, userData);
  return eMetaOpDone;
}

// ObjectState (15): each child through its own class.
int ChildSetObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  for (Ptr<DlgChild>& child : ChildSetAt(object).mChildren)
    PerformOnConcrete(child.Get(), eMetaOperation_ObjectState, userData);
  return eMetaOpDone;
}

} // namespace

int DlgNode::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData) {
  // Any answer of the generic serializer other than failure becomes done, including one that isn't
  // done itself.
  return ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed ? eMetaOpDone : eMetaOpFailed;
}

// Both links start at the null id and require the same chain context type as the node.
DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID(), chainContextType), mNext(DlgObjID(), chainContextType), mChainContextTypeID(chainContextType) {}

// Copies the listed bases, the links, the name, the flags and the context type. mChildSets is not
// in the initializer list, so the copy starts with it default-constructed.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other),
      DlgObjIDOwner(other),
      DlgObjectPropsOwner(other),
      DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other),
      TaskOwner(other),
      mPrev(other.mPrev),
      mNext(other.mNext),
      mName(other.mName),
      mFlags(other.mFlags),
      mChainContextTypeID(other.mChainContextTypeID) {}

void DlgNode::InitMetaClassDescription(MetaClassDescription& d) {
  // Nine entries: four bases, whose offsets are found through NodeProbe because DlgNode is
  // abstract, then the five fields.
  static constinit MetaMemberDescription sMembers[9]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DlgNode, DlgObjIDOwner, NodeProbe>("Baseclass_DlgObjIDOwner"),
       MetaBaseMember<DlgNode, DlgVisibilityConditionsOwner, NodeProbe>("Baseclass_DlgVisibilityConditionsOwner"),
       MetaBaseMember<DlgNode, DlgObjectPropsOwner, NodeProbe>("Baseclass_DlgObjectPropsOwner"),
       MetaBaseMember<DlgNode, TaskOwner, NodeProbe>("Baseclass_TaskOwner"), META_MEMBER(DlgNode, mPrev),
       META_MEMBER(DlgNode, mNext), META_MEMBER(DlgNode, mName), META_MEMBER(DlgNode, mFlags),
       META_MEMBER(DlgNode, mChainContextTypeID)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0);
}

void DlgChild::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DlgChild, DlgChainHead, ChildProbe>("Baseclass_DlgChainHead"), META_MEMBER(DlgChild, mName),
       MetaBaseMember<DlgChild, DlgVisibilityConditionsOwner, ChildProbe>("Baseclass_DlgVisibilityConditionsOwner"),
       MetaBaseMember<DlgChild, DlgObjectPropsOwner, ChildProbe>("Baseclass_DlgObjectPropsOwner")});
  // ChildProbe lets the abstract DlgChild have its base offsets measured. Only operation 36 is
  // replaced.
  InstallMetaOperations(d, sOps, {{36, ChildGetID}});
}

DlgChildSet::DlgChildSet(const DlgChildSet& other) { CopyOwnedList(mChildren, other.mChildren); }

void DlgChildSet::DeleteChildren() { DeleteOwnedList(mChildren); }

MetaClassDescription* DlgChildSet::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgChildSet>();
}

void DlgChildSet::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[4]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(DlgChildSet, mChildren)});
  // Serialize, CollectTyped, id clearing and ObjectState are replaced. The middle two run the
  // default on the set before reaching the children.
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_Serialize, ChildSetSerialize},
       {eMetaOperation_CollectTyped, ChildSetFanOut<eMetaOperation_CollectTyped, MetaOperation_CollectTyped>},
       {eMetaOperation_ClearDlgObjIDs, ChildSetFanOut<eMetaOperation_ClearDlgObjIDs, MetaOperation_ClearDlgObjIDs>},
       {eMetaOperation_ObjectState, ChildSetObjectState}});
  MetaDeclareMinSerializedBytes(ChildSetSerialize, 0);
}

void DlgNode::PostLoad() {
  // Only context type 1 is re-derived from the type flags. The action flag wins over the data
  // flag, so a node with both becomes 2, and one with neither stays 1. The links take the same
  // type so that they agree with the node. RefreshParents runs in every case.
  if (mChainContextTypeID == 1) {
    const int32_t flags = GetTypeFlags().mFlags;
    const int32_t type = (flags & kFlagAction) ? 2 : (flags & kFlagData) ? 3 : 1;
    mChainContextTypeID = type;
    mPrev.mRequiredCCType = type;
    mNext.mRequiredCCType = type;
  }
  RefreshParents();
}

// The base node has no language entries, so it adds nothing and returns 0.
int DlgNode::CollectLangResIDs(std::vector<LanguageResProxy*>&) { return 0; }

void DlgNode::CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
  const auto& creators = DlgInstanceFactories::Get().mNodeCreators;
  // The creator is keyed by the concrete description. With no entry, or an empty function, out is
  // left as it was.
  const auto creator = creators.find(GetConcreteMetaClassDescription());
  if (creator != creators.end() && creator->second) creator->second(out, *this, parent, dlg);
}

// The base adds no sets. CollectLinkedNodeIDs goes through this method, so for a node that doesn't
// override it only mNext counts. CollectIDs, AddChildSetsTo and AddChildrenTo read mChildSets
// directly instead.
int DlgNode::CollectChildSets(DCArray<Ptr<DlgChildSet>>&) { return 0; }

void DlgNode::CollectPropGroups(int32_t category, Set<Handle<PropertySet>>& out) {
  // When the category has no props map, nothing is added.
  if (DlgObjectPropsMap* map = DlgSystemSettings::FindPropsMap(category)) map->CollectNodeProps(*this, out);
}

Ptr<DlgChild> DlgNode::FindChild(const DlgObjID& id, Symbol& setName, int* index) {
  // The outputs are cleared first, so a miss leaves an empty set name and index -1. On a hit, the
  // index is written by the matching set's FindChild.
  setName = Symbol();
  if (index) *index = -1;
  for (auto& [name, set] : mChildSets) {
    if (Ptr<DlgChild> child = set->FindChild(id, index)) {
      setName = name;
      return child;
    }
  }
  return nullptr;
}

// Returns the first child found with the name. When names repeat, it is the first one met in the
// iteration over the sets.
Ptr<DlgChild> DlgNode::FindChildByName(Symbol name) {
  for (auto& [setName, set] : mChildSets)
    for (Ptr<DlgChild>& child : set->mChildren)
      if (child->mName == name) return child;
  return nullptr;
}

int DlgNode::CollectIDs(DCArray<DlgObjID>& out, bool includeSelf) {
  // The count comes from the size before and after. With includeSelf and sets of 3 and 1 children,
  // it returns 5.
  const int before = out.mSize;
  if (includeSelf) out.Append(mDlgObjID);
  for (auto& [name, set] : mChildSets) set->CollectChildIDs(out);
  return out.mSize - before;
}

// Null child links and a null mNext are skipped. The returned number counts only what was
// appended.
int DlgNode::CollectLinkedNodeIDs(DCArray<DlgObjID>& out) {
  const int before = out.mSize;
  DCArray<Ptr<DlgChildSet>> sets;
  CollectChildSets(sets);
  for (Ptr<DlgChildSet>& set : sets)
    for (Ptr<DlgChild>& child : set->mChildren)
      if (child->mLink.mDlgObjID != DlgObjID()) out.Append(child->mLink.mDlgObjID);
  if (mNext.mDlgObjID != DlgObjID()) out.Append(mNext.mDlgObjID);
  return out.mSize - before;
}

// Only a node flagged first in its chain reports a head, taken from mPrev. Any other node yields
// the null id.
DlgObjID DlgNode::GetChainHeadID() const { return (mFlags.mFlags & kFlagFirstInChain) ? mPrev.mDlgObjID : DlgObjID(); }

// Sets already in out are skipped. The return is the node's own set count, not the number
// appended.
int DlgNode::AddChildSetsTo(DCArray<Ptr<DlgChildSet>>& out) {
  for (auto& [name, set] : mChildSets)
    if (out.IndexOf(set) < 0) out.Append(set);
  return int(mChildSets.size());
}

// True when any set has children, even if every child was already in out and nothing was appended.
bool DlgNode::AddChildrenTo(DCArray<Ptr<DlgChild>>& out) {
  bool any = false;
  for (auto& [name, set] : mChildSets) {
    if (set->mChildren.mSize > 0) any = true;
    for (Ptr<DlgChild>& child : set->mChildren)
      if (out.IndexOf(child) < 0) out.Append(child);
  }
  return any;
}

void DlgChild::PostLoad(bool renewID) {
  // The id is renewed only when asked, and before the parents are refreshed.
  if (renewID) mDlgObjID.Renew();
  RefreshParents();
}

void DlgChild::CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                              const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID) {
  const auto& creators = DlgInstanceFactories::Get().mChildCreators;
  const auto creator = creators.find(GetConcreteMetaClassDescription());
  if (creator != creators.end() && creator->second) creator->second(out, *this, parent, dlg, parentNode, childID);
}

void DlgChild::CollectPropGroups(int32_t category, Set<Handle<PropertySet>>& out) {
  if (DlgObjectPropsMap* map = DlgSystemSettings::FindPropsMap(category)) map->CollectChildProps(*this, out);
}

Ptr<DlgChild> DlgChildSet::GetChild(int index) const {
  // An index out of range, including a negative one, gives a null pointer instead of reading
  // outside the array.
  return index >= 0 && index < mChildren.mSize ? mChildren[index] : Ptr<DlgChild>();
}

// The first child with the id wins. A miss writes -1 to index.
Ptr<DlgChild> DlgChildSet::FindChild(const DlgObjID& id, int* index) const {
  for (int i = 0; i < mChildren.mSize; ++i) {
    if (mChildren[i]->mDlgObjID == id) {
      if (index) *index = i;
      return mChildren[i];
    }
  }
  if (index) *index = -1;
  return nullptr;
}

// Returns the first child whose link targets the node.
Ptr<DlgChild> DlgChildSet::FindChildLinkingTo(const DlgObjID& nodeID) const {
  for (const Ptr<DlgChild>& child : mChildren)
    if (child->mLink.mDlgObjID == nodeID) return child;
  return nullptr;
}

// Returns the set's size, which equals the number appended.
int DlgChildSet::CollectChildIDs(DCArray<DlgObjID>& out) const {
  for (const Ptr<DlgChild>& child : mChildren) out.Append(child->mDlgObjID);
  return mChildren.mSize;
}

// ---- registries

DCArray<Ptr<DlgNodeClassInfo>>& DlgNodeClassInfo::GetRegistry() {
  // A function-local static, so the registry exists on first use whatever the start-up order.
  static DCArray<Ptr<DlgNodeClassInfo>> sRegistry;
  return sRegistry;
}

namespace {
Map<int32_t, Ptr<DlgNodeClassInfo>>& NodeTypeCache() {
  static Map<int32_t, Ptr<DlgNodeClassInfo>> sCache;
  return sCache;
}
} // namespace

Ptr<DlgNodeClassInfo> DlgNodeClassInfo::FindByName(Symbol name) {
  for (Ptr<DlgNodeClassInfo>& info : GetRegistry())
    if (info && info->mName == name) return info;
  return nullptr;
}

Ptr<DlgNodeClassInfo> DlgNodeClassInfo::FindByType(int32_t type) {
  // The cache is tried first. On a miss, the registry is scanned and the first record of the type
  // is cached. A type with no record is never cached, so each such query scans again.
  if (const Ptr<DlgNodeClassInfo>* cached = NodeTypeCache().FindValue(type)) return *cached;
  for (Ptr<DlgNodeClassInfo>& info : GetRegistry()) {
    if (info && info->mType == type) {
      NodeTypeCache().Set(type, info);
      return info;
    }
  }
  return nullptr;
}

// Keeps the storage: a later start-up registers into the same array.
template <class Info>
static void ClearKeepingStorage(DCArray<Ptr<Info>>& registry) {
  // Each pointer is reset before the size drops, so the records are released while the capacity
  // stays.
  for (Ptr<Info>& info : registry) info = nullptr;
  registry.mSize = 0;
}

void DlgNodeClassInfo::ClearRegistry() {
  ClearKeepingStorage(GetRegistry());
  // A cached record could outlive its registration.
  NodeTypeCache().clear();
}

DCArray<Ptr<DlgChildClassInfo>>& DlgChildClassInfo::GetRegistry() {
  static DCArray<Ptr<DlgChildClassInfo>> sRegistry;
  return sRegistry;
}

// Child records have no cache, so every query scans the registry.
Ptr<DlgChildClassInfo> DlgChildClassInfo::FindByType(int32_t type) {
  for (Ptr<DlgChildClassInfo>& info : GetRegistry())
    if (info && info->mType == type) return info;
  return nullptr;
}

void DlgChildClassInfo::ClearRegistry() { ClearKeepingStorage(GetRegistry()); }

// Forces the meta description of the dialog and of each listed stored class to be built, without
// registering class records.
void DescribeDlgStoredClasses() {
  Dlg::RegisterDescription();
  GetMetaClassDescription<DlgFolderChild>();
  GetMetaClassDescription<DlgConditionTime>();
  GetMetaClassDescription<DlgConditionInput>();
  GetMetaClassDescription<DlgConditionRule>();
  GetMetaClassDescription<DlgNodeCancelChoices>();
  GetMetaClassDescription<DlgNodeChoices>();
  GetMetaClassDescription<DlgNodeConditional>();
  GetMetaClassDescription<DlgNodeChore>();
  GetMetaClassDescription<DlgNodeExchange>();
  GetMetaClassDescription<DlgNodeExit>();
  GetMetaClassDescription<DlgNodeIdle>();
  GetMetaClassDescription<DlgNodeJump>();
  GetMetaClassDescription<DlgNodeLogic>();
  GetMetaClassDescription<DlgNodeNotes>();
  GetMetaClassDescription<DlgNodeMarker>();
  GetMetaClassDescription<DlgNodeScript>();
  GetMetaClassDescription<DlgNodeSequence>();
  GetMetaClassDescription<DlgNodeParallel>();
  GetMetaClassDescription<DlgNodeStart>();
  GetMetaClassDescription<DlgNodeText>();
  GetMetaClassDescription<DlgNodeWait>();
  GetMetaClassDescription<DlgChoice>();
  GetMetaClassDescription<DlgChoicesChildPre>();
  GetMetaClassDescription<DlgChoicesChildPost>();
  GetMetaClassDescription<DlgConditionalCase>();
  GetMetaClassDescription<DlgNodeSequence::Element>();
  GetMetaClassDescription<DlgNodeParallel::PElement>();
}

// Registers the dialog's description and then each listed class's record through its Register.
void RegisterDlgClasses() {
  Dlg::RegisterDescription();
  DlgNodeCancelChoices::Register();
  DlgNodeChoices::Register();
  DlgNodeConditional::Register();
  DlgNodeChore::Register();
  DlgNodeExchange::Register();
  DlgNodeExit::Register();
  DlgNodeIdle::Register();
  DlgNodeJump::Register();
  DlgNodeLogic::Register();
  DlgNodeNotes::Register();
  DlgNodeMarker::Register();
  DlgNodeScript::Register();
  DlgNodeSequence::Register();
  DlgNodeParallel::Register();
  DlgNodeStart::Register();
  DlgNodeText::Register();
  DlgNodeWait::Register();
  DlgChoice::Register();
  DlgChoicesChildPre::Register();
  DlgChoicesChildPost::Register();
  DlgConditionalCase::Register();
  DlgNodeSequence::Element::Register();
  DlgNodeParallel::PElement::Register();
}

// Clearing the node registry also empties its type cache.
void ClearDlgClassRegistries() {
  DlgNodeClassInfo::ClearRegistry();
  DlgChildClassInfo::ClearRegistry();
}

DlgInstanceFactories& DlgInstanceFactories::Get() {
  static DlgInstanceFactories sFactories;
  return sFactories;
}

// Empties all three creator tables. Until they are filled again, CreateInstance leaves its output
// untouched.
void DlgInstanceFactories::Clear() {
  mNodeCreators.clear();
  mChildCreators.clear();
  mConditionCreators.clear();
}
