/*
 * Reads agent-related script arguments from the Lua stack and pushes agents back. Text is taken
 * with its length, so embedded NULs survive. Agent-info lookup takes a name or an agent object.
 * Each push helper answers the new stack height.
 */
#include "scene/ScriptGetAgentArg.h"

#include "scene/agent/Agent.h"
#include "script/ScriptManager.h"

namespace {

String ArgText(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return String(text, length);
}

} // namespace

Scene::AgentInfo* ScriptGetAgentInfoArg(lua_State* L, int index, const Scene* scene) {
  String name;
  if (ScriptManager::IsString(L, index)) {
    name = ArgText(L, index);
  } else if (Agent* agent = ScriptGetAgentObjectArg(L, index)) {
    name = agent->GetName();
  } else {
    return nullptr;
  }
  // Even a matched name yields null when no scene is given.
  return scene ? scene->FindAgentInfo(Symbol(name)) : nullptr;
}

String ScriptTextArg(lua_State* L, int index) {
  return ScriptManager::IsString(L, index) ? ArgText(L, index) : String();
}

int ScriptPushAgent(lua_State* L, Agent* agent) {
  if (agent) ScriptManager::GetAgentScriptObject(agent)->PushTable(L);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPushAgentTable(lua_State* L, const std::vector<Agent*>& agents) {
  lua_newtable(L);
  int key = 1;
  for (Agent* agent : agents) {
    ScriptManager::GetAgentScriptObject(agent)->PushTable(L);
    // The table sits at -2 under the pushed object; rawseti pops the object into slot key,
    // starting at 1.
    lua_rawseti(L, -2, key++);
  }
  return lua_gettop(L);
}
