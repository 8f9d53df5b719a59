#pragma once
// What the script-running fuzz targets share: a state with capped memory
// where only the base, string, table and math libraries and a cut-down io
// are open, and a run bounded by an instruction limit. Reaching the limit
// raises an error at every instruction from then on, so no pcall can keep
// a loop alive. Nothing a run reaches touches the disk or the process: the
// io library's default input is a temporary file holding the input's
// bytes, its default output another; subjects of pattern functions are
// kept short and patterns to three repetitions, as a pattern match may
// take time exponential in its repetitions by design; loading compiled
// chunks from inside a run is refused (the chunk-run target hands them to
// the loader itself).
#include "ScriptLoadSupport.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scriptfuzz {

constexpr size_t kScriptMemory = 16u << 20;
constexpr int kHookEvery = 1000;
constexpr int kHookLimit = 200; // 200,000 instructions

inline int gHookCalls = 0;

inline void CountInstructions(lua_State* L, lua_Debug*) {
  if (++gHookCalls < kHookLimit) return;
  lua_sethook(L, CountInstructions, LUA_MASKCOUNT, 1);
  luaL_error(L, "instruction limit");
}

// Runs before the fuzzed code, without the instruction limit.
inline constexpr char kPrelude[] = R"(
local string, type, error, select, gsub = string, type, error, select, string.gsub
local function quantifiers(p)
  return select(2, gsub(p, "[%*%+%-%?]", ""))
end
local function guard(name, patternAt)
  local f = string[name]
  string[name] = function(s, ...)
    if type(s) == "string" and #s > 64 then error("harness: long subject") end
    local p = select(patternAt - 1, ...)
    if type(p) == "string" and (#p > 64 or quantifiers(p) > 3) then error("harness: costly pattern") end
    return f(s, ...)
  end
end
guard("find", 2) guard("match", 2) guard("gmatch", 2) guard("gsub", 2)
local rep = string.rep
string.rep = function(s, n, ...)
  if type(n) == "number" and n > 4096 then error("harness: long repeat") end
  return rep(s, n, ...)
end
local written = 0
local function budget(...)
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if type(v) == "string" then written = written + #v end
  end
  if written > 65536 then error("harness: too much written") end
end
local write = io.write
io.write = function(...) budget(...) return write(...) end
local methods = getmetatable(io.input()).__index
local fwrite = methods.write
methods.write = function(f, ...) budget(...) return fwrite(f, ...) end
io.open, io.popen, io.lines, io.stdin, io.stdout, io.stderr = nil, nil, nil, nil, nil, nil
io.input, io.output = function() return nil end, function() return nil end
dofile, loadfile, print = nil, nil, function() end
local load, loadstring = load, loadstring
loadstring = function(s, ...)
  if type(s) == "string" and string.byte(s, 1) == 27 then error("harness: compiled chunk") end
  return loadstring(s, ...)
end
load = function(f, ...)
  if type(f) ~= "function" then return load(f, ...) end
  local first = true
  return load(function()
    local piece = f()
    if first and type(piece) == "string" and #piece > 0 then
      first = false
      if string.byte(piece, 1) == 27 then error("harness: compiled chunk") end
    end
    return piece
  end, ...)
end
)";

inline void OpenLibrary(lua_State* L, lua_CFunction opener, const char* name) {
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

// The io library with its default input a temporary file of the bytes and
// its default output a temporary file.
inline bool OpenIo(lua_State* L, const std::string& bytes) {
  OpenLibrary(L, luaopen_io, LUA_IOLIBNAME);
  const std::string setup =
      "local f = io.tmpfile() local g = io.tmpfile() if not (f and g) then return false end "
      "f:write(...) f:seek('set') io.input(f) io.output(g) return true";
  if (luaL_loadbuffer(L, setup.data(), setup.size(), "=setup") != 0) return false;
  lua_pushlstring(L, bytes.data(), bytes.size());
  if (lua_pcall(L, 1, 1, 0) != 0) return false;
  const bool ok = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return ok;
}

// Opens the libraries and runs the prelude. A state the harness cannot set
// up ends the run: skipping the input would fuzz nothing, unnoticed.
inline void PrepareRunState(lua_State* L, const std::string& ioInput) {
  OpenLibrary(L, luaopen_base, "");
  OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
  OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
  OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  if (!OpenIo(L, ioInput) || luaL_loadbuffer(L, kPrelude, sizeof kPrelude - 1, "=prelude") != 0 ||
      lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "scriptfuzz: the harness could not set up its state\n");
    std::abort();
  }
}

// Calls the function on top of the stack under the instruction limit.
inline void RunLimited(lua_State* L) {
  gHookCalls = 0;
  lua_sethook(L, CountInstructions, LUA_MASKCOUNT, kHookEvery);
  lua_pcall(L, 0, 0, 0);
  lua_sethook(L, nullptr, 0, 0); // the collector's finalisers run at close
}

} // namespace scriptfuzz
