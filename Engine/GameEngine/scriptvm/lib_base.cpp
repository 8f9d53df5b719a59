// The base library (global functions) and the coroutine library, written on
// the native interface and the auxiliary library.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// ---- environments ------------------------------------------------------------------

// Pushes the function that argument 1 names: a function itself or a call
// level (1 by default when optional).
void PushFunctionArgument(lua_State* L, bool levelOptional) {
  // A function argument is used as it is. Anything else is read as a call level, where 0 is the
  // running native function and 1 its caller.
  if (lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
    return;
  }
  int level = levelOptional ? luaL_optint(L, 1, 1) : luaL_checkint(L, 1);
  luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
  lua_Debug ar;
  // lua_getstack answers 0 when the stack is not that deep, so a level that is too large raises
  // 'invalid level'.
  if (lua_getstack(L, level, &ar) == 0) luaL_argerror(L, 1, "invalid level");
  lua_getinfo(L, "f", &ar);
  // With "f", lua_getinfo pushes the activation's function, or nil when a tail call has replaced
  // it.
  if (lua_isnil(L, -1)) luaL_error(L, "no function environment for tail call at level %d", level);
}

int BaseGetfenv(lua_State* L) {
  PushFunctionArgument(L, true);
  if (lua_iscfunction(L, -1)) lua_pushvalue(L, LUA_GLOBALSINDEX); // a native function shares the thread's
  else lua_getfenv(L, -1);
  return 1;
}

int BaseSetfenv(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  PushFunctionArgument(L, false);
  lua_pushvalue(L, 2);
  // Here slot 3 holds the function and slot 4 the table copy. For level 0 the thread is pushed and
  // slid beneath the table, so lua_setfenv(-2) gives the table to the thread.
  if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) {
    // Level 0: the running thread's environment.
    lua_pushthread(L);
    lua_insert(L, -2);
    lua_setfenv(L, -2);
    return 0;
  }
  // A native function takes no environment, and lua_setfenv answers 0 for a value that has none.
  // On success the function is returned.
  if (lua_iscfunction(L, -2) || lua_setfenv(L, -2) == 0)
    luaL_error(L, "'setfenv' cannot change environment of given object");
  return 1;
}

// ---- metatables and raw access -----------------------------------------------------

int BaseGetmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  // When the metatable has a __metatable field, that field is pushed above it and returned, hiding
  // the real metatable.
  luaL_getmetafield(L, 1, "__metatable"); // the field when there is one
  return 1;
}

int BaseSetmetatable(lua_State* L) {
  // The type is read before the checks, so a missing argument 2 (LUA_TNONE) fails the check rather
  // than passing as nil.
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
  // Trimming to two leaves the metatable on top. lua_setmetatable pops it, so the single result is
  // the table itself.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int BaseRawequal(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int BaseRawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int BaseRawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  // After lua_rawset pops the key and the value, the table is on top and is returned; __newindex
  // is never consulted.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1;
}

// ---- collector -------------------------------------------------------------------

int BaseGcinfo(lua_State* L) {
  lua_pushinteger(L, lua_getgccount(L));
  return 1;
}

