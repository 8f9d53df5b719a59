/*
 * Holds one dialog graph: it owns its folders and nodes, and keeps maps from node id and node name
 * to nodes and from each child id to the id of the folder or node owning it. These maps are
 * rebuilt after each read. Chains link nodes by mPrev and mNext, a child heads a chain through
 * mLink, and every walk keeps a set of walked ids so that a cyclic file still ends. Each Dlg joins
 * a static list on construction, which the language-database look-ups and the language-change hook
 * search. Serializing handles the stored members, then the folders, then the nodes.
 */
#include "dialog/model/Dlg.h"

#include "core/ConsoleHook.h"
#include "language/GameLanguage.h"
#include "language/LanguageHooks.h"
#include "language/LanguageResProxy.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/ObjCacheMgr.h"

#include <strings.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kDialogObjectFlag = 0x8;
constexpr uint32_t kStoredMember = 0x20;

MetaMemberRow Flagged(MetaMemberRow row, uint32_t flags) {
  row.mFlags |= flags;
  return row;
}

using NodeIDSet = std::unordered_set<DlgObjID, DlgObjIDHash>;

// Marks a node walked; false when it was walked already. The walks keep
// such a set so that a cycle in a file's links ends them.
bool FirstWalk(NodeIDSet& walked, const DlgNode* node) { return walked.insert(node->mDlgObjID).second; }

// Names are turned into DlgObjIDs, the key type of mNodesByName.
DlgObjID ToID(Symbol name) { return DlgObjID(name); }

const char* const kChainEndedAbruptly =
    "Error, node chain ended abruptly when traversing backwards in Dlg::FindChainFirstNode\n";

} // namespace

void Dlg::RegisterDescription() {
  // The layers below know the description by its name (see
  // dialog/ids/DlgHandle.h); the class is whole only here.
  MetaDescriptionOf<Dlg>::SetCompletion([](MetaClassDescription& d) {
    // Size and default functions are set before the member and operation tables are filled.
    d.mInstanceSize = sizeof(Dlg);
    d.mpFunctions = DefaultMetaFunctionTable<Dlg>();
    InitMetaClassDescription(d);
  });
}

void DlgFolder::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  d.mFlags |= kDialogObjectFlag;
  SetMetaMembers(d, sMembers,
                 {Flagged(MetaBaseMember<DlgFolder, DlgObjIDOwner>("Baseclass_DlgObjIDOwner"), kStoredMember),
                  Flagged(MetaBaseMember<DlgFolder, DlgChildSet>("Baseclass_DlgChildSet"), kStoredMember),
                  MetaBaseMember<DlgFolder, TaskOwner>("Baseclass_TaskOwner"), META_MEMBER(DlgFolder, mName)});
}

MetaClassDescription* DlgFolder::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<DlgFolder>();
}

void Dlg::InitMetaClassDescription(MetaClassDescription& d) {
  // The static arrays must hold exactly the rows listed, 11 members and 4 operations; TaskOwner
  // and mChronology are the members not marked stored.
  static constinit MetaMemberDescription sMembers[11]{};
  static constinit MetaOperationDescription sOps[4]{};
  SetMetaMembers(d, sMembers,
                 {Flagged(MetaBaseMember<Dlg, DlgObjIDOwner>("Baseclass_DlgObjIDOwner"), kStoredMember),
                  MetaBaseMember<Dlg, TaskOwner>("Baseclass_TaskOwner"), META_MEMBER(Dlg, mName, kStoredMember),
                  META_MEMBER(Dlg, mVersion, kStoredMember), META_MEMBER(Dlg, mDefFolderID, kStoredMember),
                  META_MEMBER(Dlg, mLangDB, kStoredMember), META_MEMBER(Dlg, mProjectID, kStoredMember),
                  META_MEMBER(Dlg, mResourcePath, kStoredMember), META_MEMBER(Dlg, mChronology),
                  META_MEMBER(Dlg, mFlags, kStoredMember), META_MEMBER(Dlg, mDependencies, kStoredMember)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_CollectTyped, MetaOperation_CollectTyped},
                         {eMetaOperation_SetObjectName, MetaOperation_SetObjectName},
                         {eMetaOperation_ObjectState, MetaOperation_ObjectState}});
  // Two counts after the members.
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 8, true);
}

LinkedList<Dlg, 0>& Dlg::GetList() {
  // A function-local static, built on first use, so every Dlg can join it whenever it is
  // constructed.
  static LinkedList<Dlg, 0> sList;
  return sList;
}

// Each Dlg takes the current project's id, registers the completion of its description and joins
// the list of all Dlgs.
Dlg::Dlg() : mProjectID(GetCurrentProjectID()) {
  RegisterDescription();
  GetList().PushBack(this);
}

