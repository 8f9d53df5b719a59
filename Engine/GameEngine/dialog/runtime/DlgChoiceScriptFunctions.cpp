// The "dlg" binding area's callbacks and choices: the script functions a
// run reports to (dialog begin and end, choices available and changed, node
// begin and end) and those that list the offered choices, select one and
// look ahead from one.
#include "core/ConsoleHook.h"
#include "core/String.h"
#include "dialog/model/Dlg.h"
#include "dialog/runtime/DlgChoiceInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgScriptFunctions.h"
#include "script/LUAFunction.h"
#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVM.h"

namespace {

// Only these two user-property keys reach a choice's script table, each stored under a field with
// the same text as the key; any other key of the choice's properties is left out.
const Symbol kDlgChoiceDisplayTextKey("Choice Display Text");
const Symbol kDlgChoiceIconKey("Choice Icon");

// Appends a callback bound now to the script global of the name; a name
// that is no function is reported and stays in the list, unbound (a table
// or number of that name is never called).
int DlgChoiceScriptAddCallback(lua_State* L, CallbackList& list) {
  const String name = scriptargs::StringArg(L, 1);
  // The arguments are dropped once the name is read, so the stack is empty and the function
  // returns no values.
  lua_settop(L, 0);
  bool isFunction = false;
  // The name is looked up on the main script state, not on L; with no main state nothing is
  // printed and an unbound entry is still appended.
  if (lua_State* main = ScriptManager::GetState()) {
    lua_checkstack(main, 1);
    lua_getfield(main, LUA_GLOBALSINDEX, name.c_str());
    isFunction = lua_type(main, -1) == LUA_TFUNCTION;
    lua_pop(main, 1);
    if (!isFunction) ScriptManager::PrintOutput("Lua Function " + name + " can not be found!\n");
  }
  // Each call appends one entry, so adding the same name twice makes the callback list hold it
  // twice.
  list.PushBack(isFunction ? new LUAFunction(name) : new LUAFunction());
  return 0;
}

int ScriptDlgAddCallbackChoicesAvailable(lua_State* L) {
  return DlgChoiceScriptAddCallback(L, GetDlgChoicesAvailableCallbacks());
}
int ScriptDlgAddCallbackChoicesChanged(lua_State* L) {
  return DlgChoiceScriptAddCallback(L, GetDlgChoicesChangedCallbacks());
}
int ScriptDlgAddCallbackDialogBegin(lua_State* L) {
  return DlgChoiceScriptAddCallback(L, GetDlgDialogBeginCallbacks());
}
int ScriptDlgAddCallbackDialogEnd(lua_State* L) { return DlgChoiceScriptAddCallback(L, GetDlgDialogEndCallbacks()); }

// Stores the name under the node type of argument 2 ("all" for every
// type); an unknown type name stores nothing.
int DlgChoiceScriptSetNodeCallback(lua_State* L, void (*set)(int32_t, const String&)) {
  const String typeName = scriptargs::StringArg(L, 2);
  // "all" is matched without regard to case, so "ALL" or "All" also selects every node type.
  const int32_t type =
      typeName.EqualsNoCase(String("all")) ? DlgNodeInstance::kAnyNodeType : DlgNodeTypeFromName(typeName);
  // Argument 1 is the callback name and argument 2 the node type, though the type is read first.
  const String name = scriptargs::StringArg(L, 1);
  lua_settop(L, 0);
  if (type != 19) set(type, name);
  return 0;
}

int ScriptDlgSetCallbackNodeBegin(lua_State* L) { return DlgChoiceScriptSetNodeCallback(L, &DlgSetNodeBeginCallback); }
int ScriptDlgSetCallbackNodeEnd(lua_State* L) { return DlgChoiceScriptSetNodeCallback(L, &DlgSetNodeEndCallback); }

// The offered choice of the run whose input id is choiceID; null when the
// run or the choice is missing.
Ptr<DlgChoiceInstance> DlgChoiceScriptFind(DlgManager& manager, int id, int choiceID) {
  const Ptr<DlgInstance> run = manager.FindInstance(id);
  if (!run) return Ptr<DlgChoiceInstance>();
  DlgChoiceInstanceList offered;
  // The offer is read from the run's active choice set, node keys in key order and each node's
  // choices in offer order, so the first match in that order is answered.
  DlgGetActiveChoices(Ptr<DlgContext>(run.Get()), offered);
  for (const Ptr<DlgChoiceInstance>& choice : offered) {
    int32_t input = 0;
    // A choice with no input id can never match, however choiceID is set.
    if (choice && choice->GetInputInstanceID(input) && input == choiceID) return choice;
  }
  return Ptr<DlgChoiceInstance>();
}

// Sets key = the value on top of the stack in the table at index.
void DlgChoiceScriptSetField(lua_State* L, int table, const char* key) {
  // With the value on top, pushing the key and moving it below the value gives key then value,
  // which lua_settable pops; table must therefore be an absolute index, since the pushes shift
  // relative ones.
  lua_pushstring(L, key);
  lua_insert(L, -2);
  lua_settable(L, table);
}

// The table of one offered choice, pushed.
void DlgChoiceScriptPushEntry(lua_State* L, DlgChoiceInstance& choice, int input) {
  lua_checkstack(L, 4);
  lua_newtable(L);
  // The entry's absolute index is kept so later pushes of keys and values do not move it.
  const int entry = lua_gettop(L);
  lua_pushinteger(L, input);
  DlgChoiceScriptSetField(L, entry, "Choice ID");
  ScriptManager::PushDlgObjID(L, choice.mChoiceID);
  DlgChoiceScriptSetField(L, entry, "Choice Object ID");
  String line = choice.GetFirstLineText();
  // Bracketed text is stripped first; pushing with the length keeps any embedded zero bytes.
  StripBracketedText(line);
  lua_pushlstring(L, line.c_str(), line.size());
  DlgChoiceScriptSetField(L, entry, "First Line");
  PushDlgHandleTable(L, choice.GetDlg());
  DlgChoiceScriptSetField(L, entry, "Dlog");
  Set<Symbol> keys;
  // Keys are collected from the choice's own copied user properties, then filtered to the two
  // known keys.
  choice.mUserProps.GetKeys(keys, false);
  for (const Symbol& key : keys) {
    const char* name = key == kDlgChoiceDisplayTextKey ? "Choice Display Text"
                       : key == kDlgChoiceIconKey      ? "Choice Icon"
                                                       : nullptr;
    if (!name) continue;
    ScriptManager::PushValue(L, choice.mUserProps.GetKeyValuePtr(key, true),
                             choice.mUserProps.GetKeyMetaClassDescription(key));
    DlgChoiceScriptSetField(L, entry, name);
  }
}

int ScriptDlgGetChoices(lua_State* L) {
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  lua_checkstack(L, 4);
  // The result table is pushed before the run is looked up, so a missing manager or run still
  // answers an empty table.
  lua_newtable(L);
  DlgManager* manager = DlgManager::GetManager();
  const Ptr<DlgInstance> run = manager ? manager->FindInstance(id) : Ptr<DlgInstance>();
  if (!run) return 1;
  DlgChoiceInstanceList offered;
  DlgGetActiveChoices(Ptr<DlgContext>(run.Get()), offered);
  // Numbering counts only choices that have an input id, so the result is a gapless sequence: with
  // three offered choices where the middle one has none, the entries are 1 and 2.
  int count = 0;
  for (const Ptr<DlgChoiceInstance>& choice : offered) {
    int32_t input = 0;
    if (!choice || !choice->GetInputInstanceID(input)) continue;
    lua_pushinteger(L, ++count);
    DlgChoiceScriptPushEntry(L, *choice, input);
    // Index 1 is the result table, because the stack was emptied before it was pushed.
    lua_settable(L, 1);
  }
  return 1;
}

int ScriptDlgSelectChoice(lua_State* L) {
  const int id = GetDlgInstanceIDArg(L, 1);
  const int choiceID = GetDlgInstanceIDArg(L, 2);
  lua_settop(L, 0);
  DlgManager* manager = DlgManager::GetManager();
  if (!manager) return 0;
  // Selecting only marks the input as received; the choice is taken later, when the manager
  // applies the published choices whose conditions all hold.
  if (DlgChoiceScriptFind(*manager, id, choiceID)) {
    DlgConditionInstanceInput::SetInputReceived(choiceID, true);
    return 0;
  }
  const String text = String("Warning, DlgSelectChoice( instance id: ") + String(int32_t(id)) +
                      ", choice id: " + String(int32_t(choiceID)) + " ) called, and instance and/or choice not found\n";
  ConsoleHookPrint(0, nullptr, text.c_str());
  return 0;
}

int ScriptDlgChoiceLeadsToUnplayedNode(lua_State* L) {
  const int32_t type = DlgNodeTypeFromName(scriptargs::StringArg(L, 1));
  const int id = GetDlgInstanceIDArg(L, 2);
  const int choiceID = GetDlgInstanceIDArg(L, 3);
  // A missing fourth argument converts to 0, which still passes the limit test; a negative limit
  // answers false.
  const int32_t limit = int32_t(lua_tointeger(L, 4));
  lua_settop(L, 0);
  DlgManager* manager = DlgManager::GetManager();
  if (!manager) return 0;
  bool leads = false;
  const Ptr<DlgChoiceInstance> choice = DlgChoiceScriptFind(*manager, id, choiceID);
  if (!choice) {
    ConsoleHookPrint(0, nullptr,
                     "Warning, DlgChoiceLeadsToUnplayedNode called, and instance and/or choice not found\n");
  } else {
    const Handle<Dlg> dlg = choice->GetDlg();
    // When any of these tests fails, false is answered with no warning, unlike a missing run or
    // choice.
    if (type != 19 && dlg.GetObject() && choice->mNodeID != DlgObjID() && choice->mChoiceID != DlgObjID() &&
        limit >= 0) {
      // The look-ahead runs in a new evaluate-mode context on the choice's dialog, with criteria
      // that admit only the asked type number, starting from the choice's node and child ids.
      const Ptr<DlgContext> context = new DlgContext(dlg, DlgContext::kModeEvaluate, manager, nullptr);
      DlgNodeCriteria criteria;
      criteria.AddClassID(type);
      leads = DlgExecutor::LeadsToUnplayedNode(context, Handle<Dlg>(), criteria, choice->mNodeID, choice->mChoiceID,
                                               limit, true);
    }
  }
  // Once a manager exists exactly one boolean is returned; without a manager the function returned
  // nothing earlier.
  lua_checkstack(L, 1);
  lua_pushboolean(L, leads ? 1 : 0);
  return 1;
}

} // namespace

