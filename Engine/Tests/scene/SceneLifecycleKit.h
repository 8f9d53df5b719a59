#pragma once
// Scenes opened the engine's way: a script state with the scene functions,
// the module templates named, scenes the cache holds, and the script
// output and stand-in calls to compare.
#include "SceneTestKit.h"
#include "scene/AgentBindings.h"
#include "scene/AgentModules.h"
#include "scene/EngineMiscBindings.h"
#include "scene/SceneBindings.h"
#include "scene/SceneInstData.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace scenetest {

class SceneLifecycleTest : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    RegisterSceneScriptFunctions();
    RegisterAgentScriptFunctions();
    RegisterEngineMiscScriptFunctions();
    ScriptManager::SetBootScript(String(), false);
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    mSceneTemplate = PropertySet::FindOrCreate("module_scene.prop");
    AgentModules::Initialize();
    mConsole.Clear();
  }
  void TearDown() override {
    Scene::CloseAllScenes();
    for (int row = 0; row < AgentModules::kRowCount; ++row) AgentModules::RegisterHook(AgentModules::Row(row), nullptr);
    AgentModules::Shutdown();
    ScriptManager::DestroyState();
    SceneTest::TearDown();
  }

  // A scene the cache holds: its own agent (descending from the scene
  // template) and the named agents.
  Scene* MakeScene(const char* name, std::initializer_list<const char*> agents = {}) {
    auto* scene = new Scene();
    scene->SetName(name);
    mCache.AddCachedObject(name, scene);
    scene->AddAgentInfoDefault(name, mSceneTemplate);
    for (const char* agent : agents) scene->AddAgentInfoDefault(agent, Handle<PropertySet>());
    return scene;
  }
  static Handle<PropertySet> Set(const char* name) { return PropertySet::FindOrCreate(name); }

  // Runs script text on the main state; "" or the error.
  std::string Run(const std::string& code) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
    lua_settop(L, top);
    return error;
  }
  // The script output lines so far, then forgets every line.
  std::vector<std::string> Output() {
    std::vector<std::string> out;
    for (const ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel == "ScriptOutput") out.push_back(line.text);
    mConsole.Clear();
    return out;
  }
  // The stand-in calls so far that start with prefix, then forgets all.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls = standin::Calls();
    standin::ClearCalls();
    return calls;
  }

  Handle<PropertySet> mSceneTemplate;
  lua_State* L = nullptr;
};

} // namespace scenetest