Dlg::~Dlg() {
  // The language database is left alone here; the Dlg leaves the list after its graph is freed.
  Clear(false);
  GetList().Remove(this);
}

MetaClassDescription* Dlg::GetConcreteMetaClassDescription() const { return GetMetaClassDescription<Dlg>(); }

// Lookups.

DlgNode* Dlg::FindNode(const DlgObjID& id) const {
  const auto found = mNodesByID.find(id);
  return found == mNodesByID.end() ? nullptr : found->second;
}

DlgNode* Dlg::FindNodeByName(Symbol name) const {
  const auto found = mNodesByName.find(ToID(name));
  // Several nodes may share a name; the first one registered under it is returned.
  if (found == mNodesByName.end() || found->second.mSize == 0) return nullptr;
  return found->second[0].Get();
}

DlgFolder* Dlg::FindFolder(const DlgObjID& id, int* index) const {
  // Linear over folders; index is written only on a hit.
  for (int i = 0; i < mFolders.mSize; ++i) {
    if (mFolders[i]->mDlgObjID != id) continue;
    if (index) *index = i;
    return mFolders[i].Get();
  }
  return nullptr;
}

DlgFolder* Dlg::FindFolderByName(const String& name, int* index) const {
  const Symbol wanted(name);
  for (int i = 0; i < mFolders.mSize; ++i) {
    if (mFolders[i]->mName != wanted) continue;
    if (index) *index = i;
    return mFolders[i].Get();
  }
  return nullptr;
}

DlgFolder* Dlg::FindFolderOfChild(const DlgObjID& childID) const {
  for (const Ptr<DlgFolder>& folder : mFolders)
    if (folder->FindChild(childID)) return folder.Get();
  return nullptr;
}

DlgFolder* Dlg::FindFolderLinkingTo(const DlgObjID& nodeID) const {
  for (const Ptr<DlgFolder>& folder : mFolders)
    if (folder->FindChildLinkingTo(nodeID)) return folder.Get();
  return nullptr;
}

Ptr<DlgChild> Dlg::FindNodeChildByName(Symbol name) const {
  for (const Ptr<DlgNode>& node : mNodes) {
    // Only nodes with child sets are asked, in mNodes order, and the first match wins.
    if (!(node->GetTypeFlags().mFlags & DlgNode::kFlagHasChildSets)) continue;
    if (Ptr<DlgChild> child = node->FindChildByName(name)) return child;
  }
  return nullptr;
}

bool Dlg::FindChildOwner(const DlgObjID& childID, DlgNode** node, DlgFolder** folder) const {
  // Both outputs are reset first. The owner id is tried as a node, then as a folder, and the
  // result is true only when one of them exists, so a stale owner entry gives false with both
  // outputs null.
  if (node) *node = nullptr;
  if (folder) *folder = nullptr;
  const auto found = mChildOwners.find(childID);
  if (found == mChildOwners.end()) return false;
  if (DlgNode* owner = FindNode(found->second)) {
    if (node) *node = owner;
    return true;
  }
  DlgFolder* owner = FindFolder(found->second);
  if (folder) *folder = owner;
  return owner != nullptr;
}

DlgObjID Dlg::ResolveObjID(const DlgObjID& childID) const {
  DlgNode* node = nullptr;
  FindChildOwner(childID, &node, nullptr);
  // Only an owning node's id comes back; a child held by a folder, or an unknown id, gives the
  // empty id.
  return node ? node->mDlgObjID : DlgObjID();
}

Ptr<DlgChild> Dlg::FindChild(const DlgObjID& childID) const {
  DlgNode* node = nullptr;
  DlgFolder* folder = nullptr;
  if (!FindChildOwner(childID, &node, &folder)) return nullptr;
  if (folder) return folder->FindChild(childID);
  // A node's children are gathered from all its sets and scanned in order.
  DCArray<Ptr<DlgChild>> children;
  node->AddChildrenTo(children);
  for (Ptr<DlgChild>& child : children)
    if (child->mDlgObjID == childID) return child;
  return nullptr;
}

Ptr<DlgChild> Dlg::FindChainHeadChild(const DlgObjID& id) const {
  // An id that is not a node is taken as a child's. Otherwise mPrev is followed back to the first
  // node of the chain, whose mPrev is the heading child: for child C → n1 → n2 → n3, n3 leads back
  // to n1 and C is returned. A loop or a missing link gives null.
  DlgNode* node = FindNode(id);
  if (!node) return FindChild(id);
  NodeIDSet walked;
  while (!(node->mFlags.mFlags & DlgNode::kFlagFirstInChain)) {
    if (!FirstWalk(walked, node)) return nullptr;
    node = FindNode(node->mPrev.mDlgObjID);
    if (!node) return nullptr;
  }
  return FindChild(node->mPrev.mDlgObjID);
}

