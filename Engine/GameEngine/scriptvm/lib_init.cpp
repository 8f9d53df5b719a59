// The library opener: every standard library, in the order scripts and the
// engine's script host expect them.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_api.h"

namespace {

// Each library is opened by calling its opener with its name.
const luaL_Reg kLibraries[] = {
    {"", luaopen_base},
    {LUA_LOADLIBNAME, luaopen_package},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_IOLIBNAME, luaopen_io},
    {LUA_OSLIBNAME, luaopen_os},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
    {nullptr, nullptr},
};

} // namespace

void luaL_openlibs(lua_State* L) {
  svm::Guarded(L, [&] {
    for (const luaL_Reg* lib = kLibraries; lib->func; ++lib) {
      lua_pushcfunction(L, lib->func);
      lua_pushstring(L, lib->name);
      lua_call(L, 1, 0);
    }
  });
}
