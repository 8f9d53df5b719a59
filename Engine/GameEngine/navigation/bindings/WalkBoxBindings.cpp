/*
 * Script functions over walk boxes: they find where the ray from the view camera through the mouse
 * cursor meets the boxes, snap a position onto them, test whether a position lies on an enabled
 * triangle, set triangles' disabled flag one at a time, all at once or inside an agent's grown
 * selection box, and move a vertex. Each binding reads its arguments, empties the Lua stack,
 * pushes its results and returns how many it pushed, so zero means no result.
 */
#include "navigation/bindings/WalkBoxBindings.h"

#include "app/input/Cursor.h"
#include "navigation/WalkBoxes.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

namespace {

// The walk boxes named by the argument, loaded now when they can be;
// null otherwise.
WalkBoxes* WalkBoxesArg(lua_State* L, int index) { return ScriptManager::GetHandle<WalkBoxes>(L, index).GetObject(); }

// The number is truncated to an integer, so a script passing 2.7 addresses triangle or vertex 2.
int IntArg(lua_State* L, int index) {
  return ScriptManager::TruncateNumber(static_cast<float>(lua_tonumber(L, index)));
}

// The agent's Selectable object data under the default Symbol, or null when the agent, its node or
// that data is absent.
Selectable* SelectableOf(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

// Prints the error and returns one nil result.
int Failed(lua_State* L) {
  ScriptManager::PrintError(ScriptManager::GetFunctionName() + " failed execution.\n");
  lua_pushnil(L);
  return lua_gettop(L);
}

int WalkBoxesGetClickPos(lua_State* L) {
  int n = lua_gettop(L);
  lua_checkstack(L, 2);
  WalkBoxes* given = n == 1 ? WalkBoxesArg(L, 1) : nullptr;
  // With two arguments the first is ignored and the scene comes from the second.
  Scene* scene = n == 2 ? ScriptManager::GetScene(L, 2) : Scene::GetFirstVisibleScene();
  // The arguments are read before this point, because clearing the stack discards them.
  lua_settop(L, 0);
  if (!scene) return Failed(L);
  WalkBoxes* boxes = n == 1 ? given : scene->GetWalkBoxes().GetObject();
  // Walk boxes without triangles have no point to give.
  if (!boxes || boxes->mTris.empty()) return Failed(L);
  Camera* camera = scene->GetViewCamera();
  Agent* agent = camera ? camera->GetAgent() : nullptr;
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return Failed(L);
  int32_t x = 0, y = 0;
  Cursor::GetPosition(0, x, y);
  Vector3 origin = node->GetGlobalPosition();
  Vector3 direction = camera->ScreenPosToWorldDir(x, y);
  Vector3 out;
  // The ray starts at the camera node's world position and points through the cursor pixel.
  boxes->IntersectRay(origin, direction, 0.0f, out, false, -1.0f);
  ScriptManager::PushVector3(L, out);
  return lua_gettop(L);
}

int WalkBoxesPosOnWalkBoxes(lua_State* L) {
  int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Vector3 pos;
  ScriptManager::GetVector3(L, 1, pos);
  float radius = static_cast<float>(lua_tonumber(L, 2));
  WalkBoxes* boxes = nullptr;
  float maxHeight = -1.0f;
  // Three or more arguments name the walk boxes, which may resolve to null. Exactly two use the
  // first visible scene's boxes. With fewer there are no boxes, and out is pushed without being
  // snapped.
  if (n >= 3) {
    boxes = WalkBoxesArg(L, 3);
    if (n >= 4) maxHeight = static_cast<float>(lua_tonumber(L, 4));
  } else if (n == 2) {
    if (Scene* scene = Scene::GetFirstVisibleScene()) boxes = scene->GetWalkBoxes().GetObject();
  }
  lua_settop(L, 0);
  Vector3 out;
  if (boxes) boxes->SnapToWalkBoxes(pos, radius, out, false, maxHeight);
  ScriptManager::PushVector3(L, out);
  return lua_gettop(L);
}

int WalkBoxesEnableAll(lua_State* L) {
  lua_checkstack(L, 2);
  WalkBoxes* boxes = WalkBoxesArg(L, 1);
  lua_settop(L, 0);
  if (boxes) boxes->EnableAll();
  return lua_gettop(L);
}

int WalkBoxesDisableTri(lua_State* L) {
  int n = lua_gettop(L);
  lua_checkstack(L, 2);
  WalkBoxes* boxes = WalkBoxesArg(L, 1);
  int tri = IntArg(L, 2);
  // A missing third argument means disable; an explicit false clears the flag instead.
  bool disable = n < 3 || lua_toboolean(L, 3);
  lua_settop(L, 0);
  if (boxes && tri >= 0 && tri < boxes->mTris.size()) {
    int32_t& flags = boxes->mTris[tri].mFlags.mFlags;
    flags = disable ? flags | WalkBoxes::kTriDisabled : flags & ~WalkBoxes::kTriDisabled;
  }
  return lua_gettop(L);
}

// The selection box of the agent, grown, switches the triangles under it.
int SetAreaAroundAgent(lua_State* L, bool enable) {
  int n = lua_gettop(L);
  lua_checkstack(L, 2);
  WalkBoxes* boxes = WalkBoxesArg(L, 1);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 2);
  Vector3 grow;
  // The margin is read only when disabling; enabling always uses the bare selection box.
  if (!enable && n >= 3) {
    if (lua_isnumber(L, 3)) {
      float s = static_cast<float>(lua_tonumber(L, 3));
      // A single number grows every axis equally. For example, 0.5 turns a box from -1 to 1 into
      // one from -1.5 to 1.5.
      grow = Vector3(s, s, s);
    } else {
      ScriptManager::GetVector3(L, 3, grow);
    }
  }
  lua_settop(L, 0);
  Selectable* selectable = SelectableOf(agent.Get());
  if (!boxes || !selectable) return lua_gettop(L);
  BoundingBox box = selectable->mBoundingBox;
  box.mMin -= grow;
  box.mMax += grow;
  // The box is in the agent's local space, and the node's global transform places it over the
  // triangles.
  boxes->SetTrisInBox(box, agent->GetNode()->GetGlobalTransform(), enable);
  return lua_gettop(L);
}

int WalkBoxesDisableAreaAroundAgent(lua_State* L) { return SetAreaAroundAgent(L, false); }
int WalkBoxesEnableAreaAroundAgent(lua_State* L) { return SetAreaAroundAgent(L, true); }

int WalkBoxesValidatePosition(lua_State* L) {
  lua_checkstack(L, 2);
  WalkBoxes* boxes = WalkBoxesArg(L, 1);
  Vector3 pos;
  ScriptManager::GetVector3(L, 2, pos);
  lua_settop(L, 0);
  // The result is false when there are no boxes, when the position is over no triangle, or when
  // that triangle is disabled.
  int tri = boxes ? boxes->FindTri(pos) : -1;
  lua_pushboolean(L, tri >= 0 && !(boxes->mTris[tri].mFlags.mFlags & WalkBoxes::kTriDisabled));
  return lua_gettop(L);
}

int WalkBoxesSetVertexPos(lua_State* L) {
  lua_checkstack(L, 2);
  WalkBoxes* boxes = WalkBoxesArg(L, 1);
  int vert = IntArg(L, 2);
  Vector3 pos;
  ScriptManager::GetVector3(L, 3, pos);
  lua_settop(L, 0);
  // An index outside the vertex list is ignored without an error.
  if (boxes && vert >= 0 && vert < boxes->mVerts.size()) boxes->mVerts[vert].mPos = pos;
  return lua_gettop(L);
}

} // namespace

