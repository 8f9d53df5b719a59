/*
 * Runs dialog instances and looks ahead through dialogs. An executor keeps its live instances in a
 * list sorted by a start counter. Run and RunChild resolve the start, ask CanStartInstance, list a
 * new DlgInstance and may step it once. Update steps each unpaused instance up to a limit, then
 * removes finished and pending ones. Look-aheads build an evaluate-mode context on the parent's
 * run, attach a finder visitor, and call Evaluate, which saves the shared request queue, steps a
 * bounded number of rounds, restores the queue, and removes the instance.
 */
#include "dialog/runtime/DlgExecutor.h"

#include "core/runtime/Callbacks.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeVisitors.h"
#include "meta/propertyset/PropertySet.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {
const Symbol kDlgExecPausedKey("is_paused");

Dlg* DlgExecDialogOf(const Ptr<DlgContext>& context) { return context ? context->GetDlg().GetObject() : nullptr; }

// The pointer to the paused value is cached per instance, keyed by the lookup epoch and the
// holder; a changed epoch or a different holder forces a fresh lookup. With no holder the instance
// is never paused.
bool DlgExecIsPaused(DlgInstance& instance) {
  DlgContext::SharedProps* holder = instance.mpRuntimeProps.Get();
  if (!holder) return false;
  DlgInstance::PausedLookup& seen = instance.mPausedLookup;
  const uint64_t epoch = PropertySet::GetLookupEpoch();
  if (seen.mEpoch != epoch || seen.mpHolder != holder) {
    // GetObject creates the runtime set if absent; a missing key gives null, which reads as not
    // paused.
    const bool* paused = holder->GetObject()->GetKeyValuePtr<bool>(kDlgExecPausedKey, true);
    // Not kept when making the set or the look itself changed something (a
    // parent loaded).
    if (PropertySet::GetLookupEpoch() != epoch) return paused && *paused;
    seen = {epoch, holder, paused};
  }
  // The cached pointer is dereferenced on each call, so a write to the key is seen without a new
  // lookup while the epoch holds.
  return seen.mpPaused && *seen.mpPaused;
}

void DlgExecSetPaused(DlgInstance& instance, bool paused) {
  // The runtime set is shared, so the flag applies to every context of the run; with no holder
  // nothing is written.
  if (PropertySet* props = instance.GetRuntimeProps()) props->SetKeyValue<bool>(kDlgExecPausedKey, &paused, true);
}

// A context of the parent's run with the dialog, for a look-ahead.
Ptr<DlgContext> DlgExecLookAheadContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, bool record) {
  // Shares the parent's id, instance set, runtime set and queue; only the mode, and the dialog
  // when one is given, differ.
  Ptr<DlgContext> context = new DlgContext(parent, dlg);
  context->mMode = record ? DlgContext::kModeEvaluateAndRecord : DlgContext::kModeEvaluate;
  return context;
}

// The dialog a look-ahead runs in: dlg, or the parent's when dlg is empty;
// empty when it cannot be loaded.
Handle<Dlg> DlgExecLookAheadDialog(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
  Handle<Dlg> use = dlg;
  if (use.IsEmpty() && parent) use = parent->GetDlg();
  if (!use.GetObject()) return Handle<Dlg>();
  return use;
}

// Runs a look-ahead with a node finder attached; what the finder found.
DCArray<DlgObjIDAndDlg> DlgExecFind(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                    const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                    bool record, bool stopAtFirst) {
  // An unloadable dialog, or a factory whose product is not the criteria finder, gives an empty
  // result.
  DCArray<DlgObjIDAndDlg> found;
  const Handle<Dlg> use = DlgExecLookAheadDialog(parent, dlg);
  if (use.IsEmpty()) return found;
  const Ptr<DlgContext> context = DlgExecLookAheadContext(parent, use, record);
  const Ptr<DlgContextVisitor> visitor = context->AddVisitor(DlgVisitorNodeFinderCritFactory::Instance());
  auto* finder = dynamic_cast<DlgVisitorNodeFinderCrit*>(visitor.Get());
  if (!finder) return found;
  finder->mbStopAtFirst = stopAtFirst;
  finder->mCriteria = criteria;
  DlgExecutor executor;
  executor.Evaluate(context, nodeID, childID);
  // The found list is copied out before the context and the visitor are released at return.
  found = finder->mFound;
  return found;
}