Ptr<DlgChild> Dlg::FindChildLinkingTo(const DlgObjID& nodeID) const {
  // A first node's mPrev names its heading child, so that case needs no search; otherwise the
  // folders, then every node's child sets, are asked.
  if (DlgNode* node = FindNode(nodeID); node && (node->mFlags.mFlags & DlgNode::kFlagFirstInChain))
    return FindChild(node->mPrev.mDlgObjID);
  for (const Ptr<DlgFolder>& folder : mFolders)
    if (Ptr<DlgChild> child = folder->FindChildLinkingTo(nodeID)) return child;
  for (const Ptr<DlgNode>& node : mNodes) {
    if (!(node->GetTypeFlags().mFlags & DlgNode::kFlagHasChildSets)) continue;
    DCArray<Ptr<DlgChildSet>> sets;
    node->AddChildSetsTo(sets);
    for (Ptr<DlgChildSet>& set : sets)
      if (Ptr<DlgChild> child = set->FindChildLinkingTo(nodeID)) return child;
  }
  return nullptr;
}

DlgObjID Dlg::GetPrevID(const DlgObjID& nodeID) const {
  const DlgNode* node = FindNode(nodeID);
  return node ? node->mPrev.mDlgObjID : DlgObjID();
}

DlgObjID Dlg::GetNextID(const DlgObjID& id) const {
  if (const DlgNode* node = FindNode(id)) return node->mNext.mDlgObjID;
  if (Ptr<DlgChild> child = FindChild(id)) return child->mLink.mDlgObjID;
  return DlgObjID();
}

MetaClassDescription* Dlg::GetObjectDescription(const DlgObjID& id) const {
  if (id == mDlgObjID) return GetMetaClassDescription<Dlg>();
  if (const DlgNode* node = FindNode(id)) return node->GetConcreteMetaClassDescription();
  if (FindFolder(id)) return GetMetaClassDescription<DlgFolder>();
  if (Ptr<DlgChild> child = FindChild(id)) return child->GetConcreteMetaClassDescription();
  return nullptr;
}

bool Dlg::ContainsID(const DlgObjID& id) const {
  return id == mDlgObjID || FindNode(id) || FindFolder(id) || FindChild(id);
}

DlgNode* Dlg::FindInChain(const DlgObjID& target, const DlgObjID& start, const DlgObjID& stop) const {
  DlgNode* node = FindNode(start);
  // A child id starts the walk at the first node of its chain.
  if (!node)
    if (Ptr<DlgChild> child = FindChild(start)) node = FirstNodeOfChild(*child);
  NodeIDSet walked;
  // stop is tested before target, so a stop equal to the target gives null; for a → b → c, looking
  // for c from a with stop b gives null.
  for (; node && FirstWalk(walked, node); node = FindNode(node->mNext.mDlgObjID)) {
    if (node->mDlgObjID == stop) return nullptr;
    if (node->mDlgObjID == target) return node;
  }
  return nullptr;
}

DlgNode* Dlg::FindInChildChain(const DlgObjID& target, const Ptr<DlgChild>& child, const DlgObjID& stop) const {
  if (!child) return nullptr;
  const DlgNode* first = FirstNodeOfChild(*child);
  return first ? FindInChain(target, first->mDlgObjID, stop) : nullptr;
}

DlgNode* Dlg::FindChainFirstNode(const DlgObjID& id) const {
  DlgNode* node = FindNode(id);
  // A child id begins at its owning node; a child held by a folder leaves node null, and null is
  // returned with no message.
  if (!node) FindChildOwner(id, &node, nullptr);
  if (!node) return nullptr;
  NodeIDSet walked;
  // Ends at a folder's chain, or breaks off: a missing previous node, a
  // heading child without an owner, or links that come back round.
  while (FirstWalk(walked, node)) {
    // Example: folder child C1 → n1 → n2, with n2's child C2 → m1 → m2. From m2 the walk reaches
    // m1, finds C2 owned by n2, goes on from n2 to n1, and returns n1 because C1 belongs to a
    // folder.
    if (node->mFlags.mFlags & DlgNode::kFlagFirstInChain) {
      DlgNode* ownerNode = nullptr;
      DlgFolder* ownerFolder = nullptr;
      if (!FindChildOwner(node->mPrev.mDlgObjID, &ownerNode, &ownerFolder)) break;
      if (ownerFolder) return node;
      node = ownerNode;
    } else {
      node = FindNode(node->mPrev.mDlgObjID);
      if (!node) break;
    }
  }
  // The message string is built once and reused.
  static const String sMessage(kChainEndedAbruptly);
  ConsoleHookPrint(0, nullptr, sMessage.c_str());
  return nullptr;
}

// Registration and upkeep.

