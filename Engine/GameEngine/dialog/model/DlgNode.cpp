#include "dialog/model/DlgNode.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"

namespace {

// Concrete stand-ins of the abstract bases, made only to ask where their
// parts lie.
class NodeProbe final : public DlgNode {
public:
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
};

// Serialize (20) of nodes: the member walk, answered as 1 or 0.
int NodeSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  return MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed ? eMetaOpDone : eMetaOpFailed;
}

// Operation 36 of children: the child's id into the caller's DlgObjID.
int ChildGetID(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(object)->mDlgObjID;
  return eMetaOpDone;
}

DlgChildSet& Set(void* object) { return *static_cast<DlgChildSet*>(object); }

// Serialize (20): the children with their class names (appended when
// reading).
int ChildSetSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  return SerializeClassList(Set(object).mChildren, *static_cast<MetaStream*>(userData)) ? eMetaOpDone : eMetaOpFailed;
}

// CollectTyped (28) and id renewal (31): the default on the set, then each
// child through its own class; done whatever the children answer.
template <int Id, MetaOperation Default>
int ChildSetFanOut(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  Default(object, type, member, userData);
  for (Ptr<DlgChild>& child : Set(object).mChildren) PerformOnConcrete(child.Get(), Id, userData);
  return eMetaOpDone;
}

// ObjectState (15): each child through its own class.
int ChildSetObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  for (Ptr<DlgChild>& child : Set(object).mChildren)
    PerformOnConcrete(child.Get(), eMetaOperation_ObjectState, userData);
  return eMetaOpDone;
}

} // namespace

DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID(), chainContextType), mNext(DlgObjID(), chainContextType), mChainContextTypeID(chainContextType) {}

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
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, NodeSerialize}});
  MetaDeclareMinSerializedBytes(NodeSerialize, 0);
}

void DlgChild::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<DlgChild, DlgChainHead, ChildProbe>("Baseclass_DlgChainHead"), META_MEMBER(DlgChild, mName),
       MetaBaseMember<DlgChild, DlgVisibilityConditionsOwner, ChildProbe>("Baseclass_DlgVisibilityConditionsOwner"),
       MetaBaseMember<DlgChild, DlgObjectPropsOwner, ChildProbe>("Baseclass_DlgObjectPropsOwner")});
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
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_Serialize, ChildSetSerialize},
       {eMetaOperation_CollectTyped, ChildSetFanOut<eMetaOperation_CollectTyped, MetaOperation_CollectTyped>},
       {eMetaOperation_ClearDlgObjIDs, ChildSetFanOut<eMetaOperation_ClearDlgObjIDs, MetaOperation_ClearDlgObjIDs>},
       {eMetaOperation_ObjectState, ChildSetObjectState}});
  MetaDeclareMinSerializedBytes(ChildSetSerialize, 0);
}
