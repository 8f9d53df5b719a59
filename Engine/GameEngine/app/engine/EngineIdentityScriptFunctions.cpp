// Engine script functions: which engine and platform the scripts run on,
// the game's names, the project and its subprojects, the preferences, the
// usage statistics and the notes' categories. Scripts shared with other
// machines and with the authoring tools call every one of them, so the
// tools' functions exist and do nothing.
#include "app/AuthoringNotes.h"
#include "app/GameEngine.h"
#include "app/ProcessState.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/EngineScriptFunctions.h"
#include "core/Color.h"
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "core/UID.h"
#include "core/runtime/Console.h"
#include "script/ScriptManager.h"

namespace {

using namespace enginescript;

int ScriptIsRunningFromCommandLine(lua_State* L) { return PushBoolean(L, IsRunningFromCommandLine()); }

int ScriptGetProjectName(lua_State* L) {
  String name;
  // With no preference set, the name stays empty and the empty text is answered.
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) prefs->GetKeyValue(Symbol("Project Name"), name, 1);
  return PushText(L, name);
}

int ScriptProjectSetID(lua_State* L) {
  // The number is truncated to an int and then converted to unsigned, so a script's -1 becomes
  // 4294967295.
  const int id = ScriptManager::TruncateNumber(lua_tonumber(L, 1));
  lua_settop(L, 0);
  SetCurrentProjectID(static_cast<uint32_t>(id));
  return 0;
}

int ScriptGameGetName(lua_State* L) { return PushText(L, String(GetGameName())); }
int ScriptGameGetFriendlyName(lua_State* L) { return PushText(L, String(GetGameFriendlyName())); }

// Makes one function per name setter. The name is copied into a String before the stack is
// cleared, so the pointer handed to Set stays valid for the whole call.
template <void (*Set)(const char*)>
int SetName(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  Set(name.c_str());
  return 0;
}

int ScriptGetSubProjectExists(lua_State* L) {
  const String name = StringArg(L, 1);
  return PushBoolean(L, SubProjectExists(name));
}

int ScriptSetSubProject(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  // The console line is printed before the subproject is selected.
  ConsoleHookPrint(0, nullptr, (String("SubProject is ") + name + "\n").c_str());
  SelectSubProject(name);
  return 0;
}

int ScriptGetPreferences(lua_State* L) {
  lua_settop(L, 0);
  Handle<PropertySet>* prefs = GameEngine::GetPreferences();
  // A missing preferences object or an empty handle answers zero results, not nil.
  if (!prefs || prefs->IsEmpty()) return 0;
  ScriptManager::PushHandle(L, *prefs);
  // The stack was cleared first, so this counts only what PushHandle pushed.
  return lua_gettop(L);
}

int ScriptUpdateUsagePrefs(lua_State* L) {
  // Stores the frame clock's total time as the session execution time in the set named
  // "prefs.prop". When that set has no object in memory, nothing is written. The arguments are
  // handed back either way.
  const float seconds = FrameClock::GetTotalTime();
  Handle<PropertySet> prefs(String("prefs.prop"));
  if (PropertySet* set = static_cast<PropertySet*>(prefs.GetHandleObjectPointer()))
    set->SetKeyValue(Symbol("Usage Session Execution Time"), &seconds, true);
  return lua_gettop(L);
}

int ScriptNoteAddCategory(lua_State* L) {
  const String name = StringArg(L, 1);
  // The colour starts as opaque black before argument 2 is read into it.
  Color color(0.0f, 0.0f, 0.0f, 1.0f);
  ScriptManager::GetColor(L, 2, color);
  lua_settop(L, 0);
  NoteCategory::Add(name, color);
  return 0;
}

} // namespace

void RegisterEngineIdentityScriptFunctions() {
  // The platform queries answer fixed values: of the IsEngine functions, only IsEnginePC is true.
  // The tool and editor functions answer false or hand back their arguments.
  static ScriptFunctionRegistration sFunctions[] = {
      {"IsEnginePC", True, "any... -> true"},
      {"IsEngineWii", False, "any... -> false"},
      {"IsEngineXbox360", False, "any... -> false"},
      {"IsEnginePS3", False, "any... -> false"},
      {"IsEngineMac", False, "any... -> false"},
      {"IsEngineIPhone", False, "any... -> false"},
      {"IsEngineAndroid", False, "any... -> false"},
      {"IsToolBuild", False, "any... -> false"},
      {"IsRunningFromMaya", False, "any... -> false"},
      {"IsEditorMode", False, "any... -> false"},
      {"IsRunningFromCommandLine", ScriptIsRunningFromCommandLine, "none -> boolean"},
      {"GameMode", Kept, "any... -> its arguments"},
      {"EditorMode", Kept, "any... -> its arguments"},
      {"ResetSourceSafe", Kept, "any... -> its arguments"},
      {"SetSourceSafeNoToAll", Kept, "any... -> its arguments"},
      {"OutlinerAddAgentScriptCommand", Kept, "any... -> its arguments"},
      {"OutlinerAddSceneScriptCommand", Kept, "any... -> its arguments"},
      {"GetProjectName", ScriptGetProjectName, "none -> text"},
      {"ProjectSetID", ScriptProjectSetID, "id: integer -> nothing"},
      {"GameGetName", ScriptGameGetName, "none -> text"},
      {"GameSetName", SetName<SetGameName>, "name: text -> nothing"},
      {"GameGetFriendlyName", ScriptGameGetFriendlyName, "none -> text"},
      {"GameSetFriendlyName", SetName<SetGameFriendlyName>, "name: text -> nothing"},
      {"GameSetSaveDataGameName", SetName<SetSaveDataGameName>, "name: text -> nothing"},
      {"GameSetSaveDataComment", SetName<SetSaveDataComment>, "comment: text -> nothing"},
      {"GameSetPermitsManualSaves", SetFromBool<SetPermitsManualSaves>, "on: boolean -> nothing"},
      {"GetSubProjectExists", ScriptGetSubProjectExists, "subproject: text -> boolean"},
      {"SetSubProject", ScriptSetSubProject, "subproject: text -> nothing"},
      {"GetPreferences", ScriptGetPreferences, "none -> property set handle, or nothing"},
      {"UpdateUsagePrefs", ScriptUpdateUsagePrefs, "none -> its arguments"},
      {"NoteAddCategory", ScriptNoteAddCategory, "name: text, Color -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eEngine, sFunctions);
}