void Dlg::RegisterNode(Ptr<DlgNode> node) {
  // The name map appends, so registering a node twice lists it twice under its name.
  mNodesByID[node->mDlgObjID] = node.Get();
  mNodesByName[ToID(node->mName)].Append(node);
}

void Dlg::RebuildChildOwners() {
  // Sized once for every child, so a large dialog's load does not rehash
  // the map over and over; each child's owner is stored straight from its
  // set (a child listed twice gets the same owner twice).
  size_t children = mChildOwners.size();
  for (const Ptr<DlgFolder>& folder : mFolders) children += size_t(folder->mChildren.mSize);
  for (const Ptr<DlgNode>& node : mNodes)
    if (node->GetTypeFlags().mFlags & DlgNode::kFlagHasChildSets)
      for (const auto& [name, set] : node->mChildSets) children += size_t(set->mChildren.mSize);
  mChildOwners.reserve(children);
  for (const Ptr<DlgFolder>& folder : mFolders)
    for (const Ptr<DlgChild>& child : folder->mChildren) SetChildOwner(child->mDlgObjID, folder->mDlgObjID);
  for (const Ptr<DlgNode>& node : mNodes) {
    if (!(node->GetTypeFlags().mFlags & DlgNode::kFlagHasChildSets)) continue;
    for (const auto& [name, set] : node->mChildSets)
      for (const Ptr<DlgChild>& child : set->mChildren) SetChildOwner(child->mDlgObjID, node->mDlgObjID);
  }
}

void Dlg::Clear(bool clearLangDB) {
  // The look-up maps are emptied before the owned nodes and folders are deleted, so none is left
  // pointing at freed memory. clearLangDB clears whichever database GetLanguageDB picks, which is
  // the localized one when in use.
  mNodesByName.clear();
  mNodesByID.clear();
  mChildOwners.clear();
  DeleteOwnedList(mNodes);
  DeleteOwnedList(mFolders);
  if (clearLangDB)
    if (LanguageDB* database = GetLanguageDB()) database->Clear();
}

void Dlg::RefreshObjectProps() {
  auto refresh = [](DlgObjectPropsOwner& owner) {
    // Each node and each child of a node gets both calls; folders are not visited.
    owner.mDlgObjectProps.RefreshParents(1, owner);
    owner.mDlgObjectProps.RefreshParents(2, owner);
  };
  for (Ptr<DlgNode>& node : mNodes) {
    refresh(*node);
    DCArray<Ptr<DlgChild>> children;
    node->AddChildrenTo(children);
    for (Ptr<DlgChild>& child : children) refresh(*child);
  }
}

void RefreshAllDialogObjectProps() {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return;
  Set<String> names;
  // Only dialogs already in the object cache are refreshed, found by the Dlg file extension.
  const String mask = String("*.") + GetMetaClassDescription<Dlg>()->mpFileExtension;
  cache->CollectCachedObjectNames(names, &mask);
  for (const String& name : names)
    if (Dlg* dlg = Handle<Dlg>(name).GetObject()) dlg->RefreshObjectProps();
}

// Walks.

void Dlg::VisitDownstream(const DlgObjID& start, CallbackList& callbacks) {
  std::vector<DlgNode*> stack;
  stack.reserve(10);
  // A start id that is not a node visits nothing.
  if (DlgNode* first = FindNode(start)) stack.push_back(first);
  NodeIDSet walked;
  DCArray<DlgObjID> next;
  while (!stack.empty()) {
    DlgNode* node = stack.back();
    stack.pop_back();
    // The walk is depth-first and visits each node once. Linked ids are pushed in reverse so they
    // pop in the order CollectLinkedNodeIDs gave: [x, y] pushes y then x, so x is visited first.
    if (!FirstWalk(walked, node)) continue;
    DlgObjID id = node->mDlgObjID;
    // The callback gets a pointer to a copy, so it cannot change the node's id.
    Callbacks::Call(callbacks, &id, GetMetaClassDescription<DlgObjID>());
    next.Clear();
    node->CollectLinkedNodeIDs(next);
    for (int i = next.mSize - 1; i >= 0; --i)
      if (DlgNode* found = FindNode(next[i])) stack.push_back(found);
  }
}

