/*
 * Base behaviour shared by the node and child instances of a dialog run. A node instance is a
 * context holding a weak pointer to its model node and that node's visibility conditions. Its
 * defaults report itself as the active instance, with no child and no sub-run, and subclasses
 * override these. The step helpers (visit once if visible, retire on a requested stop, count the
 * first visit, fire begin and end callbacks) are pieces each kind's Update combines. Child
 * instances look up their model child by id on every use. The file also holds the global node-type
 * callback maps and run-level callback lists, and it builds the script call that node callbacks
 * execute.
 */
#include "dialog/runtime/DlgNodeInstance.h"

#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/runtime/DialogStateKeys.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "scene/SceneBindings.h"
#include "script/ScriptManager.h"

#include <cinttypes>
#include <cstdio>

// ------------------------------------------------------------ node instance

namespace {
// A null node gives null conditions, so the owner has nothing to evaluate.
DlgVisibilityConditions* DlgInstVisCondOf(DlgNode* node) { return node ? &node->mVisCond : nullptr; }
} // namespace

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node)
    : DlgContext(parent, dlg), DlgVisibilityConditionsOwnerInstance(DlgInstVisCondOf(node.Get())), mpNode(node) {}

DlgNodeInstance::~DlgNodeInstance() { mpNode.Clear(); }

void DlgNodeInstance::RefreshVisibilityConditions() {
  // Keys are registered under the node's own id; once the model node is gone, nothing is
  // registered.
  if (DlgNode* node = mpNode.Get()) RegisterStateKeys(*node, node->GetID());
}

// By default a node is its own active instance; Sequence overrides this.
void DlgNodeInstance::GetActiveInstance(Ptr<DlgNodeInstance>& out) { out = this; }

void DlgNodeInstance::FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID&) { out.Clear(); }

void DlgNodeInstance::Stop() { OnStop(); }

void DlgNodeInstance::GetSubInstance(Ptr<DlgInstance>& out) { out.Clear(); }

bool DlgNodeInstance::EvaluateDownstream() {
  DlgNode* node = mpNode.Get();
  if (!node) return false;
  const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
  // One budget variable is passed by pointer to both tries below: first the chain of the child the
  // node would take next, then the node itself with no child.
  int32_t budget = conditions.mMaxNumNodeEvals;
  const Ptr<DlgContext> self(this);
  DlgObjID childID;
  if (GetNextChildID(childID)) {
    Symbol setName;
    if (const Ptr<DlgChild> child = node->FindChild(childID, setName))
      if (DlgContext::EvaluateDownstream(conditions, self, &budget, node, child.Get())) return true;
  }
  return DlgContext::EvaluateDownstream(conditions, self, &budget, node, nullptr);
}

void DlgNodeInstance::RetireIfStopRequested() {
  // A requested stop retires the instance once; later steps do not call OnStop again.
  if (!mbStopRequested || mState == kStateRetired) return;
  OnStop();
  mState = kStateRetired;
}

void DlgNodeInstance::VisitIfVisible() {
  // Once visited, the test is made only for what it does on the way
  // (scripts, look-aheads, the died-off state); a waiting node asks every
  // frame.
  if (mbVisited && IsVisibleAnswerOnly()) {
    mbVisitedAnswerOnly = true;
    return;
  }
  DlgNode* node = mpNode.Get();
  // A node whose model is gone is treated as visible and visited.
  if (!node || IsVisible(*node, Ptr<DlgContext>(this))) VisitOnce();
}

bool DlgNodeInstance::BeginStep() {
  VisitOnceIfVisible();
  RetireIfStopRequested();
  // True tells the kind's Update that the instance has retired and should do no more this step.
  return mState == kStateRetired;
}

void DlgNodeInstance::CountFirstVisit() {
  // Only a new instance's first step counts, and pure evaluation does not; evaluate-and-record
  // does count.
  if (mState != kStateNew || mMode == kModeEvaluate) return;
  if (DlgNode* node = mpNode.Get()) IncrementExecutionCount(node->GetID());
}

void DlgNodeInstance::NodeBegin() {
  DlgNode* node = mpNode.Get();
  // Node callbacks fire only in run mode and only while the model node exists.
  if (mMode != kModeRun || !node) return;
  DlgFireNodeCallbacks(GetDlgNodeBeginCallbacks(), node->GetType(), GetDlg(), node->GetID(), miUniqueID,
                       GetExecutionCount(node->GetID()));
}

void DlgNodeInstance::NodeEnd() {
  DlgNode* node = mpNode.Get();
  if (mMode != kModeRun || !node) return;
  DlgFireNodeCallbacks(GetDlgNodeEndCallbacks(), node->GetType(), GetDlg(), node->GetID(), miUniqueID,
                       GetExecutionCount(node->GetID()));
}

