// The agent binding area's screen functions: agents on screen and under
// the cursor, through the view camera of the agent's scene and the agent's
// selectable. Script screen positions are fractions (0 .. 1, y down).
//
// The cursor's position is in window client pixels (no viewport origin
// taken off), so it goes unchanged to the pickers and to the camera's
// relative form, which take the viewport origin off once themselves.
#include "app/input/Cursor.h"
#include "core/Geometry.h"
#include "scene/AgentBindings.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCursor = 0;

// The view camera of the agent's scene; a camera without an agent of its
// own counts as none (its world transform would be undefined).
Camera* ViewCamera(const Ptr<Agent>& agent) {
  Scene* scene = agent ? agent->GetScene() : nullptr;
  Camera* camera = scene ? scene->GetViewCamera() : nullptr;
  return camera && camera->GetAgent() ? camera : nullptr;
}

Transform WorldTransform(const Ptr<Agent>& agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetGlobalTransform() : Transform();
}

float CameraDepth(const Camera& camera, const Vector3& world) { return camera.GetWorldTransform().ToLocal(world).z; }

Selectable* SelectableOf(const Ptr<Agent>& agent) { return agent ? Selectable::GetForAgent(agent.Get()) : nullptr; }

Vector2 Vector2Arg(lua_State* L, int index) {
  Vector2 v;
  ScriptManager::GetVector2(L, index, v);
  return v;
}

// A pixel position truncated toward zero. Far off the screen it is held at
// 2^30 either way: the conversion of a larger number is undefined, and the
// camera still takes the viewport's origin off the pixel.
int32_t Pixel(float position) {
  constexpr int32_t kFarOff = 1 << 30;
  return std::clamp(ScriptManager::TruncateNumber(position), -kFarOff, kFarOff);
}

// Fractions of the game window's display rectangle as pixels; (0, 0)
// without a game window.
void WindowPixels(const Vector2& fraction, int32_t& x, int32_t& y) {
  CameraEnvironment& env = Camera::Environment();
  x = y = 0;
  if (!env.HasGameWindow()) return;
  const Rect window = env.GetGameWindowRect();
  x = Pixel(float(window.Width()) * fraction.x);
  y = Pixel(float(window.Height()) * fraction.y);
}

// The world point at that camera depth on the ray through a window pixel;
// false without an agent, a view camera or a game window.
bool ScreenPosToWorldPos(const Ptr<Agent>& agent, int32_t x, int32_t y, float depth, Vector3& out) {
  Camera* camera = ViewCamera(agent);
  CameraEnvironment& env = Camera::Environment();
  if (!camera || !env.HasGameWindow()) return false;
  if (env.IsLetterboxed()) {
    out = camera->ScreenPosToWorldPos(x, y, depth, true);
    return true;
  }
  const Rect window = env.GetGameWindowRect();
  x = std::clamp(x, 0, std::max(window.Width(), 0));
  y = std::clamp(y, 0, std::max(window.Height(), 0));
  out = camera->ScreenPosToWorldPos(x, y, depth, false);
  return true;
}

Agent* PickAt(int32_t x, int32_t y, bool gameOnly, Scene* scene) {
  if (!Camera::Environment().HasGameWindow()) return nullptr;
  Selectable* hit = Selectable::PickAtScreenPos(x, y, gameOnly, scene);
  return hit ? hit->GetAgent() : nullptr;
}

int PushVectorOrNil(lua_State* L, bool have, const Vector3& v) {
  if (have) ScriptManager::PushVector3(L, v);
  else lua_pushnil(L);
  return lua_gettop(L);
}

// ---------------------------------------------------------------- picking

int AgentAtCursorPos(lua_State* L) {
  Agent* agent = nullptr;
  if (Cursor::GetCursor(kCursor)) {
    int32_t x = 0, y = 0;
    Cursor::GetPosition(kCursor, x, y);
    agent = PickAt(x, y, true, nullptr);
  }
  return ScriptPushAgent(L, agent);
}

int AgentIsUnderCursor(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  bool hit = false;
  Selectable* selectable = SelectableOf(agent);
  if (selectable && Cursor::GetCursor(kCursor)) {
    int32_t x = 0, y = 0;
    Cursor::GetPosition(kCursor, x, y);
    hit = selectable->IsHitAtScreenPos(x, y);
  }
  lua_pushboolean(L, hit);
  return lua_gettop(L);
}

