/*
 * Steps the instances of nodes that steer a run. Each Update returns the node's new state; in a
 * run the node's work is done once, from the new state. Exit and the return and go-to Jumps post a
 * request on the run's queue and stay busy until the run acts on it. A Jump that executes and
 * returns hands its step to the organizer part, for which SelectChild supplies the resolved target
 * and its dialog. A blocking Script waits on its thread, while Idle and Logic act and finish in
 * one step.
 */
#include "dialog/runtime/DlgNodeInstanceFlow.h"

#include "chore/Idle.h"
#include "core/ConsoleHook.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgInstance.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

#include <set>

namespace {
// The go-to request carries its target under these two keys; whatever acts on the request must
// read the same symbols.
const Symbol kDlgFlowJumpNodeKey("jump to node id");
const Symbol kDlgFlowJumpDlgKey("jump to node dlg");

template <class Node>
Node* DlgFlowNodeAs(const DlgNodeInstance& instance) {
  // Null when the instance's node is gone or is not of the asked type.
  return dynamic_cast<Node*>(instance.mpNode.Get());
}
} // namespace

// ---------------------------------------------------------------- exit, notes

int32_t DlgNodeInstanceExit::Update() {
  VisitOnce();
  // A plain look-ahead stays busy at an Exit without counting it, so the look-ahead goes no
  // further.
  if (mMode == kModeEvaluate) return mState = kStateBusy;
  if (mMode == kModeEvaluateAndRecord) {
    CountFirstVisit();
    return mState = kStateDone;
  }
  // The request is posted only from the new state. Later steps return busy until the run ends.
  if (mState != kStateNew) return mState;
  CountFirstVisit();
  // The run acts on the request between steps and ends; until then the
  // node keeps it waiting.
  PushExitRequest(DlgRequest::kExitPriority);
  return mState = kStateBusy;
}

int32_t DlgNodeInstanceNotes::Update() {
  VisitOnce();
  CountFirstVisit();
  return mState = kStateDone;
}

// ----------------------------------------------------------------------- idle

DlgNodeIdle* DlgNodeInstanceIdle::GetIdleNode() const { return DlgFlowNodeAs<DlgNodeIdle>(*this); }

int32_t DlgNodeInstanceIdle::Update() {
  // When BeginStep returns true, the step ends with the state left as it was.
  if (BeginStep()) return mState;
  // Outside a run, or on any later step, the idle is not started again; the node only finishes.
  if (mMode != kModeRun || mState != kStateNew) {
    CountFirstVisit();
    return mState = kStateDone;
  }
  CountFirstVisit();
  if (DlgNodeIdle* node = GetIdleNode()) {
    // The run's own group, so that the idles it started end with it.
    IdleGroup* group = IdleManager::Get().GetGroup(GetContextSymbol(), true);
    if (!group) {
      ConsoleHookPrint(0, nullptr, "Warning, Idle Node Instance unable to find idle group.  Not initiating idle...\n");
    } else if (IdleInstance* slot = group->GetOrAdd(node->mIdleSlot)) {
      // Style and time are overridden independently, so a node may take its own style and keep the
      // default time.
      const int32_t style = node->mOverrideOptionStyle == DlgNodeIdle::eOverride ? node->mTransitionStyleOverride : 1;
      const float time = node->mOverrideOptionTime == DlgNodeIdle::eOverride ? node->mTransitionTimeOverride : -1.0f;
      slot->Play(node->mhIdle, style, time);
    }
  }
  return mState = kStateDone;
}

// ---------------------------------------------------------------------- logic

DlgNodeLogic* DlgNodeInstanceLogic::GetLogicNode() const { return DlgFlowNodeAs<DlgNodeLogic>(*this); }

int32_t DlgNodeInstanceLogic::Update() {
  if (BeginStep()) return mState;
  if (mMode != kModeRun) {
    CountFirstVisit();
    return mState = kStateDone;
  }
  if (mState != kStateNew) return mState;
  CountFirstVisit();
  mState = kStateDone;
  if (DlgNodeLogic* node = GetLogicNode()) {
    // Each run of the node performs exactly one of the rule's two groups.
    if (node->mRule.TestConditions()) node->mRule.PerformActions();
    else node->mRule.PerformElse();
  }
  return mState;
}

