// The property script functions: property sets, their keys, values,
// parents ("globals" to scripts), key callbacks written in script and the
// save-game marks. None raises a script error: a bad argument prints a line
// (or nothing) and the function answers nil, false or nothing.
#include "script/PropertyScriptFunctions.h"

#include "core/ConsoleHook.h"
#include "meta/MetaClassDescription.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/DiskPath.h"
#include "script/LUAFunction.h"
#include "script/ScriptManager.h"
#include "script/ScriptPropertySetHandle.h"

#include <memory>

namespace {

// The set argument when it resolves (loaded now if it can be), else null.
PropertySet* ResolveSet(const Handle<PropertySet>& handle) {
  // Stamps the handle's last-use time before fetching the object, so every script access to a set
  // counts as a use. A handle with no object info skips the stamp.
  if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->StampLastUsed();
  return handle.GetObject();
}

Handle<PropertySet> SetArg(lua_State* L, int index) { return ScriptManager::GetHandle<PropertySet>(L, index); }

// The arguments every function starts with: the count, the set (resolved)
// and, when asked, the key. The stack is left for the caller to empty.
struct SetArgs {
  // The argument count is taken before anything is pushed, so the optional-argument tests
  // (FlagArg, mCount >= 3) see only what the script passed.
  int mCount = 0;
  Handle<PropertySet> mHandle;
  Symbol mKey;
  // Null when the handle does not resolve; every function checks it before touching the set.
  PropertySet* mpSet = nullptr;
};

SetArgs ReadSetArgs(lua_State* L, bool withKey) {
  SetArgs args;
  args.mCount = lua_gettop(L);
  lua_checkstack(L, 2);
  args.mHandle = SetArg(L, 1);
  if (withKey) args.mKey = ScriptManager::GetSymbol(L, 2);
  // Resolved after the key is read, through ResolveSet, so the last-use stamp happens once per
  // call.
  args.mpSet = ResolveSet(args.mHandle);
  return args;
}

// An optional flag: its default when the call stops short of it.
bool FlagArg(lua_State* L, int n, int index, bool absent) { return n < index ? absent : lua_toboolean(L, index) != 0; }

// Sets the save-game modified mark unless PropertyDontSaveInSaveGames locked it; while
// kPropModifiedLocked is set, the set stays unmarked.
void MarkChangedByScript(PropertySet& set) {
  if (!(set.mPropertyFlags.mFlags & PropertySet::kPropModifiedLocked))
    set.mPropertyFlags.mFlags |= PropertySet::kPropModified;
}

// A new table of the keys as Symbol values, ascending by their hashes
// (unsigned, the Set's order).
void PushKeyTable(lua_State* L, const Set<Symbol>& keys) {
  lua_newtable(L);
  // Absolute index of the new table, so rawseti keeps reaching it while each symbol is pushed
  // above it.
  const int table = lua_gettop(L);
  int i = 0;
  for (const Symbol& key : keys) {
    LuaPushSymbol(L, key);
    // Lua arrays start at 1, so pre-incrementing gives keys 1..n; rawseti pops the symbol and
    // bypasses metamethods.
    lua_rawseti(L, table, ++i);
  }
}

// A callback on the key of the set, bound to the global function named by
// the value at index (a string or number) or to that value itself. The
// caller owns it.
std::unique_ptr<LUAPropertyKeyCallback> MakeCallback(lua_State* L, int index, PropertySet* set, const Symbol& key) {
  // Created on the heap because a successful add hands ownership to the set (see AddCallback);
  // otherwise the unique_ptr deletes it when it goes out of scope.
  std::unique_ptr<LUAPropertyKeyCallback> callback(new LUAPropertyKeyCallback());
  // lua_isstring is also true for numbers, so a number argument is taken as a function name in its
  // text form.
  if (lua_isstring(L, index)) callback->SetByName(String(lua_tolstring(L, index, nullptr)));
  else callback->SetFromStack(L, index);
  callback->mKey = key;
  callback->mpPropertySet = set;
  // The value type is taken from the set when the callback is made.
  callback->mpValueDescription = set->GetKeyMetaClassDescription(key);
  return callback;
}

// Adds the callback unless an equal one is there; false (the callback
// deleted) when refused.
bool AddCallback(PropertySet& set, std::unique_ptr<LUAPropertyKeyCallback> callback) {
  // HasKeyCallback runs first, so an equal callback is refused without calling AddKeyCallback; on
  // either failure the function returns while the unique_ptr still owns the callback, which
  // deletes it.
  if (set.HasKeyCallback(callback->mKey, callback.get()) || !set.AddKeyCallback(callback->mKey, callback.get()))
    return false;
  // Released only after AddKeyCallback accepted the pointer; releasing it earlier would leave a
  // refused callback with no owner.
  callback.release(); // the set's from now on
  return true;
}

// Prints through the console hook rather than ScriptManager::PrintError, and is shared by the
// single-key and multi-key removals.
void ReportNotRemoved() { ConsoleHookPrint(0, nullptr, "Failed to remove callback.\n"); }

// Shared by PropertyGetKeys and PropertyKeys, which differ only in whether an unresolved set
// prints an error; both answer nil then.
int ScriptPropertyGetKeysOr(lua_State* L, bool reportNil) {
  const SetArgs a = ReadSetArgs(L, false);
  // The stack is emptied before pushing, so the table or nil is the only value and lua_gettop
  // returns 1.
  lua_settop(L, 0);
  if (a.mpSet) {
    Set<Symbol> keys;
    // The same true flag is passed for both script functions, so their tables hold the same keys.
    a.mpSet->GetKeys(keys, true);
    PushKeyTable(L, keys);
  } else {
    if (reportNil) ScriptManager::PrintError("Property object is nil.\n");
    lua_pushnil(L);
  }
  return lua_gettop(L);
}

// PropertyGetKeys stays silent on an unresolved set; PropertyKeys reports it.
int ScriptPropertyGetKeys(lua_State* L) { return ScriptPropertyGetKeysOr(L, false); }
int ScriptPropertyKeys(lua_State* L) { return ScriptPropertyGetKeysOr(L, true); }

// Clears the modified mark and sets the lock that MarkChangedByScript honours, so a later
// PropertyMakeLocal does not mark the set again.
int ScriptPropertyDontSaveInSaveGames(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  lua_settop(L, 0);
  if (a.mpSet) {
    a.mpSet->mPropertyFlags.mFlags &= ~PropertySet::kPropModified;
    a.mpSet->mPropertyFlags.mFlags |= PropertySet::kPropModifiedLocked;
  }
  return 0;
}

// The key is created only when the set resolves and argument 3 names a known type; an unknown name
// prints an error and nothing is created.
int ScriptPropertyCreate(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  // Read before the stack is cleared; lua_isstring also accepts numbers, and any other value is
  // looked up as an empty name.
  const char* typeName = lua_isstring(L, 3) ? lua_tolstring(L, 3, nullptr) : "";
  if (a.mpSet) {
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(typeName));
    if (!type) {
      ScriptManager::PrintError(String("Type name \"") + typeName + "\" is invalid.\n");
    } else {
      a.mpSet->CreateKey(a.mKey, type);
      // The optional fourth argument becomes the initial value; it is still on the stack because
      // lua_settop(L, 0) comes only after this.
      if (a.mCount >= 4) ScriptManager::SetPropertyValue(L, a.mHandle, a.mKey, 4);
    }
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyClearKeys(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  lua_settop(L, 0);
  if (a.mpSet) a.mpSet->ClearKeys(true);
  return 0;
}

// Parents are what scripts call globals, so this clears the set's parent list.
int ScriptPropertyClearGlobals(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  lua_settop(L, 0);
  if (a.mpSet) a.mpSet->ClearParents();
  return 0;
}

int ScriptPropertyRemove(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  if (a.mpSet) a.mpSet->RemoveKey(a.mKey, true);
  return 0;
}

int ScriptPropertyExists(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  // Parents are searched unless a third argument is given and false; FlagArg must read it before
  // the stack is cleared.
  const bool searchParents = FlagArg(L, a.mCount, 3, true);
  lua_settop(L, 0);
  // An unresolved set answers false rather than nil.
  lua_pushboolean(L, a.mpSet && a.mpSet->ExistKey(a.mKey, searchParents));
  return lua_gettop(L);
}

int ScriptPropertyGet(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  // The trailing true is passed through to PushPropertyValue; an unresolved set answers nil.
  if (a.mpSet) ScriptManager::PushPropertyValue(L, a.mHandle, a.mKey, true);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPropertyGetKeyType(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  // Nil when the set does not resolve or reports no type for the key.
  MetaClassDescription* type = a.mpSet ? a.mpSet->GetKeyMetaClassDescription(a.mKey) : nullptr;
  if (type) LuaPushSymbol(L, type->GetTypeSymbol());
  else lua_pushnil(L);
  return lua_gettop(L);
}

// The three answers that are sets: a handle value, nil for none.
int PushSetAnswer(lua_State* L, const HandleBase& answer) {
  // An empty handle becomes nil, anything else a property-set handle value; every caller cleared
  // the stack first, so the count returned is 1.
  if (answer.IsEmpty()) lua_pushnil(L);
  else ScriptPushPropertySetHandle(L, Handle<PropertySet>(answer));
  return lua_gettop(L);
}

int ScriptPropertyGetKeyPropertySet(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  // GetKeyOriginHandle's answer for the key, or an empty handle (answered as nil) when the set
  // does not resolve.
  return PushSetAnswer(L, a.mpSet ? a.mpSet->GetKeyOriginHandle(a.mKey) : HandleBase());
}

int ScriptPropertySetIsRuntime(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  lua_settop(L, 0);
  const bool runtime = a.mpSet && (a.mpSet->mPropertyFlags.mFlags & PropertySet::kPropRuntime);
  // The set's own handle stands for true and nil for false: the handle is answered only when the
  // runtime flag is set.
  return PushSetAnswer(L, runtime ? static_cast<const HandleBase&>(a.mHandle) : HandleBase());
}

int ScriptPropertyGetValuePropertySet(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  // The key's value source; PropertyIsLocal compares this same handle with the set itself.
  return PushSetAnswer(L, a.mpSet ? a.mpSet->GetKeySourceHandle(a.mKey) : HandleBase());
}

int ScriptPropertySet(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  // The value is read from argument 3, so this call must come before the stack is cleared.
  if (a.mpSet) ScriptManager::SetPropertyValue(L, a.mHandle, a.mKey, 3);
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyNumKeys(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  // Parents are left out unless a second argument is given and true, the opposite default from
  // PropertyExists.
  const bool withParents = FlagArg(L, a.mCount, 2, false);
  lua_settop(L, 0);
  // Pushed as a Lua number; nil when the set does not resolve.
  if (a.mpSet) lua_pushnumber(L, a.mpSet->GetNumKeys(withParents));
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPropertyAddGlobal(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  // Read before lua_settop(L, 0) discards argument 2.
  Handle<PropertySet> parent = SetArg(L, 2);
  lua_settop(L, 0);
  // The set itself or one of its ancestors is refused by AddParent.
  if (a.mpSet && ResolveSet(parent)) a.mpSet->AddParent(parent, true);
  return 0;
}

int ScriptPropertyHasGlobal(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  Handle<PropertySet> parent = SetArg(L, 2);
  const bool wholeAncestry = FlagArg(L, a.mCount, 3, true);
  lua_settop(L, 0);
  // Both sets must resolve, otherwise the answer is false; the third argument, default true, is
  // passed through to HasParent.
  lua_pushboolean(L, a.mpSet && ResolveSet(parent) && a.mpSet->HasParent(parent, wholeAncestry));
  return lua_gettop(L);
}

int ScriptPropertyGetGlobals(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  lua_settop(L, 0);
  // Unlike most functions here, this one answers nothing, not nil, when the set does not resolve.
  if (!a.mpSet) {
    ScriptManager::PrintError("Property object is nil.\n");
    return 0;
  }
  // Ordered by resource name, not by the parent list.
  Set<Handle<PropertySet>> parents;
  a.mpSet->GetParents(parents, false);
  lua_newtable(L);
  const int table = lua_gettop(L);
  int i = 0;
  for (const Handle<PropertySet>& parent : parents) {
    ScriptPushPropertySetHandle(L, parent);
    // Array positions start at 1 and follow the Set's iteration order.
    lua_rawseti(L, table, ++i);
  }
  return lua_gettop(L);
}

int ScriptPropertyRemoveGlobal(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, false);
  Handle<PropertySet> parent = SetArg(L, 2);
  // A missing third argument gives mode 0; after TruncateNumber, any mode other than 2 behaves
  // like 0.
  const int mode = a.mCount >= 3 ? ScriptManager::TruncateNumber(static_cast<float>(lua_tonumber(L, 3))) : 0;
  lua_settop(L, 0);
  // Scripts' mode 2 is the engine's mode 1: the own keys that parent
  // defines go too.
  if (a.mpSet && ResolveSet(parent)) a.mpSet->RemoveParent(parent, mode == 2 ? 1 : 0);
  return 0;
}

int ScriptPropertyIsLocal(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  // A key is local when its value source is this very set, so the source handle's object pointer
  // is compared with the resolved set; an unresolved set answers false.
  lua_pushboolean(L, a.mpSet && a.mpSet->GetKeySourceHandle(a.mKey).GetHandleObjectPointer() == a.mpSet);
  return lua_gettop(L);
}

int ScriptPropertyMakeLocal(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  bool made = false;
  if (a.mpSet) {
    // The set the key's value comes from; when it does not resolve, the key is reported as not
    // found.
    Handle<PropertySet> owner(a.mpSet->GetKeySourceHandle(a.mKey));
    PropertySet* ownerSet = ResolveSet(owner);
    if (!ownerSet) {
      ScriptManager::PrintError("Key \"\" was not found in property set " + QuotedName(a.mHandle.GetObjectName()) +
                                ".\n");
    } else if (ownerSet != a.mpSet) {
      a.mpSet->MakeKeyLocal(a.mKey);
      MarkChangedByScript(*a.mpSet);
      made = true;
    }
  }
  // True only when a key was made local in this call.
  lua_pushboolean(L, made);
  return lua_gettop(L);
}

// Shared by the two import functions: throughParents is passed for both of ImportKeyValues' flags,
// so the local form passes false for both.
int ImportKeyValues(lua_State* L, bool throughParents) {
  const SetArgs a = ReadSetArgs(L, false);
  Handle<PropertySet> source = SetArg(L, 2);
  // The filter stays an empty handle when there is no third argument, and it is passed on as a
  // handle without being resolved.
  Handle<PropertySet> filter = a.mCount >= 3 ? SetArg(L, 3) : Handle<PropertySet>();
  lua_settop(L, 0);
  PropertySet* sourceSet = ResolveSet(source);
  // Nothing is imported unless both the destination and the source resolve.
  if (a.mpSet && sourceSet) a.mpSet->ImportKeyValues(sourceSet, throughParents, throughParents, filter);
  return 0;
}

int ScriptPropertyImportKeyValues(lua_State* L) { return ImportKeyValues(L, true); }
int ScriptPropertyImportLocalKeyValues(lua_State* L) { return ImportKeyValues(L, false); }

int ScriptPropertyAddKeyCallback(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  // MakeCallback reads argument 3 before the stack is cleared; a refused callback prints the error
  // and is deleted inside AddCallback.
  if (a.mpSet && !AddCallback(*a.mpSet, MakeCallback(L, 3, a.mpSet, a.mKey)))
    ScriptManager::PrintError("Callback for key \"\" could not be added.\n");
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyHasKeyCallback(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  bool has = false;
  if (a.mpSet) {
    // With no callback argument, nullptr is passed as the callback to match; with one, a temporary
    // callback is built for the comparison and deleted when the statement ends.
    if (a.mCount < 3) has = a.mpSet->HasKeyCallback(a.mKey, nullptr);
    else has = a.mpSet->HasKeyCallback(a.mKey, MakeCallback(L, 3, a.mpSet, a.mKey).get());
  }
  lua_settop(L, 0);
  lua_pushboolean(L, has);
  return lua_gettop(L);
}

int ScriptPropertyRemoveKeyCallback(lua_State* L) {
  const SetArgs a = ReadSetArgs(L, true);
  // The temporary callback is built only so RemoveKeyCallback can compare it, and it is deleted
  // when the statement ends; a failed removal prints through the console hook.
  if (a.mpSet && !a.mpSet->RemoveKeyCallback(a.mKey, *MakeCallback(L, 3, a.mpSet, a.mKey))) ReportNotRemoved();
  lua_settop(L, 0);
  return 0;
}

// Takes any arguments, discards them and returns no values.
int ScriptPropertyClearKeyCallbacks(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// The multi-key pair: over the keys of the source set (argument 2) when it
// resolves, else of the set itself; with parents unless argument 4 is false.
template <class Each>
int ForEachMultiKey(lua_State* L, Each each) {
  // Argument 3 (the callback) is read by each per key, so the stack stays intact until the loop
  // ends.
  const SetArgs a = ReadSetArgs(L, false);
  Handle<PropertySet> source = SetArg(L, 2);
  // Parents are included unless a fourth argument is given and false.
  const bool withParents = FlagArg(L, a.mCount, 4, true);
  if (a.mpSet) {
    PropertySet* sourceSet = ResolveSet(source);
    Set<Symbol> keys;
    (sourceSet ? *sourceSet : *a.mpSet).GetKeys(keys, withParents);
    // Each key gets its own freshly made callback from argument 3.
    for (const Symbol& key : keys) each(a, key);
  }
  lua_settop(L, 0);
  return 0;
}

int ScriptPropertyAddMultiKeyCallback(lua_State* L) {
  return ForEachMultiKey(L, [L](const SetArgs& a, const Symbol& key) {
    // Failures are reported per key, so one call can print several lines.
    if (!AddCallback(*a.mpSet, MakeCallback(L, 3, a.mpSet, key)))
      ScriptManager::PrintError("Callback for property set " + QuotedName(a.mHandle.GetObjectName()) +
                                " is invalid.\n");
  });
}

int ScriptPropertyRemoveMultiKeyCallback(lua_State* L) {
  return ForEachMultiKey(L, [L](const SetArgs& a, const Symbol& key) {
    // A failed removal for one key prints a line and the loop goes on to the next key.
    if (!a.mpSet->RemoveKeyCallback(key, *MakeCallback(L, 3, a.mpSet, key))) ReportNotRemoved();
  });
}

// The notice names no key, so it queues no callback; it reaches the set's
// children like any change.
int ScriptPropertySetModified(lua_State* L) {
  // The key argument is read but not passed on; only whether the set resolves matters.
  const SetArgs a = ReadSetArgs(L, true);
  lua_settop(L, 0);
  if (a.mpSet) a.mpSet->PostChange(PropertySet::kNoticeValueSet, nullptr, nullptr);
  return 0;
}

} // namespace

// The static array is built once and lives for the whole program.
void RegisterPropertyScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"PropertyGetKeys", ScriptPropertyGetKeys, "property set -> table of key symbols, or nil"},
      {"PropertyDontSaveInSaveGames", ScriptPropertyDontSaveInSaveGames, "property set -> nothing"},
      {"PropertyCreate", ScriptPropertyCreate, "property set, key, type name: text [, value] -> nothing"},
      {"PropertyClearKeys", ScriptPropertyClearKeys, "property set -> nothing"},
      {"PropertyClearGlobals", ScriptPropertyClearGlobals, "property set -> nothing"},
      {"PropertyRemove", ScriptPropertyRemove, "property set, key -> nothing"},
      {"PropertyExists", ScriptPropertyExists, "property set, key [, search parents: boolean = true] -> boolean"},
      {"PropertyGet", ScriptPropertyGet, "property set, key -> value or nil"},
      {"PropertyGetKeyType", ScriptPropertyGetKeyType, "property set, key -> symbol (type name) or nil"},
      {"PropertyGetKeyPropertySet", ScriptPropertyGetKeyPropertySet, "property set, key -> property set handle or nil"},
      {"PropertySetIsRuntime", ScriptPropertySetIsRuntime, "property set -> property set handle (itself) or nil"},
      {"PropertyGetValuePropertySet", ScriptPropertyGetValuePropertySet,
       "property set, key -> property set handle or nil"},
      {"PropertySet", ScriptPropertySet, "property set, key, value -> nothing"},
      {"PropertyNumKeys", ScriptPropertyNumKeys, "property set [, include parents: boolean = false] -> integer or nil"},
      {"PropertyKeys", ScriptPropertyKeys, "property set -> table of key symbols, or nil"},
      {"PropertyAddGlobal", ScriptPropertyAddGlobal, "property set, parent: property set -> nothing"},
      {"PropertyHasGlobal", ScriptPropertyHasGlobal,
       "property set, parent: property set [, whole ancestry: boolean = true] -> boolean"},
      {"PropertyGetGlobals", ScriptPropertyGetGlobals, "property set -> table of property set handles, or nothing"},
      {"PropertyRemoveGlobal", ScriptPropertyRemoveGlobal,
       "property set, parent: property set [, mode: integer = 0] -> nothing"},
      {"PropertyIsLocal", ScriptPropertyIsLocal, "property set, key -> boolean"},
      {"PropertyMakeLocal", ScriptPropertyMakeLocal, "property set, key -> boolean"},
      {"PropertyImportKeyValues", ScriptPropertyImportKeyValues,
       "destination: property set, source: property set [, filter: property set] -> nothing"},
      {"PropertyImportLocalKeyValues", ScriptPropertyImportLocalKeyValues,
       "destination: property set, source: property set [, filter: property set] -> nothing"},
      {"PropertyAddKeyCallback", ScriptPropertyAddKeyCallback,
       "property set, key, callback: function or function name -> nothing"},
      {"PropertyHasKeyCallback", ScriptPropertyHasKeyCallback,
       "property set, key [, callback: function or function name] -> boolean"},
      {"PropertyRemoveKeyCallback", ScriptPropertyRemoveKeyCallback,
       "property set, key, callback: function or function name -> nothing"},
      {"PropertyClearKeyCallbacks", ScriptPropertyClearKeyCallbacks, "any... -> nothing"},
      {"PropertyAddMultiKeyCallback", ScriptPropertyAddMultiKeyCallback,
       "property set, keys from: property set or nil, callback: function or function name [, include parents: boolean "
       "= true] -> nothing"},
      {"PropertyRemoveMultiKeyCallback", ScriptPropertyRemoveMultiKeyCallback,
       "property set, keys from: property set or nil, callback: function or function name [, include parents: boolean "
       "= true] -> nothing"},
      {"PropertySetModified", ScriptPropertySetModified, "property set, key -> nothing"},
  };
  // Every entry is registered under the property binding area.
  RegisterScriptFunctions(ScriptBindingArea::eProperty, sFunctions);
}
