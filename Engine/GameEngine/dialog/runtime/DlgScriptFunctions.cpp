// The "dlg" binding area: running, stopping and waiting for dialog runs,
// the dialog runtime's switches, and the argument readers the area shares.
#include "dialog/runtime/DlgScriptFunctions.h"

#include "core/Map.h"
#include "core/String.h"
#include "core/TempBuffer.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgManager.h"
#include "script/ScriptManager.h"

namespace {
// A remap name: the text of a string or number, else "".
String DlgScriptRemapName(lua_State* L, int index) {
  // lua_isstring also accepts numbers, so 12 gives "12"; nil, booleans and tables give the empty
  // String.
  return lua_isstring(L, index) ? String(lua_tolstring(L, index, nullptr)) : String();
}
} // namespace

Handle<Dlg> GetDlgArg(lua_State* L, int index) { return ScriptManager::GetHandle<Dlg>(L, index, "dlog"); }

void GetDlgObjectArg(lua_State* L, int index, const Handle<Dlg>& dlg, DlgNode*& node, Ptr<DlgChild>& child) {
  // Both outputs are cleared first, so each early return leaves them null.
  node = nullptr;
  child = nullptr;
  DlgObjID id;
  Symbol name;
  ScriptManager::GetDlgObjIDOrName(L, index, id, name);
  Dlg* object = dlg.GetObject();
  if (!object) return;
  // When the reader fills a name, the name is used and the id is ignored.
  if (!name.IsEmpty()) {
    node = object->FindNodeByName(name);
    if (!node) child = object->FindNodeChildByName(name);
  } else if (id != DlgObjID()) {
    node = object->FindNode(id);
    if (!node) child = object->FindChild(id);
  }
}

void PushDlgNodeRef(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg) {
  // Three slots hold the table, a key and a value at the same time.
  lua_checkstack(L, 3);
  lua_newtable(L);
  lua_pushstring(L, "Node ID");
  ScriptManager::PushDlgObjID(L, id);
  // Index -3 is the new table; settable pops the key and the value, which leaves the table on top
  // for the next pair.
  lua_settable(L, -3);
  lua_pushstring(L, "Dlog");
  PushDlgHandleTable(L, dlg);
  lua_settable(L, -3);
}

void PushDlgHandleTable(lua_State* L, const Handle<Dlg>& dlg) {
  lua_checkstack(L, 1);
  Ptr<ScriptObject> object = ScriptManager::GetScriptObjectForHandle(dlg);
  // Exactly one value is left for the caller, and it is nil when no script object exists or
  // PushTable returns 0.
  if (!object || object->PushTable(L) == 0) lua_pushnil(L);
}

int WaitForDialogAndYield(lua_State* L, int dialogId, int dlgInstanceId) {
  // The stack is emptied first, so neither the early returns nor the yield hand values back to the
  // script.
  lua_settop(L, 0);
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // Code outside a script thread (and the main stack) has no coroutine to
  // suspend: it goes on at once.
  if (!thread || L == ScriptManager::GetState()) return 0;
  ScriptManager::WaitForDialog(thread, dialogId, dlgInstanceId);
  // The wait is registered before this check, so without the buffer it stays registered while the
  // caller goes on without yielding.
  if (!ThreadTempBuffer::IsAllocated()) return 0;
  return ScriptManager::YieldThread(L);
}

Map<String, String> ReadScriptRemapPairs(lua_State* L) {
  const int count = lua_gettop(L);
  // Pairs only: an odd count (or none) leaves the map empty, which empties
  // the remap.
  Map<String, String> remap;
  // Four arguments "a","b","c","d" take i = 1 and 3 and give {a = b, c = d}; three arguments give
  // the empty map.
  if (count >= 2 && count % 2 == 0)
    for (int i = 1; i < count; i += 2) remap[DlgScriptRemapName(L, i)] = DlgScriptRemapName(L, i + 1);
  return remap;
}

int GetDlgInstanceIDArg(lua_State* L, int index) {
  // lua_tonumber reads 0 for a non-number, and the value passes through float before it is
  // truncated: 3.9 gives 3.
  return ScriptManager::TruncateNumber(static_cast<float>(lua_tonumber(L, index)));
}

