// The idle binding area. Every function reads its arguments and clears the
// stack; the setters change nothing for a missing or foreign object.
#include "chore/IdleBindings.h"

#include "app/GameEngine.h"
#include "chore/Idle.h"
#include "core/ConsoleHook.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVM.h"

#include <cmath>

namespace {

using scriptargs::StringArg;

// The script object's end deletes the reference it wraps.
int DetachRef(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  // The reference comes from the new in IdleGetSlotDefaults. Freeing it here, when the script
  // object detaches, ties its life to the script's last reference.
  delete static_cast<IdleSlotDefaultsRef*>(object);
  return eMetaOpDone;
}

void* ResolveRef(void* ref) { return static_cast<IdleSlotDefaultsRef*>(ref)->Resolve(); }

// The slot defaults behind argument 1: a value wrapped directly (what
// IdleGetSlotDefaults gives reads as one, looked up now), or a resource of
// that type (loaded on demand). A resource of another type is reported;
// any other table is null silently.
IdleSlotDefaults* DefaultsArg(lua_State* L) {
  Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, 1, true);
  if (!object || !object->GetObject()) return nullptr;
  MetaClassDescription* type = object->GetObjectDescription();
  if (type == GetMetaClassDescription<IdleSlotDefaults>()) return static_cast<IdleSlotDefaults*>(object->GetObject());
  if (type != GetMetaClassDescription<HandleObjectInfo>()) return nullptr;
  auto* info = static_cast<HandleObjectInfo*>(object->GetObject());
  // A resource of another type is reported; a non-resource object of another type returns null
  // without a report.
  if (info->GetTypeDescription() != GetMetaClassDescription<IdleSlotDefaults>()) {
    ScriptManager::ReportWrongObjectType();
    return nullptr;
  }
  // Getting the handle's object pointer loads the resource when needed.
  return static_cast<IdleSlotDefaults*>(HandleBase(info).GetHandleObjectPointer());
}

// "in", "transition" or "out", ignoring case; null for any other text.
IdleTransitionSettings* ChooseTransition(IdleSlotDefaults& defaults, const String& which) {
  if (which.EqualsNoCase("in")) return &defaults.mTransitionInDefault;
  if (which.EqualsNoCase("transition")) return &defaults.mTransitionDefault;
  if (which.EqualsNoCase("out")) return &defaults.mTransitionOutDefault;
  return nullptr;
}

// Returns nil, after a console message, when the preferences are missing or no IdleSlotDefaults
// value exists under the key.
int IdleGetSlotDefaults(lua_State* L) {
  const String name = StringArg(L, 1);
  // The name is copied out before the stack is cleared.
  lua_settop(L, 0);
  Handle<PropertySet>* prefs = GameEngine::GetPreferences();
  PropertySet* set = prefs && !prefs->IsEmpty() ? prefs->GetObject() : nullptr;
  const Symbol key(name.c_str());
  IdleSlotDefaults* found = set ? GetIdleSlotDefaults(*set, key, true) : nullptr;
  if (!found) {
    ConsoleHookPrint(0, nullptr, ("Unable to find idle slot defaults with name \"" + name + "\"\n").c_str());
    lua_pushnil(L);
    return 1;
  }
  // The set that holds the value, when the plain key search lands on it;
  // otherwise (a parent with a value of another type comes first) the
  // preferences themselves, searched again at each use.
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  // An untyped search that finds the set owning the key, so the reference can lock that set
  // directly.
  set->GetKeyInfo(key, &info, &holder, PropertySet::kFindOwn | PropertySet::kSearchParents);
  // Example: the key lives only in a parent resource and the typed search found it there. Then the
  // parent is locked and later lookups skip parent search. If the storage differs, or the owner is
  // not a resource, held is false.
  const bool held = info && holder && holder->GetHandleObjectInfo() && info->mValue.GetValuePtr() == found;
  auto* ref = new IdleSlotDefaultsRef;
  ref->mhSet.SetObject((held ? holder : set)->GetHandleObjectInfo());
  ref->mKey = key;
  // The preferences path keeps parent search, matching how the value was first found.
  ref->mbSearchParents = !held;
  ScriptManager::PushValue(L, ref, GetMetaClassDescription<IdleSlotDefaultsRef>());
  return 1;
}

