#pragma once
// A script state with the engine area's functions, and a way to read what a
// script call answers as one line of texts.
#include "app/engine/EngineScriptFunctions.h"
#include "script/ScriptTestKit.h"

#include <string>

namespace apptest {

class EngineScriptTest : public scripttest::ScriptHostTest {
protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    RegisterEngineScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eEngine).mpFirst);
  }
  // The results of a script expression list as "type:text" items joined by
  // " " ("nil" for nil); "error: ..." when the script fails.
  std::string Results(const std::string& expressions) {
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, ("return " + expressions).c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      std::string error = std::string("error: ") + lua_tostring(L, -1);
      lua_settop(L, top);
      return error;
    }
    std::string out;
    for (int i = top + 1; i <= lua_gettop(L); ++i) {
      if (!out.empty()) out += " ";
      switch (lua_type(L, i)) {
        case LUA_TNIL: out += "nil"; break;
        case LUA_TBOOLEAN: out += lua_toboolean(L, i) ? "true" : "false"; break;
        case LUA_TNUMBER: out += "n:" + std::string(lua_tostring(L, i)); break;
        case LUA_TSTRING: out += "s:" + std::string(lua_tostring(L, i)); break;
        default: out += lua_typename(L, lua_type(L, i)); break;
      }
    }
    lua_settop(L, top);
    return out;
  }
  // The x, y and z of a point a script expression answers, or "nil".
  std::string Point(const std::string& expression) {
    return Results("(function() local v = " + expression +
                   " if v == nil then return nil end return v.x, v.y, v.z end)()");
  }
};

} // namespace apptest
