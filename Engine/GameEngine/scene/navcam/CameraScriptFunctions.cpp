/*
 * Lua bindings for camera agents: each function reads its agent and arguments, clears the Lua
 * stack, then acts. Activation, screen projection, layer push and pop, and field of view work on
 * the node's Camera object and print a script error when the agent has none. Settle and settled
 * use the node's NavCam object and stay silent without one. The NavCam setters write keys of the
 * agent's properties instead. Each function returns lua_gettop after the clear, which is exactly
 * the number of values it pushed.
 */
#include "scene/navcam/CameraScriptFunctions.h"

#include "chore/ChoreTypes.h"
#include "core/ConsoleHook.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/navcam/NavCam.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cstring>

namespace {

template <class T>
T* ObjDataOf(Agent* agent) {
  // This is the same lookup as the text bindings use, generic over the object type. It returns
  // null for a missing agent, node or object.
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<T>(Symbol(), false) : nullptr;
}

// The agent's camera, or null after the message the six camera functions
// print for an agent without one.
Camera* CameraOrMessage(Agent* agent) {
  Camera* camera = ObjDataOf<Camera>(agent);
  // GetName is called on agent, so it must not be null. Every caller checks the agent before
  // calling here.
  if (!camera) ConsoleHookPrint(0, "ScriptError", ("Agent \"" + agent->GetName() + "\" is not a camera.\n").c_str());
  return camera;
}

void RaiseRenderDelay() {
  // Calls the scene hook with 1, and only when a hook is set.
  if (const auto& raise = Scene::Hooks().mRaiseRenderDelay) raise(1);
}

// The key in the agent's own properties.
template <class T>
void WriteKey(Agent* agent, const char* key, const T& value) {
  // Needs a non-null agent, and every caller checks for one first.
  ScriptWriteKey(agent->GetAgentProps().GetObject(), Symbol(key), value);
}

int CameraActivate(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (!agent) return 0;
  if (Camera* camera = CameraOrMessage(agent.Get())) {
    if (Scene* scene = agent->GetScene()) scene->SetCamera(camera);
    // Also when nothing changed: the next frame drawn shows this camera.
    RaiseRenderDelay();
  }
  return lua_gettop(L);
}

// A missing agent returns no value. An agent without a camera returns nil after the message. The
// vector is read before the stack is cleared.
int CameraGetScreenPosFromWorldPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Vector3 world;
  ScriptManager::GetVector3(L, 2, world);
  lua_settop(L, 0);
  if (!agent) return 0;
  if (Camera* camera = CameraOrMessage(agent.Get()))
    ScriptManager::PushVector3(L, camera->WorldPosToViewportPos(world));
  else lua_pushnil(L);
  return lua_gettop(L);
}

// One body serves CameraPush and CameraPop, with the scene member chosen at compile time. Nothing
// happens when the agent has no scene.
template <void (Scene::*Operation)(Camera*)>
int CameraLayerOperation(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (!agent) return 0;
  if (Camera* camera = CameraOrMessage(agent.Get()))
    if (Scene* scene = agent->GetScene()) (scene->*Operation)(camera);
  return lua_gettop(L);
}

int CameraSettle(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // The flag is read only with exactly two arguments. CameraSettle(cam) and CameraSettle(cam,
  // false, x) therefore both settle with true.
  const bool settle = n == 2 ? lua_toboolean(L, 2) != 0 : true;
  lua_settop(L, 0);
  if (NavCam* navCam = ObjDataOf<NavCam>(agent.Get())) navCam->Settle(settle);
  return lua_gettop(L);
}

int CameraGetFOV(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  // Reports mHFOV, or 0 for no agent or no camera. The 0 comes after the message when only the
  // camera is missing.
  Camera* camera = agent ? CameraOrMessage(agent.Get()) : nullptr;
  lua_pushnumber(L, camera ? camera->mHFOV : 0.0f);
  return lua_gettop(L);
}

int CameraSetFOV(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // lua_tonumber turns a non-number into 0, which is then passed to SetFieldOfView.
  const float fov = float(lua_tonumber(L, 2));
  lua_settop(L, 0);
  if (agent)
    if (Camera* camera = CameraOrMessage(agent.Get())) camera->SetFieldOfView(fov);
  return lua_gettop(L);
}

