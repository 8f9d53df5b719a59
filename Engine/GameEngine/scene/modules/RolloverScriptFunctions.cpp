// The rollover binding area: the cursors' rollover state and callback
// names, and the switches of an agent's text colours and mesh between
// their rollover and normal values.
#include "app/input/Cursor.h"
#include "app/input/InputMapper.h"
#include "core/Color.h"
#include "render/mesh/MeshTypes.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/modules/Rollover.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

namespace {

int RolloverResetStatus(lua_State* L) {
  lua_settop(L, 0);
  InputMapper::ForgetRolloverAgent();
  Cursor::ResetAllRollovers();
  return 0;
}

// The name (a number as its text, anything else but a string empty) for
// the cursor of the optional index.
template <void (Cursor::*Set)(const String&)>
int SetCallbackName(lua_State* L) {
  const String name = ScriptManager::IsString(L, 1) ? String(ScriptManager::ToString(L, 1)) : String();
  const int index = lua_gettop(L) >= 2 ? ScriptManager::TruncateNumber(float(lua_tonumber(L, 2))) : 0;
  lua_settop(L, 0);
  if (Cursor* cursor = Cursor::GetCursorReporting(index)) (cursor->*Set)(name);
  return 0;
}

int RolloverGetText(lua_State* L) {
  const Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  String text;
  if (props && props->GetKeyValue(Symbol("Rollover Text"), text, 1)) lua_pushstring(L, text.c_str());
  else lua_pushnil(L);
  return 1;
}

// Enabled: the rollover key of the agent's properties; disabled: the
// normal key of its scene properties (the runtime set's first parent).
// A value of the type found is written as the normal key through the
// agent's properties, so its callbacks run.
template <class T>
void SwitchKey(lua_State* L, const char* rolloverKey, const char* normalKey) {
  const Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const bool enable = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
  if (!props) return;
  T value{};
  bool found = false;
  if (enable) {
    found = props->GetKeyValue(Symbol(rolloverKey), value, 1);
  } else {
    const Handle<PropertySet> sceneProps = agent->GetFirstRuntimePropsParent();
    if (PropertySet* source = sceneProps.GetObject()) found = source->GetKeyValue(Symbol(normalKey), value, 1);
  }
  if (found) props->SetKeyValue(Symbol(normalKey), &value, true);
}

int RolloverEnableTextColor(lua_State* L) {
  SwitchKey<Color>(L, "Rollover Text Color", "Text Color");
  return 0;
}
int RolloverEnableTextBackgroundColor(lua_State* L) {
  SwitchKey<Color>(L, "Rollover Text Background Color", "Text Background Color");
  return 0;
}
int RolloverEnableRolloverMesh(lua_State* L) {
  SwitchKey<Handle<D3DMesh>>(L, "Rollover Mesh", "D3D Mesh");
  return 0;
}

} // namespace

void RegisterRolloverScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"RolloverResetStatus", RolloverResetStatus, "none -> nothing"},
      {"RolloverSetRolledOnCallback", SetCallbackName<&Cursor::SetRolledOnCallback>,
       "callback: function name [, cursor: integer = 0] -> nothing"},
      {"RolloverSetRolledOffCallback", SetCallbackName<&Cursor::SetRolledOffCallback>,
       "callback: function name [, cursor: integer = 0] -> nothing"},
      {"RolloverGetText", RolloverGetText, "agent -> text or nil"},
      {"RolloverEnableTextColor", RolloverEnableTextColor, "agent, enable: boolean -> nothing"},
      {"RolloverEnableTextBackgroundColor", RolloverEnableTextBackgroundColor, "agent, enable: boolean -> nothing"},
      {"RolloverEnableRolloverMesh", RolloverEnableRolloverMesh, "agent, enable: boolean -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eRollover, sFunctions);
}
