// The property script functions: property sets, their keys, values,
// parents ("globals" to scripts), key callbacks written in script and the
// save-game marks. None raises a script error: a bad argument prints a line
// (or nothing) and the function answers nil, false or nothing.
#include "script/PropertyScriptFunctions.h"

#include "core/ConsoleHook.h"
#include "meta/MetaClassDescription.h"
#include "meta/propertyset/PropertySet.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertySetHandle.h"

#include <memory>

namespace {

// The set argument when it resolves (loaded now if it can be), else null.
PropertySet* ResolveSet(const Handle<PropertySet>& handle) {
  if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->StampLastUsed();
  return handle.GetObject();
}

Handle<PropertySet> SetArg(lua_State* L, int index) { return ScriptManager::GetHandle<PropertySet>(L, index); }

// An optional flag: its default when the call stops short of it.
bool FlagArg(lua_State* L, int n, int index, bool absent) { return n < index ? absent : lua_toboolean(L, index) != 0; }

void MarkChangedByScript(PropertySet& set) {
  if (!(set.mPropertyFlags.mFlags & PropertySet::kPropModifiedLocked))
    set.mPropertyFlags.mFlags |= PropertySet::kPropModified;
}

// A new table of the keys as Symbol values, ascending by their hashes
// (unsigned, the Set's order).
void PushKeyTable(lua_State* L, const Set<Symbol>& keys) {
  lua_newtable(L);
  const int table = lua_gettop(L);
  int i = 0;
  for (const Symbol& key : keys) {
    LuaPushSymbol(L, key);
    lua_rawseti(L, table, ++i);
  }
}

// The keys a multi-key call works on: those of the source set when it
// resolves, else of the target.
Set<Symbol> MultiKeys(PropertySet& target, PropertySet* source, bool withParents) {
  Set<Symbol> keys;
  (source ? *source : target).GetKeys(keys, withParents);
  return keys;
}

// A callback on the key of the set, bound to the global function named by
// the value at index (a string or number) or to that value itself. The
// caller owns it.
std::unique_ptr<LUAPropertyKeyCallback> MakeCallback(lua_State* L, int index, PropertySet* set, const Symbol& key) {
  std::unique_ptr<LUAPropertyKeyCallback> callback(new LUAPropertyKeyCallback());
  if (lua_isstring(L, index)) callback->SetByName(String(lua_tolstring(L, index, nullptr)));
  else callback->SetFromStack(L, index);
  callback->mKey = key;
  callback->mpPropertySet = set;
  callback->mpValueDescription = set->GetKeyMetaClassDescription(key);
  return callback;
}

// Adds the callback unless an equal one is there; false (the callback
// deleted) when refused.
bool AddCallback(PropertySet& set, std::unique_ptr<LUAPropertyKeyCallback> callback) {
  if (set.HasKeyCallback(callback->mKey, callback.get()) || !set.AddKeyCallback(callback->mKey, callback.get()))
    return false;
  callback.release(); // the set's from now on
  return true;
}

void ReportNotRemoved() { ConsoleHookPrint(0, nullptr, "Failed to remove callback.\n"); }

int ScriptPropertyGetKeysOr(lua_State* L, bool reportNil) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) {
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    PushKeyTable(L, keys);
  } else {
    if (reportNil) ScriptManager::PrintError("Property object is nil.\n");
    lua_pushnil(L);
  }
  return lua_gettop(L);
}

int ScriptPropertyGetKeys(lua_State* L) { return ScriptPropertyGetKeysOr(L, false); }
int ScriptPropertyKeys(lua_State* L) { return ScriptPropertyGetKeysOr(L, true); }

int ScriptPropertyDontSaveInSaveGames(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) {
    set->mPropertyFlags.mFlags &= ~PropertySet::kPropModified;
    set->mPropertyFlags.mFlags |= PropertySet::kPropModifiedLocked;
  }
  return 0;
}

int ScriptPropertyCreate(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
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

int ScriptPropertyClearKeys(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) set->ClearKeys(true);
  return 0;
}

int ScriptPropertyClearGlobals(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) set->ClearParents();
  return 0;
}

int ScriptPropertyRemove(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) set->RemoveKey(key, true);
  return 0;
}

int ScriptPropertyExists(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  const bool searchParents = FlagArg(L, n, 3, true);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  lua_pushboolean(L, set && set->ExistKey(key, searchParents));
  return lua_gettop(L);
}

