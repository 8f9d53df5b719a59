// The Conditional and Cancel Choices instances and the organizer that runs
// a conditional's case as a nested run.
#include "dialog/runtime/DlgNodeInstanceConditional.h"

#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgInstance.h"

// --------------------------------------------------------------- organizer

int32_t DlgNodeInstanceOrganizer::Update(const Ptr<DlgNodeInstance>& owner) {
  // Set only when this call starts the nested run, so the busy branch below does not also step
  // that run in the same call.
  bool started = false;
  if (owner->mState == DlgNodeInstance::kStateNew) {
    bool note = false;
    // A look-ahead neither counts the node nor lets SelectChild record the chosen child's die-off;
    // note becomes SelectChild's noteExecuted argument.
    if (owner->mMode != DlgContext::kModeEvaluate) {
      if (DlgNode* node = owner->mpNode.Get()) owner->IncrementExecutionCount(node->GetID());
      note = true;
    }
    // SelectChild may replace this handle with the dialog the chosen chain lives in. A Jump, for
    // example, returns its target dialog.
    Handle<Dlg> dlg = owner->GetDlg();
    DlgObjID startID;
    DlgObjID childID;
    SelectChild(startID, childID, true, note, &dlg);
    if (startID == DlgObjID()) {
      owner->mState = DlgNodeInstance::kStateDone;
    } else {
      // The owner takes the chosen dialog only while Run builds the nested run, with the owner as
      // its context. Its own dialog is put back afterwards.
      const Handle<Dlg> remembered = owner->GetDlg();
      owner->SetDlg(dlg);
      const int32_t id = mExecutor.Run(Ptr<DlgContext>(owner.Get()), startID, true);
      owner->SetDlg(remembered);
      started = true;
      // A case whose link names no node starts no run: the node completes
      // as when no case passes. A run that finished or retired in its
      // first step completes it too; left new, the next step would count
      // the node and start the chain again.
      const Ptr<DlgInstance> nested = id == UID::InvalidID() ? Ptr<DlgInstance>() : mExecutor.FindInstance(id);
      owner->mState = nested && nested->miState == DlgInstance::kWaiting ? DlgNodeInstance::kStateBusy
                                                                         : DlgNodeInstance::kStateDone;
    }
  }
  if (owner->mState == DlgNodeInstance::kStateBusy) {
    // A nested run started in an earlier step is stepped once per owner step. The owner is done as
    // soon as the executor holds no instance.
    if (mExecutor.GetInstanceCount() > 0 && !started) mExecutor.Update();
    if (mExecutor.GetInstanceCount() == 0) owner->mState = DlgNodeInstance::kStateDone;
  }
  return owner->mState;
}

// ------------------------------------------------------------- conditional

DlgNodeInstanceConditional::DlgNodeInstanceConditional(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                       const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node) {}

// The case map is emptied in the destructor body, before the base parts are torn down.
DlgNodeInstanceConditional::~DlgNodeInstanceConditional() { mCaseInstances.clear(); }

DlgNodeConditional* DlgNodeInstanceConditional::GetConditionalNode() const {
  return dynamic_cast<DlgNodeConditional*>(mpNode.Get());
}

void DlgNodeInstanceConditional::RefreshVisibilityConditions() {
  DlgNodeInstance::RefreshVisibilityConditions();
  // The base refresh runs first, then every case instance is remade, so case state does not
  // outlive a refresh.
  BuildCaseInstances();
}

void DlgNodeInstanceConditional::BuildCaseInstances() {
  // Each case id keys one entry. A later child with the same id replaces the earlier one.
  mCaseInstances.clear();
  DlgNodeConditional* node = GetConditionalNode();
  if (!node) return;
  const WeakPtr<DlgNode> weakNode(static_cast<DlgNode*>(node));
  for (const Ptr<DlgChild>& child : node->mCases.mChildren) {
    if (!child) continue;
    Ptr<DlgChildInstance> made;
    child->CreateInstance(made, Ptr<DlgContext>(this), Handle<Dlg>(), weakNode, child->GetID());
    // When the made instance is not a case instance, the entry holds null; TestCase then passes
    // the case and SelectChild skips it.
    mCaseInstances[child->GetID()] = dynamic_cast<DlgConditionalCaseInstance*>(made.Get());
  }
}

int32_t DlgNodeInstanceConditional::Update() {
  VisitOnceIfVisible();
  RetireIfStopRequested();
  if (mState == kStateRetired) return mState;
  return DlgNodeInstanceOrganizer::Update(Ptr<DlgNodeInstance>(this));
}

