// The SQL script functions: stubs, kept so that scripts written for
// development builds run unchanged.
#include "script/SqlScriptFunctions.h"

#include "script/ScriptManager.h"

namespace {

// The arguments come back, then false: no connection was made.
int ScriptSQLConnect(lua_State* L) {
  lua_checkstack(L, 1);
  lua_pushboolean(L, 0);
  return lua_gettop(L);
}

int ScriptSQLDisconnect(lua_State* L) { return lua_gettop(L); }

int ScriptSQLSetProjectName(lua_State* L) {
  const String name = lua_isstring(L, 1) ? String(lua_tolstring(L, 1, nullptr)) : String();
  lua_settop(L, 0);
  return 0;
}

int ScriptSQLSetLanguage(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

} // namespace

void RegisterSqlScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"SQLConnect", ScriptSQLConnect, "any... -> its arguments, then false"},
      {"SQLDisconnect", ScriptSQLDisconnect, "any... -> its arguments"},
      {"SQLSetProjectName", ScriptSQLSetProjectName, "name: text -> nothing"},
      {"SQLSetLanguage", ScriptSQLSetLanguage, "any... -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eSql, sFunctions);
}
