// The agent binding area's transform functions: local and world positions
// and rotations of an agent's node (or of one of its skeleton joints),
// conversions between world space and the agent's own space, turning and
// facing. Angles cross the script boundary in degrees.
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "scene/AgentBindings.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cmath>

namespace {

// Single precision on purpose: scripts see the same rounding as stored
// rotations always had.
constexpr float kToRadians = 0.017453292f;
// Degrees per radian, kept in single precision like kToRadians.
constexpr float kToDegrees = 57.29578f;

// Null both for a null agent and for an agent that has no node.
Node* AgentNode(const Ptr<Agent>& agent) { return agent ? agent->GetNode() : nullptr; }

// The optional node-name argument: read only when the call passes that
// many arguments.
String NodeNameArg(lua_State* L, int index) { return lua_gettop(L) >= index ? ScriptTextArg(L, index) : String(); }

// The agent's own node for the empty name, else the node of its skeleton
// joint of that name; null (after the error line) when there is none.
Node* ResolveNode(Agent& agent, const String& name) {
  // An empty name returns the agent's own node without asking the skeleton hook.
  if (name.empty()) return agent.GetNode();
  Node* joint = nullptr;
  // With no skeleton-joint hook installed, every non-empty name ends at the error line below.
  if (const auto& find = Scene::Hooks().mFindSkeletonJoint) joint = find(agent, Symbol(name));
  if (!joint) ConsoleHookPrint(0, "ScriptError", ("Unable to find node named \"" + name + "\"\n").c_str());
  return joint;
}

Vector3 EulerDegrees(const Quaternion& q) {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  q.GetEuler(x, y, z);
  return Vector3(x * kToDegrees, y * kToDegrees, z * kToDegrees);
}

Quaternion FromEulerDegrees(const Vector3& degrees) {
  Quaternion q;
  q.SetEuler(degrees.x * kToRadians, degrees.y * kToRadians, degrees.z * kToRadians);
  return q;
}

// Sets the local rotation so that the node's world rotation becomes q.
void SetWorldRotation(Node& node, const Quaternion& q) {
  Node* parent = node.GetParent();
  // For a root node the local rotation is q itself; otherwise the parent's world rotation is
  // undone first, so parent times local equals q for a unit parent rotation.
  node.SetLocalQuaternion(parent ? parent->GetGlobalQuaternion().Conjugate() * q : q);
}

// Turns the node about its own axis by the quaternion r (normalised first).
void TurnLocal(Node& node, Quaternion r) {
  r.Normalize();
  // Multiplying on the right applies r in the node's own frame, after its current rotation.
  node.SetLocalQuaternion(node.mLocalQuat * r);
}

// The node pointer is used only as a flag: null pushes nil, anything else pushes v.
int PushVectorOrNil(lua_State* L, const Node* node, const Vector3& v) {
  if (node) ScriptManager::PushVector3(L, v);
  else lua_pushnil(L);
  return lua_gettop(L);
}

// ---------------------------------------------------------------- local

int AgentGetPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = NodeNameArg(L, 2);
  lua_settop(L, 0);
  // A joint name that cannot be resolved gives nil, the same as a missing agent or node.
  Node* node = agent && agent->GetNode() ? ResolveNode(*agent, name) : nullptr;
  return PushVectorOrNil(L, node, node ? node->mLocalPos : Vector3());
}

int AgentSetPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Node* node = AgentNode(agent);
  // The vector argument is read only when there is a node to move.
  const Vector3 position = node ? scriptargs::VectorArg(L, 2) : Vector3();
  lua_settop(L, 0);
  if (node) node->SetLocalPosition(position);
  return lua_gettop(L);
}

int AgentGetRot(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = NodeNameArg(L, 2);
  lua_settop(L, 0);
  if (!AgentNode(agent)) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  Node* node = ResolveNode(*agent, name);
  // A joint that is not found pushes a zero vector rather than nil, unlike AgentGetQuat.
  ScriptManager::PushVector3(L, node ? EulerDegrees(node->mLocalQuat) : Vector3());
  return lua_gettop(L);
}

int AgentGetQuat(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = NodeNameArg(L, 2);
  lua_settop(L, 0);
  if (!AgentNode(agent)) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  // A joint that is not found gives no value at all.
  if (Node* node = ResolveNode(*agent, name)) ScriptManager::PushQuaternion(L, node->mLocalQuat);
  return lua_gettop(L);
}