// The criteria of the Choices nodes the unplayed-node search passes
// through.
const DlgNodeCriteria& DlgExecChoicesCriteria() {
  // Built once, on first use, from the type-only criteria plus class id 1.
  static const DlgNodeCriteria sCriteria = [] {
    DlgNodeCriteria criteria = DlgNodeTypeCriteria();
    criteria.AddClassID(1);
    return criteria;
  }();
  return sCriteria;
}
} // namespace

// Type-only criteria: the type test is required, the flag and criteria thresholds accept any, and
// the default result is not-pass, so a node matches only through the class ids added later.
DlgNodeCriteria DlgNodeTypeCriteria() {
  DlgNodeCriteria criteria;
  criteria.mTestType.mVal = DlgNodeCriteria::eRequired;
  criteria.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
  criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
  criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
  return criteria;
}

// Each instance goes through RemoveInstance. During destruction that call reaches DlgExecutor's
// own OnInstanceEnded, not a subclass's.
DlgExecutor::~DlgExecutor() {
  RemoveAllInstances();
  mPendingRemovals.Clear();
}

// Examples: muFlags 2, as Evaluate sets, gives GoTo and Kind2. 1 gives GoTo and End. 3 gives GoTo
// and End but not Kind2. 4 gives End only.
uint32_t DlgExecutor::GetUpdateFlags() const {
  uint32_t flags = 0;
  if (muFlags & 3u) flags |= kUpdateGoTo;
  if (muFlags & 5u) flags |= kUpdateEnd;
  if ((muFlags & 2u) && !(muFlags & 1u)) flags |= kUpdateKind2;
  return flags;
}

void DlgExecutor::OnInstanceStarted(const Ptr<DlgInstance>&) {}

void DlgExecutor::OnInstanceEnded(const Ptr<DlgInstance>&) {}

bool DlgExecutor::CanStartInstance(DlgVisibilityConditionsOwnerInstance*, DlgVisibilityConditions*,
                                   const Ptr<DlgContext>&) {
  return true;
}

// The result is the context's id, which every context of the run shares. The invalid id is
// returned when the dialog or start node is missing or CanStartInstance refuses. Start runs before
// the check, and a refused instance is not listed and is released at return.
int32_t DlgExecutor::Run(const Ptr<DlgContext>& context, const DlgObjID& startID, bool stepNow) {
  Dlg* dialog = DlgExecDialogOf(context);
  DlgNode* start = dialog ? dialog->FindNode(startID) : nullptr;
  if (!start) return UID::InvalidID();
  const Ptr<DlgInstance> instance = new DlgInstance(context, Handle<Dlg>(), startID);
  instance->Start();
  Ptr<DlgNodeInstance> probe;
  // This node instance serves only the check: it is passed as the owner and, being a context
  // itself, as the context.
  start->CreateInstance(probe, context, Handle<Dlg>());
  if (!CanStartInstance(probe.Get(), &start->mVisCond, Ptr<DlgContext>(probe.Get()))) return UID::InvalidID();
  // The rising order key keeps the list sorted by start, which the binary search in IndexAfter
  // depends on.
  mInstances.emplace_back(mNextOrder++, instance);
  OnInstanceStarted(instance);
  if (stepNow) {
    // The flags are read before the step, which is one Update and one ProcessRequest.
    const uint32_t flags = GetUpdateFlags();
    instance->Update();
    instance->ProcessRequest(flags);
  }
  return context->miUniqueID;
}

// The child is looked up by id in the node. The check uses the child's instance when the node
// instance has one, and null otherwise. When allowed, the child is marked visited and, only in run
// mode, counted as executed. The run then starts at the child's link target.
int32_t DlgExecutor::RunChild(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID,
                              bool stepNow) {
  Dlg* dialog = DlgExecDialogOf(context);
  DlgNode* node = dialog ? dialog->FindNode(nodeID) : nullptr;
  if (!node) return UID::InvalidID();
  Symbol setName;
  const Ptr<DlgChild> child = node->FindChild(childID, setName);
  if (!child) return UID::InvalidID();
  Ptr<DlgNodeInstance> nodeInstance;
  node->CreateInstance(nodeInstance, context, Handle<Dlg>());
  Ptr<DlgChildInstance> childInstance;
  if (nodeInstance) nodeInstance->FindChildInstance(childInstance, childID);
  if (!CanStartInstance(childInstance.Get(), &child->mVisCond, Ptr<DlgContext>(childInstance.Get())))
    return UID::InvalidID();
  if (childInstance) {
    childInstance->Visit();
    if (context->mMode == DlgContext::kModeRun) childInstance->NoteExecuted(*child, context);
  }
  return Run(context, child->mLink.mDlgObjID, stepNow);
}