int BaseCollectgarbage(lua_State* L) {
  static const char* const kOptions[] = {"stop", "restart",  "collect",    "count",
                                         "step", "setpause", "setstepmul", nullptr};
  static const int kCodes[] = {LUA_GCSTOP, LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                               LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
  // luaL_checkoption gives the option's index in kOptions, defaulting to "collect", and kCodes
  // maps that index to a collector code, so the two arrays must keep the same order.
  int what = kCodes[luaL_checkoption(L, 1, "collect", kOptions)];
  int arg = luaL_optint(L, 2, 0);
  int result = lua_gc(L, what, arg);
  switch (what) {
    case LUA_GCCOUNT: {
      int bytes = lua_gc(L, LUA_GCCOUNTB, 0);
      // The count is whole kilobytes plus a remainder in bytes: 3 KB and 512 bytes give 3.5.
      lua_pushnumber(L, static_cast<lua_Number>(result + bytes / 1024.0));
      return 1;
    }
    case LUA_GCSTEP: lua_pushboolean(L, result); return 1;
    default: lua_pushnumber(L, static_cast<lua_Number>(result)); return 1;
  }
}

// ---- errors and protected calls ----------------------------------------------------

int BaseError(lua_State* L) {
  int level = luaL_optint(L, 2, 1);
  lua_settop(L, 1);
  // Only a string message with a positive level gets the position from luaL_where prepended. A
  // level of 0, or a value that is not a string, is raised as it is.
  if (lua_isstring(L, 1) && level > 0) {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int BaseAssert(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_toboolean(L, 1)) return luaL_error(L, "%s", luaL_optstring(L, 2, "assertion failed!"));
  return lua_gettop(L);
}

int BasePcall(lua_State* L) {
  luaL_checkany(L, 1);
  // Every argument after the function is passed to it, and all results are kept. The status
  // boolean then goes to slot 1, ahead of the results or the error value.
  int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  lua_pushboolean(L, status == 0);
  lua_insert(L, 1);
  return lua_gettop(L);
}

int BaseXpcall(lua_State* L) {
  luaL_checkany(L, 2);
  // Extra arguments are dropped. The handler, moved to slot 1, becomes lua_pcall's error function,
  // with the function above it.
  lua_settop(L, 2);
  lua_insert(L, 1); // the handler goes below the function
  int status = lua_pcall(L, 0, LUA_MULTRET, 1);
  lua_pushboolean(L, status == 0);
  // The status boolean takes the handler's slot, giving true plus the results, or false plus the
  // handler's value.
  lua_replace(L, 1);
  return lua_gettop(L);
}

// ---- loading -------------------------------------------------------------------------

// A load's results: the function, or nil and the message.
int LoadResults(lua_State* L, int status) {
  // On failure the message is on top; nil is slid beneath it, giving nil and the message.
  if (status == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int BaseLoadstring(lua_State* L) {
  size_t len;
  const char* s = luaL_checklstring(L, 1, &len);
  const char* chunkname = luaL_optstring(L, 2, s);
  return LoadResults(L, luaL_loadbuffer(L, s, len, chunkname));
}

int BaseLoadfile(lua_State* L) {
  size_t length = 0;
  // The length counts any embedded NUL so the loader can refuse such a name; with no argument, the
  // name passed on is null.
  const char* name = luaL_optlstring(L, 1, nullptr, &length);
  return LoadResults(L, LoadNamedFile(L, name, length));
}

int BaseDofile(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_optlstring(L, 1, nullptr, &length);
  // The top is recorded before loading, so after the call keeps every result, the difference is
  // the number of results from the file.
  int n = lua_gettop(L);
  if (LoadNamedFile(L, name, length) != 0) lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - n;
}

// The reader of load: calls the function at 1 for each piece and keeps the
// piece alive in the reserved slot 3 while the parser reads it.
const char* ReadFromFunction(lua_State* L, void*, size_t* size) {
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  // Putting the piece in slot 3 replaces the previous one and keeps the string on the stack, so
  // the pointer the parser reads stays valid until the next read.
  lua_replace(L, 3);
  return lua_tolstring(L, 3, size);
}

int BaseLoad(lua_State* L) {
  const char* chunkname = luaL_optstring(L, 2, "=(load)");
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // Slot 3 is reserved here for ReadFromFunction, holding nil when fewer arguments were passed.
  lua_settop(L, 3);
  return LoadResults(L, lua_load(L, ReadFromFunction, nullptr, chunkname));
}

// ---- iteration -----------------------------------------------------------------------

int BaseNext(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // A missing key becomes nil, which starts the traversal. At the end lua_next pushes nothing, and
  // a single nil is returned.
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int BasePairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // The upvalue is the next function captured when the library was opened, so a later change to
  // the global next leaves pairs alone.
  lua_pushvalue(L, lua_upvalueindex(1)); // next
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// From control value i, the step returns i+1 and t[i+1], read raw. For t = {10, 20}, the calls
// with 0 and 1 give 1,10 and 2,20; the call with 2 returns nothing, which ends the loop.
int IpairsStep(lua_State* L) {
  int i = luaL_checkint(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  ++i;
  lua_pushinteger(L, i);
  lua_rawgeti(L, 1, i);
  return lua_isnil(L, -1) ? 0 : 2;
}

int BaseIpairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushvalue(L, lua_upvalueindex(1)); // the step function
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 0);
  return 3;
}

int BaseUnpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int first = luaL_optint(L, 2, 1);
  // The last index defaults to the table's length, so unpack({1,2,3}) yields three values and
  // unpack(t, 2, 1) yields none.
  int last = lua_isnoneornil(L, 3) ? static_cast<int>(lua_objlen(L, 1)) : luaL_checkint(L, 3);
  if (first > last) return 0;
  // The count is computed in 64 bits, so a range from -2147483648 to 2147483647 cannot overflow
  // before the limit check.
  int64_t count = static_cast<int64_t>(last) - first + 1;
  if (count >= INT32_MAX || !lua_checkstack(L, static_cast<int>(count)))
    return luaL_error(L, "too many results to unpack");
  // Raw reads straight from the table: nothing below can raise or collect.
  svm::TableObject* t = svm::TableValue(L->base);
  for (int64_t i = first; i <= last; ++i) *L->top++ = *svm::TableGetInt(t, static_cast<int32_t>(i));
  return static_cast<int>(count);
}

int BaseSelect(lua_State* L) {
  int n = lua_gettop(L);
  const svm::TaggedValue* which = L->base; // read only when n >= 1
  // select('#', a, b) answers 2, the number of values after the selector; only the first character
  // is tested.
  if (n >= 1 && svm::IsString(which) && svm::StrValue(which)->data()[0] == '#') {
    lua_pushinteger(L, n - 1);
    return 1;
  }
  int i = n >= 1 && svm::IsNumber(which) ? svm::NumberToInteger(which->v.n) : luaL_checkint(L, 1);
  // A negative index counts from the end. With three values n is 4, so select(-1, a, b, c) gives i
  // = 3 and returns one value, c. An index past the end returns nothing, and one that falls to 0
  // or below fails the check.
  if (i < 0) i = n + i;
  else if (i > n) i = n;
  luaL_argcheck(L, 1 <= i, 1, "index out of range");
  // The top n - i values are arguments i+1 through n: select(2, a, b, c) gives b, c.
  return n - i;
}

// ---- conversions and output --------------------------------------------------------

int BaseTonumber(lua_State* L) {
  int base = luaL_optint(L, 2, 10);
  // In base 10, both numbers and numeric strings convert through lua_isnumber; anything else ends
  // in nil.
  if (base == 10) {
    luaL_checkany(L, 1);
    if (lua_isnumber(L, 1)) {
      lua_pushnumber(L, lua_tonumber(L, 1));
      return 1;
    }
  } else {
    const char* s = luaL_checkstring(L, 1);
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    uint32_t value;
    // TextToUnsigned answers where it stopped, or null on failure. Trailing spaces are accepted,
    // and anything else after the digits gives nil: tonumber("ff", 16) is 255.
    const char* end = svm::TextToUnsigned(s, base, &value);
    if (end) {
      while (std::isspace(static_cast<unsigned char>(*end))) ++end;
      if (*end == '\0') {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
      }
    }
  }
  lua_pushnil(L);
  return 1;
}

int BaseTostring(lua_State* L) {
  luaL_checkany(L, 1);
  if (luaL_callmeta(L, 1, "__tostring")) return 1;
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER: lua_pushstring(L, lua_tostring(L, 1)); break;
    case LUA_TSTRING: lua_pushvalue(L, 1); break;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
    case LUA_TNIL: lua_pushliteral(L, "nil"); break;
    default: lua_pushfstring(L, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1)); break;
  }
  return 1;
}

int BaseType(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, luaL_typename(L, 1));
  return 1;
}

