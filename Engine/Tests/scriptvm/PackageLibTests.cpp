// The package library: require through the preload table and the engine's
// script-file loader, module, the paths read from the environment, and
// loadlib.

#include "LibraryFixture.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vmtest;

std::vector<std::string> gAsked; // names the script-file loader was given
int gRuns = 0;                   // chunks run

int ChunkReturningName(lua_State* L) {
  ++gRuns;
  lua_pushfstring(L, "module %s", lua_tostring(L, 1));
  return 1;
}

int ChunkReturningNothing(lua_State*) {
  ++gRuns;
  return 0;
}

int ChunkRequiringItself(lua_State* L) {
  ++gRuns;
  lua_getglobal(L, "require");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// Serves the modules "a", "empty", "self" and "a.b"; the rest are missing.
int RecordingLoader(lua_State* L, const char* name, size_t length) {
  std::string n = name ? std::string(name, length) : "(none)";
  gAsked.push_back(n);
  if (n == "a") lua_pushcfunction(L, ChunkReturningName);
  else if (n == "empty" || n == "a.b") lua_pushcfunction(L, ChunkReturningNothing);
  else if (n == "self") lua_pushcfunction(L, ChunkRequiringItself);
  else {
    lua_pushfstring(L, "cannot open %s", name);
    return LUA_ERRFILE;
  }
  return 0;
}

class PackageLib : public LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    gAsked.clear();
    gRuns = 0;
    SetScriptFileLoader(L, RecordingLoader);
  }
  // package[field] (or a field of one of its tables, "loaded.a").
  std::string PackageField(const std::string& path) {
    lua_getglobal(L, "package");
    size_t start = 0;
    for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
      lua_getfield(L, -1, path.substr(start, dot - start).c_str());
      lua_remove(L, -2);
    }
    lua_getfield(L, -1, path.substr(start).c_str());
    std::string text = Text(Slot(L, -1));
    lua_pop(L, 2);
    return text;
  }
};

TEST_F(PackageLib, RequireLoadsOnceThroughTheEngineLoader) {
  RunCases({
      {"require", {"\"a\""}, {"module a"}},
      {"require", {"\"a\""}, {"module a"}},
      {"require", {"\"empty\""}, {"true"}},
      {"require", {"\"a.b\""}, {"true"}},
      {"require", {"\"self\""}, {"error: loop or previous error loading module 'self'"}},
      {"require", {"\"self\""}, {"error: pos: loop or previous error loading module 'self'"}},
      {"require",
       {"\"missing\""},
       {"error: error loading module 'missing' from file 'missing':\n\tcannot open missing"}},
      {"require", {"#1"}, {"error: error loading module '1' from file '1':\n\tcannot open 1"}},
      {"require", {}, {"error: pos: bad argument #1 to 'require' (string expected, got no value)"}},
  });
  EXPECT_EQ(gAsked, (Values{"a", "empty", "a.b", "self", "missing", "1"}));
  EXPECT_EQ(gRuns, 4);
  EXPECT_EQ(PackageField("loaded.a"), "module a");
  EXPECT_EQ(PackageField("loaded.empty"), "true");
  EXPECT_EQ(PackageField("loaded.self"), "<userdata>"); // the failed load stays marked
}

TEST_F(PackageLib, PreloadAndTheSearchersMessages) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, ChunkReturningName);
  lua_setfield(L, -2, "x");
  lua_pop(L, 1);
  lua_getfield(L, -1, "loaders");
  lua_pushnil(L);
  lua_rawseti(L, -2, 2); // only the preload searcher is left
  lua_setglobal(L, "onlyPreload");
  lua_settop(L, 0);
  RunCases({
      {"require", {"\"x\""}, {"module x"}},
      {"require", {"\"zz\""}, {"error: pos: module 'zz' not found:\n\tno field package.preload['zz']"}},
  });
  EXPECT_TRUE(gAsked.empty());
  lua_getglobal(L, "package");
  lua_pushinteger(L, 1);
  lua_setfield(L, -2, "loaders");
  lua_settop(L, 0);
  EXPECT_EQ(Call("require", {"\"yy\""}), Values{"error: pos: 'package.loaders' must be a table"});
  lua_getglobal(L, "package");
  lua_getglobal(L, "onlyPreload");
  lua_setfield(L, -2, "loaders");
  lua_pushinteger(L, 1);
  lua_setfield(L, -2, "preload");
  lua_settop(L, 0);
  EXPECT_EQ(Call("require", {"\"yy\""}), Values{"error: 'package.preload' must be a table"});
}

// "preloaded " and the name the loader was called with, NUL and all.
int ChunkReturningWholeName(lua_State* L) {
  ++gRuns;
  lua_pushliteral(L, "preloaded ");
  lua_pushvalue(L, 1);
  lua_concat(L, 2);
  return 1;
}

