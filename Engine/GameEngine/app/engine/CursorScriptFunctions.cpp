// The cursor script functions.
#include "app/engine/CursorScriptFunctions.h"

#include "app/engine/GameWindow.h"
#include "app/input/Cursor.h"
#include "core/ConsoleHook.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVMAux.h"

#include <algorithm>
#include <string>

namespace {

// The number goes through float and TruncateNumber; lua_tonumber reads a non-number as 0, so a bad
// cursor argument means cursor 0.
int IntArg(lua_State* L, int index) { return ScriptManager::TruncateNumber(float(lua_tonumber(L, index))); }
float FloatArg(lua_State* L, int index) { return float(lua_tonumber(L, index)); }
// lua_toboolean treats only nil and false as false, so a number 0 counts as true.
bool BoolArg(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// The cursor named by the argument at index (0 when it is absent); null,
// after the missing-cursor message unless quiet, when there is none.
Cursor* CursorArg(lua_State* L, int index, bool quiet = false) {
  // An absent argument means cursor 0, and a nil argument that is present also reads as 0 through
  // IntArg.
  const int cursorIndex = lua_gettop(L) >= index ? IntArg(L, index) : 0;
  return quiet ? Cursor::GetCursor(cursorIndex) : Cursor::GetCursorReporting(cursorIndex);
}

// The scene argument, or the first visible scene when it is absent.
Scene* SceneArg(lua_State* L, int index) {
  // A present argument goes to GetScene even when it is nil; only an absent one falls back to the
  // first visible scene.
  return lua_gettop(L) >= index ? ScriptManager::GetScene(L, index) : Scene::GetFirstVisibleScene();
}

int PushVector(lua_State* L, const Vector3& value) {
  // The stack is emptied so that the vector is the only value returned.
  lua_settop(L, 0);
  ScriptManager::PushVector3(L, value);
  return 1;
}

using scriptargs::Ignore;
using scriptargs::Nil;

// The view camera's agent's world position; (0, 0, 0) without one.
Vector3 CameraOrigin(const Camera* camera) {
  Agent* agent = camera ? camera->GetAgent() : nullptr;
  return agent ? agent->GetWorldPosition() : Vector3();
}

int CursorEnableMultiple(lua_State* L) {
  const bool enable = BoolArg(L, 1);
  // Cursors are only created here: a count at or below the current number creates none. With one
  // cursor, (true, 3) creates two.
  const int count = lua_gettop(L) >= 2 ? IntArg(L, 2) : 1;
  Cursor::SetMultipleEnabled(enable);
  while (Cursor::GetCount() < count) Cursor::Create();
  return Ignore(L);
}

int CursorSet(lua_State* L) {
  const Handle<PropertySet> props = ScriptManager::GetHandle<PropertySet>(L, 1);
  // Without a valid property set the cursor is never looked up, so no missing-cursor message
  // appears.
  if (!props.GetObject()) return Ignore(L);
  if (Cursor* cursor = CursorArg(L, 2)) cursor->SetProperties(props);
  return Ignore(L);
}

int CursorReset(lua_State* L) {
  if (Cursor* cursor = CursorArg(L, 1)) cursor->ApplyProperties();
  return Ignore(L);
}

// Dispatch is on the argument count. None confines the cursor, one boolean confines or frees it,
// and two tables set a clip rectangle from normalised corners. A wrong type with one or two
// arguments is ignored silently.
int CursorConfine(lua_State* L) {
  const int count = lua_gettop(L);
  GameWindow* window = GameWindow::GetGameWindow();
  if (!window) return Ignore(L);
  if (count == 0) {
    window->ConfineCursor(true);
  } else if (count == 1) {
    if (lua_type(L, 1) == LUA_TBOOLEAN) window->ConfineCursor(BoolArg(L, 1));
  } else if (count == 2) {
    if (lua_type(L, 1) == LUA_TTABLE && lua_type(L, 2) == LUA_TTABLE) {
      Vector2 first, second;
      ScriptManager::GetVector2(L, 1, first);
      ScriptManager::GetVector2(L, 2, second);
      int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      // The corners are passed unclamped, unlike CursorSetPos, which clamps to 0..1.
      NormalizedToWindowPixels(first.x, first.y, x1, y1);
      NormalizedToWindowPixels(second.x, second.y, x2, y2);
      window->SetCursorClipRect(x1, y1, x2, y2);
    }
  } else {
    // Only more than two arguments is reported.
    ConsoleHookPrintf(0, nullptr, "Too many arguments:  %d\n", count);
  }
  return Ignore(L);
}

int CursorGetPos(lua_State* L) {
  Cursor* cursor = CursorArg(L, 1);
  if (!cursor) return Nil(L);
  float x = 0.0f, y = 0.0f;
  // Read through the static getter with the found cursor's own index.
  Cursor::GetNormalizedPosition(cursor->GetIndex(), x, y);
  return PushVector(L, Vector3(x, y, 0.0f));
}

int CursorGetDevicePos(lua_State* L) {
  Cursor* cursor = CursorArg(L, 1);
  if (!cursor) return Nil(L);
  // The cursor's stored device coordinates, not normalised ones.
  return PushVector(L, Vector3(float(cursor->mPosX), float(cursor->mPosY), 0.0f));
}

int CursorSetAtScreenCenter(lua_State* L) {
  Cursor* cursor = CursorArg(L, 1);
  if (!cursor) return Ignore(L);
  GameWindow* window = GameWindow::GetGameWindow();
  if (!window) {
    ScriptManager::PrintError("There is no game window\n", 0);
    return Ignore(L);
  }
  Rect client;
  window->GetClientRect(client);
  // Half the client size, truncated: an 801 x 600 client puts the cursor at (400, 300).
  cursor->SetPosition(int32_t(float(client.Width()) * 0.5f), int32_t(float(client.Height()) * 0.5f));
  return Ignore(L);
}

int CursorSetPos(lua_State* L) {
  Vector2 position;
  ScriptManager::GetVector2(L, 1, position);
  if (Cursor* cursor = CursorArg(L, 2)) {
    int32_t x = 0, y = 0;
    // Each axis is clamped before conversion, so (1.3, -0.2) is placed as (1, 0).
    NormalizedToWindowPixels(std::clamp(position.x, 0.0f, 1.0f), std::clamp(position.y, 0.0f, 1.0f), x, y);
    cursor->SetPosition(x, y);
  }
  return Ignore(L);
}

int CursorHide(lua_State* L) {
  const bool hide = BoolArg(L, 1);
  // The argument means hide, so it is inverted for SetVisible.
  if (Cursor* cursor = CursorArg(L, 2)) cursor->SetVisible(!hide);
  return Ignore(L);
}

int CursorHidden(lua_State* L) {
  // A quiet lookup: asking about a cursor that does not exist answers nil without the
  // missing-cursor message.
  Cursor* cursor = CursorArg(L, 1, true);
  if (!cursor) return Nil(L);
  const bool hidden = !cursor->IsVisible();
  lua_settop(L, 0);
  lua_pushboolean(L, hidden);
  return 1;
}

int CursorEnable(lua_State* L) {
  const bool enable = BoolArg(L, 1);
  if (Cursor* cursor = CursorArg(L, 2)) cursor->SetEnabled(enable);
  return Ignore(L);
}

int CursorIsEnabled(lua_State* L) {
  Cursor* cursor = CursorArg(L, 1);
  // With no cursor this answers through Ignore, not Nil as CursorHidden does.
  if (!cursor) return Ignore(L);
  const bool enabled = cursor->IsEnabled();
  lua_settop(L, 0);
  lua_pushboolean(L, enabled);
  return 1;
}

int CursorSetTexture(lua_State* L) {
  const Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 1);
  if (Cursor* cursor = CursorArg(L, 2)) cursor->SetTexture(texture);
  return Ignore(L);
}

int CursorSetOffset(lua_State* L) {
  const float x = FloatArg(L, 1), y = FloatArg(L, 2);
  if (Cursor* cursor = CursorArg(L, 3)) cursor->SetOffset(x, y);
  return Ignore(L);
}

int CursorGetTexture(lua_State* L) {
  Cursor* cursor = CursorArg(L, 1);
  if (!cursor) return Nil(L);
  const Handle<Z7Texture> texture = cursor->GetTexture();
  lua_settop(L, 0);
  // A return of 0 means nothing was pushed, so nil keeps exactly one result on the stack.
  if (ScriptManager::PushHandle(L, texture) == 0) lua_pushnil(L);
  return 1;
}

int CursorSetSize(lua_State* L) {
  const float size = FloatArg(L, 1);
  if (Cursor* cursor = CursorArg(L, 2)) cursor->SetSize(size);
  return Ignore(L);
}

int CursorSetColor(lua_State* L) {
  // Missing components read as 0 through lua_tonumber; the cursor index is always the fifth
  // argument.
  const Color color(FloatArg(L, 1), FloatArg(L, 2), FloatArg(L, 3), FloatArg(L, 4));
  if (Cursor* cursor = CursorArg(L, 5)) cursor->SetColor(color);
  return Ignore(L);
}

// The scene's view camera, or null after the message that says why.
Camera* ViewCameraOf(Scene* scene) {
  if (!scene) {
    ScriptManager::PrintError("Invalid Scene\n", 0);
    return nullptr;
  }
  Camera* camera = scene->GetViewCamera();
  if (!camera) ScriptManager::PrintError("Scene '" + scene->GetName() + "' has no view Camera\n", 0);
  return camera;
}

int ScreenPosToWorldDir(lua_State* L) {
  Vector2 position;
  ScriptManager::GetVector2(L, 1, position);
  Camera* camera = ViewCameraOf(SceneArg(L, 2));
  // Without a camera the answer is (0, 0, 0), after ViewCameraOf's message. Otherwise the
  // normalised position becomes viewport pixels, truncated to integers, before the direction is
  // asked for.
  if (!camera) return PushVector(L, Vector3());
  const Vector2 pixels = Camera::ViewportFractionToPixels(position);
  return PushVector(L, camera->ViewportPosToWorldDir(int32_t(pixels.x), int32_t(pixels.y)));
}

// Without a visible scene or view camera these say why, as
// ScreenPosToWorldDir does, and answer (0, 0, 0).
int CursorGet3DOrigin(lua_State* L) {
  Camera* camera = ViewCameraOf(SceneArg(L, 1));
  return PushVector(L, CameraOrigin(camera));
}

int CursorGet3DDirection(lua_State* L) {
  Camera* camera = ViewCameraOf(SceneArg(L, 1));
  if (!camera) return PushVector(L, Vector3());
  int32_t x = 0, y = 0;
  // Always uses cursor 0's pixel position, whatever scene is given.
  Cursor::GetPosition(0, x, y);
  return PushVector(L, camera->ViewportPosToWorldDir(x, y));
}

int CursorGetAgent(lua_State* L) {
  const int index = lua_gettop(L) >= 1 ? IntArg(L, 1) : 0;
  // Nil comes back when no agent is under the cursor, when the agent has no script object, or when
  // its table cannot be pushed.
  const Ptr<Agent> agent = GetAgentUnderCursor(index, true);
  Ptr<ScriptObject> object = agent ? ScriptManager::GetAgentScriptObject(agent.Get()) : Ptr<ScriptObject>();
  lua_settop(L, 0);
  if (!object || !object->PushTable(L)) lua_pushnil(L);
  return 1;
}

int CursorGetPointOnAgent(lua_State* L) {
  const Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Selectable* selectable = agent ? Selectable::GetForAgent(agent.Get()) : nullptr;
  Scene* scene = agent ? agent->GetScene() : nullptr;
  Camera* camera = scene ? scene->GetViewCamera() : nullptr;
  // Answers (0, 0, 0) without any message when the agent is missing, has no Selectable, is not
  // game-selectable, or its scene has no view camera.
  if (!selectable || !selectable->mbGameSelectable || !camera) return PushVector(L, Vector3());
  int32_t x = 0, y = 0;
  Cursor::GetPosition(0, x, y);
  const Vector3 origin = CameraOrigin(camera);
  // The ray becomes a finite segment of 10000 times the direction, so a box beyond the segment's
  // end gives no hit.
  const Vector3 far = origin + camera->ScreenPosToWorldDir(x, y) * 10000.0f;
  const Transform world = agent->GetWorldTransform();
  Vector3 hit;
  // Both ends are moved into the agent's local space, where the selectable's box is tested
  // axis-aligned; the hit is moved back to world space.
  if (!ClipSegmentToBox(world.ToLocal(origin), world.ToLocal(far), selectable->mBoundingBox.mMin,
                        selectable->mBoundingBox.mMax, hit))
    return PushVector(L, Vector3());
  return PushVector(L, world.ToWorld(hit));
}

// The outcode of a point against the box.
int Outcode(const Vector3& p, const Vector3& lo, const Vector3& hi) {
  // Each face has its own bit, and the tests are strict, so 0 means inside or on the box. With lo
  // (0,0,0), hi (1,1,1) and p (2,-1,0.5), x above gives 8 and y below gives 2, so the code is 10.
  int code = 0;
  if (p.x < lo.x) code |= 4;
  if (p.x > hi.x) code |= 8;
  if (p.y < lo.y) code |= 2;
  if (p.y > hi.y) code |= 1;
  if (p.z < lo.z) code |= 16;
  if (p.z > hi.z) code |= 32;
  return code;
}

} // namespace

