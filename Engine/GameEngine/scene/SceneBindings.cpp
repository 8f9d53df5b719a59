// The scene binding area: requests to open, add and remove scenes,
// closing every scene at once, new scene files, the open scenes and their
// agent infos, start keys, references and selectable agents, and the
// camera-change callbacks.
#include "scene/SceneBindings.h"

#include "core/ConsoleHook.h"
#include "meta/MetaStream.h"
#include "resource/io/DiskPath.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "script/ScriptManager.h"

#include <vector>

namespace {

// Forces the scene extension onto the first argument, so every binding looks scenes up by the same
// file name.
String SceneNameArgument(lua_State* L) {
  String name = ScriptTextArg(L, 1);
  name.SetExtension("scene");
  return name;
}

// The startup call is built before the stack is cleared, because it reads arguments 2 and 3. With
// only a name, it defaults to the bare scene name called with no arguments. The pre-open hook
// runs, then the open is queued; nothing opens during this call, and no result is returned.
int SceneOpen(lua_State* L) {
  const int n = lua_gettop(L);
  const String name = SceneNameArgument(L);
  const String call = BuildSceneStartupCall(L, n, name, true);
  lua_settop(L, 0);
  Scene::CallPreOpenHook();
  Scene::SetPendingOpen(name, call);
  return lua_gettop(L);
}

// Unlike SceneOpen, a bare name queues the add with an empty startup call, and no pre-open hook
// runs.
int SceneAdd(lua_State* L) {
  const int n = lua_gettop(L);
  const String name = SceneNameArgument(L);
  const String call = BuildSceneStartupCall(L, n, name, false);
  lua_settop(L, 0);
  Scene::AddPendingAdd(name, call);
  return lua_gettop(L);
}

// The removal is only queued.
int SceneRemove(lua_State* L) {
  const String name = SceneNameArgument(L);
  lua_settop(L, 0);
  Scene::AddPendingRemove(name);
  return lua_gettop(L);
}

// Closes every scene at once rather than queuing.
int SceneRemoveAll(lua_State* L) {
  lua_settop(L, 0);
  Scene::CloseAllScenes();
  return lua_gettop(L);
}

// A missing or non-number argument reads as 0.
float NumberArg(lua_State* L, int index) { return lua_isnumber(L, index) ? float(lua_tonumber(L, index)) : 0.0f; }

// The scene agent's own properties, or null when the scene has none (a
// scene loaded but not open).
PropertySet* SceneAgentProps(Scene* scene) {
  Agent* agent = scene ? scene->GetSceneAgent() : nullptr;
  return agent ? agent->GetAgentProps().GetObject() : nullptr;
}

// A new scene file: the stream puts it where its path names a folder of the
// file system (else into the game data folder, saying so) and refuses a
// final name that is no plain file name when it closes. The stream is
// closed before the answer: "Created" and true only for a file written.
int SceneCreate(lua_State* L) {
  // With only a path, the scene agent uses the module_scene.prop resource. A third argument that
  // is true makes the scene hidden.
  const int n = lua_gettop(L);
  const String path = ScriptTextArg(L, 1);
  const String fileName = path.FileName();
  Handle<PropertySet> props =
      n < 2 ? Handle<PropertySet>(String("module_scene.prop")) : ScriptManager::GetHandle<PropertySet>(L, 2);
  const bool hidden = n > 2 && lua_toboolean(L, 3);
  lua_settop(L, 0);
  if (!props.GetObject()) {
    ConsoleHookPrint(
        0, "ScriptError",
        ("Unable to find scene agent properties; failed to create " + EscapedName(fileName) + ".\n").c_str());
    lua_pushboolean(L, false);
    return lua_gettop(L);
  }
  MetaStream stream;
  if (!stream.Open(path, eMetaStreamMode_Write, 0)) {
    lua_pushboolean(L, false);
    return lua_gettop(L);
  }
  {
    // The scene exists only for serialising. It holds one info, named after the file, for the
    // scene agent.
    Scene scene;
    scene.SetName(fileName);
    Scene::AgentInfo* info = scene.AddAgentInfoDefault(fileName, props);
    // Hidden means both the scene flag and the start visibility of its scene-agent info are false.
    if (hidden) {
      scene.mbHidden = true;
      const bool visible = false;
      if (info) info->mAgentSceneProps.SetKeyValue(kSceneStartVisibilityKey, &visible, true);
    }
    PerformMetaOperation(&scene, GetMetaClassDescription<Scene>(), nullptr, eMetaOperation_Serialize, &stream);
  }
  const bool serialised = !stream.HasError();
  bool said = false;
  const bool ok = stream.Close(&said) && serialised;
  // A close that failed without its line (an output folder gone or
  // disabled), or a scene that did not serialise, gets the line a folder
  // that takes no file gets, so the player learns the scene was not made.
  if (!ok && !said) MetaStream::ReportUnwritable(fileName);
  if (ok) ConsoleHookPrint(0, "FileSystem", ("Created " + QuotedName(path) + ".\n").c_str());
  lua_pushboolean(L, ok);
  return lua_gettop(L);
}

int ScenePrepareToRender(lua_State* L) {
  const String name = SceneNameArgument(L);
  lua_settop(L, 0);
  if (Scene* scene = Scene::FindOpenScene(name)) scene->PrepareRenderObjects();
  return lua_gettop(L);
}

// 1 (placement) and 2 (visibility) as they are; anything else both.
int SceneCaptureAgentInfo(lua_State* L) {
  // With no third argument the selector is 0, which also means both. For example, 3 becomes both;
  // 1 stays placement only.
  const int n = lua_gettop(L);
  Scene* scene = ScriptManager::GetScene(L, 1);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 2);
  int selector = n > 2 ? ScriptManager::TruncateNumber(NumberArg(L, 3)) : 0;
  if (selector != 1 && selector != 2) selector = 0x0FFFFFFF;
  lua_settop(L, 0);
  if (scene && agent) scene->CaptureAgentState(agent.Get(), uint32_t(selector));
  return lua_gettop(L);
}

