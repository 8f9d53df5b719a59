/*
 * Runs a dialog's context: a root context picks an id source and an instance property set, and
 * each context built from it shares the id, the instance set, and reference-counted holders for
 * the runtime property set and the request queue. Per-run values are keys in property sets. The
 * node budget and the post-exit script calls sit in the shared runtime set. Execution counts per
 * dialog object sit in the instance set. Visitors attached to a context are shown to target
 * contexts through Accept. Request snapshots let a look-ahead use the shared queue and then put it
 * back, and EvaluateDownstream builds such a look-ahead on a fresh evaluate-mode context.
 */
#include "dialog/runtime/DlgContext.h"

#include "core/ConsoleHook.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeVisitors.h"
#include "meta/propertyset/PropertySet.h"

namespace {
// The budget and post-exit keys are read from the shared runtime set; the execution-count key is
// read from whatever instance or state set is passed.
const Symbol kDlgCtxNodeCountKey("node_count_remaining");
const Symbol kDlgCtxPostExitKey("post_exit_script_calls");
const Symbol kDlgCtxExecutionCountKey("id_execution_count_map");
} // namespace

// Function-local static made on first call, shared by every root context built without a manager.
UID::Generator& GetFallbackDlgContextGenerator() {
  static UID::Generator sGenerator;
  return sGenerator;
}

DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator, PropertySet* instanceProps)
    : mMode(mode) {
  // The id source is tried in order: the argument, then the dialog manager, then the process-wide
  // fallback, so a root context always draws a fresh id.
  if (!generator) generator = DlgManager::GetManager();
  if (!generator) generator = &GetFallbackDlgContextGenerator();
  miUniqueID = generator->GetNextUniqueID(true);
  // The global state set may itself be null; the warning below covers that case.
  if (!instanceProps) instanceProps = DlgManager::GetStateProps().GetObject();
  mhDlg.SetObject(dlg.mpHandleObjectInfo);
  mpInstanceProps = instanceProps;
  // The holders are made empty here; the objects inside are created only on first GetObject, and
  // derived contexts share these same holders through Ptr.
  mpRuntimeProps = new SharedProps();
  mpRequests = new SharedRequests();
  // The warning is only printed; construction completes with whatever set was chosen.
  if (!instanceProps || !(instanceProps->mPropertyFlags.mFlags & PropertySet::kPropRuntime))
    ConsoleHookPrint(0, nullptr,
                     "Warning, DlgContext created with instance properties not flagged as runtime props.  Dialog "
                     "using this context will not affect save games.\n");
}

// With a null parent only the dialog is set: the holders stay null, so the runtime-prop and queue
// getters return null and the budget reads as unlimited.
DlgContext::DlgContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg) {
  if (parent) {
    const DlgContext& from = *parent;
    // The id is copied, not drawn anew, so every context of a run yields the same context symbol.
    miUniqueID = from.miUniqueID;
    mpInstanceProps = from.mpInstanceProps;
    mpRuntimeProps = from.mpRuntimeProps;
    mpRequests = from.mpRequests;
    mMode = from.mMode;
    // The parent's dialog is taken first so that an empty dialog argument leaves it in place.
    mhDlg.SetObject(from.mhDlg.mpHandleObjectInfo);
    // The list is copied: visitors added here later do not reach the parent, while visitors
    // already attached are held by both.
    mVisitors = from.mVisitors;
  }
  if (!dlg.IsEmpty()) mhDlg.SetObject(dlg.mpHandleObjectInfo);
}

// Shares the holders and instance set and copies the visitor list and visited flag; mRefCount is
// not copied and starts at zero.
DlgContext::DlgContext(const DlgContext& other)
    : UID::Owner(other),
      mpInstanceProps(other.mpInstanceProps),
      mpRuntimeProps(other.mpRuntimeProps),
      mpRequests(other.mpRequests),
      mMode(other.mMode),
      mhDlg(other.mhDlg),
      mbVisited(other.mbVisited),
      mVisitors(other.mVisitors) {}

// Clearing the holder pointers releases this context's share; the last context of a run to let go
// deletes the shared set and queue through SharedHolder::ModifyRefCount.
DlgContext::~DlgContext() {
  mVisitors.clear();
  mhDlg.Clear();
  mpRequests.Clear();
  mpRuntimeProps.Clear();
  mpInstanceProps = nullptr;
}

void DlgContext::Accept(const Ptr<DlgContextVisitor>&) {}

// Slow path of GetRuntimeProps: callers have already checked that the holder exists, and GetObject
// creates the set on first use.
PropertySet* DlgContext::MakeRuntimeProps() { return mpRuntimeProps->GetObject(); }

// After this returns the object is gone, so ModifyRefCount must not touch any member afterwards.
void DlgContext::DeleteSelf() { delete this; }

// Example: id 42 gives the symbol DlgContext42.
Symbol DlgContext::GetContextSymbol() const { return Symbol(String("DlgContext") + String(int32_t(miUniqueID))); }

