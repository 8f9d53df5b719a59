// The string script functions.
#include "script/StringScriptFunctions.h"

#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

namespace {

using namespace scriptargs;

// Clearing the stack before the push leaves only the folder text, so lua_gettop makes the function
// return exactly one result, whatever the script passed.
int ScriptStringPath(lua_State* L) {
  const String path = StringArg(L, 1);
  lua_settop(L, 0);
  const String folder = path.DirectoryPart();
  lua_pushstring(L, folder.c_str());
  return lua_gettop(L);
}

int ScriptStringFilename(lua_State* L) {
  const String path = StringArg(L, 1);
  lua_settop(L, 0);
  const String name = path.FileName();
  lua_pushstring(L, name.c_str());
  return lua_gettop(L);
}

int ScriptSymbolStringCompare(lua_State* L) {
  const Symbol symbol = ScriptManager::GetSymbol(L, 1);
  // Argument 2 is made into a Symbol from its text, so the answer is Symbol equality, not a
  // comparison of characters.
  const Symbol text(StringArg(L, 2));
  lua_settop(L, 0);
  lua_pushboolean(L, symbol == text);
  return lua_gettop(L);
}

int ScriptSymbolCompare(lua_State* L) {
  const Symbol a = ScriptManager::GetSymbol(L, 1);
  const Symbol b = ScriptManager::GetSymbol(L, 2);
  lua_settop(L, 0);
  lua_pushboolean(L, a == b);
  return lua_gettop(L);
}

} // namespace

// Each entry pairs a script name with its handler and its signature text, and
// RegisterScriptFunctions takes all of them under the string binding area.
void RegisterStringScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"StringPath", ScriptStringPath, "path: text -> text (its folder part)"},
      {"StringFilename", ScriptStringFilename, "path: text -> text (its file name)"},
      {"SymbolStringCompare", ScriptSymbolStringCompare, "symbol, text -> boolean"},
      {"SymbolCompare", ScriptSymbolCompare, "symbol, symbol -> boolean"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eString, sFunctions);
}
