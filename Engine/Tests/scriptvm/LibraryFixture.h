#pragma once
// A state with every standard library open, and helpers to call library
// functions as scripts call them (see ScriptCalls.h).

#include "ScriptCalls.h"
#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmtest {

using Values = std::vector<std::string>;

// One call of a table-driven case: the function ("lib.name" or a global),
// its arguments as assembler literals or "@global", the expected results.
struct LibCase {
  const char* fn;
  std::vector<std::string> args;
  Values expected;
};

class LibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    EXPECT_EQ(lua_gettop(L), 0);
  }
  // Assembles text and stores its main function in the global name.
  void Define(const char* name, const std::string& text) {
    ASSERT_TRUE(LoadAssembly(L, text));
    lua_setglobal(L, name);
  }
  // A table global holding the numbers given (nil for NaN holes).
  void List(const char* name, const std::vector<double>& items) {
    lua_newtable(L);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != items[i]) continue;
      lua_pushnumber(L, static_cast<lua_Number>(items[i]));
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, name);
  }
  void StringGlobal(const char* name, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setglobal(L, name);
  }
  void FunctionGlobal(const char* name, lua_CFunction f) {
    lua_pushcfunction(L, f);
    lua_setglobal(L, name);
  }
  Values Call(const std::string& fn, const std::vector<std::string>& args = {}, const char* keepAs = nullptr) {
    return CallFromScript(L, fn, args, keepAs);
  }
  void RunCases(const std::vector<LibCase>& cases) {
    for (const LibCase& c : cases) {
      std::string label = c.fn;
      for (const std::string& a : c.args) label += " " + a;
      EXPECT_EQ(Call(c.fn, c.args), c.expected) << label;
    }
  }

  TestState s;
  lua_State* L = s.L;
};

} // namespace vmtest