// Binary search for the first entry whose order exceeds the given one; for example, orders 1, 3, 5
// and order 3 give index 2.
size_t DlgExecutor::IndexAfter(uint64_t order) const {
  const auto after =
      std::upper_bound(mInstances.begin(), mInstances.end(), order,
                       [](uint64_t key, const InstanceList::value_type& entry) { return key < entry.first; });
  return size_t(after - mInstances.begin());
}

DlgExecutor::InstanceList::const_iterator DlgExecutor::FindEntry(int32_t id) const {
  // Linear search by id; when several entries share an id, as contexts of one run do, the first is
  // taken.
  for (auto it = mInstances.begin(); it != mInstances.end(); ++it)
    if (it->second->miUniqueID == id) return it;
  return mInstances.end();
}

Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t id) const {
  const auto it = FindEntry(id);
  return it == mInstances.end() ? Ptr<DlgInstance>() : it->second;
}

Ptr<DlgInstance> DlgExecutor::GetSoleInstance() const {
  return mInstances.size() == 1 ? mInstances.begin()->second : Ptr<DlgInstance>();
}

// Interrupts the instance and optionally fires its end callbacks with the id. Removal is immediate
// or deferred to the end of the next Update, and an unknown id still reaches that step, which then
// finds nothing.
void DlgExecutor::Stop(int32_t id, bool removeNow, bool callEndCallbacks) {
  if (const Ptr<DlgInstance> instance = FindInstance(id)) {
    instance->Interrupt();
    if (callEndCallbacks) Callbacks::Call(instance->mEndCallbacks, int(id));
  }
  if (removeNow) RemoveInstance(id);
  else mPendingRemovals.Append(id);
}

void DlgExecutor::StopAll() {
  // Ids are collected first because each immediate Stop erases from the list being walked; end
  // callbacks are not fired.
  std::vector<int32_t> ids;
  for (const auto& [order, instance] : mInstances) ids.push_back(instance->miUniqueID);
  for (const int32_t id : ids) Stop(id, true, false);
}

void DlgExecutor::RemoveInstance(int32_t id) {
  const auto it = FindEntry(id);
  if (it == mInstances.end()) return;
  // This holds the instance through the hook even if the hook takes it out of the list.
  const Ptr<DlgInstance> keep = it->second;
  OnInstanceEnded(keep);
  // The hook may have changed the set: erase by looking again.
  const auto again = FindEntry(id);
  if (again != mInstances.end()) {
    mInstances.erase(again);
    ++mEraseCount;
  }
}

void DlgExecutor::RemoveAllInstances() {
  std::vector<int32_t> ids;
  for (const auto& [order, instance] : mInstances) ids.push_back(instance->miUniqueID);
  for (const int32_t id : ids) RemoveInstance(id);
}

// Each unpaused instance gets at most kMaxStepsPerUpdate rounds. One that finishes or uses them
// all is removed after the walk, not during it. A paused instance is skipped and keeps its place.
void DlgExecutor::Update() {
  const uint32_t flags = GetUpdateFlags();
  std::vector<int32_t> removals;
  ForEachInstanceInOrder([&](const Ptr<DlgInstance>& instance) {
    if (DlgExecIsPaused(*instance)) return;
    int32_t steps = 0;
    bool finished = false;
    while (steps < kMaxStepsPerUpdate) {
      if (instance->Update() == DlgInstance::kFinished) {
        finished = true;
        break;
      }
      // A false from ProcessRequest ends this instance's turn for the frame; it stays listed.
      if (!instance->ProcessRequest(flags)) break;
      ++steps;
    }
    if (finished || steps >= kMaxStepsPerUpdate) removals.push_back(instance->miUniqueID);
  });
  for (const int32_t id : removals) RemoveInstance(id);
  // Removals asked during the walk may ask for more; take them in order.
  if (mPendingRemovals.mSize == 0) return;
  const DCArray<int> pending = mPendingRemovals;
  mPendingRemovals.Clear();
  for (const int id : pending) RemoveInstance(id);
}

