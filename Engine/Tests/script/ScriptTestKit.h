#pragma once
// The world of the script host's tests: a fresh host state per test (with
// the collector in the stress mode SCRIPTVM_GC_STRESS names, so a value the
// host leaves unanchored shows as a sanitizer report), a resource cache and
// the console lines.
#include "meta/MetaTestSupport.h"
#include "resource/ObjCacheMgr.h"
#include "script/ScriptHeap.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/vm_gc.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace scripttest {

using metatest::ConsoleCapture;

// Every state the host makes gets the stress mode of the environment.
inline void StressEveryState() {
  ScriptManager::Hooks().mStateCreated = [](lua_State* L) {
    svm::SetCollectorStress(L, svm::CollectorStressFromEnvironment());
  };
}

// Checks that closing gave every script byte back: nothing left in the
// global heap, the private heap at its bare control structure.
inline void ExpectScriptMemoryReturned() {
  EXPECT_EQ(GetScriptBytesInMainHeap(), 0u);
  if (GetScriptHeap().IsAllocated()) {
    EXPECT_EQ(GetScriptHeap().GetUsedBytes(), kTlsfOverhead);
  }
}

class ScriptHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    metatest::EnsureIntrinsics();
    StressEveryState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    mConsole.Clear();
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    ExpectScriptMemoryReturned();
    EXPECT_EQ(ScriptObject::MainList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::ThreadList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 0);
    ScriptManager::Hooks().mStateCreated = nullptr;
  }

  // Runs script text on the main state; "" or the error message. The stack
  // is left as it was.
  std::string Run(const std::string& code) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      const char* text = lua_tostring(L, -1);
      error = text ? text : "(no message)";
    }
    lua_settop(L, top);
    return error;
  }
  // Pushes the value of a script expression.
  void Push(const std::string& expression) {
    ASSERT_EQ(luaL_loadstring(L, ("return " + expression).c_str()), 0) << expression;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << expression;
  }

  // The texts of the lines on a channel ("" for none), in order.
  std::vector<std::string> Lines(const std::string& channel) {
    std::vector<std::string> texts;
    for (const ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel == channel) texts.push_back(line.text);
    return texts;
  }
  std::vector<std::string> AllTexts() {
    std::vector<std::string> texts;
    for (const ConsoleCapture::Line& line : mConsole.Lines()) texts.push_back(line.text);
    return texts;
  }

  ObjCacheMgr mCache;
  ConsoleCapture mConsole;
  lua_State* L = nullptr;
};

} // namespace scripttest
