// The chore binding area. Every function reads its arguments, clears the
// stack, acts and pushes its results; a chore that is not available gives
// nil, 0, false or nothing. None prints or raises a script error.
#include "chore/ChoreBindings.h"

#include "animation/AnimationMixer.h"
#include "animation/ProceduralLookAt.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreInst.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMLibs.h"

namespace {

using scriptargs::BoolArg;
using scriptargs::StringArg;
using scriptargs::TruncatedArg;

// The chore at argument 1, loaded when it can be; null when not available.
Chore* ChoreArg(lua_State* L) {
  // Makes room for two more stack slots before the handle is looked up.
  lua_checkstack(L, 2);
  Handle<Chore> handle = ScriptManager::GetHandle<Chore>(L, 1);
  // An empty handle gives null at once, without asking the handle for its object.
  return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// The agent track of the chore named by the string at index; null when
// none matches.
ChoreAgent* TrackArg(Chore* chore, lua_State* L, int index) {
  // The string at index is read only when a chore was found; with no chore that argument is never
  // touched.
  return chore ? chore->GetAgent(chore->FindAgentIndex(StringArg(L, index))) : nullptr;
}

// ChorePlay and ChorePlayAndWait up to the start: the playing controller,
// or null when the chore is not available.
Ptr<PlaybackController> PlayChore(lua_State* L) {
  Chore* chore = ChoreArg(L);
  // The argument count is taken first, because everything after the chore is read by position and
  // the stack is cleared before the instance is built.
  const int count = lua_gettop(L);
  if (!chore) {
    lua_settop(L, 0);
    return Ptr<PlaybackController>();
  }
  // Argument 2 is always the priority, so remap pairs can only be given after it; a call with just
  // the chore plays at priority 100.
  const int32_t priority = count >= 2 ? TruncatedArg(L, 2) : 100;
  Map<String, String> remap;
  // Pairs start at argument 3 and run while a partner can exist: with (chore, 50, "A", "B") the
  // count is 4, the loop runs once for i = 3 and maps "A" to "B"; with (chore, 50, "A", "B", "C")
  // the loop stops at i = 5 and "C" is dropped; with (chore, 50, "A") the count is 3, so no map is
  // made.
  const bool remapped = count > 3;
  if (remapped)
    for (int i = 3; i < count; i += 2) remap[StringArg(L, i)] = StringArg(L, i + 1);
  lua_settop(L, 0);
  Ptr<PlaybackController> controller(new PlaybackController);
  // A null map pointer, like an empty map, makes CreateInstance build with the default remap set
  // through ChoreSetAgentRemap.
  chore->CreateInstance(priority, remapped ? &remap : nullptr, controller);
  controller->Play();
  // The flag is cleared after Play, so a chore started from script runs once instead of looping.
  controller->ClearFlag(PlaybackController::kLooping);
  return controller;
}

int ChorePlay(lua_State* L) {
  Ptr<PlaybackController> controller = PlayChore(L);
  // A chore that is not available yields nil, never an error.
  if (!controller) {
    lua_pushnil(L);
    return 1;
  }
  ScriptManager::PushObject(L, controller.Get());
  return 1;
}

int ChorePlayAndWait(lua_State* L) {
  Ptr<PlaybackController> controller = PlayChore(L);
  // With no chore nothing is returned and the caller does not wait.
  if (!controller) return 0;
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // The main stack has no coroutine to suspend.
  if (!thread || L == ScriptManager::GetState()) return 0;
  // The controller is tied to the thread before YieldThread suspends it, so the wait is registered
  // before the coroutine stops running.
  ScriptManager::WaitForController(thread, controller.Get());
  return ScriptManager::YieldThread(L);
}

int ChoreSetAgentRemap(lua_State* L) {
  const int count = lua_gettop(L);
  Map<String, String> remap;
  // Only an even count is read as pairs; an odd count, like no arguments at all, leaves the map
  // empty, and that empty map still replaces the default. For example ("A", "B", "C") clears every
  // default remap.
  if (count % 2 == 0)
    for (int i = 1; i < count; i += 2) remap[StringArg(L, i)] = StringArg(L, i + 1);
  lua_settop(L, 0);
  // The whole default is replaced, never merged, so a pair from an earlier call is lost unless it
  // is passed again.
  ChoreInst::SetDefaultAgentRemap(remap);
  return 0;
}

int ChoreGetAgents(lua_State* L) {
  Chore* chore = ChoreArg(L);
  lua_settop(L, 0);
  if (!chore) {
    lua_pushnil(L);
    return 1;
  }
  DCArray<String> names;
  chore->GetAgentNames(names);
  lua_newtable(L);
  // Keys run from 0, so a Lua ipairs loop, which starts at 1, misses the first name; index the
  // table from 0 instead.
  for (int32_t i = 0; i < names.size(); ++i) {
    lua_pushnumber(L, i);
    lua_pushlstring(L, names[i].c_str(), names[i].size());
    lua_settable(L, -3);
  }
  return 1;
}

int ChoreGetLength(lua_State* L) {
  Chore* chore = ChoreArg(L);
  lua_settop(L, 0);
  // A chore that is not available reports length 0 rather than nil.
  lua_pushnumber(L, chore ? chore->mLength : 0.0f);
  return 1;
}

int ChoreSetLength(lua_State* L) {
  Chore* chore = ChoreArg(L);
  // The length is read before the stack is cleared; a missing or non-numeric argument reads as 0
  // through lua_tonumber.
  const float length = float(lua_tonumber(L, 2));
  lua_settop(L, 0);
  if (chore) chore->SetLength(length);
  // The result says only whether the chore was found, not whether SetLength changed anything.
  lua_pushboolean(L, chore != nullptr);
  return 1;
}

int ChoreRemoveAgent(lua_State* L) {
  Chore* chore = ChoreArg(L);
  // The track name is read only when there is a chore; otherwise the index stays -1.
  const int32_t index = chore ? chore->FindAgentIndex(StringArg(L, 2)) : -1;
  lua_settop(L, 0);
  // The && chain calls RemoveAgent only for a found index, so the result is false for a missing
  // chore or an unknown track, and otherwise whatever RemoveAgent returns.
  lua_pushboolean(L, chore && index >= 0 && chore->RemoveAgent(index));
  return 1;
}

int ChoreSetAttachmentAgent(lua_State* L) {
  ChoreAgent* track = TrackArg(ChoreArg(L), L, 2);
  const String to = StringArg(L, 3), node = StringArg(L, 4);
  lua_settop(L, 0);
  if (!track) return 0;
  // An empty target name turns attaching off, yet the empty name and the node are still stored.
  track->mAttachment.mbDoAttach = !to.empty();
  track->mAttachment.mAttachTo = to;
  track->mAttachment.mAttachToNode = node;
  return 0;
}

int ChoreSetAttachmentPosition(lua_State* L) {
  ChoreAgent* track = TrackArg(ChoreArg(L), L, 2);
  // Missing coordinates read as 0, so (chore, track, 1) sets the position (1, 0, 0).
  const Vector3 at(float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4)), float(lua_tonumber(L, 5)));
  lua_settop(L, 0);
  if (track) track->mAttachment.mAttachPos = at;
  return 0;
}

