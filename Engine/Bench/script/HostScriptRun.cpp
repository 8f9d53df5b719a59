// hostscriptrun: the script runner (Engine/Tools/scriptrun) with its state on
// the engine's script allocator, ScriptManager::Allocate over the script
// heap, instead of luaL_newstate's pool, so compare_scripts.py measures the
// interpreter as the engine runs it:
//   Engine/Bench/compare_scripts.py --scriptrun build/release/bench/hostscriptrun
#include "script/ScriptHeap.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <cstdio>

namespace {

int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n",
               msg ? msg : "error object is not a string");
  return 0;
}

} // namespace

lua_State* NewHostState() {
  GetScriptHeap().EnsureAllocated();
  lua_State* L = lua_newstate(ScriptManager::Allocate, nullptr);
  if (L) lua_atpanic(L, Panic);
  return L;
}
