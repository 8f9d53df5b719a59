#pragma once
#include "core/Deque.h"
#include "core/FunctionBase.h"
#include "core/Ptr.h"
#include "core/WeakPtr.h"
#include "core/runtime/ObjOwner.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgNodeInstance.h"

#include <cstdint>

class DlgNode;

// One run of a dialog: a context of the caller's root context, the parent
// of every node instance of the run, and the owner of the node instance
// being stepped. Its id (the context's miUniqueID) is the instance id the
// script functions take and return. An executor creates it, steps it with
// Update, lets it act on queued requests with ProcessRequest between steps,
// and removes it when it has finished.
class DlgInstance : public DlgContext, public ObjOwner {
public:
  // Update's answers (and miState after them; 3 before the first step).
  static constexpr int32_t kFinished = 1;
  static constexpr int32_t kWaiting = 2;
  static constexpr int32_t kNotStepped = 3;
  static constexpr int32_t kStopped = 4;

  // A context of parent's run with dlg (an empty handle keeps the parent's
  // dialog), starting at the node startID names in it.
  DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startID);
  ~DlgInstance() override;

  void Accept(const Ptr<DlgContextVisitor>& visitor) override;

  // Creates the first node instance.
  void Start();
  // One step of the run: kFinished, kWaiting or kStopped.
  int32_t Update();
  // Acts on the first queued request when the update flags allow it.
  bool ProcessRequest(uint32_t updateFlags);
  // Stops the current node instance and lets it go.
  void Interrupt();
  void ReleaseCurrentNodeInstance();
  Ptr<DlgNodeInstance> GetCurrentNodeInstance() const { return mpCurrentNodeInstance; }
  void Pause();
  void Resume();
  // The run a nested run of the current node instance leads to, followed
  // to its end; the instance itself when there is none.
  Ptr<DlgInstance> GetInnermostInstance();
  void RequestStopAfterNode();
  // Jumps to the node in dlg; the list (when given) becomes the nodes to
  // continue with once the jumped-to chain ends.
  void GoToNode(const Handle<Dlg>& dlg, const DlgObjID& nodeID, const DCArray<DlgObjIDAndDlg>* pending = nullptr);
  void Advance();
  void ContinueWithPendingNode();

  int32_t GetID() const { return miUniqueID; }

  Ptr<DlgNodeInstance> mpCurrentNodeInstance;
  WeakPtr<DlgNode> mpStartNode;
  Deque<DlgObjIDAndDlg> mPendingNodesPostJump;
  bool mbStopAfterNode = false;
  int32_t miState = kNotStepped;
  // Called with the instance id (an int) when the run finishes, and by
  // DlgExecutor::Stop when asked; the script host's dialog waits add their
  // wake callbacks here.
  CallbackList mEndCallbacks;

private:
  // A new instance of node in dlg with this run as parent, when the
  // look-ahead budget allows one more; null otherwise.
  Ptr<DlgNodeInstance> MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg);
};