int BasePrint(lua_State* L) {
  int n = lua_gettop(L);
  // The global tostring is looked up on each print call, so a script's replacement of it changes
  // what print writes.
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t len;
    const char* s = lua_tolstring(L, -1, &len);
    // lua_tolstring answers null unless the tostring result is a string or a number, so such a
    // result stops print with an error.
    if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) std::fputc('\t', stdout);
    std::fwrite(s, 1, len, stdout);
    lua_pop(L, 1);
  }
  std::fputc('\n', stdout);
  return 0;
}

// ---- proxies -------------------------------------------------------------------------

// Upvalue 1 is a weak table of the metatables newproxy made.
int BaseNewproxy(lua_State* L) {
  lua_settop(L, 1);
  lua_newuserdata(L, 0);
  if (!lua_toboolean(L, 1)) return 1; // no metatable
  // true makes a fresh metatable in slot 3 and records it in the weak table; rawset consumes the
  // copy and true pushed above it.
  if (lua_isboolean(L, 1)) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1)); // remember it
  } else {
    // Any other truthy argument must be a proxy whose metatable newproxy made; the new proxy then
    // shares that metatable.
    bool made = false;
    if (lua_getmetatable(L, 1)) {
      lua_rawget(L, lua_upvalueindex(1));
      made = lua_toboolean(L, -1);
      lua_pop(L, 1);
    }
    luaL_argcheck(L, made, 1, "boolean or proxy expected");
    lua_getmetatable(L, 1);
  }
  lua_setmetatable(L, 2);
  return 1;
}