void RegisterDlgChoiceScriptFunctions() {
  // The table is static, so the registered entries outlive this call; the third column describes
  // arguments and results.
  static ScriptFunctionRegistration sFunctions[] = {
      {"DlgAddCallbackChoicesAvailable", ScriptDlgAddCallbackChoicesAvailable, "callback: function name -> nothing"},
      {"DlgAddCallbackChoicesChanged", ScriptDlgAddCallbackChoicesChanged, "callback: function name -> nothing"},
      {"DlgAddCallbackDialogBegin", ScriptDlgAddCallbackDialogBegin, "callback: function name -> nothing"},
      {"DlgAddCallbackDialogEnd", ScriptDlgAddCallbackDialogEnd, "callback: function name -> nothing"},
      {"DlgSetCallbackNodeBegin", ScriptDlgSetCallbackNodeBegin,
       "callback: function name, node type: text or \"all\" -> nothing"},
      {"DlgSetCallbackNodeEnd", ScriptDlgSetCallbackNodeEnd,
       "callback: function name, node type: text or \"all\" -> nothing"},
      {"DlgGetChoices", ScriptDlgGetChoices, "instance id: integer -> table of choices"},
      {"DlgSelectChoice", ScriptDlgSelectChoice, "instance id: integer, choice id: integer -> nothing"},
      {"DlgChoiceLeadsToUnplayedNode", ScriptDlgChoiceLeadsToUnplayedNode,
       "node type: text, instance id: integer, choice id: integer, depth limit: integer -> boolean"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDlg, sFunctions);
}