void DlgExecutor::Pause(int32_t id) {
  const Ptr<DlgInstance> instance = FindInstance(id);
  if (!instance) return;
  // The shared flag is set before the innermost instance pauses; Resume undoes the two steps in
  // reverse order.
  DlgExecSetPaused(*instance, true);
  instance->GetInnermostInstance()->Pause();
}

void DlgExecutor::Resume(int32_t id) {
  const Ptr<DlgInstance> instance = FindInstance(id);
  if (!instance) return;
  instance->GetInnermostInstance()->Resume();
  DlgExecSetPaused(*instance, false);
}

void DlgExecutor::StopAfterNodeCompletes(int32_t id) {
  if (const Ptr<DlgInstance> instance = FindInstance(id)) instance->RequestStopAfterNode();
}

// Works on the context's shared request queue, which is restored before the instance is removed.
// When the start fails, nothing steps but the queue is still restored. muFlags gains bit 2 for the
// look-ahead and is set back afterwards.
void DlgExecutor::Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID) {
  if (!DlgExecDialogOf(context)) return;
  DlgContext::RequestSnapshot* snapshot = context->SaveRequests();
  const uint32_t oldFlags = muFlags;
  muFlags |= 2u;
  // A default child id means the run starts from the node itself, without any child check.
  const int32_t id = childID == DlgObjID() ? Run(context, nodeID, false) : RunChild(context, nodeID, childID, false);
  const uint32_t flags = GetUpdateFlags();
  const Ptr<DlgInstance> instance = id == UID::InvalidID() ? Ptr<DlgInstance>() : FindInstance(id);
  if (instance) {
    for (int32_t steps = 0; steps < kEvaluateSteps; ++steps) {
      if (instance->Update() == DlgInstance::kFinished) break;
      if (!instance->ProcessRequest(flags)) break;
    }
  }
  context->RestoreRequests(snapshot);
  DlgContext::FreeRequestSnapshot(snapshot);
  if (instance) RemoveInstance(id);
  muFlags = oldFlags;
}

void DlgExecutor::EvaluateToNodeFromChild(DlgNodeAndDlg& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                          const DlgNodeCriteria& criteria, const DlgObjID& nodeID,
                                          const DlgObjID& childID, bool record) {
  // Only the first match is used. A found id whose dialog does not load, or no longer holds the
  // node, gives a null node with that dialog.
  out = DlgNodeAndDlg();
  const DCArray<DlgObjIDAndDlg> found = DlgExecFind(parent, dlg, criteria, nodeID, childID, record, true);
  if (found.mSize == 0) return;
  const DlgObjIDAndDlg& first = found[0];
  Dlg* dialog = first.mDlg.GetObject();
  out = DlgNodeAndDlg(dialog ? dialog->FindNode(first.mID) : nullptr, first.mDlg);
}

void DlgExecutor::EvaluateToNodeFromNode(DlgNodeAndDlg& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                         const DlgNodeCriteria& criteria, const DlgObjID& nodeID, bool record) {
  EvaluateToNodeFromChild(out, parent, dlg, criteria, nodeID, DlgObjID(), record);
}

DlgNodeAndDlg DlgExecutor::FindFirstExchange(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                             const DlgObjID& nodeID, const DlgObjID& childID, bool record) {
  // An empty dlg keeps the parent's dialog through the context constructor. The result is what the
  // exchange finder recorded during Evaluate.
  const Ptr<DlgContext> context = DlgExecLookAheadContext(parent, dlg, record);
  const Ptr<DlgContextVisitor> visitor = context->AddExchangeFinder();
  auto* finder = dynamic_cast<DlgVisitorNodeFinder<DlgNodeExchange>*>(visitor.Get());
  if (!finder) return DlgNodeAndDlg();
  Evaluate(context, nodeID, childID);
  return DlgNodeAndDlg(finder->mpFoundNode, finder->mhFoundDlg);
}