// Refusals from AddReferencedScene reach only the console. The script gets no result either way.
int SceneAddReference(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  Handle<Scene> referenced = ScriptManager::GetHandle<Scene>(L, 2);
  lua_settop(L, 0);
  if (scene && referenced.GetObject()) scene->AddReferencedScene(referenced);
  return lua_gettop(L);
}

int SceneAddAgent(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const String name = ScriptTextArg(L, 2);
  Handle<PropertySet> props = ScriptManager::GetHandle<PropertySet>(L, 3);
  lua_settop(L, 0);
  if (scene && props.GetObject()) scene->AddAgentInfoDefault(name, props);
  return lua_gettop(L);
}

// Missing coordinates read as 0. The key goes on the info's scene set, so a live agent's node
// moves only when its state is restored.
int SceneSetAgentStartPosition(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const String name = ScriptTextArg(L, 2);
  const Vector3 position(NumberArg(L, 3), NumberArg(L, 4), NumberArg(L, 5));
  lua_settop(L, 0);
  if (Scene::AgentInfo* info = scene ? scene->FindAgentInfo(Symbol(name)) : nullptr)
    ScriptWriteKey(&info->mAgentSceneProps, kSceneStartPositionKey, position);
  return lua_gettop(L);
}

int SceneSetAgentStartQuaternion(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const String name = ScriptTextArg(L, 2);
  // Components are taken as given, each missing one reading as 0, with no normalising.
  Quaternion rotation;
  rotation.x = NumberArg(L, 3);
  rotation.y = NumberArg(L, 4);
  rotation.z = NumberArg(L, 5);
  rotation.w = NumberArg(L, 6);
  lua_settop(L, 0);
  if (Scene::AgentInfo* info = scene ? scene->FindAgentInfo(Symbol(name)) : nullptr)
    ScriptWriteKey(&info->mAgentSceneProps, kSceneStartQuaternionKey, rotation);
  return lua_gettop(L);
}

// The key is written into the scene agent's own properties.
int SceneSetWalkBoxes(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  Handle<WalkBoxes> walkBoxes = ScriptManager::GetHandle<WalkBoxes>(L, 2);
  lua_settop(L, 0);
  if (scene && walkBoxes.GetObject()) ScriptWriteKey(SceneAgentProps(scene), Symbol("Walk Boxes"), walkBoxes);
  return lua_gettop(L);
}

int SceneHide(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const bool hide = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  if (scene) scene->SetHidden(hide);
  return lua_gettop(L);
}

