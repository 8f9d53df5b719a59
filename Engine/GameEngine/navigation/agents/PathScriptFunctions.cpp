/*
 * Script bindings for the path area. Each binding reads an agent from the Lua stack, and sometimes
 * a vector, a number or a second agent, then clears the stack with lua_settop(L, 0) before it acts
 * and pushes its result. Walking, waiting, stopping and path queries go through the agent's
 * PathMover, which is created on first use. Facing and matching write the agent's node directly.
 * The waiting forms suspend the calling script thread on the mover's playback controller.
 * RegisterPathScriptFunctions hands the whole table to the script registry under the path area.
 */
#include "navigation/agents/PathScriptFunctions.h"

#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "navigation/agents/PathMover.h"
#include "navigation/agents/PathTo.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cmath>

namespace {

// Always asks for creation, so even a pure query such as PathAgentIsPathing or
// PathAgentGetSpeedScale attaches a mover to an agent that had none.
PathMover* MoverOf(const Ptr<Agent>& agent) { return PathMover::FromAgent(agent.Get(), true); }

// lua_tonumber yields 0 for an argument that is not a number, so a missing scale or length reads
// as 0.
float NumberArg(lua_State* L, int index) { return float(lua_tonumber(L, index)); }

// Returns the count of pushed values, so a binding can return this call's result directly.
int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value);
  return 1;
}

int PushNumber(lua_State* L, float value) {
  lua_pushnumber(L, value);
  return 1;
}

// Suspends the calling script thread until the controller ends; the main
// stack has no coroutine to suspend.
int WaitFor(lua_State* L, PlaybackController* controller) {
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // Returning 0 pushes nothing, and the script carries on at once; for example, when WalkTo found
  // no agent or mover and the controller is null.
  if (!controller || !thread || L == ScriptManager::GetState()) return 0;
  // Registers the wait before yielding, so the thread is already tied to the controller when it
  // suspends.
  ScriptManager::WaitForController(thread, controller);
  return ScriptManager::YieldThread(L);
}

// Turns the agent about its own up axis to face the world point.
void FacePoint(Agent& agent, const Vector3& point) {
  Node* node = agent.GetNode();
  if (!node) return;
  const Quaternion r = node->GetGlobalQuaternion();
  const Vector3 p = node->GetGlobalPosition();
  // Brings the target into the agent's own frame, so the next line removes height along the
  // agent's up axis rather than the world's.
  Vector3 l = r.Conjugate().Rotate(point - p);
  l.y = 0.0f;
  // Example: an unrotated agent at the origin facing (3, 2, 4) gets l = (3, 0, 4) and faces the
  // level point (3, 0, 4).
  node->FacePosition(p + r.Rotate(l));
}

// Shared by the two walking bindings; yields a null controller when the agent is missing or no
// mover could be had.
Ptr<PlaybackController> WalkTo(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Vector3 destination;
  ScriptManager::GetVector3(L, 2, destination);
  // The agent and destination are read first; clearing afterwards makes the caller's push land at
  // index 1.
  lua_settop(L, 0);
  if (!agent) return nullptr;
  PathMover* mover = MoverOf(agent);
  if (!mover) return nullptr;
  // The mover is bound to the agent before every walk, so a newly created mover knows whom it
  // moves.
  mover->SetAgent(agent);
  return mover->PathToPos(destination);
}

// Always pushes exactly one value, the controller or nil, so the script can test the result.
int PathAgentTo(lua_State* L) {
  Ptr<PlaybackController> controller = WalkTo(L);
  if (controller) ScriptPushPlaybackController(L, controller.Get());
  else lua_pushnil(L);
  return 1;
}

int PathAgentToAndWait(lua_State* L) {
  Ptr<PlaybackController> controller = WalkTo(L);
  // When no walk started, WaitFor returns without yielding and the script is not suspended.
  return WaitFor(L, controller.Get());
}

int PathAgentWait(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  PathMover* mover = MoverOf(agent);
  if (!mover) return 0;
  mover->SetAgent(agent);
  // Waits on whatever controller the mover holds from its last walk; with no controller WaitFor
  // returns at once.
  Ptr<PlaybackController> controller = mover->GetController();
  return WaitFor(L, controller.Get());
}

int PathAgentFacePos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Vector3 point;
  ScriptManager::GetVector3(L, 2, point);
  lua_settop(L, 0);
  if (agent) FacePoint(*agent, point);
  return 0;
}