int CameraSetNavTarget(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> target = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  // Writes the target's name, not the agent itself, into the key.
  if (agent && target) WriteKey(agent.Get(), "NavCam - Target Agent", target->GetName());
  return lua_gettop(L);
}

// The offset and the home position: three numbers, not a vector.
template <const char* Key>
int CameraSetNavVector(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // Missing or non-numeric coordinates become 0: CameraSetNavHome(cam, 1, 2) writes (1, 2, 0).
  const Vector3 v(float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4)));
  lua_settop(L, 0);
  if (agent) WriteKey(agent.Get(), Key, v);
  return lua_gettop(L);
}
// Named arrays are used instead of literals because a string literal cannot be a template argument
// of CameraSetNavVector.
constexpr char kTargetOffsetKey[] = "NavCam - Target Offset";
constexpr char kHomePositionKey[] = "NavCam - Home Position";

int CameraSetNavMode(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = ScriptTextArg(L, 2);
  lua_settop(L, 0);
  if (!agent) return 0;
  // Names are compared case-sensitively, and only rows up to eAnimation_Pos_ProceduralLookAt
  // count. An unknown or later name leaves the key as it was, and only the first match is written.
  for (const MetaEnumRow& row : NavCam::EnumMode::kEnumValues) {
    if (row.mValue > NavCam::eAnimation_Pos_ProceduralLookAt || std::strcmp(row.mpName, name.c_str()) != 0) continue;
    NavCam::EnumMode mode;
    mode.mVal = row.mValue;
    if (PropertySet* props = agent->GetAgentProps().GetObject())
      props->SetKeyValue<NavCam::EnumMode>(Symbol("NavCam - Mode"), &mode, true);
    break;
  }
  return lua_gettop(L);
}

int CameraSetNavResetOnActivate(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // Only nil and false give false. Any other value, including 0, turns the reset on.
  const bool reset = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  if (agent) WriteKey(agent.Get(), "NavCam - Reset on Activate", reset);
  return lua_gettop(L);
}

int CameraSetNavChore(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  AnimOrChore chore;
  // The chore handle is read from argument 2 even when there is no agent, before the stack is
  // cleared.
  chore.SetChore(ScriptManager::GetHandle<Chore>(L, 2));
  lua_settop(L, 0);
  if (agent) WriteKey(agent.Get(), "NavCam - Animation", chore);
  return lua_gettop(L);
}

int CameraGetSettled(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  NavCam* navCam = ObjDataOf<NavCam>(agent.Get());
  // Answers true unless a NavCam exists and is moving. No agent or no NavCam reports settled.
  lua_pushboolean(L, !(navCam && navCam->mbMoving));
  return lua_gettop(L);
}

} // namespace

// The static array lives for the whole program. Push and Pop are two instances of one template,
// and the two vector setters differ only in their key.
void RegisterCameraScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"CameraActivate", CameraActivate, "camera agent -> nothing"},
      {"CameraGetScreenPosFromWorldPos", CameraGetScreenPosFromWorldPos,
       "camera agent, world position: Vector3 -> Vector3 or nil"},
      {"CameraPush", CameraLayerOperation<&Scene::PushCamera>, "camera agent -> nothing"},
      {"CameraPop", CameraLayerOperation<&Scene::PopCamera>, "camera agent -> nothing"},
      {"CameraSettle", CameraSettle, "camera agent [, settle: boolean = true] -> nothing"},
      {"CameraGetFOV", CameraGetFOV, "camera agent -> number"},
      {"CameraSetFOV", CameraSetFOV, "camera agent, field of view: number -> nothing"},
      {"CameraSetNavTarget", CameraSetNavTarget, "camera agent, target: agent -> nothing"},
      {"CameraSetNavTargetOffset", CameraSetNavVector<kTargetOffsetKey>,
       "camera agent, x: number, y: number, z: number -> nothing"},
      {"CameraSetNavHome", CameraSetNavVector<kHomePositionKey>,
       "camera agent, x: number, y: number, z: number -> nothing"},
      {"CameraSetNavMode", CameraSetNavMode, "camera agent, mode: text -> nothing"},
      {"CameraSetNavResetOnActivate", CameraSetNavResetOnActivate, "camera agent, reset: boolean -> nothing"},
      {"CameraSetNavChore", CameraSetNavChore, "camera agent, chore -> nothing"},
      {"CameraGetSettled", CameraGetSettled, "camera agent -> boolean"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eCamera, sFunctions);
}
