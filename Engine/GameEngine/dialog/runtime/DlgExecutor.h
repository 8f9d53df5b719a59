#pragma once
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgInlineList.h"
#include "dialog/runtime/DlgInstance.h"

#include <cstdint>
#include <utility>
#include <vector>

class DlgContext;
class DlgVisibilityConditions;
class DlgVisibilityConditionsOwnerInstance;

// Look-ahead criteria that pass a node only when its type is one of those
// added with AddClassID; flags and criteria of the node do not matter.
DlgNodeCriteria DlgNodeTypeCriteria();

// Owns a set of running dialog instances and steps them: the order they
// are stepped in, how many steps one instance may take in one frame (25),
// which queued requests an instance may act on between steps (the update
// flags) and when finished or stopped instances leave the set. The main
// executor is the dialog manager; node instances that run nested chains
// own executors of their own, and the look-ahead queries run a dialog
// synchronously through one.
class DlgExecutor {
public:
  // Update-flag bits: go-to requests, end requests, kind-2 requests.
  static constexpr uint32_t kUpdateGoTo = 1;
  static constexpr uint32_t kUpdateEnd = 2;
  static constexpr uint32_t kUpdateKind2 = 4;
  // Steps in a row, each ending with a request acted on, after which a run
  // that never waits is ended.
  static constexpr int32_t kMaxStepsPerUpdate = 25;
  // Steps a look-ahead makes at most.
  static constexpr int32_t kEvaluateSteps = 3;

  DlgExecutor() = default;
  DlgExecutor(const DlgExecutor&) = delete;
  DlgExecutor& operator=(const DlgExecutor&) = delete;
  virtual ~DlgExecutor();

  // Starts an instance at the node; its id, or -1 when the node is not in
  // the context's dialog or the start test refuses it.
  int32_t Run(const Ptr<DlgContext>& context, const DlgObjID& startID, bool stepNow);
  // Starts an instance at the chain of one child of the node.
  int32_t RunChild(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID, bool stepNow);
  Ptr<DlgInstance> FindInstance(int32_t id) const;
  // The instance when the set holds exactly one, else null.
  Ptr<DlgInstance> GetSoleInstance() const;
  int32_t GetInstanceCount() const { return int32_t(mInstances.size()); }
  // Interrupts the instance and, when asked, calls its end callbacks; it
  // leaves the set now or at the end of the next update.
  virtual void Stop(int32_t id, bool removeNow, bool callEndCallbacks);
  void StopAll();
  void RemoveInstance(int32_t id);
  void RemoveAllInstances();
  // One step of every instance that is not paused.
  void Update();
  void Pause(int32_t id);
  void Resume(int32_t id);
  void StopAfterNodeCompletes(int32_t id);
  uint32_t GetUpdateFlags() const;

  // A synchronous look-ahead run from the node (or, with a child id that
  // is not null, from that child's chain): at most three steps, leaving
  // the run's request queue and the instance set as they were.
  void Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID);
  // The first node a look-ahead from the child (or node) reaches that
  // passes the criteria; empty when none. record makes the look-ahead count
  // executions as a run would (mode 3).
  static void EvaluateToNodeFromChild(DlgNodeAndDlg& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                      bool record);
  static void EvaluateToNodeFromNode(DlgNodeAndDlg& out, const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                     const DlgNodeCriteria& criteria, const DlgObjID& nodeID, bool record);
  // The first Exchange node a look-ahead from the node's child reaches in
  // this executor; empty when none.
  DlgNodeAndDlg FindFirstExchange(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& nodeID,
                                  const DlgObjID& childID, bool record);
  // Appends every node the look-ahead reaches that passes, in found order.
  static void CollectNodes(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                           const DlgObjID& nodeID, const DlgObjID& childID, bool record, DCArray<DlgObjIDAndDlg>& out);
  // Whether a node that passes and was never executed can be reached,
  // passing through at most limit Choices nodes by their visible choices.
  static bool LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                  const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                  int32_t limit, bool skipVisited);

  // The running instances with their creation numbers, in that order (the
  // order the instances were inserted), which stays the same from run to
  // run where addresses would not. Numbers only grow, so appending keeps
  // the order, and the frame step walks a contiguous list.
  using InstanceList = DlgInlineList<std::pair<uint64_t, Ptr<DlgInstance>>>;
  InstanceList mInstances;
  DCArray<int> mPendingRemovals;
  uint32_t muFlags = 0;

protected:
  // Calls step with each instance in order number: an instance started
  // during the walk sorts last and is reached in the same walk, one removed
  // before its turn is skipped. Starts only append; only an erase moves
  // the entries, and then the next one is found again by number.
  template <class Step>
  void ForEachInstanceInOrder(Step&& step) {
    for (size_t i = 0; i < mInstances.size();) {
      const uint64_t order = mInstances[i].first;
      const uint64_t erases = mEraseCount;
      step(Ptr<DlgInstance>(mInstances[i].second));
      // The newest entry is last: nothing follows it.
      if (order + 1 == mNextOrder) break;
      if (erases == mEraseCount) ++i;
      else i = IndexAfter(order);
    }
  }

  virtual void OnInstanceStarted(const Ptr<DlgInstance>& instance);
  virtual void OnInstanceEnded(const Ptr<DlgInstance>& instance);
  virtual bool CanStartInstance(DlgVisibilityConditionsOwnerInstance* probe, DlgVisibilityConditions* conditions,
                                const Ptr<DlgContext>& probeContext);

private:
  static bool LeadsToUnplayedNodeStep(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& nodeID, const DlgObjID& childID,
                                      int32_t limit, bool skipVisited, Set<DlgObjID, DlgObjIDLess>& visited);
  // The entry of the instance with that id; end() when none.
  InstanceList::const_iterator FindEntry(int32_t id) const;
  // The index of the first entry numbered above order.
  size_t IndexAfter(uint64_t order) const;

  uint64_t mNextOrder = 0;
  // Bumped by every erase from mInstances: while it holds still, an index
  // into the list names the same entry across a step.
  uint64_t mEraseCount = 0;
};

// Executors made together, once, and never moved (a Parallel node's, one per
// element). Up to four live inside the array itself, so inside the node
// instance that holds it: the frame step reads them right after the
// instance, at addresses known without reading a block pointer first; more
// take one heap block. Destroyed in order, as a vector's elements are.
class DlgExecutorArray {
public:
  static constexpr size_t kInlineCount = 4;

  DlgExecutorArray() = default;
  DlgExecutorArray(const DlgExecutorArray&) = delete;
  DlgExecutorArray& operator=(const DlgExecutorArray&) = delete;
  ~DlgExecutorArray() { clear(); }

  // Destroys the executors there are, then makes count new ones.
  void Make(size_t count);
  void clear();
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  DlgExecutor* begin() { return mpData; }
  DlgExecutor* end() { return mpData + mSize; }
  const DlgExecutor* begin() const { return mpData; }
  const DlgExecutor* end() const { return mpData + mSize; }
  DlgExecutor& operator[](size_t i) { return mpData[i]; }
  DlgExecutor& front() { return mpData[0]; }

private:
  DlgExecutor* mpData = nullptr;
  size_t mSize = 0;
  alignas(DlgExecutor) unsigned char mInline[kInlineCount * sizeof(DlgExecutor)];
};