int PathAgentFaceAgent(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> target = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  if (agent && target && target->GetNode()) FacePoint(*agent, target->GetNode()->GetGlobalPosition());
  return 0;
}

int PathAgentMatchAgent(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> target = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  Node* targetNode = target ? target->GetNode() : nullptr;
  // Either agent lacking a node leaves everything unchanged.
  if (!node || !targetNode) return 0;
  const Quaternion tr = targetNode->GetGlobalQuaternion();
  const Vector3 tp = targetNode->GetGlobalPosition();
  // With a parent, the target's global placement is expressed in the parent's frame: local
  // rotation = parent⁻¹·target, local position = parent⁻¹ applied to (target − parent position).
  if (Node* parent = node->GetParent()) {
    const Quaternion q = parent->GetGlobalQuaternion().Conjugate();
    const Vector3 qp = parent->GetGlobalPosition();
    node->mLocalQuat = q * tr;
    node->mLocalPos = q.Rotate(tp - qp);
  } else {
    node->mLocalQuat = tr;
    node->mLocalPos = tp;
  }
  // The local fields were written directly, so the global transform must be invalidated for later
  // global queries to see the move.
  node->InvalidateGlobalTransform();
  return 0;
}

int PathAgentFaceCamera(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  // Each step passes null on, so a null agent ends with a null owner and FacePoint is never called
  // with it.
  Scene* scene = agent ? agent->GetScene() : nullptr;
  Camera* camera = scene ? scene->GetViewCamera() : nullptr;
  Agent* owner = camera ? camera->GetAgent() : nullptr;
  // Without a view camera there is nothing to face.
  if (owner && owner->GetNode()) FacePoint(*agent, owner->GetNode()->GetGlobalPosition());
  return 0;
}

int PathAgentIsPathing(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  PathMover* mover = MoverOf(agent);
  // False both with no mover and with a mover whose controller is absent or inactive.
  return PushBool(L, mover && mover->IsPathing());
}

int PathAgentStop(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  // Clears the mover's path through SetPath; nothing is pushed.
  if (PathMover* mover = MoverOf(agent)) mover->SetPath(nullptr);
  return 0;
}

int PathAgentGetSpeedScale(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  PathMover* mover = MoverOf(agent);
  // 0 when there is no mover.
  return PushNumber(L, mover ? mover->mScale : 0.0f);
}

int PathAgentSetSpeedScale(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const float scale = NumberArg(L, 2);
  lua_settop(L, 0);
  PathMover* mover = MoverOf(agent);
  // A scale of 0, which includes a non-numeric argument, is ignored; other values, negative ones
  // included, are stored.
  if (mover && scale != 0.0f) mover->mScale = scale;
  return 0;
}

// Pushes the point where the agent should stand to use the target: the target's position pushed
// out along its use direction by the sum of both walk radii.
int PathAgentGetUsePosition(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> target = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  Node* targetNode = target ? target->GetNode() : nullptr;
  if (!agent || !targetNode) return ScriptManager::PushVector3(L, Vector3());
  const PathTo* own = PathTo::FromAgent(agent.Get());
  const PathTo* theirs = PathTo::FromAgent(target.Get());
  // An agent without a PathTo module counts as radius 0, and its use direction defaults to +z in
  // the target's frame.
  const float r = (own ? own->mRadius : 0.0f) + (theirs ? theirs->mRadius : 0.0f);
  const Vector3 d = targetNode->GetGlobalQuaternion().Rotate(theirs ? theirs->mUseDir : Vector3(0.0f, 0.0f, 1.0f));
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const Vector3 b = targetNode->GetGlobalPosition();
  // A use direction of length 0 has no point at a distance: the target's
  // own position.
  return ScriptManager::PushVector3(L, length == 0.0f ? b : b + d * (r / length));
}

int PathAgentSetMaxPathLength(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const float length = NumberArg(L, 2);
  lua_settop(L, 0);
  // Only writes the agent property; PathTo registers a callback on this key to follow it.
  if (PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr)
    props->SetKeyValue(Symbol("Max Path Length"), &length, true);
  return 0;
}

