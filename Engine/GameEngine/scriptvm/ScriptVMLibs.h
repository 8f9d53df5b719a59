#pragma once
// The standard libraries and their opener.

#include "scriptvm/ScriptVM.h"

#define LUA_COLIBNAME "coroutine"

// The base library's globals and the coroutine table; leaves the globals
// table and the coroutine table on the stack.
int luaopen_base(lua_State* L);

// Opens every standard library into the state, in the fixed order.
void luaL_openlibs(lua_State* L);