// Duplicates are found by pointer equality: the same visitor object attaches once, but two
// visitors made by one factory both attach.
void DlgContext::AddVisitorOnce(const Ptr<DlgContextVisitor>& visitor) {
  for (const Ptr<DlgContextVisitor>& held : mVisitors)
    if (held == visitor) return;
  mVisitors.push_back(visitor);
}

// The factory may leave the pointer null; then nothing is attached and null is returned.
Ptr<DlgContextVisitor> DlgContext::AddVisitor(const DlgContextVisitorFactory& factory) {
  Ptr<DlgContextVisitor> visitor;
  factory.Create(visitor);
  if (visitor) AddVisitorOnce(visitor);
  return visitor;
}

Ptr<DlgContextVisitor> DlgContext::AddExchangeFinder() {
  return AddVisitor(DlgVisitorNodeFinderFactory<DlgNodeExchange>::Instance());
}

void DlgContext::ApplyVisitors(const Ptr<DlgContext>& target) {
  if (!target) return;
  // A copy: a visit may end with the target or this context gone.
  const std::vector<Ptr<DlgContextVisitor>> visitors = mVisitors;
  // Holding the target keeps it alive for the whole loop even if a visitor drops the caller's
  // reference.
  const Ptr<DlgContext> keep = target;
  for (const Ptr<DlgContextVisitor>& visitor : visitors) keep->Accept(visitor);
}

void DlgContext::Visit() {
  // The Ptr raises the count while visiting, so a visitor dropping the other references cannot
  // delete this before the flag is set.
  const Ptr<DlgContext> self(this);
  ApplyVisitors(self);
  mbVisited = true;
}

// With no holder there is nowhere to store the value, so the budget stays unlimited; with a
// holder, GetObject creates the set if needed.
void DlgContext::SetNodeCountRemaining(int32_t count) {
  if (!mpRuntimeProps) return;
  const int value = count;
  mpRuntimeProps->GetObject()->SetKeyValue<int>(kDlgCtxNodeCountKey, &value, true);
}

int32_t DlgContext::GetNodeCountRemaining() {
  // Reads mpObject directly rather than through GetObject so that a query never creates the set; a
  // missing holder, set or key all read as kNoNodeLimit.
  if (!mpRuntimeProps || !mpRuntimeProps->mpObject) return kNoNodeLimit;
  int value = kNoNodeLimit;
  if (!mpRuntimeProps->mpObject->GetKeyValue<int>(kDlgCtxNodeCountKey, value, 1)) return kNoNodeLimit;
  return value;
}

// Example: budget 3 stores and returns 2; the unlimited value is returned unchanged and nothing is
// stored.
int32_t DlgContext::DecrementNodeCountRemaining() {
  const int32_t count = GetNodeCountRemaining();
  if (count == kNoNodeLimit) return count;
  SetNodeCountRemaining(count - 1);
  return count - 1;
}

// Get-or-create: a missing map is stored empty and then fetched again, so the pointer returned
// addresses the copy held inside the set; null props give null.
DlgContext::ExecutionCountMap* DlgContext::GetExecutionCountMap(PropertySet* props) {
  if (!props) return nullptr;
  if (ExecutionCountMap* map = props->GetKeyValuePtr<ExecutionCountMap>(kDlgCtxExecutionCountKey, true)) return map;
  const ExecutionCountMap empty;
  props->SetKeyValue<ExecutionCountMap>(kDlgCtxExecutionCountKey, &empty, true);
  return props->GetKeyValuePtr<ExecutionCountMap>(kDlgCtxExecutionCountKey, false);
}

// A reference into the map is returned so callers can adjust the count in place; without an
// instance set it is a static reset to 0 on each call, so writes through it are not kept.
int& DlgContext::IncrementExecutionCount(const DlgObjID& id) {
  static int sNoMap = 0;
  ExecutionCountMap* map = GetExecutionCountMap(mpInstanceProps);
  if (!map) return sNoMap = 0;
  int& count = (*map)[id];
  ++count;
  return count;
}

// An id with no entry reads 0; the only change this can make is storing an empty map when none
// exists.
int DlgContext::GetExecutionCount(const DlgObjID& id) {
  ExecutionCountMap* map = GetExecutionCountMap(mpInstanceProps);
  if (!map) return 0;
  const int* count = map->FindValue(id);
  return count ? *count : 0;
}

void DlgContext::EraseExecutionCount(ExecutionCountMap* map, const DlgObjID& id) {
  if (map) map->erase(id);
}

namespace {

// The object's state keys are removed first, then its count from the same set; a null set gives a
// null map, and the erase is skipped.
void ClearObjectState(const DlgStatePropKeyOwner& keys, const DlgObjID& id, PropertySet* state) {
  keys.RemoveStateKeys(state);
  DlgContext::EraseExecutionCount(DlgContext::GetExecutionCountMap(state), id);
}

} // namespace

void ClearDialogState(const DlgNode& node, PropertySet* state) { ClearObjectState(node, node.GetID(), state); }
void ClearDialogState(const DlgChild& child, PropertySet* state) { ClearObjectState(child, child.GetID(), state); }