int AgentSetRot(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 degrees = scriptargs::VectorArg(L, 2);
  const String name = NodeNameArg(L, 3);
  lua_settop(L, 0);
  if (!AgentNode(agent)) return lua_gettop(L);
  if (Node* node = ResolveNode(*agent, name)) node->SetLocalQuaternion(FromEulerDegrees(degrees));
  return lua_gettop(L);
}

// Stored as given, not normalised.
int AgentSetRotFromQuat(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Quaternion rotation = scriptargs::RotationArg(L, 2);
  const String name = NodeNameArg(L, 3);
  lua_settop(L, 0);
  if (!AgentNode(agent)) return lua_gettop(L);
  if (Node* node = ResolveNode(*agent, name)) node->SetLocalQuaternion(rotation);
  return lua_gettop(L);
}

int AgentIncYRot(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // A turn of angle a about Y is the quaternion (0, sin(a/2), 0, cos(a/2)); for 90 degrees half is
  // about 0.785 and the quaternion is about (0, 0.707, 0, 0.707).
  const float half = float(lua_tonumber(L, 2)) * kToRadians * 0.5f;
  lua_settop(L, 0);
  if (Node* node = AgentNode(agent)) TurnLocal(*node, Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)));
  return lua_gettop(L);
}

// The axis is not normalised first; a zero axis gives no turn.
int AgentIncRot(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 axis = scriptargs::VectorArg(L, 2);
  const float half = float(lua_tonumber(L, 3)) * kToRadians * 0.5f;
  lua_settop(L, 0);
  // With axis (0, 2, 0) and 90 degrees the quaternion is about (0, 1.414, 0, 0.707); after
  // TurnLocal normalises it, it is about (0, 0.894, 0, 0.447), a turn of about 127 degrees.
  const float s = std::sin(half);
  if (Node* node = AgentNode(agent)) TurnLocal(*node, Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
  return lua_gettop(L);
}

// The world rotation only for exactly two arguments with a true second.
int PushTurnedAxis(lua_State* L, const Vector3& axis) {
  // The argument count is read before the stack is emptied, and a second argument counts only when
  // there are exactly two.
  const bool world = lua_gettop(L) == 2 && lua_toboolean(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Node* node = AgentNode(agent);
  if (!node) return PushVectorOrNil(L, node, Vector3());
  // The world rotation is the node's global quaternion; otherwise only the node's local rotation
  // turns the axis.
  const Quaternion& q = world ? node->GetGlobalQuaternion() : node->mLocalQuat;
  return PushVectorOrNil(L, node, q.Rotate(axis));
}

// Forward is the node's +Z axis turned by its rotation.
int AgentGetForwardVec(lua_State* L) { return PushTurnedAxis(L, Vector3(0.0f, 0.0f, 1.0f)); }
// Minus X: the camera projection puts camera-space -X on the screen's right.
int AgentGetRightVec(lua_State* L) { return PushTurnedAxis(L, Vector3(-1.0f, 0.0f, 0.0f)); }

// ---------------------------------------------------------------- world

int AgentGetWorldPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = NodeNameArg(L, 2);
  lua_settop(L, 0);
  Node* node = agent && agent->GetNode() ? ResolveNode(*agent, name) : nullptr;
  return PushVectorOrNil(L, node, node ? node->GetGlobalPosition() : Vector3());
}

int AgentSetWorldPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Node* node = AgentNode(agent);
  const Vector3 position = node ? scriptargs::VectorArg(L, 2) : Vector3();
  lua_settop(L, 0);
  if (node) ScriptSetAgentWorldPos(*node, position);
  return lua_gettop(L);
}

int AgentGetWorldRot(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Node* node = AgentNode(agent);
  return PushVectorOrNil(L, node, node ? EulerDegrees(node->GetGlobalQuaternion()) : Vector3());
}

int AgentGetWorldRotQuat(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (Node* node = AgentNode(agent)) ScriptManager::PushQuaternion(L, node->GetGlobalQuaternion());
  else lua_pushnil(L);
  return lua_gettop(L);
}

int AgentSetWorldRot(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 degrees = scriptargs::VectorArg(L, 2);
  lua_settop(L, 0);
  if (Node* node = AgentNode(agent)) SetWorldRotation(*node, FromEulerDegrees(degrees));
  return lua_gettop(L);
}

