// The agent binding area: the agent's life and its place in the hierarchy.
#include "scene/AgentBindings.h"

#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

namespace {

String TextArg(lua_State* L, int index) {
  if (!ScriptManager::IsString(L, index)) return String();
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return String(text, length);
}

// Whether the agent's skeleton has a joint of that name (the skeleton work
// answers through the joint look-up slot; without it no agent has one).
int AgentHasNode(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = TextArg(L, 2);
  lua_settop(L, 0);
  bool found = false;
  if (agent && !name.empty())
    if (const auto& findJoint = Scene::Hooks().mFindSkeletonJoint) found = findJoint(*agent, Symbol(name)) != nullptr;
  lua_pushboolean(L, found);
  return lua_gettop(L);
}

} // namespace

void RegisterAgentScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"AgentHasNode", AgentHasNode},
  };
  RegisterScriptFunctions(ScriptBindingArea::eAgent, sFunctions);
}