void Dlg::VisitTree(const DlgObjID& id, CallbackList& callbacks) {
  // Steps in the order a recursive walk takes them: visit an id, or move
  // the print depth in or out around a child set.
  struct Step {
    DlgObjID mID;
    int32_t mDepthChange = 0;
  };
  // Steps are pushed in reverse of their running order. For a node with two child sets, the run
  // is: visit, +1, the first set's children, -1, +1, the second set's children, -1, then the
  // node's next id.
  std::vector<Step> steps{Step{id, 0}};
  NodeIDSet walked;
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    if (step.mDepthChange != 0) {
      mPrintDepth += step.mDepthChange;
      continue;
    }
    DCArray<Ptr<DlgChildSet>> sets;
    DlgObjID after;
    if (DlgNode* node = FindNode(step.mID)) {
      // One set holds node, folder and child ids alike, so each object is visited once.
      if (!FirstWalk(walked, node)) continue;
      node->CollectChildSets(sets);
      after = node->mNext.mDlgObjID;
    } else if (DlgFolder* folder = FindFolder(step.mID)) {
      // A child may carry a folder's id (a damaged file): each folder once.
      if (!walked.insert(folder->mDlgObjID).second) continue;
      sets.Append(static_cast<DlgChildSet*>(folder));
    } else if (Ptr<DlgChild> child = FindChild(step.mID)) {
      // A child may link to itself or to a ring of children (a damaged
      // file): each child once.
      if (!walked.insert(step.mID).second) continue;
      after = child->mLink.mDlgObjID;
    } else {
      continue;
    }
    DlgObjID visited = step.mID;
    Callbacks::Call(callbacks, &visited, GetMetaClassDescription<DlgObjID>());
    steps.push_back(Step{after, 0});
    for (int s = sets.mSize - 1; s >= 0; --s) {
      steps.push_back(Step{DlgObjID(), -1});
      const DCArray<Ptr<DlgChild>>& children = sets[s]->mChildren;
      for (int c = children.mSize - 1; c >= 0; --c) steps.push_back(Step{children[c]->mDlgObjID, 0});
      steps.push_back(Step{DlgObjID(), 1});
    }
  }
}

void Dlg::NoteNodeKind(DlgObjID id) {
  const DlgNode* node = FindNode(id);
  if (!node) return;
  const int32_t flags = node->GetTypeFlags().mFlags;
  // The last node visited with either flag decides, and action is tested first: a node with both
  // flags counts as 2, and visiting an action node then a data node leaves 3.
  if (flags & DlgNode::kFlagAction) mClassifyResult = 2;
  else if (flags & DlgNode::kFlagData) mClassifyResult = 3;
}

void Dlg::CollectNodeIfType(DlgObjID id) {
  DlgNode* node = FindNode(id);
  if (!node || !mpCollectedNodes) return;
  // A type outside 1 to 17 collects every node.
  if (mCollectType < 1 || mCollectType > 17 || node->GetType() == mCollectType) mpCollectedNodes->Append(node);
}

int32_t Dlg::ClassifyDownstream(const DlgObjID& nodeID) {
  // The result stays 1 when no downstream node has either flag.
  mClassifyResult = 1;
  CallbackList callbacks;
  callbacks.PushBack(new Method1<Dlg, DlgObjID>(this, &Dlg::NoteNodeKind));
  VisitDownstream(nodeID, callbacks);
  return mClassifyResult;
}

int32_t Dlg::ClassifyDownstreamOf(const DlgObjID& id) {
  DlgObjID nodeID;
  if (FindNode(id)) {
    nodeID = id;
  } else {
    DlgNode* owner = nullptr;
    DlgFolder* folder = nullptr;
    if (FindChildOwner(id, &owner, &folder)) {
      if (owner) nodeID = owner->mDlgObjID;
      else if (Ptr<DlgChild> child = FindChild(id)) nodeID = child->mLink.mDlgObjID;
    }
  }
  if (nodeID == DlgObjID()) return 1;
  return ClassifyDownstream(nodeID);
}

void Dlg::CollectNodesOfType(DCArray<Ptr<DlgNode>>& out, int32_t type) {
  out.Clear();
  // The callback reads these members during the walks; they are reset afterwards.
  mpCollectedNodes = &out;
  mCollectType = type;
  CallbackList callbacks;
  callbacks.PushBack(new Method1<Dlg, DlgObjID>(this, &Dlg::CollectNodeIfType));
  for (const Ptr<DlgFolder>& folder : mFolders)
    for (const Ptr<DlgChild>& child : folder->mChildren) VisitDownstream(child->mLink.mDlgObjID, callbacks);
  mpCollectedNodes = nullptr;
  mCollectType = 20;
}

void Dlg::CollectNodeIDsOfType(Set<DlgObjID, DlgObjIDLess>& out, int32_t type) const {
  // 19 takes every node; other values must equal the node's type.
  for (const Ptr<DlgNode>& node : mNodes)
    if (type == 19 || node->GetType() == type) out.insert(node->mDlgObjID);
}

void Dlg::CollectChildIDsOf(const DlgObjID& nodeID, Set<DlgObjID, DlgObjIDLess>& out) const {
  // out is emptied first, so an unknown node leaves it empty.
  out.clear();
  DlgNode* node = FindNode(nodeID);
  if (!node) return;
  DCArray<Ptr<DlgChild>> children;
  node->AddChildrenTo(children);
  for (Ptr<DlgChild>& child : children) out.insert(child->mDlgObjID);
}

