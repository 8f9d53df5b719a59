/*
 * Turns a script argument into an agent. A string is looked up with Agent::FindAgent by its
 * Symbol; anything else is read as a script object, which is either the agent itself or a resource
 * record whose type description must be Agent, and whose loaded object is then returned.
 */
#include "script/ScriptAgentArg.h"

#include "resource/HandleObjectInfo.h"
#include "scene/agent/Agent.h"
#include "script/ScriptManager.h"

Agent* ScriptGetAgentObjectArg(lua_State* L, int index) {
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
  if (!object || object->GetKind() != ScriptObject::eKind_Object) return nullptr;
  MetaClassDescription* type = object->GetObjectDescription();
  if (type == GetMetaClassDescription<HandleObjectInfo>()) {
    auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
    if (!info || info->GetTypeDescription() != GetMetaClassDescription<Agent>()) {
      ScriptManager::ReportWrongObjectType();
      return nullptr;
    }
    return static_cast<Agent*>(HandleBase(info).GetHandleObjectPointer());
  }
  // Any other object type gives null without a message.
  if (type == GetMetaClassDescription<Agent>()) return static_cast<Agent*>(object->GetObject());
  return nullptr;
}

Ptr<Agent> ScriptGetAgentArg(lua_State* L, int index) {
  if (ScriptManager::IsString(L, index)) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return Ptr<Agent>(Agent::FindAgent(Symbol(String(text, length))));
  }
  return Ptr<Agent>(ScriptGetAgentObjectArg(L, index));
}
