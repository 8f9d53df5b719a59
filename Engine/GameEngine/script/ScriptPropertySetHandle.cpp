#include "script/ScriptPropertySetHandle.h"

#include "meta/propertyset/PropertySet.h"
#include "script/ScriptManager.h"

void ScriptPushPropertySetHandle(lua_State* L, const Handle<PropertySet>& handle) {
  Handle<PropertySet> value(handle);
  // The script object the push answers is the pushed value's own; this
  // reference to it goes here.
  ScriptManager::PushValue(L, &value, GetMetaClassDescription<Handle<PropertySet>>());
}
