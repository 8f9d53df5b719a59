#pragma once
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/UID.h"
#include "dialog/ids/DlgObjID.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgRequestQueue.h"
#include "resource/Handle.h"

#include <cstdint>
#include <vector>

class Dlg;
class DlgChild;
class DlgNode;
struct DlgDownstreamVisibilityConditions;
class PropertySet;

// The counted frame in which a dialog is run or evaluated. A root context
// fixes the run's mode, id and instance property set; every context built
// from it (the run, its node and child instances) shares the id, the
// instance set, the runtime property set and the request queue, and keeps
// its own copy of the visitors and its own visited flag. Main thread only:
// the counts are plain ints.
class DlgContext : public UID::Owner {
public:
  // What a run does: play, look ahead without effects, or look ahead and
  // record execution counts as a run would.
  static constexpr int32_t kModeRun = 1;
  static constexpr int32_t kModeEvaluate = 2;
  static constexpr int32_t kModeEvaluateAndRecord = 3;
  // The budget value that means "no limit" (and what an absent key reads).
  static constexpr int32_t kNoNodeLimit = -999;

  // A run's shared object (its runtime property set, its request queue):
  // made on first use, deleted with the holder when the last context that
  // shares it lets go.
  template <class T>
  struct SharedHolder {
    void ModifyRefCount(int delta) {
      mRefCount += delta;
      if (delta > 0 || mRefCount != 0) return;
      delete mpObject;
      delete this;
    }
    T* GetObject() {
      if (!mpObject) mpObject = new T();
      return mpObject;
    }
    int mRefCount = 0;
    T* mpObject = nullptr;
  };
  using SharedProps = SharedHolder<PropertySet>;
  using SharedRequests = SharedHolder<DlgRequestQueue>;
  // What SaveRequests keeps: whether the run had a queue, and a copy of it
  // with every request's arguments.
  struct RequestSnapshot {
    bool mbHadQueue = false;
    DlgRequestQueue mQueue;
  };

  // A root context. A null generator takes the dialog manager's (or, with
  // no manager, the process-wide fallback); null instance properties take
  // the global dialog state set "all_dlg_state.prop".
  DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* generator, PropertySet* instanceProps);
  // A context of the parent's run; a non-empty dialog replaces the
  // parent's.
  DlgContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg);
  DlgContext(const DlgContext& other);
  DlgContext& operator=(const DlgContext&) = delete;
  ~DlgContext() override;

  // Inline: every Ptr copy of a context in the frame step comes here. The
  // deletion is out of line, so the count's update alone is inlined at
  // every release.
  void ModifyRefCount(int delta) {
    mRefCount += delta;
    if (delta < 0 && mRefCount == 0) [[unlikely]]
      DeleteSelf();
  }
  // Shows this context to the visitor as its own kind; a plain context
  // shows nothing.
  virtual void Accept(const Ptr<DlgContextVisitor>& visitor);

  Handle<Dlg> GetDlg() const { return Handle<Dlg>(mhDlg.mpHandleObjectInfo); }
  void SetDlg(const Handle<Dlg>& dlg) { mhDlg.SetObject(dlg.mpHandleObjectInfo); }
  PropertySet* GetInstanceProps() const { return mpInstanceProps; }
  // Made on first use; null without a holder. Inline once made: the
  // manager asks for every run every frame.
  PropertySet* GetRuntimeProps() {
    if (!mpRuntimeProps) return nullptr;
    if (PropertySet* props = mpRuntimeProps->mpObject) return props;
    return MakeRuntimeProps();
  }
  // Every step of a run asks for its queue.
  DlgRequestQueue* GetRequestQueue() { return mpRequests ? mpRequests->GetObject() : nullptr; }
  // "DlgContext" followed by the decimal id.
  Symbol GetContextSymbol() const;

  Ptr<DlgContextVisitor> AddVisitor(const DlgContextVisitorFactory& factory);
  // Adds a DlgVisitorNodeFinder<DlgNodeExchange>.
  Ptr<DlgContextVisitor> AddExchangeFinder();
  void ApplyVisitors(const Ptr<DlgContext>& target);
  void VisitOnce() {
    if (!mbVisited) Visit();
  }
  void Visit();

  void SetNodeCountRemaining(int32_t count);
  int32_t GetNodeCountRemaining();
  int32_t DecrementNodeCountRemaining();

  using ExecutionCountMap = Map<DlgObjID, int, DlgObjIDLess>;
  static ExecutionCountMap* GetExecutionCountMap(PropertySet* props);
  int& IncrementExecutionCount(const DlgObjID& id);
  int GetExecutionCount(const DlgObjID& id);
  static void EraseExecutionCount(ExecutionCountMap* map, const DlgObjID& id);

  void AddPostExitScriptCall(const String& text);
  void GetPostExitScriptCalls(DCArray<String>& out);

  // Whether a look-ahead from the node's next node (or, with a child, from
  // the child's chain) reaches a node of a type the conditions flag within
  // the budget; what is left of the budget is written back.
  static bool EvaluateDownstream(const DlgDownstreamVisibilityConditions& conditions, const Ptr<DlgContext>& parent,
                                 int32_t* budget, DlgNode* node, DlgChild* child);

  void PushExitRequest(int32_t priority);
  bool IsFoundRequestFirst();
  RequestSnapshot* SaveRequests();
  void RestoreRequests(RequestSnapshot* snapshot);
  static void FreeRequestSnapshot(RequestSnapshot* snapshot);

  int mRefCount = 0;
  PropertySet* mpInstanceProps = nullptr;
  Ptr<SharedProps> mpRuntimeProps;
  Ptr<SharedRequests> mpRequests;
  int32_t mMode = kModeRun;
  HandleLock<Dlg> mhDlg;
  bool mbVisited = false;
  // Each visitor once, in the order added (no caller relies on an order).
  std::vector<Ptr<DlgContextVisitor>> mVisitors;

private:
  [[gnu::noinline]] void DeleteSelf();
  PropertySet* MakeRuntimeProps();
  void AddVisitorOnce(const Ptr<DlgContextVisitor>& visitor);
};

// Forgets what runs remembered of one node or child in a dialog state set:
// its state keys and its execution count. Other objects' state stays.
void ClearDialogState(const DlgNode& node, PropertySet* state);
void ClearDialogState(const DlgChild& child, PropertySet* state);

// The generator root contexts use when there is no dialog manager (tests
// and tools).
UID::Generator& GetFallbackDlgContextGenerator();
