// The package library: require with two searchers (the preload table, then
// the engine's script-file loader, which receives the module name as it
// is), module, and loadlib for dynamic libraries.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The defaults keep the engine's own separators: scripts that read the paths
// see the same text on every platform.
constexpr char kDefaultPath[] = ".\\?.lua;!\\lua\\?.lua;!\\lua\\?\\init.lua;!\\?.lua;!\\?\\init.lua";
constexpr char kDefaultCPath[] = ".\\?.dll;!\\?.dll;!\\loadall.dll";
// Directory separator, path separator, name mark, executable-folder mark and
// ignore mark, one per line.
constexpr char kConfig[] = "\\\n;\n?\n!\n-";
constexpr char kLibraryHandleType[] = "_LOADLIB";

// Marks a module whose loader is running; its address is the marker.
char gLoadingMarker;

// ---- dynamic libraries -------------------------------------------------------------

int LibraryHandleGc(lua_State* L) {
  void** handle = static_cast<void**>(luaL_checkudata(L, 1, kLibraryHandleType));
  if (*handle) dlclose(*handle);
  *handle = nullptr;
  return 0;
}

// The handle slot of path, made once per state and path.
void** LibraryHandle(lua_State* L, const char* path) {
  lua_pushfstring(L, "LOADLIB: %s", path);
  lua_gettable(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return static_cast<void**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  void** handle = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
  *handle = nullptr;
  luaL_getmetatable(L, kLibraryHandleType);
  lua_setmetatable(L, -2);
  lua_pushfstring(L, "LOADLIB: %s", path);
  lua_pushvalue(L, -2);
  lua_settable(L, LUA_REGISTRYINDEX);
  return handle;
}

void PushSystemError(lua_State* L) {
  const char* text = dlerror();
  lua_pushstring(L, text ? text : "unknown dynamic-library error");
}

int PkgLoadlib(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  const char* symbol = luaL_checkstring(L, 2);
  void** handle = LibraryHandle(L, path);
  const char* stage = nullptr;
  if (*handle == nullptr) *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (*handle == nullptr) {
    stage = "open";
  } else if (void* f = dlsym(*handle, symbol)) {
    lua_pushcfunction(L, reinterpret_cast<lua_CFunction>(f));
    return 1;
  } else {
    stage = "init";
  }
  lua_pushnil(L);
  PushSystemError(L);
  lua_pushstring(L, stage);
  return 3;
}

// ---- searchers and require --------------------------------------------------------

// The module name is used whole, a NUL in it too: cut at the NUL it would
// name (and find, or load) another module. Messages show a NUL as "\0".
const char* ShownName(lua_State* L, int index) {
  size_t length = 0;
  const char* name = lua_tolstring(L, index, &length);
  if (std::memchr(name, '\0', length) == nullptr) return name;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '\0') luaL_addlstring(&b, "\\0", 2);
    else luaL_addchar(&b, name[i]);
  }
  luaL_pushresult(&b);
  return lua_tostring(L, -1);
}

int SearchPreload(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_getfield(L, LUA_ENVIRONINDEX, "preload");
  if (!lua_istable(L, -1)) luaL_error(L, "'package.preload' must be a table");
  lua_pushvalue(L, 1);
  lua_gettable(L, -2);
  if (lua_isnil(L, -1)) lua_pushfstring(L, "\n\tno field package.preload['%s']", ShownName(L, 1));
  return 1;
}

// Modules are script files of the engine's file system: the loader gets the
// name unchanged (no extension, no path templates, dots stay), so it refuses
// what no script file can be named.
int SearchEngineFiles(lua_State* L) {
  size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  if (LoadNamedFile(L, name, length) != 0) {
    const char* why = lua_tostring(L, -1);
    const char* shown = ShownName(L, 1);
    luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", shown, shown, why);
  }
  return 1;
}

int PkgRequire(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED"); // 2
  lua_pushvalue(L, 1);
  lua_gettable(L, 2);
  if (lua_toboolean(L, -1)) {
    if (lua_touserdata(L, -1) == &gLoadingMarker)
      luaL_error(L, "loop or previous error loading module '%s'", ShownName(L, 1));
    return 1;
  }
  lua_getfield(L, LUA_ENVIRONINDEX, "loaders"); // 4
  if (!lua_istable(L, 4)) luaL_error(L, "'package.loaders' must be a table");
  lua_pushliteral(L, ""); // 5: what the searchers had to say
  for (int i = 1;; ++i) {
    lua_rawgeti(L, 4, i);
    if (lua_isnil(L, -1)) luaL_error(L, "module '%s' not found:%s", ShownName(L, 1), lua_tostring(L, 5));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    if (lua_isfunction(L, -1)) break;
    if (lua_isstring(L, -1)) lua_concat(L, 2);
    else lua_pop(L, 1);
  }
  lua_pushvalue(L, 1);
  lua_pushlightuserdata(L, &gLoadingMarker);
  lua_settable(L, 2);
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  if (!lua_isnil(L, -1)) {
    lua_pushvalue(L, 1);
    lua_insert(L, -2);
    lua_settable(L, 2);
  }
  lua_pushvalue(L, 1);
  lua_gettable(L, 2);
  if (lua_touserdata(L, -1) == &gLoadingMarker) { // nothing returned, nothing stored
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_settable(L, 2);
  }
  return 1;
}

