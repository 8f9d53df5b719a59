#pragma once
// The standard libraries and their opener.

#include "scriptvm/ScriptVM.h"

#include <cstdint>

#define LUA_COLIBNAME "coroutine"
#define LUA_LOADLIBNAME "package"
#define LUA_TABLIBNAME "table"
#define LUA_IOLIBNAME "io"
#define LUA_OSLIBNAME "os"
#define LUA_STRLIBNAME "string"
#define LUA_MATHLIBNAME "math"
#define LUA_DBLIBNAME "debug"

// The base library's globals and the coroutine table; leaves the globals
// table and the coroutine table on the stack.
int luaopen_base(lua_State* L);

// Each of these registers its table (and what goes with it: the globals
// require and module, the strings' metatable, the file handles' metatable)
// and leaves the table on the stack.
int luaopen_package(lua_State* L);
int luaopen_table(lua_State* L);
int luaopen_io(lua_State* L);
int luaopen_os(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_math(lua_State* L);
int luaopen_debug(lua_State* L);

// Opens every standard library into the state, in the fixed order.
void luaL_openlibs(lua_State* L);

namespace svm {

// The runtime's pseudo-random generator behind math.random and
// math.randomseed, for the engine's random script functions to share: one
// state per thread, 1 until seeded; each draw is 0..kRuntimeRandomMax.
constexpr int kRuntimeRandomMax = 32767;
int RuntimeRandom();
void RuntimeRandomSeed(uint32_t seed);

// What os.clock answers, in seconds; null (the default) is the processor
// time the process has used. A headless run on a stepped clock gives its
// own, so a script that times itself sees the same on every run.
using OsClockSource = double (*)();
void SetOsClockSource(OsClockSource source);

} // namespace svm