// ---- coroutines ------------------------------------------------------------------------

enum { kRunning, kSuspended, kNormal, kDead };
const char* const kStatusNames[] = {"running", "suspended", "normal", "dead"};

int CoroutineStatus(lua_State* L, lua_State* co) {
  if (L == co) return kRunning;
  switch (lua_status(co)) {
    case LUA_YIELD: return kSuspended;
    case 0: {
      lua_Debug ar;
      if (lua_getstack(co, 0, &ar) > 0) return kNormal; // it resumed another one
      return lua_gettop(co) == 0 ? kDead : kSuspended;  // ended, or not started
    }
    default: return kDead; // ended by an error
  }
}

// Resumes co with narg values from L's top; the count of results moved to
// L, or -1 with the error value on L's top.
int ResumeCoroutine(lua_State* L, lua_State* co, int narg) {
  int status = CoroutineStatus(L, co);
  if (status != kSuspended) {
    lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[status]);
    return -1;
  }
  // The arguments move to co only after its status allows a resume. lua_setlevel passes L's call
  // level on to co before it runs.
  if (!lua_checkstack(co, narg)) luaL_error(L, "too many arguments to resume");
  lua_xmove(L, co, narg);
  lua_setlevel(L, co);
  int result = lua_resume(co, narg);
  // A finished run and a yield both leave their values on co's stack, and all of them move to L.
  if (result == 0 || result == LUA_YIELD) {
    int nres = lua_gettop(co);
    if (!lua_checkstack(L, nres)) luaL_error(L, "too many results to resume");
    lua_xmove(co, L, nres);
    return nres;
  }
  // On an error only the error value moves; co's nonzero status makes it report dead afterwards.
  lua_xmove(co, L, 1); // the error value
  return -1;
}

int CoCreate(lua_State* L) {
  // Only script functions can become coroutines; a native function is refused.
  luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
  lua_State* co = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, co, 1);
  return 1;
}

