/*
 * Binds the two sync file system calls into the syncfs script area. Each one reads its text
 * arguments, empties the Lua stack and returns no results to the script.
 */
#include "online/SyncFsScriptFunctions.h"

#include "online/SyncFs.h"
#include "script/ScriptArgs.h"
#include "script/ScriptFunctionRegistration.h"

using namespace scriptargs;

namespace {

int ScriptSyncFsRefreshAsync(lua_State* L) {
  const String name = StringArg(L, 1);
  // With only the name given, the callback stays empty text.
  const String callback = lua_gettop(L) > 1 ? StringArg(L, 2) : String();
  lua_settop(L, 0);
  // The name becomes a folder of the game data.
  if (NameTaken("SyncFsRefreshAsync", name, SyncFs::WhyNotSafeFileName(name), "nothing refreshed"))
    SyncFs::Manager::Get().QueueRefresh(name, callback);
  return 0;
}

int ScriptSyncFsErase(lua_State* L) {
  const String name = StringArg(L, 1);
  lua_settop(L, 0);
  // Erasing touches no file here, so no name needs refusing.
  SyncFs::Manager::Get().Erase(name);
  return 0;
}

} // namespace

void RegisterSyncFsScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"SyncFsRefreshAsync", ScriptSyncFsRefreshAsync, "name: text [, callback: function name] -> nothing"},
      {"SyncFsErase", ScriptSyncFsErase, "name: text -> nothing"},
  };
  // The table is a function-local static, so it lives on after registration returns.
  RegisterScriptFunctions(ScriptBindingArea::eSyncFs, sFunctions);
}