void DlgExecutor::CollectNodes(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                               const DlgObjID& nodeID, const DlgObjID& childID, bool record,
                               DCArray<DlgObjIDAndDlg>& out) {
  // Appends to out without clearing it, so the recursive search can collect into lists it owns.
  const DCArray<DlgObjIDAndDlg> found = DlgExecFind(parent, dlg, criteria, nodeID, childID, record, false);
  for (const DlgObjIDAndDlg& entry : found) out.Append(entry);
}

bool DlgExecutor::LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                      int32_t limit, bool skipVisited) {
  Set<DlgObjID, DlgObjIDLess> visited;
  // Seeding the set with the start node makes a loop back to it skip when skipVisited is set.
  if (nodeID != DlgObjID()) visited.insert(nodeID);
  return LeadsToUnplayedNodeStep(context, dlg, criteria, nodeID, childID, limit, skipVisited, visited);
}

bool DlgExecutor::LeadsToUnplayedNodeStep(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                          const DlgNodeCriteria& criteria, const DlgObjID& nodeID,
                                          const DlgObjID& childID, int32_t limit, bool skipVisited,
                                          Set<DlgObjID, DlgObjIDLess>& visited) {
  // Depth-first search: a match from this start with execution count zero answers true at once.
  // Otherwise, while limit allows, each visible child of each reached Choices node is tried as a
  // new start with limit one lower. Example: limit 0 checks only direct matches; limit 1 adds one
  // level of choice children.
  if (limit < 0 || !context) return false;
  DCArray<DlgObjIDAndDlg> matches;
  CollectNodes(context, dlg, criteria, nodeID, childID, false, matches);
  for (const DlgObjIDAndDlg& entry : matches)
    if (context->GetExecutionCount(entry.mID) == 0) return true;
  if (limit == 0) return false;
  DCArray<DlgObjIDAndDlg> choices;
  CollectNodes(context, dlg, DlgExecChoicesCriteria(), nodeID, childID, false, choices);
  for (const DlgObjIDAndDlg& entry : choices) {
    Dlg* dialog = entry.mDlg.GetObject();
    DlgNode* node = dialog ? dialog->FindNode(entry.mID) : nullptr;
    if (!node) continue;
    // Without skipVisited a node may be entered again; the recursion still ends because the limit
    // falls by one at each level.
    if (skipVisited && visited.count(entry.mID)) continue;
    visited.insert(entry.mID);
    DCArray<Ptr<DlgChild>> children;
    node->AddChildrenTo(children);
    const WeakPtr<DlgNode> weakNode(node);
    for (const Ptr<DlgChild>& child : children) {
      Ptr<DlgChildInstance> childInstance;
      // Child instances are built only to test visibility under this context.
      child->CreateInstance(childInstance, context, Handle<Dlg>(), weakNode, child->GetID());
      if (!childInstance || !childInstance->IsVisible(*child, Ptr<DlgContext>(childInstance.Get()))) continue;
      if (LeadsToUnplayedNodeStep(context, entry.mDlg, criteria, entry.mID, child->GetID(), limit - 1, skipVisited,
                                  visited))
        return true;
    }
  }
  return false;
}

// Any current elements are destroyed first. count default executors are then built in place, in
// the inline buffer when they fit and in raw heap memory otherwise.
void DlgExecutorArray::Make(size_t count) {
  clear();
  if (count == 0) return;
  void* block = count <= kInlineCount ? static_cast<void*>(mInline) : ::operator new(count * sizeof(DlgExecutor));
  mpData = static_cast<DlgExecutor*>(block);
  for (size_t i = 0; i < count; ++i) new (mpData + i) DlgExecutor();
  mSize = count;
}

void DlgExecutorArray::clear() {
  if (!mpData) return;
  DlgExecutor* data = mpData;
  const size_t count = mSize;
  // The storage is raw, so elements are destroyed explicitly; the heap block is freed only when it
  // is not the inline buffer.
  for (size_t i = 0; i < count; ++i) data[i].~DlgExecutor();
  mSize = 0;
  mpData = nullptr;
  if (static_cast<void*>(data) != static_cast<void*>(mInline)) ::operator delete(data);
}