int ChoreSetAttachmentRotation(lua_State* L) {
  ChoreAgent* track = TrackArg(ChoreArg(L), L, 2);
  // Degrees to radians: an argument of 90 becomes 90 × 0.017453292 ≈ 1.5708.
  constexpr float kRadians = 0.017453292f;
  const float x = float(lua_tonumber(L, 3)) * kRadians, y = float(lua_tonumber(L, 4)) * kRadians,
              z = float(lua_tonumber(L, 5)) * kRadians;
  lua_settop(L, 0);
  if (track) track->mAttachment.mAttachQuat.SetEuler(x, y, z);
  return 0;
}

int ChoreSetAttachmentQuaternion(lua_State* L) {
  ChoreAgent* track = TrackArg(ChoreArg(L), L, 2);
  // Arguments 3 to 6 fill x, y, z and w, in the order given in the registration text.
  Quaternion q(float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4)), float(lua_tonumber(L, 5)),
               float(lua_tonumber(L, 6)));
  lua_settop(L, 0);
  // The quaternion is stored after Normalize, so a script need not pass one of unit length.
  if (track) track->mAttachment.mAttachQuat = q.Normalize();
  return 0;
}

// One body serves every boolean attachment setting; the member pointer picks the field, and the
// table below instantiates it for preserve-world-position and leave-attached.
template <bool ChoreAgent::Attachment::*Flag>
int SetAttachmentFlag(lua_State* L) {
  ChoreAgent* track = TrackArg(ChoreArg(L), L, 2);
  const bool on = BoolArg(L, 3);
  lua_settop(L, 0);
  if (track) track->mAttachment.*Flag = on;
  return 0;
}