bool DlgNodeInstanceConditional::TestCase(const DlgObjID& caseID, const Ptr<DlgContext>&) {
  DlgNodeConditional* node = GetConditionalNode();
  const Ptr<DlgChild> child = node ? node->mCases.FindChild(caseID) : Ptr<DlgChild>();
  auto* conditionalCase = dynamic_cast<DlgConditionalCase*>(child.Get());
  const Ptr<DlgConditionalCaseInstance>* instance = mCaseInstances.FindValue(caseID);
  // A missing case or case instance counts as passing, so the test never blocks on absent data.
  if (!conditionalCase || !instance || !*instance) return true;
  return (*instance)->IsVisible(*conditionalCase, Ptr<DlgContext>(instance->Get()));
}

DlgObjID DlgNodeInstanceConditional::SelectChild(DlgObjID& startID, DlgObjID& childID, bool visit, bool noteExecuted,
                                                 Handle<Dlg>* dlg) {
  startID = DlgObjID();
  childID = DlgObjID();
  DlgNodeConditional* node = GetConditionalNode();
  if (!node) return startID;
  // The conditional always runs its case in the instance's own dialog.
  if (dlg) *dlg = GetDlg();
  // A copy: a visibility script may edit the dialog.
  const DCArray<Ptr<DlgChild>> cases = node->mCases.mChildren;
  // Cases are tried in authored order and the first that passes wins. With A failing, B passing
  // and C passing, B's chain starts and C is never tested.
  for (const Ptr<DlgChild>& child : cases) {
    auto* conditionalCase = dynamic_cast<DlgConditionalCase*>(child.Get());
    if (!conditionalCase) continue;
    const Ptr<DlgConditionalCaseInstance>* found = mCaseInstances.FindValue(conditionalCase->GetID());
    if (!found || !*found) continue;
    const Ptr<DlgConditionalCaseInstance> instance = *found;
    if (!instance->IsVisible(*conditionalCase, Ptr<DlgContext>(instance.Get()))) continue;
    if (!TestCase(conditionalCase->GetID(), Ptr<DlgContext>(this))) continue;
    // The organizer asks to visit the case; GetNextChildID asks for neither the visit nor the
    // record.
    if (visit) instance->Visit();
    if (noteExecuted) instance->NoteExecuted(*conditionalCase, Ptr<DlgContext>(this));
    // childID is set even when the link names no node. Callers test startID, so such a case
    // behaves as if none were chosen.
    startID = conditionalCase->mLink.mDlgObjID;
    childID = conditionalCase->GetID();
    return startID;
  }
  return startID;
}

bool DlgNodeInstanceConditional::GetNextChildID(DlgObjID& out) {
  DlgObjID startID;
  DlgObjID childID;
  SelectChild(startID, childID, false, false, nullptr);
  if (startID == DlgObjID()) return false;
  out = childID;
  return true;
}

void DlgNodeInstanceConditional::FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) {
  out.Clear();
  DlgNode* node = mpNode.Get();
  if (!node) return;
  // A fresh instance is made on every call and handed to the caller through out.
  DlgConditionalCaseInstance* instance =
      new DlgConditionalCaseInstance(Ptr<DlgContext>(this), Handle<Dlg>(), WeakPtr<DlgNode>(node), childID);
  out = instance;
  instance->InitVisibilityConditions();
}

void DlgNodeInstanceConditional::Stop() {
  mExecutor.StopAll();
  OnStop();
}

void DlgNodeInstanceConditional::GetSubInstance(Ptr<DlgInstance>& out) { out = mExecutor.GetSoleInstance(); }

void DlgNodeInstanceConditional::GetActiveInstance(Ptr<DlgNodeInstance>& out) {
  out.Clear();
  const Ptr<DlgInstance> nested = mExecutor.GetSoleInstance();
  if (!nested) return;
  // The call descends into the nested run's current node, so a chain of nested organizers yields
  // its innermost active instance.
  if (const Ptr<DlgNodeInstance> current = nested->GetCurrentNodeInstance()) current->GetActiveInstance(out);
}

// ---------------------------------------------------------- cancel choices

DlgNodeCancelChoices* DlgNodeInstanceCancelChoices::GetCancelChoicesNode() const {
  return dynamic_cast<DlgNodeCancelChoices*>(mpNode.Get());
}

int32_t DlgNodeInstanceCancelChoices::Update() {
  VisitOnceIfVisible();
  RetireIfStopRequested();
  if (mState == kStateRetired) return mState;
  DlgNode* node = mpNode.Get();
  // Only a run withdraws the choices, and only from the new state. Later steps return the done
  // state set below.
  if (mMode == kModeRun) {
    if (mState != kStateNew) return mState;
    if (node) IncrementExecutionCount(node->GetID());
    // A look-ahead never gets here: only a run withdraws the offer.
    if (GetCancelChoicesNode()) DlgCancelChoices(Ptr<DlgContext>(this));
  } else if (mMode == kModeEvaluateAndRecord && mState == kStateNew && node) {
    IncrementExecutionCount(node->GetID());
  }
  // In every mode that is not retired, the node finishes in the step that reaches here.
  mState = kStateDone;
  return mState;
}
