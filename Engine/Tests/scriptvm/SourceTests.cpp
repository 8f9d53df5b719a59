// Behaviours seen through compiled source text and the native interface
// together: chunk names in messages, stack levels of compiled tail calls,
// require of script files through the host's loader, and loads whose reader
// runs the collector. (Scripts alone are compared with the reference
// interpreter by the differential tests, see differential.py.)

#include "LibraryFixture.h"
#include "scriptvm/vm_gc.h"

#include <map>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

// The message of running the chunk loaded by the given status/loader result.
std::string RunLoaded(lua_State* L, int loadStatus) {
  if (loadStatus != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return message;
  }
  return "ok";
}

class SourceLevel : public LibraryTest {};

TEST_F(SourceLevel, ChunkNamesInRuntimeErrors) {
  EXPECT_EQ(RunLoaded(L, luaL_loadstring(L, "x = nil + 1")),
            "[string \"x = nil + 1\"]:1: attempt to perform arithmetic on a nil value");
  const std::string path = "/games/episode/" + std::string(38, 'd') + "/scripts/boot.lua"; // 70 characters
  ASSERT_EQ(path.size(), 70u);
  const std::string chunk = "local t\nreturn t.x";
  EXPECT_EQ(RunLoaded(L, luaL_loadbuffer(L, chunk.data(), chunk.size(), ("@" + path).c_str())),
            "..." + path.substr(path.size() - 52) + ":2: attempt to index local 't' (a nil value)");
  EXPECT_EQ(RunLoaded(L, luaL_loadbuffer(L, chunk.data(), chunk.size(), "=boot")),
            "boot:2: attempt to index local 't' (a nil value)");
}

struct StackLevel {
  int found;
  std::string what, name;
  int line;
};
std::vector<StackLevel> gSourceLevels;

int RecordSourceLevels(lua_State* L) {
  gSourceLevels.clear();
  for (int level = 0; level < 6; ++level) {
    lua_Debug ar;
    StackLevel entry{lua_getstack(L, level, &ar), "", "", 0};
    if (entry.found) {
      lua_getinfo(L, "Sln", &ar);
      entry.what = ar.what;
      entry.name = ar.name ? ar.name : "";
      entry.line = ar.currentline;
    }
    gSourceLevels.push_back(entry);
  }
  return 0;
}

TEST_F(SourceLevel, StackLevelsThroughCompiledTailCalls) {
  lua_register(L, "probe", RecordSourceLevels);
  const std::string chunk =
      "local function inner()\n"
      "  probe()\n"
      "end\n"
      "local function outer() return inner() end\n"
      "outer()\n";
  ASSERT_EQ(RunLoaded(L, luaL_loadbuffer(L, chunk.data(), chunk.size(), "=levels")), "ok");
  ASSERT_EQ(gSourceLevels.size(), 6u);
  // probe, inner (reached by a tail call: no name), the level the tail call
  // lost, the main chunk, then nothing.
  EXPECT_EQ(gSourceLevels[0].what, "C");
  EXPECT_EQ(gSourceLevels[0].name, "probe");
  EXPECT_EQ(gSourceLevels[1].what, "Lua");
  EXPECT_EQ(gSourceLevels[1].line, 2);
  EXPECT_EQ(gSourceLevels[1].name, "");
  EXPECT_EQ(gSourceLevels[2].what, "tail");
  EXPECT_EQ(gSourceLevels[2].line, -1);
  EXPECT_EQ(gSourceLevels[3].what, "main");
  EXPECT_EQ(gSourceLevels[3].line, 5);
  EXPECT_EQ(gSourceLevels[4].found, 0);
}

// Script files of an in-memory game, served by the host's loader.
std::map<std::string, std::string> gFiles;
std::vector<std::string> gSourceAsked;

