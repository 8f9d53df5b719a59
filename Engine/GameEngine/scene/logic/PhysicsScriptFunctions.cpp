// The physics binding area: starting, stopping and reading movers, and the
// done-moving callbacks.
#include "scene/Physics.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

namespace {

// Non-numbers become 0 through lua_tonumber, and the double is then narrowed to float.
float PhysicsNumberArg(lua_State* L, int index) { return float(lua_tonumber(L, index)); }
// Follows Lua truth: only nil, false or a missing argument give false, so a passed 0 or empty
// string counts as true.
bool FlagArg(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
using scriptargs::VectorArg;

// "time" in any letter case ends on time; anything else when stopped.
int32_t EndModeArg(lua_State* L, int index) {
  // A missing or non-string argument falls back to ending when stopped.
  if (!ScriptManager::IsString(L, index)) return Physics::kEndWhenStopped;
  return String(ScriptManager::ToString(L, index)).EqualsNoCase("time") ? Physics::kEndAfterTime
                                                                        : Physics::kEndWhenStopped;
}

int PhysicsSetDoneMovingCallback(lua_State* L) {
  // A non-string argument registers an empty name rather than raising an error.
  const String name = ScriptManager::IsString(L, 1) ? String(ScriptManager::ToString(L, 1)) : String();
  // Every binding here reads its arguments first and then empties the stack, so the lua_gettop
  // return reports only what was pushed afterwards; here that is zero results.
  lua_settop(L, 0);
  Physics::AddDoneMovingCallback(name);
  return lua_gettop(L);
}

// The two "To" starts: agent, target, time or speed, apply, gravity.
template <void (*Start)(Agent*, const Vector3&, float, bool, bool)>
int MoveTo(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 target = VectorArg(L, 2);
  const float amount = PhysicsNumberArg(L, 3);
  const bool apply = FlagArg(L, 4);
  const bool gravity = FlagArg(L, 5);
  lua_settop(L, 0);
  // A missing agent makes the call a silent no-op: no error reaches the script.
  if (agent) Start(agent.Get(), target, amount, apply, gravity);
  return lua_gettop(L);
}

// The two "Through" starts: the "To" arguments, the end mode, a number of
// no effect, then bounce and restitution when passed.
template <void (*Start)(Agent*, const Vector3&, float, bool, bool, int32_t, bool, float)>
int MoveThrough(lua_State* L) {
  // The count is taken before anything is read, because the optional trailing arguments depend on
  // how many were passed.
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 target = VectorArg(L, 2);
  const float amount = PhysicsNumberArg(L, 3);
  const bool apply = FlagArg(L, 4);
  const bool gravity = FlagArg(L, 5);
  const int32_t endMode = EndModeArg(L, 6);
  // Index 7 is never read. With 8 arguments bounce comes from index 8; with 7 or fewer it is
  // false.
  const bool bounce = n > 7 && FlagArg(L, 8);
  // Restitution defaults to 0.5 only when fewer than 9 arguments are passed; a non-number at index
  // 9 gives 0, not 0.5.
  const float restitution = n >= 9 ? PhysicsNumberArg(L, 9) : 0.5f;
  lua_settop(L, 0);
  if (agent) Start(agent.Get(), target, amount, apply, gravity, endMode, bounce, restitution);
  return lua_gettop(L);
}

int PhysicsMoveAgent(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Vector3 velocity = VectorArg(L, 2);
  const Vector3 acceleration = VectorArg(L, 3);
  const bool apply = FlagArg(L, 4);
  const int32_t endMode = EndModeArg(L, 5);
  const float duration = PhysicsNumberArg(L, 6);
  // Unlike the Through starts, nothing is skipped here: bounce is index 7 (needs at least 7
  // arguments) and restitution index 8.
  const bool bounce = n > 6 && FlagArg(L, 7);
  const float restitution = n >= 8 ? PhysicsNumberArg(L, 8) : 0.5f;
  lua_settop(L, 0);
  if (agent) Physics::MoveAgent(agent.Get(), velocity, acceleration, apply, endMode, duration, bounce, restitution);
  return lua_gettop(L);
}

int PhysicsStopMovingAgent(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // Done callbacks run only when a true second argument is passed.
  const bool callDone = n >= 2 && FlagArg(L, 2);
  lua_settop(L, 0);
  if (agent) Physics::StopMovingAgent(agent.Get(), callDone);
  return lua_gettop(L);
}

int PhysicsStopAllMovingAgents(lua_State* L) {
  // With no argument, done callbacks are not called.
  const bool callDone = lua_gettop(L) >= 1 && FlagArg(L, 1);
  lua_settop(L, 0);
  Physics::StopAllMovingAgents(callDone);
  return lua_gettop(L);
}

int PhysicsGetMovingAgentPos(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  // A missing agent still returns one value, a default-made Vector3, so scripts always get exactly
  // one result.
  ScriptManager::PushVector3(L, agent ? Physics::GetMovingAgentPos(agent.Get()) : Vector3());
  return lua_gettop(L);
}

} // namespace

void RegisterPhysicsScriptFunctions() {
  // Static storage keeps the table alive after this function returns.
  static ScriptFunctionRegistration sFunctions[] = {
      {"PhysicsSetDoneMovingCallback", PhysicsSetDoneMovingCallback, "callback: function name -> nothing"},
      {"PhysicsMoveAgentToByTime", MoveTo<Physics::MoveAgentToByTime>,
       "agent, target: Vector3, seconds: number, apply to node: boolean, gravity: boolean -> nothing"},
      {"PhysicsMoveAgentToBySpeed", MoveTo<Physics::MoveAgentToBySpeed>,
       "agent, target: Vector3, speed: number, apply to node: boolean, gravity: boolean -> nothing"},
      {"PhysicsMoveAgentThroughByTime", MoveThrough<Physics::MoveAgentThroughByTime>,
       "agent, target: Vector3, seconds: number, apply to node: boolean, gravity: boolean, end mode: \"time\" or other "
       "text [, unused] [, bounce: boolean] [, restitution: number = 0.5] -> nothing"},
      {"PhysicsMoveAgentThroughBySpeed", MoveThrough<Physics::MoveAgentThroughBySpeed>,
       "agent, target: Vector3, speed: number, apply to node: boolean, gravity: boolean, end mode: \"time\" or other "
       "text [, unused] [, bounce: boolean] [, restitution: number = 0.5] -> nothing"},
      {"PhysicsMoveAgent", PhysicsMoveAgent,
       "agent, velocity: Vector3, acceleration: Vector3, apply to node: boolean, end mode: \"time\" or other text, "
       "duration: number [, bounce: boolean] [, restitution: number = 0.5] -> nothing"},
      {"PhysicsStopMovingAgent", PhysicsStopMovingAgent, "agent [, call done callbacks: boolean] -> nothing"},
      {"PhysicsStopAllMovingAgents", PhysicsStopAllMovingAgents, "[call done callbacks: boolean] -> nothing"},
      {"PhysicsGetMovingAgentPos", PhysicsGetMovingAgentPos, "agent -> Vector3"},
  };
  RegisterScriptFunctions(ScriptBindingArea::ePhysics, sFunctions);
}
