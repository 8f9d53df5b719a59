// Engine script functions: full screen and windowed presentation, points
// between the game window's normalised coordinates and the render
// viewport's, the two sizes, and an agent's walk animator and look-at node.
#include "animation/SkeletonInstance.h"
#include "animation/controller/PlaybackController.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/EngineScriptFunctions.h"
#include "app/engine/GameWindow.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "navigation/agents/WalkAnimator.h"
#include "render/device/RenderDevice.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptManager.h"

#include <cmath>

namespace {

using namespace enginescript;

int ScriptFullScreen(lua_State* L) {
  // With no argument the call means "on". A false argument means windowed.
  const bool on = lua_gettop(L) == 0 || BoolArg(L, 1);
  lua_settop(L, 0);
  // ToggleWindowed flips the current state, so it is called only when the request differs from the
  // present mode. Leaving full screen also moves the window back to its saved corner.
  const bool windowed = RenderDevice::IsWindowed();
  if (on && windowed) {
    RenderDevice::ToggleWindowed(true);
  } else if (!on && !windowed) {
    RenderDevice::ToggleWindowed(true);
    if (GameWindow_PC* window = GameWindow_PC::Get()) window->RestoreWindowPosition();
  }
  return 0;
}

int ScriptIsFullScreen(lua_State* L) { return PushBoolean(L, !RenderDevice::IsWindowed()); }

// The client area and the viewport, when both can divide: without a
// window, or with an empty client area or viewport, the conversions have no
// answer.
bool ConversionRects(Rect& client, Rect& viewport) {
  GameWindow* window = GameWindow::GetGameWindow();
  if (!window) return false;
  window->GetClientRect(client);
  viewport = RenderDevice::GetViewport();
  return client.Width() != 0 && client.Height() != 0 && viewport.Width() != 0 && viewport.Height() != 0;
}

// A point the reader cannot read (after its line) counts as (0, 0).
Vector2 PointArg(lua_State* L) {
  Vector2 point;
  ScriptManager::GetVector2(L, 1, point);
  return point;
}

// Clears the stack, then pushes the pair as a Vector3 with z 0; scripts get that shape from every
// point and size result in this file.
int PushPoint(lua_State* L, float x, float y) {
  lua_settop(L, 0);
  return ScriptManager::PushVector3(L, Vector3(x, y, 0.0f));
}

int PushNil(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnil(L);
  return 1;
}

int ScriptWindowToViewport(lua_State* L) {
  // The point is read before the rectangles are checked, and every early return clears the stack
  // first.
  const Vector2 point = PointArg(L);
  Rect client, viewport;
  if (!ConversionRects(client, viewport)) return PushNil(L);
  // Converts the window fraction to whole client pixels, then measures from the viewport's corner
  // in viewport units. Example: a 1000x800 client, a viewport at left 100, top 0, 800x800, and the
  // point (0.5, 0.5) give pixel (500, 400), then (400/800, 400/800) = (0.5, 0.5). Points outside
  // the viewport fall outside 0..1; x 0.05 gives -50/800.
  const int px = ScriptManager::TruncateNumber(float(client.Width()) * point.x);
  const int py = ScriptManager::TruncateNumber(float(client.Height()) * point.y);
  return PushPoint(L, float(int64_t(px) - viewport.left) / float(viewport.Width()),
                   float(int64_t(py) - viewport.top) / float(viewport.Height()));
}

int ScriptViewportToWindow(lua_State* L) {
  const Vector2 point = PointArg(L);
  Rect client, viewport;
  if (!ConversionRects(client, viewport)) return PushNil(L);
  // The inverse of WindowToViewport. Both directions truncate to whole pixels, so a round trip can
  // come back up to one pixel short.
  const int64_t px = viewport.left + int64_t(ScriptManager::TruncateNumber(float(viewport.Width()) * point.x));
  const int64_t py = viewport.top + int64_t(ScriptManager::TruncateNumber(float(viewport.Height()) * point.y));
  return PushPoint(L, float(px) / float(client.Width()), float(py) / float(client.Height()));
}

int ScriptGetViewportDimensions(lua_State* L) {
  // Needs no window and has no nil case, unlike GetDeviceDimensions.
  const Rect viewport = RenderDevice::GetViewport();
  return PushPoint(L, float(viewport.Width()), float(viewport.Height()));
}

int ScriptGetDeviceDimensions(lua_State* L) {
  GameWindow* window = GameWindow::GetGameWindow();
  if (!window) return PushNil(L);
  Rect client;
  window->GetClientRect(client);
  return PushPoint(L, float(client.Width()), float(client.Height()));
}

WalkAnimator* AgentWalkAnimator(const Ptr<Agent>& agent) {
  // Null for a missing agent and for an agent without a walk animator; the walk-animator functions
  // below rely on this.
  return agent ? WalkAnimator::FromAgent(agent.Get()) : nullptr;
}

int ScriptAgentSetWalkAnimatorPrevPos(lua_State* L) {
  WalkAnimator* walker = AgentWalkAnimator(ScriptGetAgentArg(L, 1));
  Vector3 position;
  // The position is read even when there is no walk animator, and the update is then skipped
  // without any notice.
  ScriptManager::GetVector3(L, 2, position);
  lua_settop(L, 0);
  if (walker) walker->SetPrevPos(position);
  return 0;
}

// The member pointer picks the idle or the forward controller. A missing agent returns no values
// at all, while an agent with no walk animator or no controller returns nil.
int PushController(lua_State* L, PlaybackController* (WalkAnimator::*get)()) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (!agent) return 0;
  WalkAnimator* walker = AgentWalkAnimator(agent);
  PlaybackController* controller = walker ? (walker->*get)() : nullptr;
  if (!controller) {
    lua_pushnil(L);
    return 1;
  }
  ScriptPushPlaybackController(L, controller);
  controller->ModifyRefCount(-1); // the reference the walk animator gave
  return 1;
}

