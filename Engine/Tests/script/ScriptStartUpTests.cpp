// The script host's start-up against the engine's preferences: the project
// script at initialisation, the system script with every new state, and the
// resource cache's hooks into the host.
#include "ScriptTestKit.h"
#include "app/AppTestKit.h"

#include <string>

namespace {

using scripttest::ScriptFolder;

class ScriptStartUp : public ::testing::Test {
protected:
  void SetUp() override {
    ScriptManager::DestroyState();
    ScriptManager::SetBootScript(String(), false);
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    scripttest::ExpectScriptMemoryReturned();
  }
  std::string Global(const char* name) {
    lua_State* L = ScriptManager::GetState();
    lua_getglobal(L, name);
    const char* text = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
    std::string out = text ? text : "(no text)";
    lua_pop(L, 1);
    return out;
  }
  apptest::TestEngine mEngine;
  ScriptFolder mFolder;
  scripttest::ConsoleCapture mConsole;
};

TEST_F(ScriptStartUp, InitializeMakesTheStateOnlyForAProjectScript) {
  mFolder.Write("project.lua", "print('project ran')");
  struct Case {
    const char* project; // null: no key
    bool state, ran;
  } cases[] = {{nullptr, false, false}, {"", true, false}, {"project.lua", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project ? c.project : "(no key)");
    ScriptManager::DestroyState();
    mConsole.Clear();
    if (c.project) mEngine.Put("Project Script", String(c.project));
    EXPECT_TRUE(ScriptManager::Initialize());
    EXPECT_EQ(ScriptManager::GetState() != nullptr, c.state);
    EXPECT_EQ(mConsole.Has("project ran\n", "ScriptOutput"), c.ran);
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), c.ran ? "project.lua" : "");
  }
  // Initialisation gave the resource cache its way into the host.
  ObjCacheHooks& cache = ObjCacheMgr::Hooks();
  ASSERT_TRUE(cache.mCollectScriptGarbage && cache.mExecuteNoThread && cache.mSetTracedCalls);
  EXPECT_TRUE(cache.mSetTracedCalls(false));
  EXPECT_FALSE(ScriptManager::IsThreadSwitchOn());
  EXPECT_FALSE(cache.mSetTracedCalls(true));
  cache.mExecuteNoThread("cached = 'yes'");
  EXPECT_EQ(Global("cached"), "yes");
  mConsole.Clear();
  cache.mCollectScriptGarbage();
  EXPECT_TRUE(mConsole.Has("Forcing full Lua garbage collection...\n"));
  // A state that cannot be made fails the start.
  SetScriptAllocatorRefusing(true);
  EXPECT_FALSE(ScriptManager::Initialize());
  SetScriptAllocatorRefusing(false);
  EXPECT_EQ(ScriptManager::GetState(), nullptr);
}

TEST_F(ScriptStartUp, TheSystemFileRunsWithEveryStateWhenItsEncipheredFormExists) {
  mEngine.Put("LUA System File", String("system.lua"));
  mFolder.Write("system.lua", "systemRan = 'plain'");
  ASSERT_TRUE(ScriptManager::CreateState());
  EXPECT_EQ(Global("systemRan"), "nil"); // only the plain form: not run
  mFolder.Write("system.lenc", ScriptFolder::Encipher("systemRan = tostring(_kzbCollectGlobals)"));
  ASSERT_TRUE(ScriptManager::CreateState());
  EXPECT_EQ(Global("systemRan"), "true");
  EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);
  // A failing one is not reported and leaves the stack empty.
  mFolder.Write("system.lenc", ScriptFolder::Encipher("local t; t.x = 1"));
  mConsole.Clear();
  ASSERT_TRUE(ScriptManager::CreateState());
  EXPECT_TRUE(mConsole.Lines().empty());
  EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);
}

} // namespace