int ScriptPropertyGet(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  if (ResolveSet(handle)) ScriptManager::PushPropertyValue(L, handle, key, true);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPropertyGetKeyType(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  MetaClassDescription* type = set ? set->GetKeyMetaClassDescription(key) : nullptr;
  if (type) LuaPushSymbol(L, type->GetTypeSymbol());
  else lua_pushnil(L);
  return lua_gettop(L);
}

// The three answers that are sets: a handle value, nil for none.
int PushSetAnswer(lua_State* L, const HandleBase& answer) {
  if (answer.IsEmpty()) lua_pushnil(L);
  else ScriptPushPropertySetHandle(L, Handle<PropertySet>(answer));
  return lua_gettop(L);
}

int ScriptPropertyGetKeyPropertySet(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  return PushSetAnswer(L, set ? set->GetKeyOriginHandle(key) : HandleBase());
}

int ScriptPropertySetIsRuntime(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  return PushSetAnswer(L, set && (set->mPropertyFlags.mFlags & PropertySet::kPropRuntime) ? handle : HandleBase());
}

int ScriptPropertyGetValuePropertySet(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  return PushSetAnswer(L, set ? set->GetKeySourceHandle(key) : HandleBase());
}

int ScriptPropertySet(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  if (ResolveSet(handle)) ScriptManager::SetPropertyValue(L, handle, key, 3);
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyNumKeys(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const bool withParents = FlagArg(L, n, 2, false);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) lua_pushnumber(L, set->GetNumKeys(withParents));
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPropertyAddGlobal(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  Handle<PropertySet> parent = SetArg(L, 2);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  // The set itself or one of its ancestors is refused by AddParent.
  if (set && ResolveSet(parent)) set->AddParent(parent, true);
  return 0;
}

int ScriptPropertyHasGlobal(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  Handle<PropertySet> parent = SetArg(L, 2);
  const bool wholeAncestry = FlagArg(L, n, 3, true);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  lua_pushboolean(L, set && ResolveSet(parent) && set->HasParent(parent, wholeAncestry));
  return lua_gettop(L);
}

int ScriptPropertyGetGlobals(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  if (!set) {
    ScriptManager::PrintError("Property object is nil.\n");
    return 0;
  }
  // Ordered by resource name, not by the parent list.
  Set<Handle<PropertySet>> parents;
  set->GetParents(parents, false);
  lua_newtable(L);
  const int table = lua_gettop(L);
  int i = 0;
  for (const Handle<PropertySet>& parent : parents) {
    ScriptPushPropertySetHandle(L, parent);
    lua_rawseti(L, table, ++i);
  }
  return lua_gettop(L);
}

int ScriptPropertyRemoveGlobal(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  Handle<PropertySet> parent = SetArg(L, 2);
  const int mode = n >= 3 ? ScriptManager::TruncateNumber(static_cast<float>(lua_tonumber(L, 3))) : 0;
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  // Scripts' mode 2 is the engine's mode 1: the own keys that parent
  // defines go too.
  if (set && ResolveSet(parent)) set->RemoveParent(parent, mode == 2 ? 1 : 0);
  return 0;
}

int ScriptPropertyIsLocal(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  lua_pushboolean(L, set && set->GetKeySourceHandle(key).GetHandleObjectPointer() == set);
  return lua_gettop(L);
}

int ScriptPropertyMakeLocal(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  bool made = false;
  if (PropertySet* set = ResolveSet(handle)) {
    Handle<PropertySet> owner(set->GetKeySourceHandle(key));
    PropertySet* ownerSet = ResolveSet(owner);
    if (!ownerSet) {
      ScriptManager::PrintError("Key \"\" was not found in property set \"" + handle.GetObjectName() + "\".\n");
    } else if (ownerSet != set) {
      set->MakeKeyLocal(key);
      MarkChangedByScript(*set);
      made = true;
    }
  }
  lua_pushboolean(L, made);
  return lua_gettop(L);
}

int ImportKeyValues(lua_State* L, bool throughParents) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  Handle<PropertySet> source = SetArg(L, 2);
  Handle<PropertySet> filter = n >= 3 ? SetArg(L, 3) : Handle<PropertySet>();
  lua_settop(L, 0);
  PropertySet* set = ResolveSet(handle);
  PropertySet* sourceSet = ResolveSet(source);
  if (set && sourceSet) set->ImportKeyValues(sourceSet, throughParents, throughParents, filter);
  return 0;
}

int ScriptPropertyImportKeyValues(lua_State* L) { return ImportKeyValues(L, true); }
int ScriptPropertyImportLocalKeyValues(lua_State* L) { return ImportKeyValues(L, false); }

int ScriptPropertyAddKeyCallback(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  if (PropertySet* set = ResolveSet(handle)) {
    if (!AddCallback(*set, MakeCallback(L, 3, set, key)))
      ScriptManager::PrintError("Callback for key \"\" could not be added.\n");
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyHasKeyCallback(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  bool has = false;
  if (PropertySet* set = ResolveSet(handle)) {
    if (n < 3) has = set->HasKeyCallback(key, nullptr);
    else has = set->HasKeyCallback(key, MakeCallback(L, 3, set, key).get());
  }
  lua_settop(L, 0);
  lua_pushboolean(L, has);
  return lua_gettop(L);
}

int ScriptPropertyRemoveKeyCallback(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  const Symbol key = ScriptManager::GetSymbol(L, 2);
  if (PropertySet* set = ResolveSet(handle)) {
    if (!set->RemoveKeyCallback(key, *MakeCallback(L, 3, set, key))) ReportNotRemoved();
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyClearKeyCallbacks(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyAddMultiKeyCallback(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  Handle<PropertySet> source = SetArg(L, 2);
  const bool withParents = FlagArg(L, n, 4, true);
  if (PropertySet* set = ResolveSet(handle)) {
    for (const Symbol& key : MultiKeys(*set, ResolveSet(source), withParents)) {
      if (!AddCallback(*set, MakeCallback(L, 3, set, key)))
        ScriptManager::PrintError("Callback for property set \"" + handle.GetObjectName() + "\" is invalid.\n");
    }
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyRemoveMultiKeyCallback(lua_State* L) {
  const int n = lua_gettop(L);
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  Handle<PropertySet> source = SetArg(L, 2);
  const bool withParents = FlagArg(L, n, 4, true);
  if (PropertySet* set = ResolveSet(handle)) {
    for (const Symbol& key : MultiKeys(*set, ResolveSet(source), withParents))
      if (!set->RemoveKeyCallback(key, *MakeCallback(L, 3, set, key))) ReportNotRemoved();
  }
  lua_settop(L, 0);
  return 0;
}

// The notice names no key, so it queues no callback; it reaches the set's
// children like any change.
int ScriptPropertySetModified(lua_State* L) {
  lua_checkstack(L, 2);
  Handle<PropertySet> handle = SetArg(L, 1);
  ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  if (PropertySet* set = ResolveSet(handle)) set->PostChange(PropertySet::kNoticeValueSet, nullptr, nullptr);
  return 0;
}

} // namespace

void RegisterPropertyScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"PropertyGetKeys", ScriptPropertyGetKeys},
      {"PropertyDontSaveInSaveGames", ScriptPropertyDontSaveInSaveGames},
      {"PropertyCreate", ScriptPropertyCreate},
      {"PropertyClearKeys", ScriptPropertyClearKeys},
      {"PropertyClearGlobals", ScriptPropertyClearGlobals},
      {"PropertyRemove", ScriptPropertyRemove},
      {"PropertyExists", ScriptPropertyExists},
      {"PropertyGet", ScriptPropertyGet},
      {"PropertyGetKeyType", ScriptPropertyGetKeyType},
      {"PropertyGetKeyPropertySet", ScriptPropertyGetKeyPropertySet},
      {"PropertySetIsRuntime", ScriptPropertySetIsRuntime},
      {"PropertyGetValuePropertySet", ScriptPropertyGetValuePropertySet},
      {"PropertySet", ScriptPropertySet},
      {"PropertyNumKeys", ScriptPropertyNumKeys},
      {"PropertyKeys", ScriptPropertyKeys},
      {"PropertyAddGlobal", ScriptPropertyAddGlobal},
      {"PropertyHasGlobal", ScriptPropertyHasGlobal},
      {"PropertyGetGlobals", ScriptPropertyGetGlobals},
      {"PropertyRemoveGlobal", ScriptPropertyRemoveGlobal},
      {"PropertyIsLocal", ScriptPropertyIsLocal},
      {"PropertyMakeLocal", ScriptPropertyMakeLocal},
      {"PropertyImportKeyValues", ScriptPropertyImportKeyValues},
      {"PropertyImportLocalKeyValues", ScriptPropertyImportLocalKeyValues},
      {"PropertyAddKeyCallback", ScriptPropertyAddKeyCallback},
      {"PropertyHasKeyCallback", ScriptPropertyHasKeyCallback},
      {"PropertyRemoveKeyCallback", ScriptPropertyRemoveKeyCallback},
      {"PropertyClearKeyCallbacks", ScriptPropertyClearKeyCallbacks},
      {"PropertyAddMultiKeyCallback", ScriptPropertyAddMultiKeyCallback},
      {"PropertyRemoveMultiKeyCallback", ScriptPropertyRemoveMultiKeyCallback},
      {"PropertySetModified", ScriptPropertySetModified},
  };
  RegisterScriptFunctions(ScriptBindingArea::eProperty, sFunctions);
}