// Each kind calls the visitor operation of its own kind, holding itself
// for the call.
#define DLG_NODE_INSTANCE_ACCEPT(Kind, Operation)             \
  void Kind::Accept(const Ptr<DlgContextVisitor>& visitor) {  \
    const Ptr<DlgContextVisitor> keepVisitor = visitor;       \
    if (keepVisitor) keepVisitor->Operation(Ptr<Kind>(this)); \
  }
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceCancelChoices, VisitCancelChoices)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceChoices, VisitChoices)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceConditional, VisitConditional)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceChore, VisitChore)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceExchange, VisitExchange)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceExit, VisitExit)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceIdle, VisitIdle)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceJump, VisitJump)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceLogic, VisitLogic)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceNotes, VisitNotes)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceScript, VisitScript)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceSequence, VisitSequence)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceParallel, VisitParallel)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceStart, VisitStart)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceWait, VisitWait)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceText, VisitText)
DLG_NODE_INSTANCE_ACCEPT(DlgNodeInstanceMarker, VisitMarker)
#undef DLG_NODE_INSTANCE_ACCEPT

// ----------------------------------------------------------- child instance

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                   const WeakPtr<DlgNode>& parentNode, const DlgObjID& childID)
    : DlgContext(parent, dlg), mpParentNode(parentNode), mChildID(childID) {
  // Points into the model child; it stays null when the child cannot be found at construction.
  if (Ptr<DlgChild> child = GetChild()) mpConditions = &child->mVisCond;
}

void DlgChildInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
  const Ptr<DlgContextVisitor> keepVisitor = visitor;
  if (keepVisitor) keepVisitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
}

Ptr<DlgChild> DlgChildInstance::GetChild() const {
  DlgNode* node = mpParentNode.Get();
  if (!node) return nullptr;
  Symbol setName;
  // The lookup is redone on each call, so a removed parent node or child gives null; the set name
  // is not used.
  return node->FindChild(mChildID, setName);
}

bool DlgChildInstance::EvaluateDownstream() {
  const Ptr<DlgChild> child = GetChild();
  if (!child) return false;
  const DlgDownstreamVisibilityConditions& conditions = child->mVisCond.mDownstreamVisCond;
  int32_t budget = conditions.mMaxNumNodeEvals;
  // Unlike the node version, there is a single try, on the child's own chain and budget.
  return DlgContext::EvaluateDownstream(conditions, Ptr<DlgContext>(this), &budget, mpParentNode.Get(), child.Get());
}

void DlgChildInstance::InitVisibilityConditions() {
  if (Ptr<DlgChild> child = GetChild()) RegisterStateKeys(*child, child->GetID());
}

// ----------------------------------------------------------- node callbacks

DlgNodeCallbackMap& GetDlgNodeBeginCallbacks() {
  static DlgNodeCallbackMap sCallbacks;
  return sCallbacks;
}

DlgNodeCallbackMap& GetDlgNodeEndCallbacks() {
  static DlgNodeCallbackMap sCallbacks;
  return sCallbacks;
}

void DlgSetNodeBeginCallback(int32_t nodeType, const String& function) {
  GetDlgNodeBeginCallbacks().Set(nodeType, function);
}

void DlgSetNodeEndCallback(int32_t nodeType, const String& function) {
  GetDlgNodeEndCallbacks().Set(nodeType, function);
}

String MakeDlgNodeCallbackCall(const String& function, const String& dlgName, const DlgObjID& nodeID,
                               int32_t instanceID, int32_t count) {
  char id[32];
  // The node id appears as its CRC in unsigned decimal. With function OnNode, CRC 42, instance 7
  // and count 2, the call is OnNode(<quoted dialog name>, "dlg_id: 42", 7, 2);.
  std::snprintf(id, sizeof id, "%" PRIu64, nodeID.mID.GetCRC());
  String call = function;
  call += "(";
  call += QuoteScriptString(dlgName);
  call += ", \"dlg_id: ";
  call += id;
  call += "\", ";
  call += String(instanceID);
  call += ", ";
  call += String(count);
  call += ");";
  return call;
}

void DlgFireNodeCallbacks(DlgNodeCallbackMap& callbacks, int32_t nodeType, const Handle<Dlg>& dlg,
                          const DlgObjID& nodeID, int32_t instanceID, int32_t count) {
  // The type's own function runs first, then the any-type one; when both are set, both run.
  for (const int32_t key : {nodeType, DlgNodeInstance::kAnyNodeType}) {
    const String* function = callbacks.FindValue(key);
    if (!function) continue;
    ScriptManager::ExecuteNoThread(MakeDlgNodeCallbackCall(*function, dlg.GetObjectName(), nodeID, instanceID, count));
  }
}

CallbackList& GetDlgDialogBeginCallbacks() {
  static CallbackList sCallbacks;
  return sCallbacks;
}

CallbackList& GetDlgDialogEndCallbacks() {
  static CallbackList sCallbacks;
  return sCallbacks;
}

CallbackList& GetDlgChoicesAvailableCallbacks() {
  static CallbackList sCallbacks;
  return sCallbacks;
}

CallbackList& GetDlgChoicesChangedCallbacks() {
  static CallbackList sCallbacks;
  return sCallbacks;
}

// Shutdown calls this before it removes the runs.
void DlgClearAllCallbacks() {
  GetDlgDialogBeginCallbacks().Clear();
  GetDlgDialogEndCallbacks().Clear();
  GetDlgChoicesAvailableCallbacks().Clear();
  GetDlgChoicesChangedCallbacks().Clear();
  GetDlgNodeBeginCallbacks().clear();
  GetDlgNodeEndCallbacks().clear();
}