int ChoreResourceRemoveAnimatedValue(lua_State* L) {
  Chore* chore = ChoreArg(L);
  // Resource tracks are chosen by a truncated number, unlike agent tracks, which are chosen by
  // name.
  const int32_t index = TruncatedArg(L, 2);
  const String name = StringArg(L, 3);
  lua_settop(L, 0);
  ChoreResource* track = chore ? chore->GetResource(index) : nullptr;
  if (!track) return 0;
  Animation& control = track->GetControlAnimation();
  // The value is found by name alone, with no type and kind 0.
  if (AnimationValueInterfaceBase* value = control.FindAnimatedValue(Symbol(name.c_str()), nullptr, 0)) {
    // RemoveAnimatedValue takes a Ptr, so the found value is wrapped in a local one for the call.
    Ptr<AnimationValueInterfaceBase> doomed(value);
    control.RemoveAnimatedValue(doomed);
  }
  return 0;
}

int ChoreAgentEnableRandomSFX(lua_State* L) {
  Chore* chore = ChoreArg(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  if (!chore || !agent) return 0;
  // The track must carry the world agent's own name, so a track that reaches this agent only
  // through a remap under another name is not found.
  ChoreAgent* track = chore->GetAgent(chore->FindAgentIndex(agent->GetName()));
  if (!track) return 0;
  DCArray<ChoreResource*> voices;
  for (int32_t i = 0; i < track->GetResourceCount(); ++i) {
    ChoreResource* resource = chore->GetResource(track->GetResourceIndex(i));
    if (!resource) continue;
    const String& name = resource->mResName;
    // The last dot decides: "line.vox" ends in "vox" and counts, "line.vox.bak" ends in "bak" and
    // does not, and a name without a dot is passed over.
    const size_t dot = name.rfind(".", String::npos, 1);
    if (dot != String::npos && String(name.c_str() + dot + 1) == "vox") voices.Append(resource);
  }
  // With no voice resources, every track keeps its current enabled state.
  if (voices.empty()) return 0;
  const int32_t chosen = ChooseRandomIndex(voices.size(), svm::RuntimeRandom());
  // Each voice's enabled state is set, and only the one at chosen is left on. Disabled resources
  // are skipped when agent instances are built, so the choice applies to chores played afterwards.
  for (int32_t i = 0; i < voices.size(); ++i) voices[i]->SetEnabled(i == chosen);
  return 0;
}

int ChoreForceLookAtConstraint(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String controllerName = StringArg(L, 2), valueName = StringArg(L, 3);
  const int32_t index = TruncatedArg(L, 4);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return 0;
  AnimationManager* manager = node->GetAnimationManager(Symbol(), true);
  // A chore controller is named after its chore when it is created, so the controller name here is
  // the chore's name.
  Ptr<PlaybackController> controller = manager->FindController(Symbol(controllerName.c_str()));
  // The ChoreInst is found as object data attached to the controller; a controller that is not a
  // chore's gives null and the call ends.
  ChoreInst* instance = controller ? ChoreInst::FromController(*controller) : nullptr;
  ChoreAgentInst* agentInst = instance ? instance->FindAgentInst(agent.Get()) : nullptr;
  if (!agentInst) return 0;
  // Only a quaternion mixer is searched; a value of any other type, or a missing one, ends the
  // call.
  auto* mixer =
      dynamic_cast<AnimationMixer<Quaternion>*>(agentInst->FindAnimatedValue(Symbol(valueName.c_str()), nullptr, 0));
  if (!mixer) return 0;
  // Inactive values are scanned as well as active ones, so a look-at that is not playing yet also
  // gets the forced constraint.
  for (auto* list : {&mixer->mActiveValues, &mixer->mInactiveValues})
    for (AnimationMixerValueInfo* record = list->GetHead(); record; record = record->NextInMixer())
      if (auto* value = dynamic_cast<Procedural_LookAt_Value*>(record->mpValue); value && value->mpOwner)
        value->mpOwner->SetForcedConstraintIndex(index);
  return 0;
}

} // namespace