// Nil rather than false when the scene argument does not resolve.
int SceneIsHidden(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  if (scene) lua_pushboolean(L, scene->IsHidden());
  else lua_pushnil(L);
  return lua_gettop(L);
}

// A scene without a view camera pushes whatever ScriptPushAgent gives for null.
int SceneGetCamera(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  Camera* camera = scene ? scene->GetViewCamera() : nullptr;
  return ScriptPushAgent(L, camera ? camera->GetAgent() : nullptr);
}

// The Scene object itself, not its handle: the only function that pushes
// one.
int SceneGetReferencedScene(lua_State* L) {
  // The index counts from 0 and defaults to 0. An out-of-range index gives nil. A reference whose
  // object or script object cannot be had gives no result at all.
  const int n = lua_gettop(L);
  Scene* scene = ScriptManager::GetScene(L, 1);
  const int index = n > 1 ? ScriptManager::TruncateNumber(NumberArg(L, 2)) : 0;
  lua_settop(L, 0);
  if (!scene || index < 0 || index >= scene->mReferencedScenes.mSize) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  if (Scene* referenced = scene->mReferencedScenes[index].GetObject())
    if (Ptr<ScriptObject> object = ScriptManager::GetScriptObject(referenced, GetMetaClassDescription<Scene>()))
      object->PushTable(L);
  return lua_gettop(L);
}

// Even with no scene agent, after the error line the null agent is still pushed, like a missing
// scene.
int SceneGetSceneAgent(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  if (!scene) return ScriptPushAgent(L, nullptr);
  Agent* agent = scene->GetSceneAgent();
  if (!agent)
    ConsoleHookPrint(0, "ScriptError",
                     ("Unable to get scene agent for scene named '" + scene->GetName() + "'.\n").c_str());
  return ScriptPushAgent(L, agent);
}

int SceneFind(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  if (scene) ScriptManager::PushHandle(L, scene->GetHandle());
  else lua_pushnil(L);
  return lua_gettop(L);
}

// True only when a scene of that name is open, not merely loaded.
int SceneIsActive(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  lua_pushboolean(L, scene && Scene::IsSceneOpen(scene->GetName()));
  return lua_gettop(L);
}

// The info's scene property set through a handle the scene makes for it.
Handle<PropertySet> AgentScenePropsArgument(lua_State* L) {
  // The scene handle is only used once ScriptGetAgentInfoArg has returned an info for it.
  Scene* scene = ScriptManager::GetScene(L, 1);
  Scene::AgentInfo* info = ScriptGetAgentInfoArg(L, 2, scene);
  return info ? scene->GetAgentSceneProps(info->mAgentName) : Handle<PropertySet>();
}

int SceneGetAgentSceneProps(lua_State* L) {
  // An empty handle gives nil.
  Handle<PropertySet> props = AgentScenePropsArgument(L);
  lua_settop(L, 0);
  if (!props.IsEmpty()) ScriptManager::PushHandle(L, props);
  else lua_pushnil(L);
  return lua_gettop(L);
}

// Each direct parent's resource name as its own result.
int SceneGetAgentScenePropNames(lua_State* L) {
  Handle<PropertySet> props = AgentScenePropsArgument(L);
  lua_settop(L, 0);
  PropertySet* set = props.GetObject();
  if (!set) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  // The names follow the order of the set, not the parent-list order. The stack is grown one slot
  // before each push, since the count has no bound.
  Set<Handle<PropertySet>> parents;
  set->GetParents(parents, false);
  for (const Handle<PropertySet>& parent : parents) {
    lua_checkstack(L, 1);
    lua_pushlstring(L, parent.GetObjectName().c_str(), parent.GetObjectName().size());
  }
  return lua_gettop(L);
}

// Nil when no scene is visible.
int SceneGetBottomScene(lua_State* L) {
  lua_settop(L, 0);
  if (Scene* scene = Scene::GetFirstVisibleScene()) ScriptManager::PushHandle(L, scene->GetHandle());
  else lua_pushnil(L);
  return lua_gettop(L);
}