bool ClipSegmentToBox(const Vector3& o, const Vector3& f, const Vector3& lo, const Vector3& hi, Vector3& hit) {
  const int codeO = Outcode(o, lo, hi), codeF = Outcode(f, lo, hi);
  // If either end is inside, o is the answer, even when only f is inside.
  if (codeO == 0 || codeF == 0) {
    hit = o;
    return true;
  }
  // A shared bit means both ends lie beyond the same face, so the segment cannot reach the box.
  if (codeO & codeF) return false;
  // A face can be crossed only if its bit differs between the ends; then one end is strictly
  // outside that plane and the other is not, so d on that axis is non-zero and t lies in 0..1.
  const int crossed = codeO ^ codeF;
  const Vector3 d = f - o;
  // The faces in order: x minimum, x maximum, y minimum, y maximum, z
  // minimum, z maximum; each with its axis, plane and outcode bit.
  const struct {
    int axis;
    float plane;
    int bit;
  } faces[] = {{0, lo.x, 4}, {0, hi.x, 8}, {1, lo.y, 2}, {1, hi.y, 1}, {2, lo.z, 16}, {2, hi.z, 32}};
  auto at = [](const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
  // 2 is larger than any t on the segment, so the first candidate inside the face wins; the
  // smallest t is the entry point nearest o.
  float bestT = 2.0f;
  bool found = false;
  for (const auto& face : faces) {
    if (!(crossed & face.bit)) continue;
    const float t = (face.plane - at(o, face.axis)) / at(d, face.axis);
    const Vector3 p = o + d * t;
    bool inside = true;
    for (int axis = 0; axis < 3; ++axis)
      if (axis != face.axis && (at(p, axis) < at(lo, axis) || at(p, axis) > at(hi, axis))) inside = false;
    if (inside && t < bestT) {
      bestT = t;
      hit = p;
      found = true;
    }
  }
  return found;
}

void RegisterCursorScriptFunctions() {
  // Static, so the array is built once and lives for the program; a second call passes the same
  // array again. The third string of each entry is the function's argument and result text.
  static ScriptFunctionRegistration sFunctions[] = {
      {"CursorEnableMultiple", CursorEnableMultiple, "enable: boolean [, count: integer = 1] -> nothing"},
      {"CursorSet", CursorSet, "property set [, cursor: integer = 0] -> nothing"},
      {"CursorReset", CursorReset, "[cursor: integer = 0] -> nothing"},
      {"CursorConfine", CursorConfine, "none, or confine: boolean, or corner: Vector2, corner: Vector2 -> nothing"},
      {"CursorGetPos", CursorGetPos, "[cursor: integer = 0] -> Vector3 (x, y normalised) or nil"},
      {"CursorGetDevicePos", CursorGetDevicePos, "[cursor: integer = 0] -> Vector3 (x, y in pixels) or nil"},
      {"CursorSetAtScreenCenter", CursorSetAtScreenCenter, "[cursor: integer = 0] -> nothing"},
      {"CursorSetPos", CursorSetPos, "position: Vector2 (normalised) [, cursor: integer = 0] -> nothing"},
      {"CursorHide", CursorHide, "hide: boolean [, cursor: integer = 0] -> nothing"},
      {"CursorHidden", CursorHidden, "[cursor: integer = 0] -> boolean or nil"},
      {"CursorEnable", CursorEnable, "enable: boolean [, cursor: integer = 0] -> nothing"},
      {"CursorIsEnabled", CursorIsEnabled, "[cursor: integer = 0] -> boolean"},
      {"CursorSetTexture", CursorSetTexture, "texture [, cursor: integer = 0] -> nothing"},
      {"CursorSetOffset", CursorSetOffset, "x: number, y: number [, cursor: integer = 0] -> nothing"},
      {"CursorGetTexture", CursorGetTexture, "[cursor: integer = 0] -> texture handle or nil"},
      {"CursorSetSize", CursorSetSize, "size: number [, cursor: integer = 0] -> nothing"},
      {"CursorSetColor", CursorSetColor,
       "r: number, g: number, b: number, a: number [, cursor: integer = 0] -> nothing"},
      {"ScreenPosToWorldDir", ScreenPosToWorldDir, "position: Vector2 (normalised) [, scene] -> Vector3"},
      {"CursorGet3DOrigin", CursorGet3DOrigin, "[scene] -> Vector3"},
      {"CursorGet3DDirection", CursorGet3DDirection, "[scene] -> Vector3"},
      {"CursorGetAgent", CursorGetAgent, "[cursor: integer = 0] -> agent or nil"},
      {"CursorGetPointOnAgent", CursorGetPointOnAgent, "agent -> Vector3"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eCursor, sFunctions);
}