int AgentAtScreenPos(lua_State* L) {
  const int n = lua_gettop(L);
  const Vector2 position = Vector2Arg(L, 1);
  const bool gameOnly = n < 2 || lua_toboolean(L, 2);
  Scene* scene = n >= 3 ? ScriptManager::GetScene(L, 3) : nullptr;
  lua_settop(L, 0);
  int32_t x = 0, y = 0;
  CameraEnvironment& env = Camera::Environment();
  if (env.IsLetterboxed()) {
    const Rect viewport = env.GetRenderViewport();
    x = Pixel(float(viewport.left) + float(viewport.Width()) * position.x);
    y = Pixel(float(viewport.top) + float(viewport.Height()) * position.y);
  } else {
    WindowPixels(position, x, y);
  }
  return ScriptPushAgent(L, PickAt(x, y, gameOnly, scene));
}

// Both boxes placed by their agents' world transforms.
template <bool (*test)(const BoundingBox&, const Transform&, const BoundingBox&, const Transform&)>
int BoxTest(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> other = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  Selectable* a = SelectableOf(agent);
  Selectable* b = SelectableOf(other);
  lua_pushboolean(L, a && b && test(a->mBoundingBox, WorldTransform(agent), b->mBoundingBox, WorldTransform(other)));
  return lua_gettop(L);
}

// ---------------------------------------------------------------- screen positions

int PushScreenPos(lua_State* L, const Ptr<Agent>& agent, bool selectionCentre) {
  if (!agent) return PushVectorOrNil(L, false, Vector3());
  Camera* camera = ViewCamera(agent);
  if (!camera) return PushVectorOrNil(L, true, Vector3());
  const Transform world = WorldTransform(agent);
  Vector3 point = world.mTrans;
  if (Selectable* selectable = selectionCentre ? SelectableOf(agent) : nullptr)
    point = world.ToWorld((selectable->mBoundingBox.mMin + selectable->mBoundingBox.mMax) * 0.5f);
  return PushVectorOrNil(L, true, camera->WorldPosToViewportPos(point));
}

int AgentGetScreenPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return PushScreenPos(L, agent, false);
}

int AgentGetSelectionScreenPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return PushScreenPos(L, agent, true);
}

// Places the agent's node at the world point (nothing when there is none).
void PlaceAt(const Ptr<Agent>& agent, int32_t x, int32_t y, float depth) {
  Vector3 point;
  Node* node = agent ? agent->GetNode() : nullptr;
  if (node && ScreenPosToWorldPos(agent, x, y, depth, point)) ScriptSetAgentWorldPos(*node, point);
}

// Agent, screen fractions as window pixels, and the depth when a third
// argument is passed; the stack is emptied.
struct ScreenPosArgs {
  Ptr<Agent> agent;
  int32_t x = 0, y = 0;
  bool hasDepth = false;
  float depth = 0.0f;
};
ScreenPosArgs ReadScreenPosArgs(lua_State* L) {
  ScreenPosArgs args;
  args.hasDepth = lua_gettop(L) >= 3;
  args.agent = ScriptGetAgentArg(L, 1);
  WindowPixels(Vector2Arg(L, 2), args.x, args.y);
  if (args.hasDepth) args.depth = float(lua_tonumber(L, 3));
  lua_settop(L, 0);
  return args;
}

// A depth below 0.001 (or none) keeps the agent's present camera depth;
// the near clip distance is the least.
int AgentSetWorldPosFromScreenPos(lua_State* L) {
  const ScreenPosArgs args = ReadScreenPosArgs(L);
  Camera* camera = ViewCamera(args.agent);
  if (!camera) return lua_gettop(L);
  float depth =
      args.hasDepth && args.depth >= 0.001f ? args.depth : CameraDepth(*camera, WorldTransform(args.agent).mTrans);
  if (depth <= camera->GetNearClip()) depth = camera->GetNearClip();
  PlaceAt(args.agent, args.x, args.y, depth);
  return lua_gettop(L);
}

// The depth as passed (no lower bound), else the near clip distance.
int AgentGetWorldPosFromScreenPos(lua_State* L) {
  const ScreenPosArgs args = ReadScreenPosArgs(L);
  Camera* camera = ViewCamera(args.agent);
  const float depth = args.hasDepth ? args.depth : camera ? camera->GetNearClip() : 0.0f;
  Vector3 point;
  return PushVectorOrNil(L, ScreenPosToWorldPos(args.agent, args.x, args.y, depth, point), point);
}

