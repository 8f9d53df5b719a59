#pragma once
// Running script text from a test on a given state, shared by every fixture
// that drives scripts.
#include "scriptvm/ScriptVMAux.h"

#include <gtest/gtest.h>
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

} // namespace scripttest
