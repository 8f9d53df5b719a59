/*
 * Steps one dialog run node by node. Update begins each new node instance, or skips it when it is
 * not visible. It then steps the instance until it waits, completes or retires. After a completed
 * node, Advance follows the node's mNext chain and falls back to the nodes queued by a jump.
 * ProcessFrontRequest applies the queued exit, return and go-to requests that the executor's
 * update flags allow, between steps.
 */
#include "dialog/runtime/DlgInstance.h"

#include "core/runtime/Callbacks.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "meta/propertyset/PropertySet.h"

namespace {
// Argument keys of a go-to request: target node, its dialog, and the list to continue with after
// the jump.
const Symbol kDlgInstJumpNodeKey("jump to node id");
const Symbol kDlgInstJumpDlgKey("jump to node dlg");
const Symbol kDlgInstPendingKey("pending nodes post jump");

// The node of that id in dlg, loading the dialog on access.
DlgNode* DlgInstFindNode(const Handle<Dlg>& dlg, const DlgObjID& id) {
  Dlg* dialog = dlg.GetObject();
  return dialog ? dialog->FindNode(id) : nullptr;
}

// A budget answer that lets one more node instance be made.
bool DlgInstBudgetAllows(int32_t left) { return left == DlgContext::kNoNodeLimit || left >= 0; }
} // namespace

DlgInstance::DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startID)
    : DlgContext(parent, dlg) {
  // Held weakly: if the node is gone before Start, no first node instance is made.
  mpStartNode = DlgInstFindNode(GetDlg(), startID);
}

Pool& DlgInstance::GetPool() { return DeclareClassPool<DlgInstance>("DlgInstance", 128, 128); }

DlgInstance::~DlgInstance() {
  mpCurrentNodeInstance.Clear();
  mEndCallbacks.Clear();
  mPendingNodesPostJump.clear();
  mpStartNode.Clear();
}

void DlgInstance::Accept(const Ptr<DlgContextVisitor>& visitor) {
  const Ptr<DlgContextVisitor> keepVisitor = visitor;
  if (keepVisitor) keepVisitor->VisitInstance(Ptr<DlgInstance>(this));
}

Ptr<DlgNodeInstance> DlgInstance::MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg) {
  Ptr<DlgNodeInstance> made;
  // Budget is spent only for a non-null node; kNoNodeLimit or any value from zero up allows the
  // instance, a negative value refuses it.
  if (!node || !DlgInstBudgetAllows(DecrementNodeCountRemaining())) return made;
  node->CreateInstance(made, Ptr<DlgContext>(this), dlg);
  return made;
}

void DlgInstance::Start() {
  if (DlgNode* start = mpStartNode.Get()) {
    mpCurrentNodeInstance = MakeNodeInstance(start, Handle<Dlg>());
    mpStartNode.Clear();
  }
  // A missing start node or a refused budget leaves no current node; the pending list is tried
  // instead.
  if (!mpCurrentNodeInstance) ContinueWithPendingNode();
}

int32_t DlgInstance::Update() {
  VisitOnce();
  // The run may be let go by the last other holder during a node's step.
  const Ptr<DlgInstance> keep(this);
  while (mpCurrentNodeInstance) {
    const Ptr<DlgNodeInstance> node = mpCurrentNodeInstance;
    bool completed = false;
    // Visibility is checked once, on the first step of a new instance; a hidden node counts as
    // completed without NodeBegin or NodeEnd.
    if (node->GetState() == DlgNodeInstance::kStateNew) {
      // A node that is gone has no conditions: it counts as visible.
      DlgNode* model = node->GetNode().Get();
      if (model && !node->IsVisible(*model, Ptr<DlgContext>(this))) completed = true;
      else node->NodeBegin();
    }
    // Results other than busy, done or retired step the same node again in this call.
    while (!completed) {
      const int32_t result = node->Update();
      if (result == DlgNodeInstance::kStateBusy) {
        miState = kWaiting;
        return kWaiting;
      }
      if (result == DlgNodeInstance::kStateDone) {
        node->NodeEnd();
        completed = true;
      } else if (result == DlgNodeInstance::kStateRetired) {
        ReleaseCurrentNodeInstance();
        break;
      }
    }
    // A retired node leaves no current node and ends the whole run as finished, end callbacks
    // included.
    if (!completed) break;
    // Stopping here queues an exit request and returns kStopped without calling the end callbacks.
    if (mbStopAfterNode) {
      PushExitRequest(DlgRequest::kExitPriority);
      mbStopAfterNode = false;
      miState = kStopped;
      ReleaseCurrentNodeInstance();
      return kStopped;
    }
    Advance();
  }
  miState = kFinished;
  Callbacks::Call(mEndCallbacks, int(miUniqueID));
  return kFinished;
}