int CoResume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  int r = ResumeCoroutine(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  // With r results on top, true is pushed and moved beneath them: for r = 2 the stack ends true,
  // a, b, and 3 values return.
  lua_insert(L, -(r + 1));
  return r + 1;
}

int CoStatus(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  lua_pushstring(L, kStatusNames[CoroutineStatus(L, co)]);
  return 1;
}

int WrappedResume(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = ResumeCoroutine(L, co, lua_gettop(L));
  if (r < 0) {
    if (lua_isstring(L, -1)) { // the position goes before a message
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    // Unlike resume, a wrapped coroutine raises its error in the caller.
    lua_error(L);
  }
  return r;
}

int CoWrap(lua_State* L) {
  CoCreate(L);
  lua_pushcclosure(L, WrappedResume, 1);
  return 1;
}

int CoYield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int CoRunning(lua_State* L) {
  if (lua_pushthread(L)) lua_pushnil(L); // nil in the main thread
  return 1;
}

const luaL_Reg kBaseFunctions[] = {
    {"assert", BaseAssert},
    {"collectgarbage", BaseCollectgarbage},
    {"dofile", BaseDofile},
    {"error", BaseError},
    {"gcinfo", BaseGcinfo},
    {"getfenv", BaseGetfenv},
    {"getmetatable", BaseGetmetatable},
    {"loadfile", BaseLoadfile},
    {"load", BaseLoad},
    {"loadstring", BaseLoadstring},
    {"next", BaseNext},
    {"pcall", BasePcall},
    {"print", BasePrint},
    {"rawequal", BaseRawequal},
    {"rawget", BaseRawget},
    {"rawset", BaseRawset},
    {"select", BaseSelect},
    {"setfenv", BaseSetfenv},
    {"setmetatable", BaseSetmetatable},
    {"tonumber", BaseTonumber},
    {"tostring", BaseTostring},
    {"type", BaseType},
    {"unpack", BaseUnpack},
    {"xpcall", BaseXpcall},
    {nullptr, nullptr},
};

const luaL_Reg kCoroutineFunctions[] = {
    {"create", CoCreate}, {"resume", CoResume}, {"running", CoRunning}, {"status", CoStatus},
    {"wrap", CoWrap},     {"yield", CoYield},   {nullptr, nullptr},
};

// A global function with one upvalue, the function on the top.
void SetGlobalWithUpvalue(lua_State* L, const char* name, lua_CFunction f) {
  // pushcclosure pops the top value into the upvalue, so the caller pushes it just before.
  lua_pushcclosure(L, f, 1);
  lua_setglobal(L, name);
}

} // namespace

int luaopen_base(lua_State* L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_setglobal(L, "_G");
  // Registering under "_G" puts the base functions into the globals table and leaves that table on
  // the stack as the first result.
  luaL_register(L, "_G", kBaseFunctions);
  lua_pushliteral(L, "Lua 5.1");
  lua_setglobal(L, "_VERSION");
  // IpairsStep is pushed just before the call so it becomes ipairs' upvalue; next is fetched the
  // same way for pairs.
  lua_pushcfunction(L, IpairsStep);
  SetGlobalWithUpvalue(L, "ipairs", BaseIpairs);
  lua_getglobal(L, "next");
  SetGlobalWithUpvalue(L, "pairs", BasePairs);
  lua_createtable(L, 0, 1); // the weak table of proxy metatables is its own metatable
  lua_pushvalue(L, -1);
  // The weak table is its own metatable with __mode "kv", so both keys and values are weak, and
  // the metatables of collected proxies can be collected.
  lua_setmetatable(L, -2);
  lua_pushliteral(L, "kv");
  lua_setfield(L, -2, "__mode");
  SetGlobalWithUpvalue(L, "newproxy", BaseNewproxy);
  // The coroutine table becomes the second result left on the stack.
  luaL_register(L, LUA_COLIBNAME, kCoroutineFunctions);
  return 2;
}