int AgentSetWorldRotFromQuat(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Quaternion rotation = scriptargs::RotationArg(L, 2);
  lua_settop(L, 0);
  if (Node* node = AgentNode(agent)) SetWorldRotation(*node, rotation);
  return lua_gettop(L);
}

// The four conversions between world space and the agent's own space.
enum class Conversion { eLocalToWorld, eWorldToLocal, eRotateToWorld, eRotateToLocal };

// One function per conversion; the kind is fixed at compile time, so the switch below keeps a
// single case in each instance.
template <Conversion kind>
int AgentConvert(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 v = scriptargs::VectorArg(L, 2);
  lua_settop(L, 0);
  Node* node = AgentNode(agent);
  // Without a node, nil is pushed; v is not used.
  if (!node) return PushVectorOrNil(L, node, v);
  const Transform world = node->GetGlobalTransform();
  switch (kind) {
    case Conversion::eLocalToWorld: return PushVectorOrNil(L, node, world.ToWorld(v));
    case Conversion::eWorldToLocal: return PushVectorOrNil(L, node, world.ToLocal(v));
    // Directions are only rotated, with no translation; the conjugate below undoes the rotation
    // for a unit quaternion.
    case Conversion::eRotateToWorld: return PushVectorOrNil(L, node, world.mRot.Rotate(v));
    case Conversion::eRotateToLocal: return PushVectorOrNil(L, node, world.mRot.Conjugate().Rotate(v));
  }
  return lua_gettop(L);
}

// ---------------------------------------------------------------- aiming

// Yaw toward +X from the forward axis, then pitch (positive below the
// agent's horizontal plane), in degrees; 0 and 0 without an agent.
int AgentGetAnglesTo(lua_State* L) {
  // The count is taken first, because the offset argument is read only when a third argument was
  // passed.
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 target = scriptargs::VectorArg(L, 2);
  const Vector3 offset = n > 2 ? scriptargs::VectorArg(L, 3) : Vector3();
  lua_settop(L, 0);
  Polar polar;
  if (Node* node = AgentNode(agent)) {
    const Transform world = node->GetGlobalTransform();
    // The offset is added to the agent's world position in world space, and the resulting
    // direction is then expressed in the agent's own axes.
    polar.SetFromVector3(world.mRot.Conjugate().Rotate(target - (world.mTrans + offset)));
  }
  lua_pushnumber(L, polar.mTheta * kToDegrees);
  lua_pushnumber(L, polar.mPhi * kToDegrees);
  return lua_gettop(L);
}

// One frame's turn about the node's own Y axis toward the target, at most
// rate degrees a second; true once the remaining turn fits in the step.
int AgentTurnTowards(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const float rate = float(lua_tonumber(L, 2));
  const Vector3 target = scriptargs::VectorArg(L, 3);
  lua_settop(L, 0);
  Node* node = AgentNode(agent);
  if (!node) {
    lua_pushboolean(L, false);
    return lua_gettop(L);
  }
  // The most the node may turn this frame, in radians: a rate of 90 with a frame time of 0.02
  // gives about 0.0314, roughly 1.8 degrees.
  const float maxStep = rate * kToRadians * FrameClock::GetFrameTime();
  const Transform world = node->GetGlobalTransform();
  // The target in the node's own space; atan2(x, z) is its yaw from the +Z forward axis toward +X.
  const Vector3 v = world.ToLocal(target);
  const float yaw = std::atan2(v.x, v.z);
  // The test is strict, so with a rate of 0 the call never reports arrival, even when the yaw is
  // already 0.
  const bool arrived = maxStep > std::fabs(yaw);
  const float sign = yaw > 0.0f ? 1.0f : yaw < 0.0f ? -1.0f : 0.0f;
  Quaternion r;
  // On arrival the full remaining yaw is applied; otherwise one step in the yaw's direction, with
  // no turn when the yaw is 0.
  r.SetEuler(0.0f, arrived ? yaw : maxStep * sign, 0.0f);
  node->SetLocalQuaternion(node->mLocalQuat * r);
  lua_pushboolean(L, arrived);
  return lua_gettop(L);
}

int AgentFacePos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 point = scriptargs::VectorArg(L, 2);
  lua_settop(L, 0);
  if (Node* node = AgentNode(agent)) node->FacePosition(point);
  return lua_gettop(L);
}