void DlgInstance::Advance() {
  const Ptr<DlgNodeInstance> current = mpCurrentNodeInstance;
  WeakPtr<DlgNode> node;
  Handle<Dlg> dlg;
  if (current) {
    node = current->GetNode();
    dlg = current->GetDlg();
    DlgNode* model = node.Get();
    // Executions are counted only in kModeRun.
    if (mMode == kModeRun && model) current->NoteExecuted(*model, Ptr<DlgContext>(this));
  }
  ReleaseCurrentNodeInstance();
  // The run then has no current node, so the next loop test in Update finishes it; the pending
  // list is not consulted.
  if (IsFoundRequestFirst()) return;
  // Each candidate on the mNext chain costs one budget unit; one whose instance is not made or is
  // hidden is skipped, and the walk continues from its mNext.
  while (DlgNode* at = node.Get()) {
    Dlg* dialog = dlg.GetObject();
    if (!dialog) break;
    DlgNode* next = dialog->FindNode(at->mNext.mDlgObjID);
    if (!next) break;
    node = next;
    const int32_t left = DecrementNodeCountRemaining();
    if (!DlgInstBudgetAllows(left)) break;
    Ptr<DlgNodeInstance> made;
    next->CreateInstance(made, Ptr<DlgContext>(this), dlg);
    if (!made) continue;
    // Visibility is judged with the new node instance as context, where Update uses the run.
    if (made->IsVisible(*next, Ptr<DlgContext>(made.Get()))) {
      mpCurrentNodeInstance = made;
      break;
    }
  }
  if (!mpCurrentNodeInstance) ContinueWithPendingNode();
}

void DlgInstance::ContinueWithPendingNode() {
  ReleaseCurrentNodeInstance();
  if (mPendingNodesPostJump.empty()) return;
  // Pending nodes are taken first in, first out, one per chain end.
  const DlgObjIDAndDlg entry = mPendingNodesPostJump.front();
  mPendingNodesPostJump.erase(mPendingNodesPostJump.begin());
  mpCurrentNodeInstance = MakeNodeInstance(DlgInstFindNode(entry.mDlg, entry.mID), entry.mDlg);
}

bool DlgInstance::ProcessFrontRequest(uint32_t updateFlags) {
  DlgRequestQueue* queue = mpQueue;
  DlgRequest* request = queue->Front();
  switch (request->mKind) {
    case DlgRequest::kExit:
    case DlgRequest::kReturn: {
      // Exit needs kUpdateEnd (2) and return needs kUpdateKind2 (4). When the bit is clear the
      // request stays at the front, so later requests wait behind it.
      const uint32_t bit = request->mKind == DlgRequest::kExit ? 2u : 4u;
      if (!(updateFlags & bit)) return false;
      ReleaseCurrentNodeInstance();
      queue->PopFront();
      return true;
    }
    case DlgRequest::kGoToNode: {
      if (!(updateFlags & 1u)) return false;
      DlgObjID target;
      Handle<Dlg> dlg;
      request->mArgs.GetKeyValue<DlgObjID>(kDlgInstJumpNodeKey, target, 1);
      request->mArgs.GetKeyValue<Handle<Dlg>>(kDlgInstJumpDlgKey, dlg, 1);
      DCArray<DlgObjIDAndDlg> pending;
      // Without the pending key, GoToNode still clears the old pending list.
      const bool hasPending = request->mArgs.GetKeyValue<DCArray<DlgObjIDAndDlg>>(kDlgInstPendingKey, pending, 1);
      GoToNode(dlg, target, hasPending ? &pending : nullptr);
      queue->PopFront();
      return true;
    }
    default: return false;
  }
}

void DlgInstance::GoToNode(const Handle<Dlg>& dlg, const DlgObjID& nodeID, const DCArray<DlgObjIDAndDlg>* pending) {
  if (const Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) {
    // The old node is stopped before it is let go, so it can end its own work first.
    current->Stop();
    ReleaseCurrentNodeInstance();
  }
  // A missing target leaves no current node, and Update then finishes the run at once.
  mpCurrentNodeInstance = MakeNodeInstance(DlgInstFindNode(dlg, nodeID), dlg);
  mPendingNodesPostJump.clear();
  if (pending)
    for (const DlgObjIDAndDlg& entry : *pending) mPendingNodesPostJump.push_back(entry);
}

void DlgInstance::Interrupt() {
  if (const Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Stop();
  ReleaseCurrentNodeInstance();
}

void DlgInstance::ReleaseCurrentNodeInstance() { mpCurrentNodeInstance.Clear(); }

void DlgInstance::Pause() {
  if (const Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Pause();
}

void DlgInstance::Resume() {
  if (const Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) current->Resume();
}

Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
  Ptr<DlgInstance> at(this);
  // A nested run is owned by its node instance, so the chain is finite;
  // the bound guards against a node kind that reports its own run.
  for (int depth = 0; depth < 256; ++depth) {
    const Ptr<DlgNodeInstance> current = at->mpCurrentNodeInstance;
    if (!current) break;
    Ptr<DlgInstance> sub;
    current->GetSubInstance(sub);
    // A node reporting this run itself ends the walk here.
    if (!sub || sub == at) break;
    at = sub;
  }
  return at;
}

// The flag goes to the deepest nested run, so that run stops after its current node completes.
void DlgInstance::RequestStopAfterNode() { GetInnermostInstance()->mbStopAfterNode = true; }
