#pragma once
// Scenes opened the engine's way: a script state with the scene functions,
// the module templates named, scenes the cache holds, and the script
// output and stand-in calls to compare.
#include "../script/ScriptRunKit.h"
#include "SceneTestKit.h"
#include "scene/AgentBindings.h"
#include "scene/AgentModules.h"
#include "scene/EngineMiscBindings.h"
#include "scene/SceneBindings.h"
#include "scene/SceneInstData.h"
#include "scene/modules/Camera.h"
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
  // An agent info of scene descending from a template, placed.
  static Scene::AgentInfo* Add(Scene* scene, const char* name, const char* parent, const Vector3& at = Vector3()) {
    Scene::AgentInfo* info = scene->AddAgentInfoDefault(name, Set(parent));
    info->mAgentSceneProps.SetKeyValue(Symbol("Scene: Start Position"), &at, true);
    return info;
  }
  template <class T>
  static Scene::AgentInfo* Put(Scene::AgentInfo* info, const char* key, const T& value) {
    info->mAgentSceneProps.SetKeyValue(Symbol(key), &value, true);
    return info;
  }

  // Runs script text on the main state; "" or the error.
  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  // The script output lines so far, then forgets every line.
  std::vector<std::string> Output() {
    std::vector<std::string> out;
    for (const ConsoleCapture::Line& line : mConsole.Lines())
      if (line.channel == "ScriptOutput") out.push_back(line.text);
    mConsole.Clear();
    return out;
  }

  Handle<PropertySet> mSceneTemplate;
  lua_State* L = nullptr;
};

// An 800 x 450 game window whose picture fills it unless a test moves the
// viewport.
struct WindowEnvironment : CameraEnvironment {
  bool HasGameWindow() override { return true; }
  Rect GetGameWindowRect() override { return Rect{0, 0, 800, 450}; }
  Rect GetRenderViewport() override { return mViewport; }
  Rect mViewport{0, 0, 800, 450};
};

// Scenes seen through cameras: the window above and the camera template.
class CameraSceneTest : public SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    Camera::SetEnvironment(&mEnv);
    CameraModule::CreateModuleProps(*Set("module_camera.prop").GetObject());
  }
  void TearDown() override {
    SceneLifecycleTest::TearDown();
    Camera::DeleteProjectionCameras();
    Camera::SetEnvironment(nullptr);
  }

  WindowEnvironment mEnv;
};

} // namespace scenetest