namespace {

// DlgRun's steps up to the result: reads the dialog and the object, clears
// the stack and starts a run at the node, or at a node child's chain. The
// new instance id, or -1 when nothing started.
int DlgScriptStartRun(lua_State* L, DlgManager& manager) {
  const Handle<Dlg> dlg = GetDlgArg(L, 1);
  DlgNode* node = nullptr;
  Ptr<DlgChild> child;
  GetDlgObjectArg(L, 2, dlg, node, child);
  // The stack is cleared only after both arguments are read, so the caller's single push is the
  // only value left.
  lua_settop(L, 0);
  int id = -1;
  if (node) {
    // Each run gets a context of its own in run mode.
    Ptr<DlgContext> context = new DlgContext(dlg, DlgContext::kModeRun, nullptr, nullptr);
    id = manager.Run(context, node->GetID(), false);
  } else if (child) {
    // A folder's child resolves to the null id, which no node has: -1.
    const DlgObjID owner = dlg.GetObject()->ResolveObjID(child->GetID());
    Ptr<DlgContext> context = new DlgContext(dlg, DlgContext::kModeRun, nullptr, nullptr);
    id = manager.RunChild(context, owner, child->GetID(), false);
  }
  return id;
}

int DlgScriptWaitFor(lua_State* L, int id) { return WaitForDialogAndYield(L, -1, id); }

int ScriptDlgRun(lua_State* L) {
  lua_checkstack(L, 2);
  DlgManager* manager = DlgManager::GetManager();
  // Without a manager the function returns no value at all, not -1.
  if (!manager) {
    lua_settop(L, 0);
    return 0;
  }
  lua_pushinteger(L, DlgScriptStartRun(L, *manager));
  // The stack holds only the id pushed above, so the count is 1.
  return lua_gettop(L);
}

int ScriptDlgRunAndWait(lua_State* L) {
  lua_checkstack(L, 2);
  DlgManager* manager = DlgManager::GetManager();
  if (!manager) {
    lua_settop(L, 0);
    return 0;
  }
  // The id of the started run is waited on directly, so the script resumes only when that instance
  // ends.
  return DlgScriptWaitFor(L, DlgScriptStartRun(L, *manager));
}

int ScriptDlgWait(lua_State* L) {
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  DlgManager* manager = DlgManager::GetManager();
  // Unlike DlgRunAndWait, an id that names no live instance returns at once, without yielding.
  if (!manager || !manager->FindInstance(id)) return 0;
  return DlgScriptWaitFor(L, id);
}

int ScriptDlgIsRunning(lua_State* L) {
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  DlgManager* manager = DlgManager::GetManager();
  if (!manager) return 0;
  // A missing or non-numeric argument reads 0, which the manager looks up like any other id.
  lua_pushboolean(L, manager->FindInstance(id) ? 1 : 0);
  return lua_gettop(L);
}

int ScriptDlgStop(lua_State* L) {
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  // The flag counts only when exactly two arguments are given.
  const bool callEndCallbacks = count == 2 ? lua_toboolean(L, 2) != 0 : true;
  lua_settop(L, 0);
  if (DlgManager* manager = DlgManager::GetManager()) manager->Stop(id, true, callEndCallbacks);
  return 0;
}

// The functions that hand an instance id to one executor operation: an id
// that names no instance, or no manager, does nothing.
int DlgScriptInstanceCall(lua_State* L, void (DlgExecutor::*operation)(int32_t)) {
  lua_checkstack(L, 2);
  const int id = GetDlgInstanceIDArg(L, 1);
  lua_settop(L, 0);
  // The ->* call requires DlgManager to be a DlgExecutor or derived from one, and the chosen
  // member receives the truncated id.
  if (DlgManager* manager = DlgManager::GetManager()) (manager->*operation)(id);
  return 0;
}

int ScriptDlgStopAfterNodeCompletes(lua_State* L) {
  return DlgScriptInstanceCall(L, &DlgExecutor::StopAfterNodeCompletes);
}
// Reuses the shared instance reader with Pause as the operation.
int ScriptDlgPause(lua_State* L) { return DlgScriptInstanceCall(L, &DlgExecutor::Pause); }
// Reuses the shared instance reader with Resume as the operation.
int ScriptDlgResume(lua_State* L) { return DlgScriptInstanceCall(L, &DlgExecutor::Resume); }

int ScriptDlgEnable20System(lua_State* L) {
  // Any arguments are discarded, and the switch is turned on with no way back from here.
  lua_settop(L, 0);
  EnableDialogSystemVersion2();
  return 0;
}

int ScriptDlgIs20SystemEnabled(lua_State* L) {
  lua_settop(L, 0);
  // The stack is cleared before space is checked, so the boolean is the only result.
  lua_checkstack(L, 2);
  lua_pushboolean(L, IsDialogSystemVersion2() ? 1 : 0);
  return lua_gettop(L);
}

int ScriptDlgClearRuntimeState(lua_State* L) {
  lua_settop(L, 0);
  DlgManager::ClearRuntimeState();
  return 0;
}

int ScriptDlgSetTrace(lua_State* L) {
  // The arguments are accepted and discarded, and the function does nothing else.
  lua_settop(L, 0);
  return 0;
}

int ScriptDlgSetScriptNodeBlockingDefault(lua_State* L) {
  // The flag is read before the stack is cleared; a missing argument or nil reads false.
  const bool blocking = lua_toboolean(L, 1) != 0;
  lua_settop(L, 0);
  SetScriptNodeBlockingDefault(blocking);
  return 0;
}

int ScriptDlgSetBehaviorAllowEndlessLangAliasChain(lua_State* L) {
  lua_settop(L, 0);
  // Sets bit 0 of the behaviour flags and never clears it; with no manager the call does nothing.
  if (DlgManager* manager = DlgManager::GetManager()) manager->muBehaviorFlags |= 1u;
  return 0;
}

int ScriptDlgSetExchangeChoreAgentRemap(lua_State* L) {
  lua_checkstack(L, 2);
  // The remap is read before the stack is cleared, because it walks every argument by index.
  const Map<String, String> remap = ReadScriptRemapPairs(L);
  lua_settop(L, 0);
  DlgNodeExchange::SetChoreAgentRemap(remap);
  return 0;
}

int ScriptDlgClearExchangeChoreAgentRemap(lua_State* L) {
  lua_settop(L, 0);
  ClearExchangeChoreAgentRemap();
  return 0;
}

} // namespace

