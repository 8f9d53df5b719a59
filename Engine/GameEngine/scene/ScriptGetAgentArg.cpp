#include "scene/ScriptGetAgentArg.h"

#include "resource/HandleObjectInfo.h"
#include "scene/agent/Agent.h"
#include "script/ScriptManager.h"

Ptr<Agent> ScriptGetAgentArg(lua_State* L, int index) {
  if (ScriptManager::IsString(L, index)) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return Ptr<Agent>(Agent::FindAgent(Symbol(String(text, length))));
  }
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, index);
  if (!object || object->GetKind() != ScriptObject::eKind_Object) return Ptr<Agent>();
  MetaClassDescription* type = object->GetObjectDescription();
  if (type == GetMetaClassDescription<HandleObjectInfo>()) {
    auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
    if (!info || info->GetTypeDescription() != GetMetaClassDescription<Agent>()) {
      ScriptManager::ReportWrongObjectType();
      return Ptr<Agent>();
    }
    return Ptr<Agent>(static_cast<Agent*>(HandleBase(info).GetHandleObjectPointer()));
  }
  if (type == GetMetaClassDescription<Agent>()) return Ptr<Agent>(static_cast<Agent*>(object->GetObject()));
  return Ptr<Agent>();
}