void RegisterChoreScriptFunctions() {
  // The third string of each entry is the usage text shown for the function; the table is static
  // because it is handed to the registry by reference.
  static ScriptFunctionRegistration sFunctions[] = {
      {"ChorePlay", ChorePlay,
       "chore [, priority: integer = 100] [, chore agent: text, world agent: text]... -> controller or nil"},
      {"ChoreSetAgentRemap", ChoreSetAgentRemap, "[chore agent: text, world agent: text]... -> nothing"},
      {"ChorePlayAndWait", ChorePlayAndWait,
       "chore [, priority: integer = 100] [, chore agent: text, world agent: text]... -> waits, then nothing"},
      {"ChoreGetAgents", ChoreGetAgents, "chore -> table of agent names (keys from 0) or nil"},
      {"ChoreGetLength", ChoreGetLength, "chore -> number"},
      {"ChoreSetLength", ChoreSetLength, "chore, length: number -> boolean"},
      {"ChoreRemoveAgent", ChoreRemoveAgent, "chore, agent track: text -> boolean"},
      {"ChoreSetAttachmentAgent", ChoreSetAttachmentAgent,
       "chore, agent track: text, attach to agent: text, node: text -> nothing"},
      {"ChoreSetAttachmentPosition", ChoreSetAttachmentPosition,
       "chore, agent track: text, x: number, y: number, z: number -> nothing"},
      {"ChoreSetAttachmentRotation", ChoreSetAttachmentRotation,
       "chore, agent track: text, x: degrees, y: degrees, z: degrees -> nothing"},
      {"ChoreSetAttachmentQuaternion", ChoreSetAttachmentQuaternion,
       "chore, agent track: text, x: number, y: number, z: number, w: number -> nothing"},
      {"ChoreSetAttachmentPreserveWorldPos", SetAttachmentFlag<&ChoreAgent::Attachment::mbAttachPreserveWorldPos>,
       "chore, agent track: text, on: boolean -> nothing"},
      {"ChoreSetAttachmentLeaveAttached", SetAttachmentFlag<&ChoreAgent::Attachment::mbLeaveAttachedWhenComplete>,
       "chore, agent track: text, on: boolean -> nothing"},
      {"ChoreResourceRemoveAnimatedValue", ChoreResourceRemoveAnimatedValue,
       "chore, resource track: integer, value name: text -> nothing"},
      {"ChoreAgentEnableRandomSFX", ChoreAgentEnableRandomSFX, "chore, agent -> nothing"},
      {"ChoreForceLookAtConstraint", ChoreForceLookAtConstraint,
       "agent, controller name: text, value name: text, constraint: integer -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eChore, sFunctions);
}
