#pragma once
// The auxiliary library: argument checks with the standard messages, library
// registration, references, string buffers, metatable helpers and chunk
// loading, all written on the native interface. Like it, these functions
// may raise.

#include "scriptvm/ScriptVM.h"

#include <cstddef>

#define LUA_ERRFILE (LUA_ERRERR + 1)

#define LUA_NOREF (-2)
#define LUA_REFNIL (-1)

#define LUAL_BUFFERSIZE 512

struct luaL_Reg {
  const char* name;
  lua_CFunction func;
};

// Text up to LUAL_BUFFERSIZE bytes stays in the buffer's own array; longer
// text moves into a block of the state's that grows by doubling: the bytes
// of a string not yet interned, which luaL_pushresult interns where it lies.
// The buffer keeps nothing on the stack. A buffer left by an error frees its
// block as it goes out of scope.
struct luaL_Buffer {
  char* p;              // where the next byte goes
  char* end;            // the end of the room p writes into
  char* area;           // the start of that room: buffer, or the block's text
  void* text = nullptr; // the block (a string not yet interned), or null
  lua_State* L;
  char buffer[LUAL_BUFFERSIZE];
  luaL_Buffer() = default;
  luaL_Buffer(const luaL_Buffer&) = delete;
  luaL_Buffer& operator=(const luaL_Buffer&) = delete;
  ~luaL_Buffer();
};

// The script-file loader behind luaL_loadfile (and so loadfile, dofile and
// require): behaves as luaL_loadfile, pushing the compiled chunk or an error
// message and returning the status. The name may be null; its length counts
// every byte of the name as the script gave it, a NUL among them, so the
// loader can refuse a name that a C string would cut. Without a loader the
// state reads the named file from disk (chunk name "@" + name; a file that
// cannot be opened gives "cannot open " + name and LUA_ERRFILE).
typedef int (*ScriptFileLoader)(lua_State* L, const char* name, size_t length);
void SetScriptFileLoader(lua_State* L, ScriptFileLoader loader);
// luaL_loadfile with the name's length (loadfile and dofile).
int LoadNamedFile(lua_State* L, const char* name, size_t length);

// Registration.
void luaL_openlib(lua_State* L, const char* libname, const luaL_Reg* l, int nup);
void luaL_register(lua_State* L, const char* libname, const luaL_Reg* l);
const char* luaL_findtable(lua_State* L, int idx, const char* fname, int szhint);

// Metatables.
int luaL_newmetatable(lua_State* L, const char* tname);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);

// Argument checks.
int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
int luaL_typerror(lua_State* L, int narg, const char* tname);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
lua_Integer luaL_checkinteger(lua_State* L, int numArg);
lua_Integer luaL_optinteger(lua_State* L, int nArg, lua_Integer def);
int luaL_checkoption(lua_State* L, int narg, const char* def, const char* const lst[]);
void luaL_checkstack(lua_State* L, int sz, const char* msg);

// Errors.
void luaL_where(lua_State* L, int lvl);
int luaL_error(lua_State* L, const char* fmt, ...);

// References.
int luaL_ref(lua_State* L, int t);
void luaL_unref(lua_State* L, int t, int ref);

// Loading.
int luaL_loadfile(lua_State* L, const char* filename);
int luaL_loadbuffer(lua_State* L, const char* buff, size_t sz, const char* name);
int luaL_loadstring(lua_State* L, const char* s);

// State and text.
lua_State* luaL_newstate();
const char* luaL_gsub(lua_State* L, const char* s, const char* p, const char* r);

// Buffers.
void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffer(luaL_Buffer* B);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);

// The manual's shorthand forms.
#define luaL_argcheck(L, cond, numarg, extramsg) ((void)((cond) || luaL_argerror(L, (numarg), (extramsg))))
#define luaL_checkstring(L, n) (luaL_checklstring(L, (n), nullptr))
#define luaL_optstring(L, n, d) (luaL_optlstring(L, (n), (d), nullptr))
#define luaL_checkint(L, n) (static_cast<int>(luaL_checkinteger(L, (n))))
#define luaL_optint(L, n, d) (static_cast<int>(luaL_optinteger(L, (n), (d))))
#define luaL_checklong(L, n) (static_cast<long>(luaL_checkinteger(L, (n))))
#define luaL_optlong(L, n, d) (static_cast<long>(luaL_optinteger(L, (n), (d))))
#define luaL_typename(L, i) lua_typename(L, lua_type(L, (i)))
#define luaL_dofile(L, fn) (luaL_loadfile(L, fn) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_dostring(L, s) (luaL_loadstring(L, s) || lua_pcall(L, 0, LUA_MULTRET, 0))
#define luaL_getmetatable(L, n) (lua_getfield(L, LUA_REGISTRYINDEX, (n)))
#define luaL_opt(L, f, n, d) (lua_isnoneornil(L, (n)) ? (d) : f(L, (n)))

#define luaL_addchar(B, c) ((void)((B)->p < (B)->end || luaL_prepbuffer(B)), (*(B)->p++ = static_cast<char>(c)))
#define luaL_putchar(B, c) luaL_addchar(B, c)
#define luaL_addsize(B, n) ((B)->p += (n))
