// The debug library on the debug interface. Functions that act on a thread
// take it as an optional first argument. traceback builds nothing: it
// returns the empty string.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cstdio>
#include <cstring>

namespace {

// Its address keys the registry's table of script hooks, one per thread.
char gHookTableKey;

// This table is indexed by the hook record's event code, so its order must follow the codes for
// call, return, line, count and tail return.
const char* const kHookEvents[] = {"call", "return", "line", "count", "tail return"};

// fgets keeps at most 249 characters. A longer command is read in several pieces, and each piece
// runs as its own chunk.
constexpr int kDebugLineLength = 250;

// The thread argument: the thread and the index its other arguments are
// shifted by (0 when there is none).
lua_State* ThreadArgument(lua_State* L, int* shift) {
  // For example, getlocal(co, 1, 2) gives a shift of 1, so the level is at 2 and the local's index
  // at 3.
  if (lua_isthread(L, 1)) {
    *shift = 1;
    return lua_tothread(L, 1);
  }
  *shift = 0;
  return L;
}

int DbGetregistry(lua_State* L) {
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  return 1;
}

int DbGetmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  // lua_getmetatable pushes nothing when there is no metatable, so nil is pushed to keep one
  // result.
  if (!lua_getmetatable(L, 1)) lua_pushnil(L);
  return 1;
}

int DbSetmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  // A missing second argument has type LUA_TNONE and fails the check above. The settop makes index
  // 2 the top, which lua_setmetatable pops.
  lua_settop(L, 2);
  lua_pushboolean(L, lua_setmetatable(L, 1));
  return 1;
}

int DbGetfenv(lua_State* L) {
  luaL_checkany(L, 1);
  lua_getfenv(L, 1);
  return 1;
}

int DbSetfenv(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  // lua_setfenv pops the table and leaves the object at 1, which is returned. It yields 0 for
  // values that have no environment.
  if (lua_setfenv(L, 1) == 0) luaL_error(L, "'setfenv' cannot change environment of given object");
  return 1;
}

// ---- getinfo ---------------------------------------------------------------------

void SetStringField(lua_State* L, const char* key, const char* value) {
  lua_pushstring(L, value);
  lua_setfield(L, -2, key);
}

void SetIntField(lua_State* L, const char* key, int value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// Moves the value the debug interface pushed on L1 into the result table on
// L's top, under key.
void TakePushedValue(lua_State* L, lua_State* L1, const char* key) {
  if (L == L1) {
    lua_pushvalue(L, -2);
    lua_remove(L, -3);
  } else {
    lua_xmove(L1, L, 1);
  }
  lua_setfield(L, -2, key);
}

int DbGetinfo(lua_State* L) {
  int shift;
  lua_State* L1 = ThreadArgument(L, &shift);
  // With no option string, getinfo fills every field group the table below knows: function,
  // currentline, name, source and upvalue count.
  const char* options = luaL_optstring(L, shift + 2, "flnSu");
  // '>' would make the interface take a function off the thread's stack.
  if (std::strchr(options, '>')) return luaL_argerror(L, shift + 2, "invalid option");
  lua_Debug ar;
  // A numeric level that lies past the thread's call depth makes lua_getstack fail, so the result
  // is nil, not an error.
  if (lua_isnumber(L, shift + 1)) {
    if (!lua_getstack(L1, lua_tointeger(L, shift + 1), &ar)) {
      lua_pushnil(L);
      return 1;
    }
  } else if (lua_isfunction(L, shift + 1)) {
    // For example, getinfo(f, "S") is asked as ">S". The '>' makes lua_getinfo pop the function
    // that the next two lines move onto L1. The formatted string stays on L's stack below the
    // result table.
    options = lua_pushfstring(L, ">%s", options);
    lua_pushvalue(L, shift + 1);
    lua_xmove(L, L1, 1);
  } else {
    return luaL_argerror(L, shift + 1, "function or level expected");
  }
  // Letters that lua_getinfo does not know make it return 0. That is reported as a bad option
  // string.
  if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, shift + 2, "invalid option");
  // The 2 only presizes the table. It grows when more option letters add fields.
  lua_createtable(L, 0, 2);
  if (std::strchr(options, 'S')) {
    SetStringField(L, "source", ar.source);
    SetStringField(L, "short_src", ar.short_src);
    SetIntField(L, "linedefined", ar.linedefined);
    SetIntField(L, "lastlinedefined", ar.lastlinedefined);
    SetStringField(L, "what", ar.what);
  }
  if (std::strchr(options, 'l')) SetIntField(L, "currentline", ar.currentline);
  if (std::strchr(options, 'u')) SetIntField(L, "nups", ar.nups);
  if (std::strchr(options, 'n')) {
    SetStringField(L, "name", ar.name);
    SetStringField(L, "namewhat", ar.namewhat);
  }
  // The interface pushed the function, then the lines: take the top first.
  if (std::strchr(options, 'L')) TakePushedValue(L, L1, "activelines");
  if (std::strchr(options, 'f')) TakePushedValue(L, L1, "func");
  return 1;
}