void Dlg::CollectIDs(const DlgObjID& id, DCArray<DlgObjID>& out, int32_t mode) const {
  // Pending ids with their modes, taken in the order the recursive form
  // visits them: a node's children (and all under them) before its next.
  std::vector<std::pair<DlgObjID, int32_t>> pending{{id, mode}};
  NodeIDSet walked;
  DCArray<DlgObjID> children;
  while (!pending.empty()) {
    const auto [current, currentMode] = pending.back();
    pending.pop_back();
    // Modes: 0 takes only the id, 1 follows chains, 2 follows chains and children, 3 takes
    // children but not chains, and children always go on in mode 2. For mode 3 on a node, its next
    // is skipped, but all chains under its children are taken.
    const bool intoChildren = currentMode == 2 || currentMode == 3;
    const bool alongChains = currentMode == 1 || currentMode == 2;
    children.Clear();
    if (current == mDlgObjID) {
      out.Append(current);
      if (intoChildren)
        for (const Ptr<DlgFolder>& folder : mFolders) children.Append(folder->mDlgObjID);
    } else if (DlgNode* node = FindNode(current)) {
      if (!FirstWalk(walked, node)) continue;
      out.Append(current);
      // The next id is queued only when it is a known node, and before the children, so it runs
      // after everything under them.
      if (alongChains && FindNode(node->mNext.mDlgObjID)) pending.push_back({node->mNext.mDlgObjID, currentMode});
      if (intoChildren) node->CollectIDs(children, false);
    } else if (DlgFolder* folder = FindFolder(current)) {
      out.Append(current);
      if (intoChildren) folder->CollectChildIDs(children);
    } else if (Ptr<DlgChild> child = FindChild(current)) {
      out.Append(current);
      // A child's chain is followed only when its first node exists.
      if (alongChains && FirstNodeOfChild(*child)) pending.push_back({child->mLink.mDlgObjID, currentMode});
    }
    for (int i = children.mSize - 1; i >= 0; --i) pending.push_back({children[i], 2});
  }
}

bool Dlg::FindPath(DCArray<DlgObjID>& path, const DlgObjID& target) const {
  // The ids one step on from an id: a node's children then its next, a
  // child's first node.
  auto successors = [this](const DlgObjID& id, DCArray<DlgObjID>& out) {
    if (const DlgNode* node = FindNode(id)) {
      const_cast<DlgNode*>(node)->CollectIDs(out, false);
      if (node->mNext.mDlgObjID != DlgObjID()) out.Append(node->mNext.mDlgObjID);
    } else if (Ptr<DlgChild> child = FindChild(id)) {
      if (FirstNodeOfChild(*child)) out.Append(child->mLink.mDlgObjID);
    }
  };
  NodeIDSet walked;
  // Searches on from the path's last id; the path is as it was when false.
  // Each frame holds the ids one step on from the id the frame above it
  // appended, and how many of them were tried.
  struct Frame {
    DCArray<DlgObjID> mNext;
    int mIndex = 0;
  };
  auto searchOn = [&](DCArray<DlgObjID>& p) {
    if (p[p.mSize - 1] == target) return true;
    std::vector<Frame> frames(1);
    successors(p[p.mSize - 1], frames[0].mNext);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      // Returning to a frame after a try removes that try's id before the next one is appended; a
      // frame that has run dry is dropped.
      if (frame.mIndex > 0) p.RemoveAt(p.mSize - 1);
      if (frame.mIndex == frame.mNext.mSize) {
        frames.pop_back();
        continue;
      }
      const DlgObjID id = frame.mNext[frame.mIndex++];
      p.Append(id);
      if (id == target) return true;
      const DlgNode* node = FindNode(id);
      frames.emplace_back();
      // Ids that are not nodes are always expanded, while each node is expanded only once across
      // the whole search, so a node already walked is a dead end here even when reached by another
      // route.
      if (!node || FirstWalk(walked, node)) successors(id, frames.back().mNext);
    }
    return false;
  };
  // A non-empty path is searched on from its last id. Otherwise the search starts at the Dlg, then
  // each folder, then the first node of each of its children, skipping the child ids themselves;
  // on failure the path is empty again.
  if (path.mSize > 0) return searchOn(path);
  path.Append(mDlgObjID);
  if (mDlgObjID == target) return true;
  for (const Ptr<DlgFolder>& folder : mFolders) {
    path.Append(folder->mDlgObjID);
    if (folder->mDlgObjID == target) return true;
    for (const Ptr<DlgChild>& child : folder->mChildren) {
      const DlgNode* first = FirstNodeOfChild(*child);
      if (!first) continue;
      path.Append(first->mDlgObjID);
      if (searchOn(path)) return true;
      path.RemoveAt(path.mSize - 1);
    }
    path.RemoveAt(path.mSize - 1);
  }
  path.RemoveAt(path.mSize - 1);
  return false;
}

