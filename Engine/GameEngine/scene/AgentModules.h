#pragma once
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class Agent;

// The module templates and the dispatcher that gives an agent its module
// objects. An agent has a module when the module's template property file
// is its agent property set or an ancestor of it. Each row of the dispatch
// table holds one hook, registered by the module's owner at start-up (an
// empty row does nothing); every hook tests the ancestry itself
// (HasModule) and attaches its object to the agent's node under the empty
// Symbol.
class AgentModules {
public:
  // Template slots, as the engine numbers them.
  enum Slot {
    eSlotScene,
    eSlotLight,
    eSlotCamera,
    eSlotSelectable,
    eSlotSkeleton,
    eSlotRenderable,
    eSlotPathTo,
    eSlotNavCam,
    eSlotText,
    eSlotRollover,
    eSlotTrigger,
    eSlotDialog,
    eSlotFootsteps,
    eSlotWalkAnimator,
    eSlotStyle,
    eSlotCursor,
    eSlotLipSync,
    eSlotMoviePlayer,
    eSlotAfterEffect,
    eSlotViewport,
    kSlotCount
  };
  // Dispatch rows in the order the hooks run; each names its slot
  // (RowSlot). Both lip-sync rows test the lip-sync template; no row tests
  // the cursor's.
  enum Row {
    eRowScene,
    eRowLight,
    eRowCamera,
    eRowSelectable,
    eRowSkeleton,
    eRowRenderable,
    eRowPathTo,
    eRowNavCam,
    eRowText,
    eRowRollover,
    eRowTrigger,
    eRowDialog,
    eRowFootsteps,
    eRowWalkAnimator,
    eRowStyle,
    eRowLipSync,
    eRowLipSync2,
    eRowMoviePlayer,
    eRowViewport,
    eRowAfterEffect,
    kRowCount
  };
  using Hook = void (*)(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);

  static Slot RowSlot(Row row);
  // The template file of a slot ("module_scene.prop" ...).
  static const char* SlotFileName(Slot slot);

  // Names the twenty templates (nothing is loaded) and lets the lip-sync
  // switch read its flag; registers the hooks of the scene, light, camera,
  // selectable, text, rollover, trigger, dialog, viewport and after-effect
  // rows, the
  // cursors' rollover look-up and the script host's selection box.
  static void Initialize();
  // Empties the templates.
  static void Shutdown();
  static const Handle<PropertySet>& GetTemplate(Slot slot);

  // Null empties the row.
  static void RegisterHook(Row row, Hook hook);
  // Every row in order with the row's template.
  static void SetupAgentModules(const Ptr<Agent>& agent);
  // Whether the agent property set is the template or descends from it.
  static bool HasModule(const Agent& agent, const Handle<PropertySet>& moduleTemplate);

private:
  static Hook sHooks[kRowCount];
};
