#pragma once
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class Agent;
struct MetaClassDescription;

// The rollover module's object: the cursor property set the cursor shows
// while it rests on the agent (locked while named, so it stays loaded).
// The cursor does the rolling; the Rollover script functions switch the
// agent's text colours and mesh. Object data of the agent's node under the
// empty Symbol. Main thread only.
class Rollover {
public:
  static constexpr char kMetaTypeName[] = "class Rollover";
  static void InitMetaClassDescription(MetaClassDescription& d);

  Rollover();
  Rollover(const Rollover& other);
  Rollover& operator=(const Rollover&) = delete;
  ~Rollover();

  // Stores the agent, binds "Rollover Cursor Props", delivers its value and
  // loads the named set.
  void SetAgent(const Ptr<Agent>& agent);
  // Moves the lock from the old set to the new one.
  void SetCursorProps(const Handle<PropertySet>& props) { mhCursorProps.SetObject(props.GetHandleObjectInfo()); }

  // The agent's rollover (no creation), or null.
  static Rollover* GetForAgent(Agent* agent);

  Ptr<Agent> mpAgent;
  HandleLock<PropertySet> mhCursorProps;
};

// The rollover module: its dispatcher hook, its template and its binding
// area.
class RolloverModule {
public:
  // Adds a bound rollover to an agent that descends from the template;
  // each call adds one.
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The cursors' question: the agent's rollover look, false without a
  // rollover.
  static bool FindRollover(Agent* agent, Handle<PropertySet>& look);
  // The template's five keys with their values, into an empty set.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_rollover.prop";
};

void RegisterRolloverScriptFunctions();