int IdleSetSlotDefaultsBasePriority(lua_State* L) {
  IdleSlotDefaults* defaults = DefaultsArg(L);
  // Read before the stack is cleared.
  const float priority = float(lua_tonumber(L, 2));
  lua_settop(L, 0);
  // lround rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, 99.4 gives 99.
  if (defaults) defaults->mBasePriority = int32_t(std::lround(priority));
  return 0;
}

int IdleSetSlotDefaultsFriendlyName(lua_State* L) {
  IdleSlotDefaults* defaults = DefaultsArg(L);
  const String name = StringArg(L, 2);
  lua_settop(L, 0);
  if (defaults) defaults->mSlotFriendlyName = Symbol(name.c_str());
  return 0;
}

int IdleSetSlotDefaultsTransitionStyle(lua_State* L) {
  IdleSlotDefaults* defaults = DefaultsArg(L);
  const String which = StringArg(L, 2);
  const String style = StringArg(L, 3);
  lua_settop(L, 0);
  IdleTransitionSettings* transition = defaults ? ChooseTransition(*defaults, which) : nullptr;
  if (!transition) return 0;
  // Any other text, and any "which" other than in, transition or out, leaves the settings
  // unchanged. No text here sets Unset.
  if (style.EqualsNoCase("ease")) transition->mTransitionStyle = eIdleTransition_Ease;
  else if (style.EqualsNoCase("immediate")) transition->mTransitionStyle = eIdleTransition_Immediate;
  else if (style.EqualsNoCase("linear")) transition->mTransitionStyle = eIdleTransition_Linear;
  return 0;
}

int IdleSetSlotDefaultsTransitionTime(lua_State* L) {
  IdleSlotDefaults* defaults = DefaultsArg(L);
  const String which = StringArg(L, 2);
  const float seconds = float(lua_tonumber(L, 3));
  lua_settop(L, 0);
  IdleTransitionSettings* transition = defaults ? ChooseTransition(*defaults, which) : nullptr;
  // Any number is stored. -1 restores "unset", after which instances with no override resolve to
  // 0.25 s.
  if (transition) transition->mTransitionTime = seconds;
  return 0;
}

} // namespace

void IdleSlotDefaultsRef::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[2]{};
  // Marks the reference's script object as garbage collected, so DetachRef runs when scripts drop
  // it.
  d.mFlags |= MetaFlag_GarbageCollectedScriptObject;
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_AttachScriptObject, MetaOperation_AnswerDone}, {eMetaOperation_DetachScriptObject, DetachRef}});
}

IdleSlotDefaults* IdleSlotDefaultsRef::Resolve() const {
  PropertySet* set = mhSet.IsEmpty() ? nullptr : mhSet.GetObject();
  // An empty or unloaded set handle gives null, as does a key that no longer holds an
  // IdleSlotDefaults value.
  return set ? GetIdleSlotDefaults(*set, mKey, mbSearchParents) : nullptr;
}

void RegisterIdleScriptFunctions() {
  // Scripts see the reference as the value itself, which is why the setters can take what
  // IdleGetSlotDefaults returns.
  ScriptObject::RegisterStandIn(GetMetaClassDescription<IdleSlotDefaultsRef>(),
                                GetMetaClassDescription<IdleSlotDefaults>(), &ResolveRef);
  static ScriptFunctionRegistration sFunctions[] = {
      {"IdleGetSlotDefaults", IdleGetSlotDefaults, "key name: text -> slot defaults or nil"},
      {"IdleSetSlotDefaultsBasePriority", IdleSetSlotDefaultsBasePriority,
       "slot defaults, priority: number (rounded) -> nothing"},
      {"IdleSetSlotDefaultsFriendlyName", IdleSetSlotDefaultsFriendlyName, "slot defaults, name: text -> nothing"},
      {"IdleSetSlotDefaultsTransitionStyle", IdleSetSlotDefaultsTransitionStyle,
       "slot defaults, which: \"in\", \"transition\" or \"out\", style: \"ease\", \"immediate\" or \"linear\" -> "
       "nothing"},
      {"IdleSetSlotDefaultsTransitionTime", IdleSetSlotDefaultsTransitionTime,
       "slot defaults, which: \"in\", \"transition\" or \"out\", seconds: number -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eIdle, sFunctions);
}