// ---- locals and upvalues ------------------------------------------------------------

int DbGetlocal(lua_State* L) {
  int shift;
  lua_State* L1 = ThreadArgument(L, &shift);
  lua_Debug ar;
  // Level 0 names the running function of L1, so counting starts there. A level beyond the stack
  // is an argument error here, while getinfo answers nil for it.
  if (!lua_getstack(L1, luaL_checkint(L, shift + 1), &ar)) return luaL_argerror(L, shift + 1, "level out of range");
  const char* name = lua_getlocal(L1, &ar, luaL_checkint(L, shift + 2));
  if (name == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  // The stack is now value, name, value. The top two are returned, which gives the name first and
  // the value second.
  lua_xmove(L1, L, 1);
  lua_pushstring(L, name);
  lua_pushvalue(L, -2);
  return 2;
}

int DbSetlocal(lua_State* L) {
  int shift;
  lua_State* L1 = ThreadArgument(L, &shift);
  lua_Debug ar;
  if (!lua_getstack(L1, luaL_checkint(L, shift + 1), &ar)) return luaL_argerror(L, shift + 1, "level out of range");
  luaL_checkany(L, shift + 3);
  // Dropping extra arguments leaves the new value on top, ready for lua_xmove. The local's index
  // is still read from shift+2 first.
  lua_settop(L, shift + 3);
  int n = luaL_checkint(L, shift + 2);
  // lua_setlocal pops this moved value. It returns null for a bad index, which lua_pushstring
  // turns into nil.
  lua_xmove(L, L1, 1);
  lua_pushstring(L, lua_setlocal(L1, &ar, n));
  return 1;
}

// getupvalue (get) and setupvalue: nothing for a native function or an
// index out of range.
int Upvalue(lua_State* L, bool get) {
  // The index is checked before the function's type, so a missing index is reported first.
  int n = luaL_checkint(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // Native functions give no results here, even though they can hold upvalues.
  if (lua_iscfunction(L, 1)) return 0;
  const char* name;
  if (get) {
    name = lua_getupvalue(L, 1, n);
  } else {
    luaL_checkany(L, 3);
    name = lua_setupvalue(L, 1, n);
  }
  if (name == nullptr) return 0;
  lua_pushstring(L, name);
  lua_insert(L, get ? -2 : -1); // the name goes before the value
  return get ? 2 : 1;
}

int DbGetupvalue(lua_State* L) { return Upvalue(L, true); }
int DbSetupvalue(lua_State* L) { return Upvalue(L, false); }

// ---- hooks ------------------------------------------------------------------------------

void PushHookTable(lua_State* L) {
  // The table lives in the registry under a light userdata key, so no script-visible name can
  // reach it. It is created on first use and stored before this function returns.
  lua_pushlightuserdata(L, &gHookTableKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &gHookTableKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

// The hook this library installs: calls the thread's script hook with the
// event's name and, for line events, the line.
void CallScriptHook(lua_State* L, lua_Debug* ar) {
  PushHookTable(L);
  // The hook runs on the hooked thread itself, so L here is the same address DbSethook stored as
  // L1.
  lua_pushlightuserdata(L, L);
  lua_rawget(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, kHookEvents[ar->event]);
    // Events other than line events carry -1 as their line, so the script function receives nil as
    // its second argument.
    if (ar->currentline >= 0) lua_pushinteger(L, ar->currentline);
    else lua_pushnil(L);
    lua_call(L, 2, 0);
  }
}

int MaskOf(const char* letters, int count) {
  int mask = 0;
  if (std::strchr(letters, 'c')) mask |= LUA_MASKCALL;
  if (std::strchr(letters, 'r')) mask |= LUA_MASKRET;
  if (std::strchr(letters, 'l')) mask |= LUA_MASKLINE;
  if (count > 0) mask |= LUA_MASKCOUNT;
  return mask;
}

int DbSethook(lua_State* L) {
  int shift;
  lua_State* L1 = ThreadArgument(L, &shift);
  lua_Hook hook = nullptr;
  int mask = 0, count = 0;
  // After the settop, the slot holds nil even when the argument was absent. Storing it below
  // clears the thread's entry.
  if (lua_isnoneornil(L, shift + 1)) {
    lua_settop(L, shift + 1); // removes the hook
  } else {
    const char* letters = luaL_checkstring(L, shift + 2);
    luaL_checktype(L, shift + 1, LUA_TFUNCTION);
    count = luaL_optint(L, shift + 3, 0);
    hook = CallScriptHook;
    mask = MaskOf(letters, count);
  }
  PushHookTable(L);
  // The script function is keyed by the target thread, so each coroutine keeps its own hook.
  lua_pushlightuserdata(L, L1);
  lua_pushvalue(L, shift + 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  // The table entry is written before the hook is installed. With no function, a null hook and
  // mask 0 turn hooking off. For example, sethook(f, "cl", 100) installs call, line and count
  // events, with the count firing every 100 instructions.
  lua_sethook(L1, hook, mask, count);
  return 0;
}

int DbGethook(lua_State* L) {
  int shift;
  lua_State* L1 = ThreadArgument(L, &shift);
  // A hook that is set but is not CallScriptHook is reported by name, because there is no script
  // function to return for it.
  lua_Hook hook = lua_gethook(L1);
  if (hook == nullptr) {
    lua_pushnil(L);
  } else if (hook != CallScriptHook) {
    lua_pushliteral(L, "external hook");
  } else {
    PushHookTable(L);
    lua_pushlightuserdata(L, L1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  int mask = lua_gethookmask(L1);
  // Only three letters can be set. The count bit has no letter, and the count comes back as the
  // third result instead.
  char letters[4];
  int n = 0;
  if (mask & LUA_MASKCALL) letters[n++] = 'c';
  if (mask & LUA_MASKRET) letters[n++] = 'r';
  if (mask & LUA_MASKLINE) letters[n++] = 'l';
  lua_pushlstring(L, letters, static_cast<size_t>(n));
  lua_pushinteger(L, lua_gethookcount(L1));
  return 3;
}

// ---- interaction ------------------------------------------------------------------------

int DbTraceback(lua_State* L) {
  lua_pushliteral(L, "");
  return 1;
}

int DbDebug(lua_State* L) {
  for (;;) {
    char line[kDebugLineLength];
    std::fputs("lua_debug> ", stderr);
    std::fflush(stderr);
    // The end of input also leaves the loop, just as "cont" does.
    if (std::fgets(line, sizeof line, stdin) == nullptr || std::strcmp(line, "cont\n") == 0) return 0;
    if (luaL_loadbuffer(L, line, std::strlen(line), "=(debug command)") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      const char* message = lua_tostring(L, -1);
      std::fputs(message ? message : "(error object is not a string)", stderr);
      std::fputs("\n", stderr);
    }
    // This drops whatever each command left, so the stack does not grow from one prompt to the
    // next.
    lua_settop(L, 0);
  }
}

// luaL_register walks this table until the entry with a null name.
const luaL_Reg kDebugFunctions[] = {
    {"debug", DbDebug},
    {"getfenv", DbGetfenv},
    {"gethook", DbGethook},
    {"getinfo", DbGetinfo},
    {"getlocal", DbGetlocal},
    {"getregistry", DbGetregistry},
    {"getmetatable", DbGetmetatable},
    {"getupvalue", DbGetupvalue},
    {"setfenv", DbSetfenv},
    {"sethook", DbSethook},
    {"setlocal", DbSetlocal},
    {"setmetatable", DbSetmetatable},
    {"setupvalue", DbSetupvalue},
    {"traceback", DbTraceback},
    {nullptr, nullptr},
};

} // namespace

int luaopen_debug(lua_State* L) {
  // Named registration creates or reuses the library table and leaves it on the stack as the
  // single result.
  luaL_register(L, LUA_DBLIBNAME, kDebugFunctions);
  return 1;
}
