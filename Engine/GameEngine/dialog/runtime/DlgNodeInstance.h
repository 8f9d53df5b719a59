#pragma once
#include "core/FunctionBase.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/WeakPtr.h"
#include "dialog/ids/DlgObjID.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgContext.h"

#include <cstdint>

class DlgNode;
class DlgChild;
class DlgInstance;

// The runtime instance of one visit of a node, made by the node's
// CreateInstance in the context of the run (or of an enclosing instance).
// Update answers 2 busy, 3 done or 4 retired.
class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
  static constexpr int32_t kStateNew = 1;
  static constexpr int32_t kStateBusy = 2;
  static constexpr int32_t kStateDone = 3;
  static constexpr int32_t kStateRetired = 4;
  // The node-callback key that stands for every node type.
  static constexpr int32_t kAnyNodeType = 20;

  DlgNodeInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  ~DlgNodeInstance() override;

  // Set-up right after creation: the node's died-off state key.
  virtual void RefreshVisibilityConditions();
  virtual int32_t Update() = 0;
  virtual void GetActiveInstance(Ptr<DlgNodeInstance>& out);
  virtual void FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID);
  virtual void Stop();
  virtual void Pause() {}
  virtual void Resume() {}
  // The nested run that this instance runs a child's chain in; null for
  // kinds without one.
  virtual void GetSubInstance(Ptr<DlgInstance>& out);
  virtual bool GetNextChildID(DlgObjID&) { return false; }
  virtual void OnStop() {}
  virtual void LoadState() {}
  virtual void SaveState() {}
  virtual bool HasSavedState() { return false; }
  virtual void InitStateKeys() {}

  // Downstream visibility: the node's downstream conditions, tried from
  // the child GetNextChildID names, then from the node's next node.
  bool EvaluateDownstream() override;

  WeakPtr<DlgNode> GetNode() const { return mpNode; }
  int32_t GetState() const { return mState; }
  // Retires an instance whose node a finder found, calling OnStop once.
  void RetireIfStopRequested();
  // The visit that begins a step: shown to the visitors once, unless the
  // node is there and not visible. Inline for a waiting node, which asks
  // every frame and has nothing left to do.
  void VisitOnceIfVisible() {
    if (!mbVisitedAnswerOnly) VisitIfVisible();
  }
  // How most kinds begin a step: that visit, then retirement on a stop
  // request; true when retired.
  bool BeginStep();
  // Counts the node's execution on the first step of a run or of a
  // recording look-ahead (not of a plain one).
  void CountFirstVisit();
  // The node begin and end callbacks (runs of mode 1 only).
  void NodeBegin();
  void NodeEnd();

  WeakPtr<DlgNode> mpNode;
  int32_t mState = kStateNew;
  bool mbStopRequested = false;
  // Set once the visited test has been found to have nothing to do on the
  // way: a loaded node's conditions do not change, and a node that goes
  // away has none, which answers the same. Kept beside the state, which the
  // step reads anyway, so a waiting node costs no look at the model.
  bool mbVisitedAnswerOnly = false;

private:
  void VisitIfVisible();
};

// The runtime instance of a child (a choice, a case, an element).
class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
  DlgChildInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parentNode,
                   const DlgObjID& childID);

  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // Null when the parent node or the child is gone.
  Ptr<DlgChild> GetChild() const;
  // The child's downstream conditions, tried from the child's chain.
  bool EvaluateDownstream() override;
  // The child's died-off state key, as a node instance's refresh does.
  void InitVisibilityConditions();

  WeakPtr<DlgNode> mpParentNode;
  DlgObjID mChildID;
};

// The node callbacks: a script function per node type (kAnyNodeType for
// every type), called with the dialog's name, the node's id text, the
// instance id and the execution count.
using DlgNodeCallbackMap = Map<int32_t, String>;
DlgNodeCallbackMap& GetDlgNodeBeginCallbacks();
DlgNodeCallbackMap& GetDlgNodeEndCallbacks();
void DlgSetNodeBeginCallback(int32_t nodeType, const String& function);
void DlgSetNodeEndCallback(int32_t nodeType, const String& function);
// The script text of one call. The dialog name is written as a script
// string literal, so a name holding a quote, a backslash or a line break
// stays one string.
String MakeDlgNodeCallbackCall(const String& function, const String& dlgName, const DlgObjID& nodeID,
                               int32_t instanceID, int32_t count);
// Runs the function under the node's type, then the one under
// kAnyNodeType.
void DlgFireNodeCallbacks(DlgNodeCallbackMap& callbacks, int32_t nodeType, const Handle<Dlg>& dlg,
                          const DlgObjID& nodeID, int32_t instanceID, int32_t count);
// The dialog-begin and dialog-end callback lists: called with the instance
// id of every run (mode 1) that starts or ends.
CallbackList& GetDlgDialogBeginCallbacks();
CallbackList& GetDlgDialogEndCallbacks();
// The choices-available and choices-changed callback lists: called with
// the instance id of the run whose choices were offered or withdrawn.
CallbackList& GetDlgChoicesAvailableCallbacks();
CallbackList& GetDlgChoicesChangedCallbacks();
// Empties every dialog callback list and both node callback maps.
void DlgClearAllCallbacks();