void RegisterDlgScriptFunctions() {
  // A static table, so the registered entries last for the life of the process.
  static ScriptFunctionRegistration sFunctions[] = {
      {"DlgClearRuntimeState", ScriptDlgClearRuntimeState, "none -> nothing"},
      {"DlgSetTrace", ScriptDlgSetTrace, "any... -> nothing"},
      {"DlgEnable20System", ScriptDlgEnable20System, "none -> nothing"},
      {"DlgIs20SystemEnabled", ScriptDlgIs20SystemEnabled, "none -> boolean"},
      {"DlgSetScriptNodeBlockingDefault", ScriptDlgSetScriptNodeBlockingDefault, "blocking: boolean -> nothing"},
      {"DlgRun", ScriptDlgRun, "dialog, node: id or name -> instance id: integer (-1 when nothing started)"},
      {"DlgRunAndWait", ScriptDlgRunAndWait, "dialog, node: id or name -> waits, then nothing"},
      {"DlgWait", ScriptDlgWait, "instance id: integer -> waits, then nothing"},
      {"DlgIsRunning", ScriptDlgIsRunning, "instance id: integer -> boolean"},
      {"DlgStop", ScriptDlgStop, "instance id: integer [, call end callbacks: boolean = true] -> nothing"},
      {"DlgPause", ScriptDlgPause, "instance id: integer -> nothing"},
      {"DlgResume", ScriptDlgResume, "instance id: integer -> nothing"},
      {"DlgStopAfterNodeCompletes", ScriptDlgStopAfterNodeCompletes, "instance id: integer -> nothing"},
      {"DlgSetExchangeChoreAgentRemap", ScriptDlgSetExchangeChoreAgentRemap,
       "[from agent: text, to agent: text]... -> nothing"},
      {"DlgClearExchangeChoreAgentRemap", ScriptDlgClearExchangeChoreAgentRemap, "none -> nothing"},
      {"DlgSetBehaviorAllowEndlessLangAliasChain", ScriptDlgSetBehaviorAllowEndlessLangAliasChain, "none -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eDlg, sFunctions);
  // The other dialog groups register right after the core functions, on every call.
  RegisterDlgChoiceScriptFunctions();
  RegisterDlgQueryScriptFunctions();
  RegisterDlgEditScriptFunctions();
}
