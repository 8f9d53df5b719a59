#pragma once
// Running script text from a test on a given state, shared by every fixture
// that drives scripts.
#include "scriptvm/ScriptVMAux.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace scripttest {

// Runs script text; "" or the error message. The stack is left as it was.
inline std::string RunScript(lua_State* L, const std::string& code) {
  const int top = lua_gettop(L);
  std::string error;
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    const char* text = lua_tostring(L, -1);
    error = text ? text : "(no message)";
  }
  lua_settop(L, top);
  return error;
}

// The value of one script expression as text ("nil" for nil), through a
// global, so a failing expression shows as a failed run.
inline std::string EvalScript(lua_State* L, const std::string& expression) {
  EXPECT_EQ(RunScript(L, "result = tostring(" + expression + ")"), "") << expression;
  lua_getglobal(L, "result");
  std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return out;
}

// A global as text: a vector table as "x y z", a boolean, a number, or
// the type's name.
inline std::string GlobalText(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  std::ostringstream out;
  if (lua_istable(L, -1)) {
    for (const char* f : {"x", "y", "z"}) {
      lua_getfield(L, -1, f);
      out << (*f == 'x' ? "" : " ") << lua_tonumber(L, -1);
      lua_pop(L, 1);
    }
  } else if (lua_isboolean(L, -1)) {
    out << (lua_toboolean(L, -1) ? "true" : "false");
  } else if (lua_isnumber(L, -1)) {
    out << lua_tonumber(L, -1);
  } else {
    out << lua_typename(L, lua_type(L, -1));
  }
  lua_pop(L, 1);
  return out.str();
}

} // namespace scripttest
