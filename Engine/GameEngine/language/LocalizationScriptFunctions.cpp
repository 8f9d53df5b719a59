// The localization binding area: the preference "Open Localizations" (the
// lower-case names of the switched-on folders under "Localized\\"), read,
// changed and applied at once.
#include "app/GameEngine.h"
#include "core/Set.h"
#include "language/LanguageHooks.h"
#include "language/LanguageScriptFunctions.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/ScriptGetAgentArg.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"

namespace {

// Preference key holding the set of switched-on localisation names.
const Symbol kKeyOpenLocalizations("Open Localizations");

Set<String> OpenLocalizations() {
  // Empty when there is no preference set or the key cannot be read.
  Set<String> names;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->GetKeyValue<Set<String>>(kKeyOpenLocalizations, names, 1);
  return names;
}

void Apply(const Set<String>& names) {
  // Without the hook the set is stored but not applied.
  if (const auto& apply = GetLanguageHooks().setLocalizationEnabled) apply(names);
}

// Values a script passes come back ahead of the result.
int ScriptLocalizationClearAll(lua_State* L) {
  lua_checkstack(L, 2);
  const Set<String> none;
  // An empty set is stored first and then applied, and the script's own arguments come back.
  ScriptWriteKey(GameEngine::GetPreferenceSet(), kKeyOpenLocalizations, none);
  Apply(none);
  return lua_gettop(L);
}

int ScriptLocalizationGetAll(lua_State* L) {
  lua_checkstack(L, 2);
  lua_newtable(L);
  int key = 1;
  // Names go to keys 1, 2, 3 and on, in the set's iteration order.
  for (const String& name : OpenLocalizations()) {
    lua_pushnumber(L, float(key++));
    lua_pushlstring(L, name.c_str(), name.size());
    lua_settable(L, -3);
  }
  return lua_gettop(L);
}

int ScriptLocalizationGetEnabled(lua_State* L) {
  lua_checkstack(L, 2);
  String name = scriptargs::StringArg(L, 1);
  // Lower-cased before the test, so "French" and "french" find the same entry.
  name.ToLower();
  return scriptargs::PushBoolean(L, OpenLocalizations().count(name) != 0);
}

int ScriptLocalizationSetEnabled(lua_State* L) {
  lua_checkstack(L, 2);
  const String name = scriptargs::StringArg(L, 1);
  const bool enable = scriptargs::BoolArg(L, 2);
  lua_settop(L, 0);
  // The preference changes only through the hook; the stored set is then read back and applied
  // whole, even when there is no hook.
  if (const auto& set = GetLanguageHooks().setOpenLocalizationPref) set(name, enable);
  Apply(OpenLocalizations());
  return 0;
}

} // namespace

void RegisterLocalizationScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"LocalizationClearAll", ScriptLocalizationClearAll, "none -> its arguments"},
      {"LocalizationGetAll", ScriptLocalizationGetAll, "none -> its arguments, then table of names"},
      {"LocalizationGetEnabled", ScriptLocalizationGetEnabled, "name: text -> boolean"},
      {"LocalizationSetEnabled", ScriptLocalizationSetEnabled, "name: text, enabled: boolean -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eLocalization, sFunctions);
}
