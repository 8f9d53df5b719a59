// The game-logic binding area.
#include "scene/GameLogic.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertySetHandle.h"

namespace {

int GameLogicSet(lua_State* L) {
  Handle<PropertySet> parent = ScriptManager::GetHandle<PropertySet>(L, 1);
  // Clears the arguments after reading them, so lua_gettop then counts only what was pushed: 0
  // here, 1 in GameLogicGet.
  lua_settop(L, 0);
  GameLogic::SetParentSet(parent);
  return lua_gettop(L);
}

int GameLogicSetAgent(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  // A null agent changes nothing, leaving the current set in place.
  if (agent) GameLogic::SetAgent(agent.Get());
  return lua_gettop(L);
}

int GameLogicGet(lua_State* L) {
  lua_settop(L, 0);
  ScriptPushPropertySetHandle(L, *GameLogic::GetPropertySet());
  return lua_gettop(L);
}

int GameLogicClear(lua_State* L) {
  lua_settop(L, 0);
  GameLogic::Clear();
  return lua_gettop(L);
}

// Reads its name and drops it: no change callback exists.
int GameLogicSetChangedCallback(lua_State* L) {
  // A non-string first argument gives an empty name.
  const String name = ScriptManager::IsString(L, 1) ? String(ScriptManager::ToString(L, 1)) : String();
  (void)name;
  lua_settop(L, 0);
  return lua_gettop(L);
}

} // namespace

void RegisterGameLogicScriptFunctions() {
  // Each entry is the script name, the function and its usage text. All five are registered under
  // the game-logic binding area.
  static ScriptFunctionRegistration sFunctions[] = {
      {"GameLogicSet", GameLogicSet, "property set -> nothing"},
      {"GameLogicSetAgent", GameLogicSetAgent, "agent -> nothing"},
      {"GameLogicGet", GameLogicGet, "none -> property set handle"},
      {"GameLogicClear", GameLogicClear, "none -> nothing"},
      {"GameLogicSetChangedCallback", GameLogicSetChangedCallback, "callback: function name -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eGameLogic, sFunctions);
}