// ---- module ------------------------------------------------------------------------

// The calling script function's environment becomes the table on the top.
void SetCallerEnvironment(lua_State* L) {
  lua_Debug ar;
  if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "f", &ar) == 0 || !lua_isfunction(L, -1) || lua_iscfunction(L, -1))
    luaL_error(L, "'module' not called from a Lua function");
  lua_pushvalue(L, -2);
  lua_setfenv(L, -2);
  lua_pop(L, 1);
}

void InitModule(lua_State* L, const char* name) {
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "_M");
  lua_pushstring(L, name);
  lua_setfield(L, -2, "_NAME");
  const char* dot = std::strrchr(name, '.');
  lua_pushlstring(L, name, dot ? static_cast<size_t>(dot + 1 - name) : 0);
  lua_setfield(L, -2, "_PACKAGE");
}

int PkgModule(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  int options = lua_gettop(L);
  int loaded = options + 1;
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_getfield(L, loaded, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    if (luaL_findtable(L, LUA_GLOBALSINDEX, name, 1) != nullptr) luaL_error(L, "name conflict for module '%s'", name);
    lua_pushvalue(L, -1);
    lua_setfield(L, loaded, name);
  }
  lua_getfield(L, -1, "_NAME");
  bool initialised = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!initialised) InitModule(L, name);
  SetCallerEnvironment(L);
  for (int i = 2; i <= options; ++i) {
    lua_pushvalue(L, i);
    lua_pushvalue(L, -2);
    lua_call(L, 1, 0);
  }
  return 0;
}

int PkgSeeall(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  if (!lua_getmetatable(L, 1)) {
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -1);
    lua_setmetatable(L, 1);
  }
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_setfield(L, -2, "__index");
  return 0;
}

// ---- paths -------------------------------------------------------------------------

// Replaces every '!' in the string on the top by the running executable's
// folder.
void ReplaceProgramFolder(lua_State* L) {
  char exe[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  char* slash = nullptr;
  if (n > 0 && static_cast<size_t>(n) < sizeof exe) {
    exe[n] = '\0';
    slash = std::strrchr(exe, '/');
  }
  if (slash == nullptr) luaL_error(L, "unable to get ModuleFileName");
  *slash = '\0';
  luaL_gsub(L, lua_tostring(L, -1), "!", exe);
  lua_remove(L, -2);
}

// package[field] from the environment variable (";;" stands for the default)
// or the default.
void SetPath(lua_State* L, const char* field, const char* variable, const char* defaultPath) {
  const char* value = std::getenv(variable);
  if (value == nullptr) {
    lua_pushstring(L, defaultPath);
  } else {
    std::string withDefault = std::string(";") + defaultPath + ";";
    luaL_gsub(L, value, ";;", withDefault.c_str());
  }
  ReplaceProgramFolder(L);
  lua_setfield(L, -2, field);
}

const luaL_Reg kPackageFunctions[] = {
    {"loadlib", PkgLoadlib},
    {"seeall", PkgSeeall},
    {nullptr, nullptr},
};

const luaL_Reg kPackageGlobals[] = {
    {"module", PkgModule},
    {"require", PkgRequire},
    {nullptr, nullptr},
};

const lua_CFunction kSearchers[] = {SearchPreload, SearchEngineFiles};

} // namespace

int luaopen_package(lua_State* L) {
  luaL_newmetatable(L, kLibraryHandleType);
  lua_pushcfunction(L, LibraryHandleGc);
  lua_setfield(L, -2, "__gc");
  luaL_register(L, LUA_LOADLIBNAME, kPackageFunctions);
  lua_getfield(L, -1, "loadlib"); // the global loadlib is the same function
  lua_setglobal(L, "loadlib");
  // The package table is the environment of the functions made from here on:
  // require and the searchers find loaders and preload there.
  lua_pushvalue(L, -1);
  lua_replace(L, LUA_ENVIRONINDEX);
  const int nSearchers = static_cast<int>(sizeof kSearchers / sizeof kSearchers[0]);
  lua_createtable(L, nSearchers, 0);
  for (int i = 0; i < nSearchers; ++i) {
    lua_pushcfunction(L, kSearchers[i]);
    lua_rawseti(L, -2, i + 1);
  }
  lua_setfield(L, -2, "loaders");
  SetPath(L, "path", "LUA_PATH", kDefaultPath);
  SetPath(L, "cpath", "LUA_CPATH", kDefaultCPath);
  lua_pushlstring(L, kConfig, sizeof kConfig - 1);
  lua_setfield(L, -2, "config");
  luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 2);
  lua_setfield(L, -2, "loaded");
  lua_newtable(L);
  lua_setfield(L, -2, "preload");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  luaL_register(L, nullptr, kPackageGlobals);
  lua_pop(L, 1);
  return 1;
}