int PathAgentGetWalkBoxes(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (!agent) {
    lua_pushnil(L);
    return 1;
  }
  Handle<WalkBoxes> boxes;
  if (PropertySet* props = agent->mhAgentProps.GetObject())
    props->GetKeyValue(Symbol("Walk Animator - Walk Boxes"), boxes, 1);
  // Falls back to the scene's walk boxes when the agent's own handle yields no object; nil is
  // pushed only when the resulting handle is empty.
  if (!boxes.GetObject() && agent->GetScene()) boxes = agent->GetScene()->GetWalkBoxes();
  if (boxes.IsEmpty()) {
    lua_pushnil(L);
    return 1;
  }
  return ScriptManager::PushHandle(L, boxes);
}

// Reads only argument 1 and leaves the stack alone, so callers can still read later arguments
// before clearing.
Path* PathOf(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  PathMover* mover = MoverOf(agent);
  return mover ? mover->GetPath() : nullptr;
}

int PathAgentDoesPathReachDestination(lua_State* L) {
  Path* path = PathOf(L);
  lua_settop(L, 0);
  return PushBool(L, path && path->ReachesTarget());
}

int PathAgentIsBlocked(lua_State* L) {
  Path* path = PathOf(L);
  lua_settop(L, 0);
  WalkBoxes* boxes = path ? path->mhWalkBoxes.GetObject() : nullptr;
  bool blocked = false;
  // Any path triangle that is in range and not walkable makes the result true; out-of-range
  // indices are skipped, and with no walk boxes the answer is false.
  if (boxes)
    for (int tri : path->mPathTris)
      if (tri >= 0 && tri < boxes->mTris.size() && !boxes->mTris[tri].Walkable()) blocked = true;
  return PushBool(L, blocked);
}

int PathAgentGetPathDistanceRemaining(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  PathMover* mover = MoverOf(agent);
  // 0 when there is no mover.
  return PushNumber(L, mover ? mover->GetDistanceRemaining() : 0.0f);
}

int PathAgentSamplePath(lua_State* L) {
  Path* path = PathOf(L);
  // Must be read before lua_settop clears the stack.
  const float distance = NumberArg(L, 2);
  lua_settop(L, 0);
  return ScriptManager::PushVector3(L, path ? path->GetPositionAtDistance(distance) : Vector3());
}

} // namespace

void RegisterPathScriptFunctions() {
  // Static, so the table outlives this call; each entry gives the script name, the binding and its
  // usage text.
  static ScriptFunctionRegistration sFunctions[] = {
      {"PathAgentTo", PathAgentTo, "agent, destination: Vector3 -> controller or nil"},
      {"PathAgentToAndWait", PathAgentToAndWait, "agent, destination: Vector3 -> waits, then nothing"},
      {"PathAgentWait", PathAgentWait, "agent -> waits, then nothing"},
      {"PathAgentFacePos", PathAgentFacePos, "agent, position: Vector3 -> nothing"},
      {"PathAgentFaceAgent", PathAgentFaceAgent, "agent, target: agent -> nothing"},
      {"PathAgentMatchAgent", PathAgentMatchAgent, "agent, target: agent -> nothing"},
      {"PathAgentFaceCamera", PathAgentFaceCamera, "agent -> nothing"},
      {"PathAgentIsPathing", PathAgentIsPathing, "agent -> boolean"},
      {"PathAgentStop", PathAgentStop, "agent -> nothing"},
      {"PathAgentGetSpeedScale", PathAgentGetSpeedScale, "agent -> number"},
      {"PathAgentSetSpeedScale", PathAgentSetSpeedScale, "agent, scale: number -> nothing"},
      {"PathAgentGetUsePosition", PathAgentGetUsePosition, "agent, target: agent -> Vector3"},
      {"PathAgentSetMaxPathLength", PathAgentSetMaxPathLength, "agent, length: number -> nothing"},
      {"PathAgentGetWalkBoxes", PathAgentGetWalkBoxes, "agent -> walk boxes handle or nil"},
      {"PathAgentDoesPathReachDestination", PathAgentDoesPathReachDestination, "agent -> boolean"},
      {"PathAgentIsBlocked", PathAgentIsBlocked, "agent -> boolean"},
      {"PathAgentGetPathDistanceRemaining", PathAgentGetPathDistanceRemaining, "agent -> number"},
      {"PathAgentSamplePath", PathAgentSamplePath, "agent, distance: number -> Vector3"},
  };
  RegisterScriptFunctions(ScriptBindingArea::ePath, sFunctions);
}
