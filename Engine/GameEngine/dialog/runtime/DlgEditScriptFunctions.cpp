// The "dlg" editing functions. Dialogs are authored offline, so at run
// time these only read their arguments (the object lookup loads the dialog,
// as the other dialog functions do) and answer a fixed false or nil; they
// exist so that scripts calling them keep running.
#include "dialog/model/Dlg.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "script/ScriptManager.h"

#include <initializer_list>

namespace {

// What each argument position of an editing function is read as.
enum class DlgEditArg { eText, eObject, eKey, eBool, eInt, eNumber };

// Reads the dialog at 1, then each further argument in order, clears the
// stack and pushes the fixed result (false, or nil when answersNil).
int DlgEditRead(lua_State* L, std::initializer_list<DlgEditArg> args, bool answersNil) {
  lua_checkstack(L, 2);
  // The dialog is read first so that each object argument can be resolved in it.
  const Handle<Dlg> dlg = GetDlgArg(L, 1);
  int index = 2;
  // Arguments are read by position from 2 on. For the plain Lua readers, a position past the stack
  // top reads as false or 0.
  for (const DlgEditArg arg : args) {
    switch (arg) {
      case DlgEditArg::eText:
        // Only strings and numbers pass lua_isstring. lua_tolstring turns a number into a string
        // in its stack slot, and the result is discarded.
        if (lua_isstring(L, index)) (void)lua_tolstring(L, index, nullptr);
        break;
      case DlgEditArg::eObject: {
        DlgNode* node = nullptr;
        // The looked-up node and child are locals, released at the end of this case; only the
        // lookup itself matters.
        Ptr<DlgChild> child;
        GetDlgObjectArg(L, index, dlg, node, child);
        break;
      }
      case DlgEditArg::eKey: (void)ScriptManager::GetSymbol(L, index); break;
      case DlgEditArg::eBool: (void)lua_toboolean(L, index); break;
      case DlgEditArg::eInt: (void)lua_tointeger(L, index); break;
      case DlgEditArg::eNumber: (void)lua_tonumber(L, index); break;
    }
    ++index;
  }
  // Clearing the whole stack leaves the pushed result as the single value returned.
  lua_settop(L, 0);
  if (answersNil) lua_pushnil(L);
  else lua_pushboolean(L, 0);
  return 1;
}

using DlgEA = DlgEditArg;

// This, DlgInsertNode and DlgTextNodeSetText are the three functions answering nil; every other
// one answers false.
int ScriptDlgAddNode(lua_State* L) { return DlgEditRead(L, {DlgEA::eText, DlgEA::eText, DlgEA::eText}, true); }
int ScriptDlgInsertNode(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText}, true); }
int ScriptDlgSetJumpData(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText, DlgEA::eText}, false); }
int ScriptDlgSetChore(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText}, false); }
int ScriptDlgNodeSetBoolRuleVisibility(lua_State* L) {
  return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText, DlgEA::eText, DlgEA::eBool}, false);
}
int ScriptDlgNodeSetIntRuleVisibility(lua_State* L) {
  return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText, DlgEA::eText, DlgEA::eInt}, false);
}
int ScriptDlgNodeSetFloatRuleVisibility(lua_State* L) {
  return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText, DlgEA::eText, DlgEA::eNumber}, false);
}
int ScriptDlgSetNodeName(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText}, false); }
int ScriptDlgSetScriptText(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText}, false); }
int ScriptDlgAddExchangeText(lua_State* L) {
  return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText, DlgEA::eText}, false);
}
int ScriptDlgSetTimeCondition(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eNumber}, false); }
int ScriptDlgSetSequenceNodeData(lua_State* L) {
  return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText, DlgEA::eText}, false);
}
int ScriptDlgTextNodeSetText(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eText}, true); }
// Only the object and key are read; any later argument is left unread and dropped with the stack.
int ScriptDlgSetObjUserPropsValue(lua_State* L) { return DlgEditRead(L, {DlgEA::eObject, DlgEA::eKey}, false); }

} // namespace

void RegisterDlgEditScriptFunctions() {
  // Static so the table outlives this call. Each description must match the argument list its
  // function passes to DlgEditRead; for example, DlgSetTimeCondition reads an object, then a
  // number.
  static ScriptFunctionRegistration sFunctions[] = {
      {"DlgAddNode", ScriptDlgAddNode, "dialog, text, text, text -> nil"},
      {"DlgInsertNode", ScriptDlgInsertNode, "dialog, node: id or name, text -> nil"},
      {"DlgSetJumpData", ScriptDlgSetJumpData, "dialog, node: id or name, text, text -> false"},
      {"DlgSetChore", ScriptDlgSetChore, "dialog, node: id or name, chore name: text -> false"},
      {"DlgNodeSetBoolRuleVisibility", ScriptDlgNodeSetBoolRuleVisibility,
       "dialog, node: id or name, text, text, boolean -> false"},
      {"DlgNodeSetIntRuleVisibility", ScriptDlgNodeSetIntRuleVisibility,
       "dialog, node: id or name, text, text, integer -> false"},
      {"DlgNodeSetFloatRuleVisibility", ScriptDlgNodeSetFloatRuleVisibility,
       "dialog, node: id or name, text, text, number -> false"},
      {"DlgSetNodeName", ScriptDlgSetNodeName, "dialog, node: id or name, name: text -> false"},
      {"DlgSetScriptText", ScriptDlgSetScriptText, "dialog, node: id or name, script: text -> false"},
      {"DlgAddExchangeText", ScriptDlgAddExchangeText, "dialog, node: id or name, text, text -> false"},
      {"DlgSetTimeCondition", ScriptDlgSetTimeCondition, "dialog, node: id or name, seconds: number -> false"},
      {"DlgSetSequenceNodeData", ScriptDlgSetSequenceNodeData, "dialog, node: id or name, text, text -> false"},
      {"DlgTextNodeSetText", ScriptDlgTextNodeSetText, "dialog, node: id or name, text -> nil"},
      {"DlgSetObjUserPropsValue", ScriptDlgSetObjUserPropsValue, "dialog, node: id or name, key -> false"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDlg, sFunctions);
}