// At cursor 0's pixel and the agent's present camera depth.
bool CursorWorldPos(const Ptr<Agent>& agent, Vector3& point) {
  Camera* camera = ViewCamera(agent);
  if (!camera) return false;
  int32_t x = 0, y = 0;
  Cursor::GetPosition(kCursor, x, y);
  return ScreenPosToWorldPos(agent, x, y, CameraDepth(*camera, WorldTransform(agent).mTrans), point);
}

int AgentSetWorldPosFromCursorPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Vector3 point;
  Node* node = agent ? agent->GetNode() : nullptr;
  if (node && CursorWorldPos(agent, point)) ScriptSetAgentWorldPos(*node, point);
  return lua_gettop(L);
}

int AgentGetWorldPosFromCursorPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Vector3 point;
  return PushVectorOrNil(L, CursorWorldPos(agent, point), point);
}

int AgentGetPixelScale(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Camera* camera = ViewCamera(agent);
  lua_pushnumber(L, camera ? camera->GetPixelScale(WorldTransform(agent).mTrans) : 1.0f);
  return lua_gettop(L);
}

// ---------------------------------------------------------------- boxes

// World space only for exactly two arguments with a true second.
int AgentGetSelectionCenter(lua_State* L) {
  const bool world = lua_gettop(L) == 2 && lua_toboolean(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Selectable* selectable = SelectableOf(agent);
  if (!selectable) return PushVectorOrNil(L, false, Vector3());
  const Vector3 centre = (selectable->mBoundingBox.mMin + selectable->mBoundingBox.mMax) * 0.5f;
  return PushVectorOrNil(L, true, world ? WorldTransform(agent).ToWorld(centre) : centre);
}

int AgentIsOnScreen(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Camera* camera = ViewCamera(agent);
  Selectable* selectable = SelectableOf(agent);
  lua_pushboolean(L, camera && selectable &&
                         camera->IsBoxInFrustum(selectable->mBoundingBox, WorldTransform(agent), Vector3(1, 1, 1)));
  return lua_gettop(L);
}

// The low eight bits of the script number truncated toward zero, taken of
// the whole number rather than of a value held at the 32-bit range (3e9 is
// 0, not 255; -1 is 255); 0 for NaN and infinities, which have no bits to
// take.
int LowEightBits(double number) {
  if (!std::isfinite(number)) return 0;
  double low = std::fmod(std::trunc(number), 256.0);
  if (low < 0.0) low += 256.0;
  return int(low);
}

int AgentGetCorner(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const int index = LowEightBits(lua_tonumber(L, 2));
  lua_settop(L, 0);
  Vector3 corner;
  if (Selectable* selectable = SelectableOf(agent)) selectable->mBoundingBox.GetCorner(index, corner);
  return PushVectorOrNil(L, true, corner);
}

} // namespace

void RegisterAgentScreenScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"AgentAtCursorPos", AgentAtCursorPos, "none -> agent or nil"},
      {"AgentIsUnderCursor", AgentIsUnderCursor, "agent -> boolean"},
      {"AgentAtScreenPos", AgentAtScreenPos,
       "position: Vector2 [, game selectable only: boolean = true] [, scene] -> agent or nil"},
      {"AgentCollide", BoxTest<&BoundingBox::IntersectsOriented>, "agent, other: agent -> boolean"},
      {"AgentContaining", BoxTest<&BoundingBox::ContainsOriented>, "agent, other: agent -> boolean"},
      {"AgentGetScreenPos", AgentGetScreenPos, "agent -> Vector3 or nil"},
      {"AgentGetSelectionScreenPos", AgentGetSelectionScreenPos, "agent -> Vector3 or nil"},
      {"AgentSetWorldPosFromScreenPos", AgentSetWorldPosFromScreenPos,
       "agent, position: Vector2 [, depth: number] -> nothing"},
      {"AgentGetWorldPosFromScreenPos", AgentGetWorldPosFromScreenPos,
       "agent, position: Vector2 [, depth: number] -> Vector3 or nil"},
      {"AgentSetWorldPosFromCursorPos", AgentSetWorldPosFromCursorPos, "agent -> nothing"},
      {"AgentGetWorldPosFromCursorPos", AgentGetWorldPosFromCursorPos, "agent -> Vector3 or nil"},
      {"AgentGetPixelScale", AgentGetPixelScale, "agent -> number"},
      {"AgentGetSelectionCenter", AgentGetSelectionCenter, "agent [, world: boolean] -> Vector3 or nil"},
      {"AgentIsOnScreen", AgentIsOnScreen, "agent -> boolean"},
      {"AgentGetCorner", AgentGetCorner, "agent, corner: integer -> Vector3"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eAgent, sFunctions);
}