void Dlg::CollectLanguageResourceIDs(Set<uint32_t>& out) {
  CollectTypedInfo proxies(GetMetaClassDescription<LanguageResProxy>());
  // Proxies held directly are found first, then those the object props refer to; the set keeps
  // each id once.
  PerformMetaOperation(this, GetMetaClassDescription<Dlg>(), nullptr, eMetaOperation_CollectTyped, &proxies);
  if (proxies.mpResults)
    for (void* proxy : *proxies.mpResults) out.insert(uint32_t(static_cast<LanguageResProxy*>(proxy)->mID));
  CollectTypedInfo props(GetMetaClassDescription<DlgObjectProps>());
  PerformMetaOperation(this, GetMetaClassDescription<Dlg>(), nullptr, eMetaOperation_CollectTyped, &props);
  if (props.mpResults) {
    for (void* found : *props.mpResults) {
      std::vector<LanguageResProxy*> referred;
      static_cast<DlgObjectProps*>(found)->CollectLanguageResources(referred);
      for (LanguageResProxy* proxy : referred) out.insert(uint32_t(proxy->mID));
    }
  }
}

void Dlg::PrintObject(const DlgObjID& id) {
  String line;
  if (FindNode(id)) {
    // Names and ids are symbols, which keep no text: they print empty.
    line = " \"\", ID: ";
  } else if (FindFolder(id)) {
    line = "Folder: \"\", ID: ";
  } else if (Ptr<DlgChild> child = FindChild(id)) {
    line = child->GetConcreteMetaClassDescription()->GetTypeName() + " \"\", ID: ";
  } else {
    return;
  }
  // One tab is printed per level of mPrintDepth, which VisitTree moves.
  for (int i = 0; i < mPrintDepth; ++i) ConsoleHookPrint(0, nullptr, "\t");
  ConsoleHookPrint(0, nullptr, (line + "\n").c_str());
}

// Language databases and the list.

LanguageDB* Dlg::GetLanguageDB() {
  // The localized database is used only when the dialog is flagged, its handle is set and its
  // object is found; otherwise the embedded one is used, so the result is never null.
  if ((mFlags.mFlags & kFlagLocalizedDB) && !mhLocalizedLangDB.IsEmpty())
    if (LanguageDB* database = mhLocalizedLangDB.GetObject()) return database;
  return &mLangDB;
}

bool Dlg::IsAvailable() { return !(static_cast<uint32_t>(GetLanguageDB()->mFlags.mFlags) & LanguageDB::kNotSearched); }

Dlg* Dlg::FindByLanguageDB(const LanguageDB* database) {
  // Databases are compared by address, and the first Dlg in list order is returned.
  for (Dlg* dlg = GetList().GetHead(); dlg; dlg = dlg->mpNext)
    if (dlg->GetLanguageDB() == database) return dlg;
  return nullptr;
}

Handle<Dlg> Dlg::FindLoadedByID(const DlgObjID& id) {
  for (Dlg* dlg = GetList().GetHead(); dlg; dlg = dlg->mpNext)
    if (dlg->mDlgObjID == id && dlg->IsAvailable()) return Handle<Dlg>(dlg->mName);
  return Handle<Dlg>();
}

void Dlg::UpdateLocalizedLanguageDB(const String& language) {
  if (!(mFlags.mFlags & kFlagLocalizedDB)) return;
  const String wanted = LanguageDB::MakeLocalizedName(mName, language);
  // Nothing changes when the handle already names the wanted database, in any letter case;
  // otherwise the new handle is set and its object fetched at once.
  if (strcasecmp(mhLocalizedLangDB.GetObjectName().c_str(), wanted.c_str()) == 0) return;
  mhLocalizedLangDB = Handle<LanguageDB>(wanted);
  mhLocalizedLangDB.GetObject();
}

void OnGameLanguageChangedDlg(const String& language) {
  for (Dlg* dlg = Dlg::GetList().GetHead(); dlg; dlg = dlg->mpNext)
    if (dlg->mFlags.mFlags & Dlg::kFlagLocalizedDB) dlg->UpdateLocalizedLanguageDB(language);
}

void Dlg::InstallLanguageHooks() {
  LanguageHooks& hooks = GetLanguageHooks();
  // These hooks let the language layer reach a dialog's database, and a database's dialog, through
  // the handles alone.
  hooks.dialogLanguageDB = [](const HandleBase& dialog) -> LanguageDB* {
    Dlg* dlg = Handle<Dlg>(dialog).GetObject();
    return dlg ? dlg->GetLanguageDB() : nullptr;
  };
  hooks.dialogOfDatabase = [](LanguageDB* database) -> HandleBase {
    Dlg* dlg = FindByLanguageDB(database);
    return dlg ? HandleBase(Handle<Dlg>(dlg->mName)) : HandleBase();
  };
}