int GameLoader(lua_State* L, const char* name, size_t) {
  gSourceAsked.push_back(name ? name : "(none)");
  auto file = name ? gFiles.find(name) : gFiles.end();
  if (file == gFiles.end()) {
    lua_pushfstring(L, "cannot open %s", name ? name : "(none)");
    return LUA_ERRFILE;
  }
  std::string chunkName = "@" + file->first + ".lua";
  return luaL_loadbuffer(L, file->second.data(), file->second.size(), chunkName.c_str());
}

TEST_F(SourceLevel, RequireOfScriptFilesThroughTheHostLoader) {
  gSourceAsked.clear();
  gFiles = {
      {"game.util", "module(..., package.seeall)\nscale = 3\nfunction triple(x) return x * scale end\n"},
      {"counter", "runs = (runs or 0) + 1\nreturn {name = ...}\n"},
      {"silent", "local x = 1\n"},
      {"loop", "require('loop')\n"},
      {"broken", "local = 1\n"},
      {"failing", "local t\nreturn t.x\n"},
  };
  SetScriptFileLoader(L, GameLoader);
  const char* script =
      "local util = require('game.util')\n"
      "local a, b = require('counter'), require('counter')\n"
      "local results = {util.triple(5), util._NAME, util._PACKAGE, tostring(game.util == util),\n"
      "  tostring(a == b), a.name, runs, tostring(require('silent'))}\n"
      "for _, m in ipairs({'loop', 'broken', 'failing', 'absent'}) do\n"
      "  results[#results + 1] = select(2, pcall(require, m))\n"
      "end\n"
      "return table.concat(results, '|')\n";
  ASSERT_EQ(luaL_loadstring(L, script), 0);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(std::string(lua_tostring(L, -1)),
            "15|game.util|game.|true|true|counter|1|true"
            "|loop.lua:1: loop or previous error loading module 'loop'"
            "|error loading module 'broken' from file 'broken':\n\tbroken.lua:1: '<name>' expected near '='"
            "|failing.lua:2: attempt to index local 't' (a nil value)"
            "|error loading module 'absent' from file 'absent':\n\tcannot open absent");
  EXPECT_EQ(gSourceAsked,
            (std::vector<std::string>{"game.util", "counter", "silent", "loop", "broken", "failing", "absent"}));
}

// A reader that runs a full collection before handing over its text: the
// chunk's name and everything the compiler has made so far must survive.
struct CollectingReader {
  std::vector<std::string> pieces;
  size_t next = 0;
};

const char* ReadCollecting(lua_State* L, void* ud, size_t* size) {
  auto* r = static_cast<CollectingReader*>(ud);
  lua_gc(L, LUA_GCCOLLECT, 0);
  if (r->next == r->pieces.size()) {
    *size = 0;
    return nullptr;
  }
  const std::string& piece = r->pieces[r->next++];
  *size = piece.size();
  return piece.data();
}

// Pieces of one byte each, so the reader runs between any two bytes.
CollectingReader ByteByByte(const std::string& text) {
  CollectingReader r;
  for (char c : text) r.pieces.emplace_back(1, c);
  return r;
}

TEST_F(SourceLevel, ReadersThatRunTheCollector) {
  CollectingReader reader = ByteByByte(
      "local names = {'alpha', 'beta'} local function f(x) return x .. names[2] end return f('gamma') .. 'delta'");
  std::string name = "=collected" + std::to_string(5);
  ASSERT_EQ(lua_load(L, ReadCollecting, &reader, name.c_str()), 0) << lua_tostring(L, -1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(std::string(lua_tostring(L, -1)), "gammabetadelta");
  lua_pop(L, 1);
  CollectingReader empty; // asked again after the first answer says the end
  ASSERT_EQ(lua_load(L, ReadCollecting, &empty, name.c_str()), 0) << lua_tostring(L, -1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
  CollectingReader broken = ByteByByte("local a = = 1");
  ASSERT_EQ(lua_load(L, ReadCollecting, &broken, name.c_str()), LUA_ERRSYNTAX);
  EXPECT_EQ(std::string(lua_tostring(L, -1)), "collected5:1: unexpected symbol near '='");
}

} // namespace