// Appends to one string array in the shared runtime set, made on first call, so every context of
// the run adds to the same list in call order.
void DlgContext::AddPostExitScriptCall(const String& text) {
  PropertySet* props = GetRuntimeProps();
  if (!props) return;
  DCArray<String>* calls = props->GetKeyValuePtr<DCArray<String>>(kDlgCtxPostExitKey, true);
  if (!calls) {
    const DCArray<String> empty;
    props->SetKeyValue<DCArray<String>>(kDlgCtxPostExitKey, &empty, true);
    calls = props->GetKeyValuePtr<DCArray<String>>(kDlgCtxPostExitKey, false);
  }
  if (calls) calls->Append(text);
}

// Neither the set nor the array is created here; when either is missing, out is left as passed,
// and otherwise it is replaced by a copy rather than appended to.
void DlgContext::GetPostExitScriptCalls(DCArray<String>& out) {
  if (!mpRuntimeProps || !mpRuntimeProps->mpObject) return;
  if (const DCArray<String>* calls =
          mpRuntimeProps->mpObject->GetKeyValuePtr<DCArray<String>>(kDlgCtxPostExitKey, true))
    out = *calls;
}

void DlgContext::PushExitRequest(int32_t priority) {
  // With no queue holder the exit request is dropped.
  if (DlgRequestQueue* queue = GetRequestQueue()) queue->Push(DlgRequest::kExit, priority);
}

bool DlgContext::IsFoundRequestFirst() {
  DlgRequestQueue* queue = GetRequestQueue();
  // True only when a queue exists, is non-empty, and its front request is a found-node request.
  return queue && queue->Front() && queue->Front()->mKind == DlgRequest::kFoundNode;
}

// The snapshot keeps each request's arguments: a look-ahead must leave a
// waiting go-to request with its target, or the run would jump to nothing.
DlgContext::RequestSnapshot* DlgContext::SaveRequests() {
  // The caller owns the snapshot and must pass it to FreeRequestSnapshot. The flag records whether
  // a queue object existed, which is distinct from the queue being empty.
  RequestSnapshot* snapshot = new RequestSnapshot();
  if (mpRequests && mpRequests->mpObject) {
    snapshot->mbHadQueue = true;
    snapshot->mQueue.CopyWithArgs(*mpRequests->mpObject);
  }
  return snapshot;
}

void DlgContext::RestoreRequests(RequestSnapshot* snapshot) {
  if (!snapshot) return;
  // A queue saved at snapshot time is copied back in. When none existed then, any queue made since
  // is emptied but kept, so the holder stays shared as before.
  if (snapshot->mbHadQueue) {
    if (DlgRequestQueue* queue = GetRequestQueue()) queue->CopyWithArgs(snapshot->mQueue);
  } else if (mpRequests && mpRequests->mpObject) {
    mpRequests->mpObject->Clear();
  }
}

void DlgContext::FreeRequestSnapshot(RequestSnapshot* snapshot) {
  if (!snapshot) return;
  snapshot->mQueue.Clear();
  delete snapshot;
}

bool DlgContext::EvaluateDownstream(const DlgDownstreamVisibilityConditions& conditions, const Ptr<DlgContext>& parent,
                                    int32_t* budget, DlgNode* node, DlgChild* child) {
  const uint32_t flags = uint32_t(conditions.mNodeTypeFlags.mFlags);
  // Zero flags mean no condition, so the node counts as reachable without any look-ahead. A
  // missing parent, no start object, or a dialog that will not load give false.
  if (flags == 0) return true;
  if (!parent || (!node && !child)) return false;
  const Handle<Dlg> dlg = parent->GetDlg();
  if (!dlg.GetObject()) return false;
  DlgNodeCriteria criteria = DlgNodeTypeCriteria();
  // Bit n-1 selects node type n; bits above the last type select nothing.
  for (int32_t type = 1; type <= 17; ++type)
    if (flags & (1u << (type - 1))) criteria.AddClassID(type);
  // A fresh root context in evaluate mode gets its own id, runtime set and queue, so the
  // look-ahead's budget and requests stay apart from the parent's run. It works on the parent's
  // instance set.
  const Ptr<DlgContext> context = new DlgContext(dlg, kModeEvaluate, DlgManager::GetManager(), parent->mpInstanceProps);
  // Without a budget pointer the look-ahead runs unlimited.
  context->SetNodeCountRemaining(budget ? *budget : kNoNodeLimit);
  bool found = false;
  if (node) {
    // With a child, the start is the node its link targets; otherwise it is the node's next link.
    // With only a child and no node, nothing is evaluated and the result is false, but the budget
    // is still written back.
    const DlgObjID start = child ? child->mLink.mDlgObjID : node->mNext.mDlgObjID;
    DlgNodeAndDlg reached;
    DlgExecutor::EvaluateToNodeFromNode(reached, context, Handle<Dlg>(), criteria, start, false);
    found = reached.mpNode != nullptr;
  }
  if (budget) *budget = context->GetNodeCountRemaining();
  return found;
}