// With a true flag each open scene's own name; without, each entry the
// name of the first visible scene, as the engine reports the active scene.
int SceneGetActiveSceneNames(lua_State* L) {
  const bool ownNames = lua_toboolean(L, 1) != 0;
  lua_settop(L, 0);
  // Both modes give one entry per open scene, so the table length always equals the open-scene
  // count.
  lua_newtable(L);
  const String active = ownNames ? String() : Scene::GetActiveSceneName();
  int key = 1;
  for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene()) {
    const String& name = ownNames ? scene->GetName() : active;
    lua_pushlstring(L, name.c_str(), name.size());
    lua_rawseti(L, -2, key++);
  }
  return lua_gettop(L);
}

// A missing priority reads as 0 after truncation.
int SceneSetRenderPriority(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const int32_t priority = ScriptManager::TruncateNumber(NumberArg(L, 2));
  lua_settop(L, 0);
  ScriptWriteKey(SceneAgentProps(scene), Symbol("Scene Render Priority"), priority);
  return lua_gettop(L);
}

// All state flags at once, as with SceneCaptureAgentInfo's default.
int SceneRestoreAllAgents(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  if (scene) scene->RestoreAllAgents(0x0FFFFFFF);
  return lua_gettop(L);
}

// Every info's name, live agent or not, in byte-wise order.
int SceneGetAgentNames(lua_State* L) {
  // A missing scene gives no result. In text mode each name is its own result; otherwise they come
  // as one array table.
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  if (!scene) return lua_gettop(L);
  Set<String> names;
  scene->CollectAgentNames(names);
  if (ScriptManager::IsTextMode()) {
    for (const String& name : names) lua_pushlstring(L, name.c_str(), name.size());
    return lua_gettop(L);
  }
  lua_newtable(L);
  int key = 1;
  for (const String& name : names) {
    lua_pushlstring(L, name.c_str(), name.size());
    lua_rawseti(L, -2, key++);
  }
  return lua_gettop(L);
}

// Only infos with a live agent contribute, in the scene's list order.
int SceneGetAgents(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  std::vector<Agent*> agents;
  if (scene)
    for (Scene::AgentInfo* info = scene->GetAgentList().GetHead(); info;
         info = LinkedList<Scene::AgentInfo, 0>::Next(info))
      if (info->mpAgent) agents.push_back(info->mpAgent.Get());
  return ScriptPushAgentTable(L, agents);
}

// Scans the global selectable list and keeps those whose agent belongs to this scene.
int SceneGetSelectableAgents(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  lua_settop(L, 0);
  std::vector<Agent*> agents;
  if (scene)
    for (Selectable* s = Selectable::GetList().GetHead(); s; s = LinkedList<Selectable, 0>::Next(s))
      if (s->mbGameSelectable && s->GetAgent() && s->GetAgent()->GetScene() == scene) agents.push_back(s->GetAgent());
  return ScriptPushAgentTable(L, agents);
}

// The scene's game-selectable agents that are shown and whose boxes the
// camera sees.
int SceneGetSelectableAgentsInCamera(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  Ptr<Agent> cameraAgent = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  std::vector<Agent*> agents;
  // The Camera is taken from the camera agent's node. A missing camera or scene yields an empty
  // table.
  Node* cameraNode = cameraAgent ? cameraAgent->GetNode() : nullptr;
  Camera* camera = cameraNode ? cameraNode->GetObjData<Camera>(Symbol(), false) : nullptr;
  if (scene && camera) {
    for (Selectable* s = Selectable::GetList().GetHead(); s; s = LinkedList<Selectable, 0>::Next(s)) {
      Agent* agent = s->GetAgent();
      if (!s->mbGameSelectable || !agent || agent->IsHidden() || agent->GetScene() != scene) continue;
      const Transform world = agent->GetWorldTransform();
      // Each bounding box is tested in the agent's world transform at unit scale.
      if (camera->IsBoxInFrustum(s->mBoundingBox, world, Vector3(1.0f, 1.0f, 1.0f))) agents.push_back(agent);
    }
  }
  return ScriptPushAgentTable(L, agents);
}

// Names called with the view camera's agent name whenever the scene's view
// camera changes; a name given twice is called twice.
int SceneAddOnCameraChangeCallback(lua_State* L) {
  Scene* scene = ScriptManager::GetScene(L, 1);
  const String name = ScriptTextArg(L, 2);
  lua_settop(L, 0);
  // Names are appended without any check for duplicates.
  if (scene) scene->mCameraChangeCallbacks.Append(name);
  return lua_gettop(L);
}

} // namespace

