/*
 * Implements the chain-context rules declared in the header: a registry that maps type ids to the
 * three static context objects, a walk back along mPrev links to a chain's start node, and the
 * shared action and data test that checks each node's kind flags against a category bit. The
 * unspecified context has no rule of its own. It asks the dialog which context the chain's
 * downstream nodes imply and forwards each question there, answering permissively when none is
 * implied. Both chain walks keep a set of visited ids, so looping links end the walk instead of
 * cycling.
 */
#include "dialog/model/DlgNodeChainContext.h"

#include "core/ConsoleHook.h"

#include <unordered_set>

namespace {

// Flags of node kinds that belong to whichever context their own
// chain-context type names.
constexpr int32_t kFollowsOwnContext = 0x2 | 0x8;

// The criteria every context fills: the class flags given, a required test
// that any flag passes, not passing by default.
void FillCriteria(DlgNodeCriteria& out, int32_t classFlags) {
  out.Clear();
  out.mClassFlags.mFlags = classFlags;
  out.mTestType.mVal = DlgNodeCriteria::eRequired;
  out.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
  out.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
  out.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
}

} // namespace

Map<int, Ptr<DlgNodeChainContext>>& DlgNodeChainContext::GetRegistry() {
  static Map<int, Ptr<DlgNodeChainContext>> sRegistry;
  return sRegistry;
}

void DlgNodeChainContext::RegisterAll() {
  Map<int, Ptr<DlgNodeChainContext>>& registry = GetRegistry();
  // Clearing first makes RegisterAll repeatable: after any call the registry holds just the
  // entries 1, 2 and 3.
  registry.clear();
  registry.Set(DlgNodeChainContextUnspecified::kTypeID, &DlgNodeChainContextUnspecified::Instance());
  registry.Set(DlgNodeChainContextAction::kTypeID, &DlgNodeChainContextAction::Instance());
  registry.Set(DlgNodeChainContextData::kTypeID, &DlgNodeChainContextData::Instance());
}

DlgNodeChainContext* DlgNodeChainContext::Find(int32_t typeID) {
  const Map<int, Ptr<DlgNodeChainContext>>& registry = GetRegistry();
  const auto found = registry.find(typeID);
  // Unregistered ids, such as 0 or anything above 3, give null.
  return found == registry.end() ? nullptr : found->second.Get();
}

bool DlgNodeChainContext::GetFirstInChain(Handle<Dlg> dlg, const DlgObjID& id, DlgNode** first) {
  *first = nullptr;
  Dlg* dialog = dlg.GetObject();
  if (!dialog) return false;
  DlgNode* node = dialog->FindNode(id);
  if (!node) return false;
  // A chain whose previous links come back round has no start either.
  std::unordered_set<DlgObjID, DlgObjIDHash> walked;
  // For example, if C.mPrev is B, B.mPrev is A and A has the flag, the result is A. If A.mPrev led
  // back to C and no node had the flag, reaching C again would fail.
  while (!(node->mFlags.mFlags & DlgNode::kFlagFirstInChain)) {
    walked.insert(node->mDlgObjID);
    node = dialog->FindNode(node->mPrev.mDlgObjID);
    if (!node || walked.count(node->mDlgObjID)) {
      ConsoleHookPrint(0, nullptr, "Error in DlgNodeChainContext::GetFirstInChain - bad chain\n");
      return false;
    }
  }
  *first = node;
  return true;
}

DlgNodeChainContextUnspecified& DlgNodeChainContextUnspecified::Instance() {
  static DlgNodeChainContextUnspecified sInstance;
  return sInstance;
}

DlgNodeChainContextAction& DlgNodeChainContextAction::Instance() {
  static DlgNodeChainContextAction sInstance;
  return sInstance;
}

DlgNodeChainContextData& DlgNodeChainContextData::Instance() {
  static DlgNodeChainContextData sInstance;
  return sInstance;
}

template <int Category>
bool DlgNodeChainContextCatTyped<Category>::FitsByKind(const DlgNode& node) const {
  const int32_t flags = node.GetTypeFlags().mFlags;
  // A node whose type flags are 0x8 and whose chain-context type is 2 fits the action context
  // without bit 1. A node with flags 0x2 whose own type is 3 fits action only if bit 1 is set.
  if ((flags & kFollowsOwnContext) && node.mChainContextTypeID == GetTypeID()) return true;
  return (flags & Category) != 0;
}

