// The property script functions.
#include "script/PropertyScriptFunctions.h"

#include "meta/MetaClassDescription.h"
#include "meta/propertyset/PropertySet.h"
#include "script/ScriptManager.h"

namespace {

// The set argument when it resolves (loaded now if it can be), else null.
PropertySet* ResolveSet(const Handle<PropertySet>& handle) {
  if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->StampLastUsed();
  return handle.GetObject();
}

int ScriptPropertyExists(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = ScriptManager::GetHandle<PropertySet>(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  const bool searchParents = n < 3 || lua_toboolean(L, 3);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  lua_pushboolean(L, set && set->ExistKey(key, searchParents));
  return lua_gettop(L);
}

int ScriptPropertyCreate(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = ScriptManager::GetHandle<PropertySet>(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  const char* typeName = lua_isstring(L, 3) ? lua_tolstring(L, 3, nullptr) : "";
  if (PropertySet* set = ResolveSet(handle)) {
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(typeName));
    if (!type) {
      ScriptManager::PrintError(String("Type name \"") + typeName + "\" is invalid.\n");
    } else {
      set->CreateKey(key, type);
      if (n >= 4) ScriptManager::SetPropertyValue(L, handle, key, 4);
    }
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyGet(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = ScriptManager::GetHandle<PropertySet>(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  if (ResolveSet(handle)) ScriptManager::PushPropertyValue(L, handle, key, true);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPropertySet(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = ScriptManager::GetHandle<PropertySet>(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  if (ResolveSet(handle)) ScriptManager::SetPropertyValue(L, handle, key, 3);
  lua_settop(L, 0);
  return 0;
}

} // namespace

void RegisterPropertyScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"PropertyCreate", ScriptPropertyCreate},
      {"PropertyExists", ScriptPropertyExists},
      {"PropertyGet", ScriptPropertyGet},
      {"PropertySet", ScriptPropertySet},
  };
  RegisterScriptFunctions(ScriptBindingArea::eProperty, sFunctions);
}