// Meta operations.

int Dlg::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                 void* userData) {
  Dlg& dlg = *static_cast<Dlg*>(object);
  MetaStream& stream = *static_cast<MetaStream*>(userData);
  const bool reading = !stream.IsWriting();
  // Reading clears the old graph and its language database first, so nothing from them mixes with
  // the loaded one.
  if (reading) dlg.Clear(true);
  // The default pass handles the stored members; a failure there is noted, but the read goes on.
  bool ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;

  MetaClassDescription* folderType = GetMetaClassDescription<DlgFolder>();
  if (!reading) {
    // Writes the folder count, each folder, then the nodes by class, in the same order the read
    // below expects.
    meta_container::WriteCount(stream, size_t(dlg.mFolders.mSize));
    for (Ptr<DlgFolder>& folder : dlg.mFolders)
      PerformMetaOperation(folder.Get(), folderType, nullptr, eMetaOperation_Serialize, &stream);
    SerializeClassList(dlg.mNodes, stream);
    return ok ? eMetaOpDone : eMetaOpFailed;
  }

  bool bodies = true;
  const int32_t folders = meta_container::ReadCount(stream, folderType);
  if (folders < 0) bodies = false;
  for (int32_t i = 0; i < folders && !stream.HasError(); ++i) {
    auto* folder = new DlgFolder();
    // Each folder joins mFolders before it is read, so one that fails is still owned and freed by
    // Clear.
    dlg.mFolders.Append(folder);
    if (PerformMetaOperation(folder, folderType, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed)
      bodies = false;
  }
  // A node of a class the program does not know ends the read with the
  // stream's error set: the load fails, and no node stays half-registered.
  if (bodies && !stream.HasError()) bodies = SerializeClassList(dlg.mNodes, stream);
  if (!bodies || stream.HasError()) {
    // On any failure the error is set and the half-read graph is dropped, keeping the language
    // database.
    stream.SetError();
    dlg.Clear(false);
    return eMetaOpFailed;
  }
  // Nodes are registered and owners rebuilt only after every folder and node is read, since
  // RebuildChildOwners walks both lists.
  dlg.mNodesByID.reserve(size_t(dlg.mNodes.mSize));
  for (const Ptr<DlgNode>& node : dlg.mNodes) dlg.RegisterNode(node);
  dlg.RebuildChildOwners();
  // A dialog flagged for a localized database calls RemoveFromList on its embedded mLangDB, then
  // picks the database for the current game language.
  if (dlg.mFlags.mFlags & kFlagLocalizedDB) dlg.mLangDB.RemoveFromList();
  dlg.UpdateLocalizedLanguageDB(GetGameLanguage());
  return ok ? eMetaOpDone : eMetaOpFailed;
}

int Dlg::MetaOperation_CollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData) {
  Dlg& dlg = *static_cast<Dlg*>(object);
  ::MetaOperation_CollectTyped(object, type, member, userData);
  // Nodes run by their concrete class, so members of subclasses are reached; folders run by
  // DlgFolder's description.
  for (Ptr<DlgNode>& node : dlg.mNodes) PerformOnConcrete(node.Get(), eMetaOperation_CollectTyped, userData);
  for (Ptr<DlgFolder>& folder : dlg.mFolders)
    PerformMetaOperation(folder.Get(), GetMetaClassDescription<DlgFolder>(), nullptr, eMetaOperation_CollectTyped,
                         userData);
  return eMetaOpDone;
}

int Dlg::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Null userData leaves the name as it was.
  if (userData) static_cast<Dlg*>(object)->mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}

int Dlg::MetaOperation_ObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData) {
  Dlg& dlg = *static_cast<Dlg*>(object);
  // Folders fail the result only on an explicit failure; nodes fail it on anything but done.
  bool ok = ::MetaOperation_ObjectState(object, type, member, userData) == eMetaOpDone;
  for (Ptr<DlgFolder>& folder : dlg.mFolders)
    if (PerformMetaOperation(folder.Get(), GetMetaClassDescription<DlgFolder>(), nullptr, eMetaOperation_ObjectState,
                             userData) == eMetaOpFailed)
      ok = false;
  for (Ptr<DlgNode>& node : dlg.mNodes)
    if (PerformOnConcrete(node.Get(), eMetaOperation_ObjectState, userData) != eMetaOpDone) ok = false;
  return ok ? eMetaOpDone : eMetaOpFailed;
}
