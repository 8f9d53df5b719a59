#pragma once
// The Conditional node at run time, through the organizer that runs a
// chosen child's chain as a nested run, and the Cancel Choices node, which
// withdraws every choice its run has on offer.
#include "core/Map.h"
#include "core/Ptr.h"
#include "dialog/ids/DlgObjID.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "resource/Handle.h"

#include <cstdint>

class DlgNodeConditional;
class DlgNodeCancelChoices;

// Runs the chain of a child that SelectChild chooses as a nested run in an
// executor of its own. The nested run shares the owner's id, property sets,
// request queue and visitors; with flags 0 its executor acts on no request,
// so a request it posts reaches the owner's run.
class DlgNodeInstanceOrganizer {
public:
  DlgNodeInstanceOrganizer() = default;
  DlgNodeInstanceOrganizer(const DlgNodeInstanceOrganizer&) = delete;
  DlgNodeInstanceOrganizer& operator=(const DlgNodeInstanceOrganizer&) = delete;
  virtual ~DlgNodeInstanceOrganizer() = default;

  // The first node of the chosen child's chain (the null id when none is
  // chosen), with the child's id; visit shows the child to the visitors,
  // noteExecuted records its die-off; *dlg gets the dialog to run in.
  virtual DlgObjID SelectChild(DlgObjID& startID, DlgObjID& childID, bool visit, bool noteExecuted,
                               Handle<Dlg>* dlg) = 0;
  // One step of the owner: starts the nested run on its first step, steps
  // it on later ones; the owner's new state.
  int32_t Update(const Ptr<DlgNodeInstance>& owner);

  DlgExecutor mExecutor;
};

// The instance of one case of a Conditional node.
class DlgConditionalCaseInstance : public DlgChildInstance {
public:
  using DlgChildInstance::DlgChildInstance;
};

// Runs the chain of the first case whose visibility conditions pass, then
// lets its own run continue after the node.
class DlgNodeInstanceConditional : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
  DlgNodeInstanceConditional(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  ~DlgNodeInstanceConditional() override;

  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // The base refresh, then one case instance per case.
  void RefreshVisibilityConditions() override;
  int32_t Update() override;
  // The active instance of the nested run's current node instance.
  void GetActiveInstance(Ptr<DlgNodeInstance>& out) override;
  // A new case instance (not the one kept in mCaseInstances).
  void FindChildInstance(Ptr<DlgChildInstance>& out, const DlgObjID& childID) override;
  // Stops the nested run at once, without end callbacks.
  void Stop() override;
  void GetSubInstance(Ptr<DlgInstance>& out) override;
  // The case that would be chosen now, without visiting or recording it.
  bool GetNextChildID(DlgObjID& out) override;
  DlgObjID SelectChild(DlgObjID& startID, DlgObjID& childID, bool visit, bool noteExecuted, Handle<Dlg>* dlg) override;

  // Whether the case's instance finds it visible; true when either is
  // missing.
  bool TestCase(const DlgObjID& caseID, const Ptr<DlgContext>& context);
  void BuildCaseInstances();
  DlgNodeConditional* GetConditionalNode() const;

  Map<DlgObjID, Ptr<DlgConditionalCaseInstance>, DlgObjIDLess> mCaseInstances;
};

// Withdraws the run's offered choices in its first step.
class DlgNodeInstanceCancelChoices : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
  DlgNodeCancelChoices* GetCancelChoicesNode() const;
};
