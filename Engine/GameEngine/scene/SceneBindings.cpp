// The scene binding area: requests to open, add and remove scenes,
// closing every scene at once, and the camera-change callbacks.
#include "scene/SceneBindings.h"

#include "scene/Scene.h"
#include "script/ScriptManager.h"

namespace {

String TextArgument(lua_State* L, int index) {
  if (!ScriptManager::IsString(L, index)) return String();
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return String(text, length);
}

String SceneNameArgument(lua_State* L) {
  String name = TextArgument(L, 1);
  name.SetExtension("scene");
  return name;
}

int SceneOpen(lua_State* L) {
  const int n = lua_gettop(L);
  const String name = SceneNameArgument(L);
  const String call = BuildSceneStartupCall(L, n, name, true);
  lua_settop(L, 0);
  Scene::CallPreOpenHook();
  Scene::SetPendingOpen(name, call);
  return lua_gettop(L);
}

int SceneAdd(lua_State* L) {
  const int n = lua_gettop(L);
  const String name = SceneNameArgument(L);
  const String call = BuildSceneStartupCall(L, n, name, false);
  lua_settop(L, 0);
  Scene::AddPendingAdd(name, call);
  return lua_gettop(L);
}

int SceneRemove(lua_State* L) {
  const String name = SceneNameArgument(L);
  lua_settop(L, 0);
  Scene::AddPendingRemove(name);
  return lua_gettop(L);
}

int SceneRemoveAll(lua_State* L) {
  lua_settop(L, 0);
  Scene::CloseAllScenes();
  return lua_gettop(L);
}

// Names called with the view camera's agent name whenever the scene's view
// camera changes; a name given twice is called twice.
int SceneAddOnCameraChangeCallback(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const String name = TextArgument(L, 2);
  lua_settop(L, 0);
  if (scene) scene->mCameraChangeCallbacks.Append(name);
  return lua_gettop(L);
}

} // namespace

String QuoteScriptString(const String& text) {
  String out("\"");
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text.c_str()[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\000"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

String BuildSceneStartupCall(lua_State* L, int argumentCount, const String& sceneName, bool withDefault) {
  if (argumentCount < 2) {
    if (!withDefault) return String();
    String call = sceneName;
    const size_t dot = call.rfind('.');
    if (dot != String::npos) call = call.substr(0, dot);
    call += "()";
    return call;
  }
  if (!ScriptManager::IsString(L, 2)) return String();
  String call = TextArgument(L, 2);
  if (argumentCount >= 3 && ScriptManager::IsString(L, 3)) {
    call += "(";
    call += QuoteScriptString(TextArgument(L, 3));
    call += ")";
  } else if (call.find('(') == String::npos) {
    call += "()";
  }
  return call;
}

void RegisterSceneScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"SceneOpen", SceneOpen},
      {"SceneAdd", SceneAdd},
      {"SceneRemove", SceneRemove},
      {"SceneRemoveAll", SceneRemoveAll},
      {"SceneAddOnCameraChangeCallback", SceneAddOnCameraChangeCallback},
  };
  RegisterScriptFunctions(ScriptBindingArea::eScene, sFunctions);
}