// --------------------------------------------------------------------- script

DlgNodeInstanceScript::DlgNodeInstanceScript(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                             const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node) {}

// Only the reference is cleared; a running thread goes on by itself.
DlgNodeInstanceScript::~DlgNodeInstanceScript() { mpScriptThread.Clear(); }

DlgNodeScript* DlgNodeInstanceScript::GetScriptNode() const { return DlgFlowNodeAs<DlgNodeScript>(*this); }

int32_t DlgNodeInstanceScript::Update() {
  if (BeginStep()) return mState;
  if (mMode != kModeRun) {
    CountFirstVisit();
    return mState = kStateDone;
  }
  if (mState == kStateNew) {
    CountFirstVisit();
    DlgNodeScript* node = GetScriptNode();
    // A thread already held is never replaced, and empty text starts nothing.
    if (!mpScriptThread && node && !node->mScriptText.empty()) {
      // Text deferred to the instance's exit leaves no thread. A blocking node is therefore
      // released by the check below in the same step.
      if (node->mbExecuteOnInstanceRetire) AddPostExitScriptCall(node->mScriptText);
      else mpScriptThread = ScriptManager::StartThreadFromString(node->mScriptText);
    }
    // Without a node or with a non-blocking one the node is done at once, and any thread it
    // started runs on alone.
    mState = node && node->mbBlocking ? kStateBusy : kStateDone;
  }
  // A thread that did not compile, or ended in its first resume, leaves
  // nothing to wait for.
  if (mState == kStateBusy && (!mpScriptThread || mpScriptThread->IsThreadDead())) {
    mState = kStateDone;
    mpScriptThread.Clear();
  }
  return mState;
}

// ----------------------------------------------------------------------- jump

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node) {
  // The flag is set at construction, before any nested run exists, so every run this executor
  // makes sees it.
  mExecutor.muFlags |= 2u;
}

DlgNodeJump* DlgNodeInstanceJump::GetJumpNode() const { return DlgFlowNodeAs<DlgNodeJump>(*this); }

int32_t DlgNodeInstanceJump::Update() {
  if (BeginStep()) return mState;
  DlgNodeJump* node = GetJumpNode();
  if (!node) return mState = kStateDone;
  // Execute-and-return goes wholly through the organizer, in every mode; none of the request
  // handling below applies to it.
  if (node->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn)
    return DlgNodeInstanceOrganizer::Update(Ptr<DlgNodeInstance>(this));
  DlgRequestQueue* queue = GetRequestQueue();
  if (mState == kStateNew) {
    // Jumps count (and post) in every mode: a look-ahead's executor decides
    // whether it follows them.
    IncrementExecutionCount(node->mDlgObjID);
    if (node->mJumpBehavior == DlgNodeJump::eReturn) {
      if (queue) queue->Push(DlgRequest::kReturn, DlgRequest::kGoToPriority);
      return mState = kStateBusy;
    }
    if (node->mJumpBehavior == DlgNodeJump::eJumpAndExecute) {
      const DlgObjID target = ResolveJumpTarget();
      // Nowhere to go: the run goes on after the jump rather than waiting
      // on it for ever.
      if (target == DlgObjID()) return mState = kStateDone;
      const Handle<Dlg> dlg = GetJumpTargetDlg();
      const bool obey = node->mVisibilityBehavior == DlgNodeJump::eObeyVisibility;
      // A target that cannot be found, has no dialog, or is hidden while visibility is obeyed lets
      // the run go on past the jump.
      if (!IsJumpTargetValid(dlg, target, Ptr<DlgNodeInstance>(this), obey)) return mState = kStateDone;
      // Without a queue nothing is posted, yet the node still waits busy.
      if (queue) {
        DlgRequest* request = queue->Push(DlgRequest::kGoToNode, DlgRequest::kGoToPriority);
        request->mArgs.SetKeyValue<DlgObjID>(kDlgFlowJumpNodeKey, &target, true);
        request->mArgs.SetKeyValue<Handle<Dlg>>(kDlgFlowJumpDlgKey, &dlg, true);
      }
    }
    return mState = kStateBusy;
  }
  // A return that no nested run took up: the run simply goes on.
  if (mState == kStateBusy && node->mJumpBehavior == DlgNodeJump::eReturn && queue && queue->Front() &&
      queue->Front()->mKind == DlgRequest::kReturn) {
    queue->PopFront();
    mState = kStateDone;
  }
  return mState;
}

