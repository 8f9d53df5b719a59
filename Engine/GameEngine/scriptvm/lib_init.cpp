// The library opener: every standard library, in the order scripts and the
// engine's script host expect them.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include "scriptvm/vm_api.h"

namespace {

// Each library is opened by calling its opener with its name. The others
// take their places as they are written: "package" after the base library,
// then "table", "io", "os", "string", "math" and "debug".
const luaL_Reg kLibraries[] = {
    {"", luaopen_base},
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
