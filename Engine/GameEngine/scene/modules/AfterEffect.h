#pragma once
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class Agent;
struct MetaClassDescription;

// The after-effect module's object: whether the agent takes part in the
// render side's screen-space selection effect. Every live one is on one
// global list (nothing walks it). Object data of the agent's node under
// the empty Symbol.
class AfterEffect : public ListNode<AfterEffect, 0> {
public:
  static constexpr char kMetaTypeName[] = "class AfterEffect";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // Appended to the list.
  AfterEffect();
  // The values of the source, outside the list.
  AfterEffect(const AfterEffect& other);
  AfterEffect& operator=(const AfterEffect&) = delete;
  ~AfterEffect();

  static const LinkedList<AfterEffect, 0>& GetList();

  // Stores the agent, binds "Selectable" and delivers its value.
  void SetAgent(const Ptr<Agent>& agent);
  void SetSelectable(bool selectable) { mSelectable = selectable; }

  Ptr<Agent> mpAgent;
  bool mSelectable = false;

private:
  bool mbListed = false;
};

// The after-effect module: its dispatcher hook and its template.
class AfterEffectModule {
public:
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_after_effect.prop";
};

// The dialog module: a template whose keys the engine never reads, and a
// hook that attaches nothing.
class DialogModule {
public:
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_dialog.prop";
};
