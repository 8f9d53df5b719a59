#pragma once
// The instances of the nodes that steer a run without playing anything:
// Exit ends the run, Notes only counts, Idle starts an idle in the run's
// idle group, Logic applies a rule, Script runs script text, and Jump goes
// elsewhere in the graph (or into another dialog, or back out of a nested
// run).
#include "core/Ptr.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"

#include <cstdint>

class DlgNodeIdle;
class DlgNodeJump;
class DlgNodeLogic;
class DlgNodeScript;
class ScriptObject;

class DlgNodeInstanceExit : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // Posts the run's end request once and waits for the run to act on it.
  int32_t Update() override;
};

class DlgNodeInstanceNotes : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
};

class DlgNodeInstanceIdle : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // In a run, starts the node's idle in the run's group "DlgContext" + id;
  // the idle plays on after the node is done.
  int32_t Update() override;
  DlgNodeIdle* GetIdleNode() const;
};

class DlgNodeInstanceLogic : public DlgNodeInstance {
public:
  using DlgNodeInstance::DlgNodeInstance;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // In a run, the rule's actions when its conditions hold, else its else
  // group.
  int32_t Update() override;
  DlgNodeLogic* GetLogicNode() const;
};

class DlgNodeInstanceScript : public DlgNodeInstance {
public:
  DlgNodeInstanceScript(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  // Lets go of the thread without stopping it.
  ~DlgNodeInstanceScript() override;
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  // In a run, starts the text as a thread (or keeps it for after the run);
  // a blocking node waits until its thread has ended.
  int32_t Update() override;
  DlgNodeScript* GetScriptNode() const;

  Ptr<ScriptObject> mpScriptThread;
};

// A jump that comes back runs its target's chain as a nested run through
// the organizer, whose executor also takes go-to and return requests (never
// the end request).
class DlgNodeInstanceJump : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
  DlgNodeInstanceJump(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
  void Accept(const Ptr<DlgContextVisitor>& visitor) override;
  int32_t Update() override;
  // The active instance of the nested run, when one runs; else null.
  void GetActiveInstance(Ptr<DlgNodeInstance>& out) override;
  // The jump's target and its dialog; no child.
  DlgObjID SelectChild(DlgObjID& startID, DlgObjID& childID, bool visit, bool noteExecuted, Handle<Dlg>* dlg) override;

  DlgNodeJump* GetJumpNode() const;
  // The target node's id; the null id (with a console line) when the name
  // is empty or the parent cannot be found, also when no node has the name.
  DlgObjID ResolveJumpTarget();
  // The target dialog when it loads, else the run's own.
  Handle<Dlg> GetJumpTargetDlg();
  static bool IsJumpTargetValid(const Handle<Dlg>& dlg, const DlgObjID& target, const Ptr<DlgNodeInstance>& jump,
                                bool obeyVisibility);
};
