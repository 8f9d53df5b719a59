// The style binding area. Every function reads its arguments and clears
// the stack; none raises a script error.
#include "chore/acting/StyleBindings.h"

#include "chore/ActorAgentMapper.h"
#include "chore/acting/ActingCommand.h"
#include "chore/acting/StyleGuide.h"
#include "chore/acting/StyleModule.h"
#include "core/ConsoleHook.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVM.h"

namespace {

using scriptargs::StringArg;

bool IsStyleTextArg(lua_State* L, int index) {
  const int type = lua_type(L, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

int ActorToAgent(lua_State* L) {
  const String actor = StringArg(L, 1);
  lua_settop(L, 0);
  return scriptargs::PushText(L, ActorAgentMapper::GetAgentForActor(actor));
}

// Makes no look-up: the arguments are the results.
int AgentToActor(lua_State* L) { return lua_gettop(L); }

int StyleIdleUsePersistentBehavior(lua_State* L) {
  lua_settop(L, 0);
  StyleModule::sbUsePersistentBehavior = true;
  return 0;
}

int StyleIdleSetManualControl(lua_State* L) {
  const bool on = scriptargs::BoolArg(L, 1);
  lua_settop(L, 0);
  StyleModule::sbManualControl = on;
  if (on) StyleModule::sbUsePersistentBehavior = true;
  return 0;
}

// The style guide of argument 1: a name (given the extension "style") or
// a handle object. A name that would leave the game's folders names
// nothing.
Handle<StyleGuide> StyleGuideArg(lua_State* L) {
  if (IsStyleTextArg(L, 1)) {
    String name = StringArg(L, 1);
    name.SetExtension("style");
    if (!IsActingResourceNameInside(name)) return Handle<StyleGuide>();
  }
  return ScriptManager::GetHandle<StyleGuide>(L, 1);
}

// The resource name of argument 4: a name, or the name of a handle or
// object.
String StyleResourceNameArg(lua_State* L, int index) {
  if (IsStyleTextArg(L, index)) return StringArg(L, index);
  if (lua_type(L, index) != LUA_TTABLE) return String();
  return ScriptManager::GetHandleBase(L, index).GetObjectName();
}

int StyleGuideSetMoodGroupIdle(lua_State* L) {
  const Handle<StyleGuide> guide = StyleGuideArg(L);
  const String className = StringArg(L, 2), groupName = StringArg(L, 3);
  const String idleName = StyleResourceNameArg(L, 4);
  lua_settop(L, 0);
  AnimOrChore idle;
  if (IsActingResourceNameInside(idleName)) idle.SetByName(idleName);
  StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.GetObject();
  ActingPaletteClass* paletteClass = loaded ? loaded->FindPaletteClass(className) : nullptr;
  ActingPaletteGroup* group = nullptr;
  if (paletteClass)
    group =
        groupName.empty() ? paletteClass->GetDefaultPaletteGroup() : paletteClass->FindPaletteGroupByName(groupName);
  if (!group || !idle.IsValid()) {
    ConsoleHookPrint(0, nullptr, "Warning, error in StyleGuideSetMoodIdle\n");
    return scriptargs::PushBoolean(L, false);
  }
  group->mIdle = idle;
  return scriptargs::PushBoolean(L, true);
}

} // namespace

void RegisterStyleScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"ActorToAgent", ActorToAgent, "actor name: text -> text (agent name)"},
      {"AgentToActor", AgentToActor, "any... -> its arguments"},
      {"StyleIdleUsePersistentBehavior", StyleIdleUsePersistentBehavior, "none -> nothing"},
      {"StyleIdleSetManualControl", StyleIdleSetManualControl, "on: boolean -> nothing"},
      {"StyleGuideSetMoodGroupIdle", StyleGuideSetMoodGroupIdle,
       "style guide, palette class: text, group: text, idle: animation or chore -> boolean"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eStyle, sFunctions);
}
