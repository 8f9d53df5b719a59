#pragma once
#include "core/FunctionBase.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/WeakPtr.h"
#include "core/runtime/ObjOwner.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgNodeInstance.h"

#include <cstdint>
#include <vector>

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

  // Runs come and go all the time and are stepped every frame: a pool of
  // their own keeps them side by side, in the order they were made, where
  // the heap would scatter them among other blocks.
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  void Accept(const Ptr<DlgContextVisitor>& visitor) override;

  // Creates the first node instance.
  void Start();
  // One step of the run: kFinished, kWaiting or kStopped.
  int32_t Update();
  // Acts on the first queued request when the update flags allow it. The
  // empty queue, what a waiting run finds every frame, is told inline.
  bool ProcessRequest(uint32_t updateFlags) {
    if (!mpQueue) mpQueue = GetRequestQueue();
    if (!mpQueue || !mpQueue->Front()) return false;
    return ProcessFrontRequest(updateFlags);
  }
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

  // What the frame step reads of a waiting run comes first and together
  // (node, state, paused flag, queue): with thousands of runs each line
  // touched is a cache miss.
  Ptr<DlgNodeInstance> mpCurrentNodeInstance;
  int32_t miState = kNotStepped;
  bool mbStopAfterNode = false;
  // Where the run's paused flag was last found in the runtime set of that
  // holder (null when it is not there), valid while the property sets'
  // lookup epoch is the one recorded: the executor asks every frame. The
  // holder keeps its set for life, and an inline value stays where it is
  // while the epoch lasts.
  struct PausedLookup {
    uint64_t mEpoch = 0;
    SharedProps* mpHolder = nullptr;
    const bool* mpPaused = nullptr;
  };
  PausedLookup mPausedLookup;
  // The run's request queue once made: it stays the same object for the
  // run's life, and every step asks for it.
  DlgRequestQueue* mpQueue = nullptr;
  WeakPtr<DlgNode> mpStartNode;
  // Few and rarely any: a vector makes no block while it is empty, where a
  // deque makes two with every run.
  std::vector<DlgObjIDAndDlg> mPendingNodesPostJump;
  // Called with the instance id (an int) when the run finishes, and by
  // DlgExecutor::Stop when asked; the script host's dialog waits add their
  // wake callbacks here.
  CallbackList mEndCallbacks;
  // The run's active choice set as last found in its runtime set, and
  // whether the pending set was there too; the manager asks every frame of
  // its own runs (here, not in every context: node instances, many per
  // frame, stay smaller).
  // Valid while the property sets' lookup epoch and the run's runtime-set
  // holder are the ones recorded. Quiet:
  // the last look found only input conditions, none met, at those input
  // and offer change counts. Nothing offered: the active set was empty and
  // the pending set there.
  struct ChoiceSetCache {
    uint64_t mEpoch = 0;
    SharedProps* mpHolder = nullptr;
    PropertySet* mpActive = nullptr;
    bool mbHasPending = false;
    bool mbQuiet = false;
    bool mbNothingOffered = false;
    uint64_t muQuietInputs = 0;
    uint64_t muQuietOffers = 0;
  };
  ChoiceSetCache mChoiceSets;

private:
  bool ProcessFrontRequest(uint32_t updateFlags);
  // A new instance of node in dlg with this run as parent, when the
  // look-ahead budget allows one more; null otherwise.
  Ptr<DlgNodeInstance> MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg);
};