// Wraps the text in double quotes and escapes it for a Lua string. For example, the text a"b
// becomes "a\"b". A newline becomes a backslash followed by a real newline, which Lua reads as a
// newline. NUL is written with three digits, so a following digit is not absorbed into the escape.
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
  String call = ScriptTextArg(L, 2);
  if (argumentCount >= 3 && ScriptManager::IsString(L, 3)) {
    call += "(";
    call += QuoteScriptString(ScriptTextArg(L, 3));
    call += ")";
  } else if (call.find('(') == String::npos) {
    call += "()";
  }
  return call;
}

void RegisterSceneScriptFunctions() {
  // The table is static because registration receives it by reference. Each entry pairs a script
  // name and handler with its argument text.
  static ScriptFunctionRegistration sFunctions[] = {
      {"SceneOpen", SceneOpen, "scene name: text [, start function: text] [, start argument: text] -> nothing"},
      {"SceneAdd", SceneAdd, "scene name: text [, start function: text] [, start argument: text] -> nothing"},
      {"SceneRemove", SceneRemove, "scene name: text -> nothing"},
      {"SceneRemoveAll", SceneRemoveAll, "none -> nothing"},
      {"SceneAddOnCameraChangeCallback", SceneAddOnCameraChangeCallback, "scene, callback: function name -> nothing"},
      {"SceneCreate", SceneCreate,
       "file name: text [, scene agent properties: property set] [, hidden: boolean] -> boolean"},
      {"ScenePrepareToRender", ScenePrepareToRender, "scene name: text -> nothing"},
      {"SceneCaptureAgentInfo", SceneCaptureAgentInfo,
       "scene, agent [, what: 1 placement, 2 visibility, else both] -> nothing"},
      {"SceneAddReference", SceneAddReference, "scene, referenced scene -> nothing"},
      {"SceneAddAgent", SceneAddAgent, "scene, agent name: text, properties: property set -> nothing"},
      {"SceneSetAgentStartPosition", SceneSetAgentStartPosition,
       "scene, agent name: text, x: number, y: number, z: number -> nothing"},
      {"SceneSetAgentStartQuaternion", SceneSetAgentStartQuaternion,
       "scene, agent name: text, x: number, y: number, z: number, w: number -> nothing"},
      {"SceneSetWalkBoxes", SceneSetWalkBoxes, "scene, walk boxes -> nothing"},
      {"SceneHide", SceneHide, "scene [, hide: boolean] -> nothing"},
      {"SceneIsHidden", SceneIsHidden, "scene -> boolean or nil"},
      {"SceneGetCamera", SceneGetCamera, "scene -> agent or nil"},
      {"SceneGetReferencedScene", SceneGetReferencedScene, "scene [, index: integer = 0] -> scene or nil"},
      {"SceneGetSceneAgent", SceneGetSceneAgent, "scene -> agent or nil"},
      {"SceneFind", SceneFind, "scene -> scene handle or nil"},
      {"SceneIsActive", SceneIsActive, "scene -> boolean"},
      {"SceneGetAgentSceneProps", SceneGetAgentSceneProps, "scene, agent -> property set handle or nil"},
      {"SceneGetAgentScenePropNames", SceneGetAgentScenePropNames,
       "scene, agent -> text (one result per parent set), or nil"},
      {"SceneGetBottomScene", SceneGetBottomScene, "none -> scene handle or nil"},
      {"SceneGetActiveSceneNames", SceneGetActiveSceneNames, "[own names: boolean] -> table of names"},
      {"SceneSetRenderPriority", SceneSetRenderPriority, "scene, priority: integer -> nothing"},
      {"SceneRestoreAllAgents", SceneRestoreAllAgents, "scene -> nothing"},
      {"SceneGetAgentNames", SceneGetAgentNames,
       "scene -> table of names (text mode: one result per name), or nothing"},
      {"SceneGetAgents", SceneGetAgents, "scene -> table of agents"},
      {"SceneGetSelectableAgents", SceneGetSelectableAgents, "scene -> table of agents"},
      {"SceneGetSelectableAgentsInCamera", SceneGetSelectableAgentsInCamera, "scene, camera agent -> table of agents"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eScene, sFunctions);
}