DlgObjID DlgNodeInstanceJump::SelectChild(DlgObjID& startID, DlgObjID& childID, bool, bool, Handle<Dlg>* dlg) {
  // visit and noteExecuted are ignored and no child is named. The organizer starts the target's
  // chain in the target dialog.
  startID = ResolveJumpTarget();
  childID = DlgObjID();
  if (dlg) *dlg = GetJumpTargetDlg();
  return startID;
}

DlgObjID DlgNodeInstanceJump::ResolveJumpTarget() {
  DlgNodeJump* node = GetJumpNode();
  if (!node) return DlgObjID();
  if (node->mJumpTargetClass == DlgNodeJump::eToParent) {
    const Handle<Dlg> own = GetDlg();
    Dlg* dialog = own.GetObject();
    if (!dialog) return DlgObjID();
    // Back along the chain to the child that heads it; a cyclic file stops
    // at the first node met twice.
    DlgObjID at = node->mDlgObjID;
    std::set<DlgObjID, DlgObjIDLess> passed{at};
    // Each step moves to the node before the current one until none precedes it. For J whose
    // predecessor is N2, with N1 before N2, at ends on N1. With the cycle J→N2→J it ends on N2.
    for (DlgObjID prev = dialog->GetPrevID(at); prev != DlgObjID(); prev = dialog->GetPrevID(at)) {
      if (!passed.insert(prev).second) break;
      at = prev;
    }
    const DlgObjID parent = dialog->ResolveObjID(at);
    if (parent == DlgObjID())
      ConsoleHookPrint(0, nullptr, "Error attempting to jump to parent of node with id \"\" - parent not found\n");
    return parent;
  }
  if (node->mJumpTargetClass == DlgNodeJump::eToName) {
    if (node->mJumpToName == Symbol()) {
      ConsoleHookPrint(0, nullptr, "Warning, jumping did not specify target name, terminating...\n");
      return DlgObjID();
    }
    // The name is looked up in the target dialog, which may differ from the run's own.
    const Handle<Dlg> target = GetJumpTargetDlg();
    Dlg* dialog = target.GetObject();
    DlgNode* found = dialog ? dialog->FindNodeByName(node->mJumpToName) : nullptr;
    return found ? found->mDlgObjID : DlgObjID();
  }
  return DlgObjID();
}

Handle<Dlg> DlgNodeInstanceJump::GetJumpTargetDlg() {
  DlgNodeJump* node = GetJumpNode();
  // The node's dialog is used only when its handle loads an object; an unset or unloadable handle
  // falls back to the run's dialog.
  if (node && node->mhJumpToDlg.GetObject()) return node->mhJumpToDlg;
  return GetDlg();
}

bool DlgNodeInstanceJump::IsJumpTargetValid(const Handle<Dlg>& dlg, const DlgObjID& target,
                                            const Ptr<DlgNodeInstance>& jump, bool obeyVisibility) {
  Dlg* dialog = dlg.GetObject();
  if (!dialog || !jump) return false;
  DlgNode* node = dialog->FindNode(target);
  if (!node) return false;
  // When visibility is not obeyed, the target only has to exist.
  if (!obeyVisibility) return true;
  // A throw-away instance of the target, made as the run would make it,
  // answers for the target's conditions.
  Ptr<DlgNodeInstance> probe;
  // The probe has the jump as its context and is dropped when this call returns.
  node->CreateInstance(probe, Ptr<DlgContext>(jump.Get()), dlg);
  return probe && probe->IsVisible(*node, Ptr<DlgContext>(probe.Get()));
}

void DlgNodeInstanceJump::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
  out.Clear();
  // With no sole nested run, out stays cleared.
  const Ptr<DlgInstance> run = mExecutor.GetSoleInstance();
  const Ptr<DlgNodeInstance> current = run ? run->GetCurrentNodeInstance() : Ptr<DlgNodeInstance>();
  if (current) current->GetActiveInstance(out);
}