template <int Category>
bool DlgNodeChainContextCatTyped<Category>::IsNodeAllowed(Handle<Dlg> dlg, const DlgObjID& id) {
  Dlg* dialog = dlg.GetObject();
  const DlgNode* node = dialog ? dialog->FindNode(id) : nullptr;
  if (!node) return false;
  // A node whose own chain-context type is unspecified (1) is allowed in either typed context,
  // though the chain walk below does not grant it this.
  return FitsByKind(*node) || node->mChainContextTypeID == 1;
}

template <int Category>
bool DlgNodeChainContextCatTyped<Category>::IsChainValid(Handle<Dlg> dlg, const DlgObjID& id) {
  Dlg* dialog = dlg.GetObject();
  DlgNode* node = nullptr;
  if (!dialog || !GetFirstInChain(dlg, id, &node)) return false;
  std::unordered_set<DlgObjID, DlgObjIDHash> walked;
  // insert reports false once an id repeats, so a looping mNext chain stops after one lap; a
  // missing link target also ends the walk.
  for (; node && walked.insert(node->mDlgObjID).second; node = dialog->FindNode(node->mNext.mDlgObjID))
    if (!FitsByKind(*node)) return false;
  return true;
}

template <int Category>
void DlgNodeChainContextCatTyped<Category>::GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg>, const DlgObjID&) {
  // Action gives class flags 1|0x2|0x8 = 0xb; data gives 4|0xa = 0xe.
  FillCriteria(out, Category | kFollowsOwnContext);
}

template class DlgNodeChainContextCatTyped<1>;
template class DlgNodeChainContextCatTyped<4>;

DlgNodeChainContext* DlgNodeChainContextUnspecified::Implied(const Handle<Dlg>& dlg, const DlgObjID& id) {
  Dlg* dialog = dlg.GetObject();
  if (!dialog) return nullptr;
  DlgNode* first = dialog->FindChainFirstNode(id);
  if (!first) return nullptr;
  const int32_t type = dialog->ClassifyDownstream(first->mDlgObjID);
  // A downstream type of 1 counts as no implied context, so this context never forwards to itself;
  // a type missing from the registry also yields null through Find.
  return type == kTypeID ? nullptr : Find(type);
}

bool DlgNodeChainContextUnspecified::IsChainValid(Handle<Dlg> dlg, const DlgObjID& id) {
  DlgNodeChainContext* implied = Implied(dlg, id);
  return implied ? implied->IsChainValid(dlg, id) : true;
}

void DlgNodeChainContextUnspecified::GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, const DlgObjID& id) {
  // The null id skips the lookup and falls through to the widest criteria, 0xf, which covers bits
  // 1, 2, 4 and 8.
  if (id != DlgObjID())
    if (DlgNodeChainContext* implied = Implied(dlg, id)) {
      // Typed contexts ignore the dialog and id when filling criteria, so empty ones are passed.
      implied->GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
      return;
    }
  FillCriteria(out, 0xf);
}

void DlgNodeChainContextUnspecified::GetJoinCriteriaA(Handle<Dlg> dlg, const DlgObjID& id, DlgNodeCriteria& out) {
  if (DlgNodeChainContext* implied = Implied(dlg, id)) implied->GetJoinCriteriaA(dlg, id, out);
  else GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
}

void DlgNodeChainContextUnspecified::GetJoinCriteriaB(Handle<Dlg> dlg, const DlgObjID& id, DlgNodeCriteria& out) {
  if (DlgNodeChainContext* implied = Implied(dlg, id)) implied->GetJoinCriteriaB(dlg, id, out);
  else GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
}

bool DlgNodeChainContextUnspecified::IsNodeAllowed(Handle<Dlg> dlg, const DlgObjID& id) {
  Dlg* dialog = dlg.GetObject();
  // Any node present in the dialog is allowed, whatever its kind.
  return dialog && dialog->FindNode(id);
}

bool DlgNodeChainContextUnspecified::CanJoinA(Handle<Dlg> dlg, const DlgObjID& chainNode, const DlgObjID& candidate) {
  DlgNodeChainContext* implied = Implied(dlg, chainNode);
  // With no implied context, every candidate may join.
  return implied ? implied->CanJoinA(dlg, chainNode, candidate) : true;
}

bool DlgNodeChainContextUnspecified::CanJoinB(Handle<Dlg> dlg, const DlgObjID& chainNode, const DlgObjID& candidate) {
  DlgNodeChainContext* implied = Implied(dlg, chainNode);
  return implied ? implied->CanJoinB(dlg, chainNode, candidate) : true;
}