void RegisterWalkBoxScriptFunctions() {
  // The table is static because registration keeps pointers into it after this call returns.
  static ScriptFunctionRegistration sFunctions[] = {
      {"WalkBoxesGetClickPos", WalkBoxesGetClickPos, "none, or walk boxes, or (ignored, scene) -> Vector3 or nil"},
      {"WalkBoxesPosOnWalkBoxes", WalkBoxesPosOnWalkBoxes,
       "position: Vector3, radius: number [, walk boxes] [, max height: number] -> Vector3"},
      {"WalkBoxesEnableAll", WalkBoxesEnableAll, "walk boxes -> nothing"},
      {"WalkBoxesDisableTri", WalkBoxesDisableTri,
       "walk boxes, triangle: integer [, disable: boolean = true] -> nothing"},
      {"WalkBoxesDisableAreaAroundAgent", WalkBoxesDisableAreaAroundAgent,
       "walk boxes, agent [, margin: number or Vector3] -> nothing"},
      {"WalkBoxesEnableAreaAroundAgent", WalkBoxesEnableAreaAroundAgent, "walk boxes, agent -> nothing"},
      {"WalkBoxesValidatePosition", WalkBoxesValidatePosition, "walk boxes, position: Vector3 -> boolean"},
      {"WalkBoxesSetVertexPos", WalkBoxesSetVertexPos, "walk boxes, vertex: integer, position: Vector3 -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eWalkBoxes, sFunctions);
}