int ScriptAgentGetWalkAnimatorIdleController(lua_State* L) {
  return PushController(L, &WalkAnimator::GetIdleController);
}
int ScriptAgentGetWalkAnimatorForwardController(lua_State* L) {
  return PushController(L, &WalkAnimator::GetForwardController);
}

int ScriptAgentGetForwardAnimVelocity(lua_State* L) {
  // Returns the speed, the length of the velocity: (3, 4, 0) gives 5. Without a walk animator the
  // speed is 0.
  WalkAnimator* walker = AgentWalkAnimator(ScriptGetAgentArg(L, 1));
  const Vector3 v = walker ? walker->GetForwardAnimVelocity() : Vector3();
  return PushNumber(L, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
}

int ScriptAgentGetLookAtPosition(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  SkeletonInstance* skeleton = agent ? SkeletonInstance::FromAgent(agent.Get()) : nullptr;
  if (!skeleton) return PushNil(L);
  // The agent's property set must hold this key. Its value names the skeleton node; if the value
  // cannot be read, "LookHere" stays as the name.
  const Symbol key("Look-at Target Node Name");
  PropertySet* props = agent->GetAgentProps().GetObject();
  if (!props || !props->ExistKey(key, true)) return PushNil(L);
  String name("LookHere");
  props->GetKeyValue(key, name, 1);
  // Passing true lets a missing extra node be created under that name. Nil comes back only if none
  // results.
  SkeletonInstance::ExtraNode* extra = skeleton->FindOrAddExtraNode(Symbol(name), true);
  Node* node = extra ? extra->mNode.Get() : nullptr;
  if (!node) return PushNil(L);
  // The node's global position, not its position relative to the skeleton.
  return ScriptManager::PushVector3(L, node->GetGlobalPosition());
}

int ScriptWalkAnimatorUseCurrentPriorities(lua_State* L) {
  // Switches the priority scheme for all walk animators, then hands back the arguments.
  WalkAnimator::UseCurrentPriorities();
  return lua_gettop(L);
}

int ScriptWalkAnimatorUsePrioritiesVer2(lua_State* L) {
  WalkAnimator::UsePrioritiesVer2();
  return lua_gettop(L);
}

} // namespace

// The table is static because registration keeps pointers into it. The two window-to-viewport
// conversions are each registered under two names.
void RegisterEngineWindowScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"FullScreen", ScriptFullScreen, "[on: boolean = true] -> nothing"},
      {"IsFullScreen", ScriptIsFullScreen, "none -> boolean"},
      {"DeviceToViewport", ScriptWindowToViewport, "point: Vector2 -> Vector3 (x, y, 0) or nil"},
      {"ScreenToViewport", ScriptWindowToViewport, "point: Vector2 -> Vector3 (x, y, 0) or nil"},
      {"ViewportToDevice", ScriptViewportToWindow, "point: Vector2 -> Vector3 (x, y, 0) or nil"},
      {"ViewportToScreen", ScriptViewportToWindow, "point: Vector2 -> Vector3 (x, y, 0) or nil"},
      {"GetViewportDimensions", ScriptGetViewportDimensions, "none -> Vector3 (width, height, 0)"},
      {"GetDeviceDimensions", ScriptGetDeviceDimensions, "none -> Vector3 (width, height, 0) or nil"},
      {"AgentSetWalkAnimatorPrevPos", ScriptAgentSetWalkAnimatorPrevPos, "agent, position: Vector3 -> nothing"},
      {"AgentGetWalkAnimatorIdleController", ScriptAgentGetWalkAnimatorIdleController, "agent -> controller or nil"},
      {"AgentGetWalkAnimatorForwardController", ScriptAgentGetWalkAnimatorForwardController,
       "agent -> controller or nil"},
      {"AgentGetForwardAnimVelocity", ScriptAgentGetForwardAnimVelocity, "agent -> number"},
      {"AgentGetLookAtPosition", ScriptAgentGetLookAtPosition, "agent -> Vector3 or nil"},
      {"WalkAnimatorUseCurrentPriorities", ScriptWalkAnimatorUseCurrentPriorities, "none -> its arguments"},
      {"WalkAnimatorUsePrioritiesVer2", ScriptWalkAnimatorUsePrioritiesVer2, "none -> its arguments"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eEngine, sFunctions);
}