int AgentDistanceToAgent(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> other = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  Node* a = AgentNode(agent);
  Node* b = AgentNode(other);
  // Returns 0 when either agent has no node, the same value as two nodes at the same point.
  lua_pushnumber(L, a && b ? (a->GetGlobalPosition() - b->GetGlobalPosition()).Length() : 0.0f);
  return lua_gettop(L);
}

} // namespace

// Converts a world position into the node's local position: the parent's world position is
// subtracted and its world rotation undone; for example, an unrotated parent at (10, 0, 0) and a
// target of (12, 0, 0) give a local position of (2, 0, 0).
void ScriptSetAgentWorldPos(Node& node, const Vector3& position) {
  Node* parent = node.GetParent();
  // With no parent, the local position is the world position.
  if (!parent) return node.SetLocalPosition(position);
  node.SetLocalPosition(parent->GetGlobalQuaternion().Conjugate().Rotate(position - parent->GetGlobalPosition()));
}

void RegisterAgentTransformScriptFunctions() {
  // The table is static, so it stays alive after this function returns, for as long as the
  // registration might refer to it.
  static ScriptFunctionRegistration sFunctions[] = {
      {"AgentGetPos", AgentGetPos, "agent [, node name: text] -> Vector3 or nil"},
      {"AgentSetPos", AgentSetPos, "agent, position: Vector3 -> nothing"},
      {"AgentGetRot", AgentGetRot, "agent [, node name: text] -> Vector3 (degrees) or nil"},
      {"AgentGetQuat", AgentGetQuat, "agent [, node name: text] -> Quaternion or nil"},
      {"AgentSetRot", AgentSetRot, "agent, rotation: Vector3 (degrees) [, node name: text] -> nothing"},
      {"AgentSetRotFromQuat", AgentSetRotFromQuat, "agent, rotation: Quaternion [, node name: text] -> nothing"},
      {"AgentIncYRot", AgentIncYRot, "agent, angle: degrees -> nothing"},
      {"AgentIncRot", AgentIncRot, "agent, axis: Vector3, angle: degrees -> nothing"},
      {"AgentGetForwardVec", AgentGetForwardVec, "agent [, world: boolean] -> Vector3 or nil"},
      {"AgentGetRightVec", AgentGetRightVec, "agent [, world: boolean] -> Vector3 or nil"},
      {"AgentGetWorldPos", AgentGetWorldPos, "agent [, node name: text] -> Vector3 or nil"},
      {"AgentSetWorldPos", AgentSetWorldPos, "agent, position: Vector3 -> nothing"},
      {"AgentGetWorldRot", AgentGetWorldRot, "agent -> Vector3 (degrees) or nil"},
      {"AgentGetWorldRotQuat", AgentGetWorldRotQuat, "agent -> Quaternion or nil"},
      {"AgentSetWorldRot", AgentSetWorldRot, "agent, rotation: Vector3 (degrees) -> nothing"},
      {"AgentSetWorldRotFromQuat", AgentSetWorldRotFromQuat, "agent, rotation: Quaternion -> nothing"},
      {"AgentLocalToWorld", AgentConvert<Conversion::eLocalToWorld>, "agent, point: Vector3 -> Vector3 or nil"},
      {"AgentWorldToLocal", AgentConvert<Conversion::eWorldToLocal>, "agent, point: Vector3 -> Vector3 or nil"},
      {"AgentRotateToWorld", AgentConvert<Conversion::eRotateToWorld>, "agent, direction: Vector3 -> Vector3 or nil"},
      {"AgentRotateToLocal", AgentConvert<Conversion::eRotateToLocal>, "agent, direction: Vector3 -> Vector3 or nil"},
      {"AgentGetAnglesTo", AgentGetAnglesTo,
       "agent, target: Vector3 [, offset: Vector3] -> yaw: degrees, pitch: degrees"},
      {"AgentTurnTowards", AgentTurnTowards, "agent, rate: degrees per second, target: Vector3 -> boolean (arrived)"},
      {"AgentFacePos", AgentFacePos, "agent, point: Vector3 -> nothing"},
      {"AgentDistanceToAgent", AgentDistanceToAgent, "agent, other: agent -> number"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eAgent, sFunctions);
}
