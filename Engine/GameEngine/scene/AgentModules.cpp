// The module templates and the dispatcher; the scene row's hook.
#include "scene/AgentModules.h"

#include "app/input/Cursor.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/agent/Node.h"
#include "scene/modules/AfterEffect.h"
#include "scene/modules/Camera.h"
#include "scene/modules/LightInstance.h"
#include "scene/modules/RenderModules.h"
#include "scene/modules/Rollover.h"
#include "scene/modules/Selectable.h"
#include "scene/modules/Trigger.h"
#include "script/ScriptManager.h"

// Zero-initialised as static storage, so a row that no hook was registered for holds null and
// SetupAgentModules skips it.
AgentModules::Hook AgentModules::sHooks[kRowCount];

namespace {

// Never destroyed: a test's cache may be gone by the time statics go.
Handle<PropertySet>* Templates() {
  // Allocated on the first call and never deleted, so GetTemplate and Shutdown can still reach the
  // handles during late teardown; the array is indexed by Slot.
  static auto* templates = new Handle<PropertySet>[AgentModules::kSlotCount];
  return templates;
}

// Maps each Row to its Slot. Both lip-sync rows map to eSlotLipSync, and eSlotCursor appears in no
// row. The last two rows cross over: row 18 (eRowViewport) gives slot 19, and row 19
// (eRowAfterEffect) gives slot 18.
constexpr AgentModules::Slot kRowSlots[AgentModules::kRowCount] = {
    AgentModules::eSlotScene,      AgentModules::eSlotLight,        AgentModules::eSlotCamera,
    AgentModules::eSlotSelectable, AgentModules::eSlotSkeleton,     AgentModules::eSlotRenderable,
    AgentModules::eSlotPathTo,     AgentModules::eSlotNavCam,       AgentModules::eSlotText,
    AgentModules::eSlotRollover,   AgentModules::eSlotTrigger,      AgentModules::eSlotDialog,
    AgentModules::eSlotFootsteps,  AgentModules::eSlotWalkAnimator, AgentModules::eSlotStyle,
    AgentModules::eSlotLipSync,    AgentModules::eSlotLipSync,      AgentModules::eSlotMoviePlayer,
    AgentModules::eSlotViewport,   AgentModules::eSlotAfterEffect};

// Indexed by Slot, so the order must follow the Slot enum exactly: index 18 is the after-effect
// file and index 19 is the viewport file.
constexpr const char* kSlotFiles[AgentModules::kSlotCount] = {
    "module_scene.prop",     "module_light.prop",         "module_camera.prop",       "module_selectable.prop",
    "module_skeleton.prop",  "module_renderable.prop",    "module_path_to.prop",      "module_nav_cam.prop",
    "module_text.prop",      "module_rollover.prop",      "module_trigger.prop",      "module_dialog.prop",
    "module_footsteps.prop", "module_walk_animator.prop", "module_style.prop",        "module_cursor.prop",
    "module_lipsync.prop",   "module_movieplayer.prop",   "module_after_effect.prop", "module_viewport.prop"};

// Slots 0 to 17, then 19, then 18.
constexpr AgentModules::Slot kNamingOrder[AgentModules::kSlotCount] = {
    AgentModules::Slot(0),  AgentModules::Slot(1),  AgentModules::Slot(2),  AgentModules::Slot(3),
    AgentModules::Slot(4),  AgentModules::Slot(5),  AgentModules::Slot(6),  AgentModules::Slot(7),
    AgentModules::Slot(8),  AgentModules::Slot(9),  AgentModules::Slot(10), AgentModules::Slot(11),
    AgentModules::Slot(12), AgentModules::Slot(13), AgentModules::Slot(14), AgentModules::Slot(15),
    AgentModules::Slot(16), AgentModules::Slot(17), AgentModules::Slot(19), AgentModules::Slot(18)};

// Agents that come from origin scenes never drive scene settings.
void SetupSceneModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  // Only an agent whose property set descends from the scene template gets a SceneInstData,
  // attached to its node under the empty Symbol.
  if (agent->mbReferenced || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  agent->GetNode()->AddObjData(new SceneInstData(agent.Get()), Symbol());
}

} // namespace

// There is no bounds check, so row must be below kRowCount; kSlotFiles below has the same rule for
// slot.
AgentModules::Slot AgentModules::RowSlot(Row row) { return kRowSlots[row]; }
const char* AgentModules::SlotFileName(Slot slot) { return kSlotFiles[slot]; }

void AgentModules::Initialize() {
  MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
  // Each handle only gets a name and the PropertySet type. kNamingOrder names slot 19 before slot
  // 18.
  for (Slot slot : kNamingOrder) Templates()[slot].SetObjectByName(String(kSlotFiles[slot]), type);
  // The lip-sync switch ("Enable LipSync 2.0") is bound with the other
  // preferences, when the preference set is made.
  RegisterHook(eRowScene, &SetupSceneModule);
  // The skeleton, renderable, path-to, nav-cam, footsteps, walk-animator, style, both lip-sync and
  // movie-player rows get no hook here, so they stay empty unless RegisterHook is called for them
  // elsewhere.
  RegisterHook(eRowLight, &LightInstance::SetupModule);
  RegisterHook(eRowCamera, &CameraModule::SetupModule);
  RegisterHook(eRowSelectable, &SelectableModule::SetupModule);
  RegisterHook(eRowText, &TextModule::SetupModule);
  RegisterHook(eRowRollover, &RolloverModule::SetupModule);
  RegisterHook(eRowTrigger, &TriggerModule::SetupModule);
  RegisterHook(eRowDialog, &DialogModule::SetupModule);
  RegisterHook(eRowViewport, &ViewportModule::SetupModule);
  RegisterHook(eRowAfterEffect, &AfterEffectModule::SetupModule);
  // These two assignments hand module functions to the cursor and the script manager through their
  // hook tables; they are not dispatch rows.
  Cursor::Hooks().mFindRollover = &RolloverModule::FindRollover;
  ScriptManager::Hooks().mGetAgentSelectionBox = &SelectableModule::GetAgentSelectionBox;
}

void AgentModules::Shutdown() {
  // The handles are cleared but the array stays, so GetTemplate after Shutdown returns an empty
  // handle.
  for (Slot slot : kNamingOrder) Templates()[slot].Clear();
}

const Handle<PropertySet>& AgentModules::GetTemplate(Slot slot) { return Templates()[slot]; }

// A later registration for the same row replaces the earlier one.
void AgentModules::RegisterHook(Row row, Hook hook) { sHooks[row] = hook; }

// Rows run in Row order, so the scene hook runs before the light hook, and so on. Each hook
// receives the template of its row's slot; for example, row 16 (eRowLipSync2) receives
// Templates()[eSlotLipSync].
void AgentModules::SetupAgentModules(const Ptr<Agent>& agent) {
  if (!agent) return;
  for (int row = 0; row < kRowCount; ++row)
    if (Hook hook = sHooks[row]) hook(agent, Templates()[kRowSlots[row]]);
}

bool AgentModules::HasModule(const Agent& agent, const Handle<PropertySet>& moduleTemplate) {
  PropertySet* props = agent.mhAgentProps.GetObject();
  // Returns false when the agent has no property set or the template handle has no object info;
  // otherwise the answer comes from HasParent.
  return props && moduleTemplate.GetHandleObjectInfo() && props->HasParent(moduleTemplate, true);
}