// A module name holding a NUL is looked up whole in the preload table, as
// in the loaded modules: cut at the NUL, "n\0b" would be served by the
// loader of "n", and "n\0a" would answer "n"'s value.
TEST_F(PackageLib, PreloadLooksTheWholeNameUp) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, ChunkReturningWholeName);
  lua_setfield(L, -2, "n");
  lua_pushlstring(L, "n\0a", 3);
  lua_pushcfunction(L, ChunkReturningWholeName);
  lua_settable(L, -3);
  lua_settop(L, 0);
  StringGlobal("na", std::string("n\0a", 3));
  StringGlobal("nb", std::string("n\0b", 3));
  RunCases({
      {"require", {"\"n\""}, {"preloaded n"}},
      {"require", {"@na"}, {std::string("preloaded n\0a", 13)}},
      {"require", {"@na"}, {std::string("preloaded n\0a", 13)}},
      // Past the preload table to the engine's loader, with the whole name.
      {"require", {"@nb"}, {"error: error loading module 'n\\0b' from file 'n\\0b':\n\tcannot open n"}},
  });
  EXPECT_EQ(gRuns, 2);
  EXPECT_EQ(gAsked, Values{std::string("n\0b", 3)});
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  lua_pushnil(L);
  lua_rawseti(L, -2, 2); // only the preload searcher is left
  lua_settop(L, 0);
  EXPECT_EQ(Call("require", {"@nb"}),
            Values{"error: pos: module 'n\\0b' not found:\n\tno field package.preload['n\\0b']"});
  EXPECT_EQ(gRuns, 2);
  EXPECT_EQ(PackageField("loaded.n"), "preloaded n");
}

TEST_F(PackageLib, ModuleMakesTheCallersEnvironment) {
  // module("m.n", package.seeall); x = 5; return _NAME
  Define("body", R"(
    getglobal 0 "module"
    loadk 1 "m.n"
    getglobal 2 "package"
    gettable 2 2 "seeall"
    call 0 3 1
    loadk 0 #5
    setglobal 0 "x"
    getglobal 0 "_NAME"
    getglobal 1 "print"
    return 0 3
  )");
  EXPECT_EQ(Call("body"), (Values{"m.n", "<function>"})); // globals still seen through seeall
  lua_getglobal(L, "m");
  lua_getfield(L, -1, "n");
  lua_getfield(L, -1, "x");
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  lua_getfield(L, -2, "_PACKAGE");
  EXPECT_STREQ(lua_tostring(L, -1), "m.");
  lua_getfield(L, -3, "_M");
  EXPECT_EQ(lua_rawequal(L, -1, -4), 1);
  lua_settop(L, 0);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_getfield(L, -1, "m.n");
  EXPECT_EQ(lua_istable(L, -1), 1);
  lua_settop(L, 0);

  lua_pushinteger(L, 5);
  lua_setglobal(L, "taken");
  RunCases({
      {"module", {"\"taken\""}, {"error: pos: name conflict for module 'taken'"}},
      {"module", {}, {"error: pos: bad argument #1 to 'module' (string expected, got no value)"}},
  });
  // Called from native code, there is no script function to give the table.
  lua_getglobal(L, "module");
  lua_pushliteral(L, "fromC");
  EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "'module' not called from a Lua function");
  lua_settop(L, 0);
}

TEST_F(PackageLib, PathsConfigAndLoadlib) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string folder(exe, static_cast<size_t>(n));
  folder.erase(folder.rfind('/'));
  const std::string pathDefault = ".\\?.lua;" + folder + "\\lua\\?.lua;" + folder + "\\lua\\?\\init.lua;" + folder +
                                  "\\?.lua;" + folder + "\\?\\init.lua";
  const std::string cpathDefault = ".\\?.dll;" + folder + "\\?.dll;" + folder + "\\loadall.dll";

  // The variables are read when the library opens.
  setenv("LUA_PATH", "first;;!/last", 1);
  unsetenv("LUA_CPATH");
  {
    TestState other;
    luaL_openlibs(other.L);
    lua_getglobal(other.L, "package");
    lua_getfield(other.L, -1, "path");
    EXPECT_EQ(lua_tostring(other.L, -1), "first;" + pathDefault + ";" + folder + "/last");
    lua_getfield(other.L, -2, "cpath");
    EXPECT_EQ(lua_tostring(other.L, -1), cpathDefault);
    lua_getfield(other.L, -3, "config");
    EXPECT_EQ(std::string(lua_tostring(other.L, -1)), "\\\n;\n?\n!\n-");
  }
  unsetenv("LUA_PATH");

  lua_getglobal(L, "loadlib");
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loadlib");
  EXPECT_EQ(lua_rawequal(L, -1, -3), 1);
  lua_settop(L, 0);
  EXPECT_EQ(Call("package.loadlib", {"\"libm.so.6\"", "\"floor\""}), Values{"<function>"});
  Values noLibrary = Call("package.loadlib", {"\"/nonexistent/lib.so\"", "\"f\""});
  ASSERT_EQ(noLibrary.size(), 3u);
  EXPECT_EQ(noLibrary[0], "nil");
  EXPECT_NE(noLibrary[1].find("/nonexistent/lib.so"), std::string::npos);
  EXPECT_EQ(noLibrary[2], "open");
  Values noSymbol = Call("package.loadlib", {"\"libm.so.6\"", "\"no_such_symbol\""});
  ASSERT_EQ(noSymbol.size(), 3u);
  EXPECT_EQ(noSymbol[0], "nil");
  EXPECT_NE(noSymbol[1].find("no_such_symbol"), std::string::npos);
  EXPECT_EQ(noSymbol[2], "init");
  // Each library is opened once per state, its handle kept in the registry.
  lua_getfield(L, LUA_REGISTRYINDEX, "LOADLIB: libm.so.6");
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  lua_settop(L, 0);
}

} // namespace
