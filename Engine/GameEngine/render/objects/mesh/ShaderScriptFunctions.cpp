// The shader functions of the light binding area: scripts move, scale,
// rotate, hide, swap and override the textures an agent's mesh object
// draws (light maps included, optionally persisted into property sets or
// the scene file), its vertex alpha, toon outline colours and light groups.
// Every function does nothing, printing nothing of its own, when the
// agent, its mesh object or a resource it needs is missing.
#include "render/objects/mesh/ShaderScriptFunctions.h"

#include "meta/propertyset/PropertySet.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/io/DiskPath.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <cstring>

namespace {

using TextureInstance = RenderObject_Mesh::TextureInstance;
using StringMap = Map<String, String>;
using SymbolMap = Map<Symbol, Symbol>;

// Null when the agent is null, and otherwise whatever RenderObject_Mesh::GetForAgent gives for it.
// Every function below that needs a mesh object goes through here, so a missing agent and an agent
// without a mesh both end the call the same way.
RenderObject_Mesh* MeshObjectOf(const Ptr<Agent>& agent) {
  return agent ? RenderObject_Mesh::GetForAgent(agent.Get()) : nullptr;
}

// The base mesh, loaded; null when it cannot be.
D3DMesh* BaseMesh(RenderObject_Mesh& object) {
  Handle<D3DMesh> mesh = object.GetD3DMesh();
  return mesh.IsEmpty() ? nullptr : mesh.GetObject();
}

// A handle counts only when it names something and that object can be had. The functions check
// both the texture they look for and the replacement this way before changing anything.
bool Loadable(const HandleBase& handle) { return !handle.IsEmpty() && handle.GetHandleObjectPointer(); }

// Copies the text with its length, so embedded zero bytes survive. Numbers come back as their text
// form, because lua_tolstring converts them; any other value gives an empty String.
String StringArg(lua_State* L, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  return text ? String(text, length) : String();
}

// prefix + "_%03d.d3dtx" (at least three digits: _1000 follows _999); the
// prefix is an argument, never the format.
String OverrideName(const String& prefix, int counter) {
  // Twenty-four bytes hold the suffix for any int counter. For example, counter 7 gives
  // "_007.d3dtx", and prefix "lm" then becomes "lm_007.d3dtx".
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "_%03d.d3dtx", counter);
  return prefix + String(suffix);
}

// The last light-map entry of the mesh whose file name is name; -1 when
// none is.
int32_t LastLightMapNamed(D3DMesh& mesh, const String& name) {
  // The loop runs to the end rather than stopping at the first hit, so when several entries share
  // a name, the highest index wins.
  int32_t found = -1;
  for (int32_t i = 0; i < mesh.mLightmapTextures.GetSize(); ++i)
    if (mesh.mLightmapTextures[i].mName.GetObjectName() == name) found = i;
  return found;
}

const Symbol& LightMapOverridesKey() {
  // One key shared by the persisted agent path and the scene path, so both store their name map
  // under the same symbol.
  static const Symbol key("Render LightMap Overrides");
  return key;
}

// ---- the texture-transform family

template <class Apply>
int OnFoundTexture(lua_State* L, Apply apply) {
  // All arguments are read before lua_settop(L, 0) empties the stack: the agent at 1, the texture
  // at 2 and the value at 3. Nothing is returned to Lua. Only the instance already drawing that
  // texture is changed; when the mesh object has no such instance, the call does nothing.
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 2);
  auto value = apply.Read(L);
  lua_settop(L, 0);
  if (!agent || !Loadable(texture)) return 0;
  if (RenderObject_Mesh* object = MeshObjectOf(agent))
    if (TextureInstance* instance = object->FindTextureInstance(texture)) apply.Set(*instance, value);
  return 0;
}

// Which float a setter writes is fixed at compile time by the member pointer, so the five move,
// scale and rotate functions differ only in that one template argument.
template <float TextureInstance::*Member>
struct FloatSetter {
  // A non-number at argument 3 reads as 0, since lua_tonumber returns 0 for it.
  float Read(lua_State* L) { return float(lua_tonumber(L, 3)); }
  void Set(TextureInstance& t, float value) { t.SetFloat<Member, 2>(value); }
};

int ShaderSetMoveU(lua_State* L) { return OnFoundTexture(L, FloatSetter<&TextureInstance::mMoveU>()); }
int ShaderSetMoveV(lua_State* L) { return OnFoundTexture(L, FloatSetter<&TextureInstance::mMoveV>()); }
int ShaderSetScaleU(lua_State* L) { return OnFoundTexture(L, FloatSetter<&TextureInstance::mScaleU>()); }
int ShaderSetScaleV(lua_State* L) { return OnFoundTexture(L, FloatSetter<&TextureInstance::mScaleV>()); }
int ShaderSetRotate(lua_State* L) { return OnFoundTexture(L, FloatSetter<&TextureInstance::mRotate>()); }

int ShaderHideTexture(lua_State* L) {
  struct Hide {
    // Lua truthiness decides: nil and false show the texture, and any other value, 0 included,
    // hides it.
    bool Read(lua_State* L) { return lua_toboolean(L, 3) != 0; }
    void Set(TextureInstance& t, bool hidden) { t.SetHidden(hidden); }
  };
  return OnFoundTexture(L, Hide());
}

int ShaderSetRenderScale(lua_State* L) {
  struct Scale {
    Vector3 Read(lua_State* L) {
      Vector3 v;
      ScriptManager::GetVector3(L, 3, v);
      return v;
    }
    void Set(TextureInstance& t, const Vector3& v) { t.mRenderScale = v; }
  };
  return OnFoundTexture(L, Scale());
}

// ---- swaps and overrides

// byName: the slot the mesh gave the first texture, whatever it draws now;
// else the slot drawing it now.
int SwapOrOverride(lua_State* L, bool byName) {
  // Only the replacement must load. When looking up by name, the first handle serves only for its
  // object name, so it may name a texture that does not load.
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 2);
  Handle<Z7Texture> replacement = ScriptManager::GetHandle<Z7Texture>(L, 3);
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  if (!object || !Loadable(replacement)) return 0;
  // The name lookup finds the slot even after an earlier swap put another texture in it; the plain
  // lookup would miss that slot.
  TextureInstance* instance = byName ? object->FindTextureInstanceByName(Symbol(texture.GetObjectName()))
                                     : object->FindTextureInstance(texture);
  if (instance) instance->SetTexture(&replacement);
  return 0;
}

int ShaderSwapTexture(lua_State* L) { return SwapOrOverride(L, false); }
int ShaderOverrideTexture(lua_State* L) { return SwapOrOverride(L, true); }

int ShaderOverrideLightMapTexture(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Handle<Z7Texture> lightMap = ScriptManager::GetHandle<Z7Texture>(L, 2);
  Handle<Z7Texture> replacement = ScriptManager::GetHandle<Z7Texture>(L, 3);
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  if (!object || !Loadable(lightMap) || !Loadable(replacement)) return 0;
  D3DMesh* mesh = BaseMesh(*object);
  if (!mesh) return 0;
  // The light-map entry is found by file name in the base mesh, and its index then selects the
  // object's light-map instance.
  const int32_t index = LastLightMapNamed(*mesh, lightMap.GetObjectName());
  if (index < 0) return 0;
  if (TextureInstance* instance = object->GetLightMapTextureInstance(index)) instance->SetTexture(&replacement);
  return 0;
}

int ShaderOverrideLightMapTextures(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String lightMapPrefix = StringArg(L, 2);
  const String overridePrefix = StringArg(L, 3);
  const bool persist = lua_toboolean(L, 4) != 0;
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  D3DMesh* mesh = object ? BaseMesh(*object) : nullptr;
  if (!mesh) return 0;
  StringMap map;
  // Pairs are tried from counter 0 upward, and the run ends at the first counter where either file
  // fails to load or the mesh has no light map of that name. With lm_000 and lm_001 present but
  // lm_002 absent, exactly two light maps are overridden, and lm_003 is never tried.
  for (int counter = 0;; ++counter) {
    const String lightMapName = OverrideName(lightMapPrefix, counter);
    const String overrideName = OverrideName(overridePrefix, counter);
    const Handle<Z7Texture> lightMap(lightMapName), replacement(overrideName);
    if (!Loadable(lightMap) || !Loadable(replacement)) break;
    const int32_t index = LastLightMapNamed(*mesh, lightMapName);
    if (index < 0) break;
    if (TextureInstance* instance = object->GetLightMapTextureInstance(index)) instance->SetCurrentTexture(replacement);
    // Only pairs that were actually applied are recorded, so the persisted map matches what is
    // drawn.
    if (persist) map[lightMapName] = overrideName;
  }
  if (!persist) return 0;
  // agent is non-null here, because a mesh was found through it. The map goes to the agent's first
  // runtime properties parent, and when there is none it is simply not stored.
  Handle<PropertySet> parent = agent->GetFirstRuntimePropsParent();
  if (PropertySet* props = parent.IsEmpty() ? nullptr : parent.GetObject())
    ScriptWriteKey(props, LightMapOverridesKey(), map);
  return 0;
}

// A scene argument given by name names a resource of the resource folders,
// never a path: the save writes the scene back through a stream opened on
// that name, which would put a folder part it cannot find aside and write
// into game data, another file than the one loaded. Such a name is refused
// before anything is looked up or written; dots inside a name are only
// dots.
bool IsSceneResourceName(lua_State* L, int index) {
  // Anything that is not a string passes, and GetHandle decides what it names. A string passes
  // only when it is a plain file name with no colon.
  if (lua_type(L, index) != LUA_TSTRING) return true;
  size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  const std::string_view name(text, length);
  return IsPlainFileName(name) && name.find(':') == std::string_view::npos;
}

int ShaderOverrideLightMapTexturesInScene(lua_State* L) {
  lua_checkstack(L, 2);
  const bool plainName = IsSceneResourceName(L, 1);
  // A refused name leaves the handle empty, so the Loadable check below ends the call before any
  // lookup or save.
  Handle<Scene> scene = plainName ? ScriptManager::GetHandle<Scene>(L, 1) : Handle<Scene>();
  const String agentName = StringArg(L, 2);
  const String lightMapPrefix = StringArg(L, 3);
  const String overridePrefix = StringArg(L, 4);
  lua_settop(L, 0);
  Scene* object = Loadable(scene) ? scene.GetObject() : nullptr;
  Scene::AgentInfo* info = object ? object->FindAgentInfo(Symbol(agentName)) : nullptr;
  if (!info) return 0;
  // Only the loadability of both files bounds the run; the scene's agent has no mesh at hand here
  // to check names against.
  StringMap map;
  for (int counter = 0;; ++counter) {
    const String lightMapName = OverrideName(lightMapPrefix, counter);
    const String overrideName = OverrideName(overridePrefix, counter);
    if (!Loadable(Handle<Z7Texture>(lightMapName)) || !Loadable(Handle<Z7Texture>(overrideName))) break;
    map[lightMapName] = overrideName;
  }
  // This runs even when the very first pair fails to load. An empty map then replaces any earlier
  // overrides for that agent, and the scene is still saved.
  info->mAgentSceneProps.SetKeyValue(LightMapOverridesKey(), &map, true);
  // The file layer sends writes into read-only install folders to the
  // user's overlay: an installed scene is never overwritten.
  scene.QuickSave();
  return 0;
}

// ---- vertex alpha

int ShaderSetAlphaBuffer(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const float alpha = float(lua_tonumber(L, 2));
  lua_settop(L, 0);
  // The mesh object is only checked for, not used. The constant alpha goes into the agent's own
  // properties under "Render Constant Alpha".
  if (!MeshObjectOf(agent)) return 0;
  Handle<PropertySet> props = agent->GetAgentProps();
  if (PropertySet* set = props.IsEmpty() ? nullptr : props.GetObject())
    ScriptWriteKey(set, Symbol("Render Constant Alpha"), alpha);
  return 0;
}

int ShaderGetAverageAlphaBuffer(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  // Exactly one number is always returned, and it is 0.9 when there is no mesh object.
  lua_pushnumber(L, object ? lua_Number(object->GetAverageAlpha()) : 0.9);
  return 1;
}

int ShaderAdjustAlphaBuffer(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Vector3 position;
  ScriptManager::GetVector3(L, 2, position);
  const float radius = float(lua_tonumber(L, 3));
  const float amount = float(lua_tonumber(L, 4));
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  if (!object) return 0;
  // The script gives a world position, and ToLocal turns it into the agent's local space before
  // AdjustAlpha uses it with the radius and the amount.
  object->AdjustAlpha(agent->GetWorldTransform().ToLocal(position), radius, amount);
  return 0;
}

// ---- toon outline colours (written into the shared mesh)

int ShaderSetToonOutlineColor(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 2);
  // The colour starts as opaque black before GetColor reads argument 3.
  Color color(0, 0, 0, 1);
  ScriptManager::GetColor(L, 3, color);
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  if (!object || !Loadable(texture)) return 0;
  D3DMesh* mesh = BaseMesh(*object);
  if (!mesh) return 0;
  Z7Texture* drawn = texture.GetObject();
  for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i) {
    D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
    // Triangle sets are matched by the object pointer of their diffuse map, so every set drawing
    // that texture gets the colour. Sets with no diffuse map are skipped.
    if (!set.mhDiffuseMap.IsEmpty() && set.mhDiffuseMap.GetObject() == drawn) set.mToonOutlineColor = color;
  }
  return 0;
}

int ShaderOverrideAllToonOutlineColors(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Color color(0, 0, 0, 1);
  ScriptManager::GetColor(L, 2, color);
  lua_settop(L, 0);
  // After lua_settop(L, 0), the new table sits at stack index 1, where lua_rawseti stores into it.
  // The table is returned even when there is no mesh, and it is then empty.
  lua_newtable(L);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  D3DMesh* mesh = object ? BaseMesh(*object) : nullptr;
  if (!mesh) return 1;
  for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i) {
    D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
    ScriptManager::PushColor(L, set.mToonOutlineColor);
    // Each old colour is saved at 1-based position i + 1 before it is overwritten. The table then
    // holds what ShaderRestoreAllToonOutlineColorsFromTable needs to undo this call.
    lua_rawseti(L, 1, i + 1);
    set.mToonOutlineColor = color;
  }
  return 1;
}

// Hands the values of the table at index 2, in traversal order, to visit
// (their position k = 0, 1, ... and stack index) until limit of them were
// visited or the table ends; the keys are not read. Clears the stack.
template <class Visit>
void WalkTableValues(lua_State* L, int32_t limit, Visit visit) {
  // When argument 2 is not a table, nothing is visited and only the stack is cleared.
  if (lua_type(L, 2) == LUA_TTABLE) {
    int32_t k = 0;
    // lua_next needs a nil key to start. Each step pushes a key and then its value; the value is
    // what visit gets, at the top of the stack.
    lua_pushnil(L);
    while (k < limit && lua_next(L, 2)) {
      visit(k++, lua_gettop(L));
      // Only the value is popped, so the key stays for the next lua_next. When the limit stops the
      // walk early, the leftover key is removed by the final lua_settop.
      lua_settop(L, lua_gettop(L) - 1);
    }
  }
  lua_settop(L, 0);
}

int ShaderRestoreAllToonOutlineColorsFromTable(lua_State* L) {
  lua_checkstack(L, 4);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  D3DMesh* mesh = object ? BaseMesh(*object) : nullptr;
  // The limit is the triangle set count, so k always indexes an existing set. With no mesh the
  // limit is 0, and the lambda, which uses mesh, never runs.
  WalkTableValues(L, mesh ? mesh->mTriangleSets.GetSize() : 0, [&](int32_t k, int index) {
    Color color(0, 0, 0, 1);
    ScriptManager::GetColor(L, index, color);
    mesh->mTriangleSets[k].mToonOutlineColor = color;
  });
  return 0;
}

// ---- all textures

int ShaderOverrideAllTextures(lua_State* L) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 2);
  lua_settop(L, 0);
  lua_newtable(L);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  // An empty table comes back when nothing can be changed.
  if (!object || !Loadable(texture)) return 1;
  for (int32_t i = 0; i < object->GetTextureInstanceCount(); ++i) {
    TextureInstance* instance = object->GetTextureInstance(i);
    // The walk stops at the first slot with no instance, so every name recorded sits at an
    // unbroken position 1..i.
    if (!instance) break;
    const String& name = instance->mhTexture.GetObjectName();
    lua_pushlstring(L, name.data(), name.size());
    lua_rawseti(L, 1, i + 1);
    // The current name is recorded before SetTexture replaces it. Every instance ends up drawing
    // the same texture.
    instance->SetTexture(&texture);
  }
  return 1;
}

int ShaderRestoreAllTexturesFromTable(lua_State* L) {
  lua_checkstack(L, 4);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  D3DMesh* mesh = object ? BaseMesh(*object) : nullptr;
  // The table values go back into slots by traversal position k, and they are capped by the base
  // mesh's diffuse texture count. A null object cannot reach the lambda, because mesh is then null
  // and the limit is 0.
  WalkTableValues(L, mesh ? mesh->mDiffuseTextures.GetSize() : 0, [&](int32_t k, int index) {
    const Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, index);
    // A missing slot is skipped, not dereferenced.
    if (TextureInstance* instance = object->GetTextureInstance(k)) instance->SetCurrentTexture(texture);
  });
  return 0;
}

// ---- light group

int ShaderSetLightGroup(lua_State* L) {
  // The count is taken before anything changes the stack. Only exactly three arguments make
  // argument 3 count; two arguments, or four and more, write to the runtime properties.
  const int count = lua_gettop(L);
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // A group that is neither text nor a number names nothing: nothing is
  // written.
  const bool named = lua_isstring(L, 2) != 0;
  const String group = named ? StringArg(L, 2) : String();
  const bool runtime = count == 3 ? lua_toboolean(L, 3) != 0 : true;
  lua_settop(L, 0);
  RenderObject_Mesh* object = MeshObjectOf(agent);
  D3DMesh* mesh = object && named ? BaseMesh(*object) : nullptr;
  if (!mesh) return 0;
  Handle<PropertySet> target = runtime ? agent->GetFirstRuntimePropsParent() : agent->GetAgentProps();
  PropertySet* set = target.IsEmpty() ? nullptr : target.GetObject();
  if (!set) return 0;
  static const Symbol key("Render Lighting Groups");
  SymbolMap map;
  // Existing groups are read first and then merged, so textures of other meshes keep their
  // entries. Every diffuse texture of this mesh is mapped to the one group given.
  set->GetKeyValue(key, map, 1);
  for (int32_t i = 0; i < mesh->mDiffuseTextures.GetSize(); ++i)
    map[Symbol(mesh->mDiffuseTextures[i].mName.GetObjectName())] = Symbol(group);
  ScriptWriteKey(set, key, map);
  return 0;
}

} // namespace

void RegisterShaderScriptFunctions() {
  // Static, so the entries outlive this call. Each entry pairs a script name with its function and
  // a usage text, and all 21 are registered together under the light area below.
  static ScriptFunctionRegistration sFunctions[] = {
      {"ShaderSetLightGroup", ShaderSetLightGroup,
       "agent, group: text [, in runtime properties: boolean = true] -> nothing"},
      {"ShaderSetMoveU", ShaderSetMoveU, "agent, texture, amount: number -> nothing"},
      {"ShaderSetMoveV", ShaderSetMoveV, "agent, texture, amount: number -> nothing"},
      {"ShaderSetScaleU", ShaderSetScaleU, "agent, texture, scale: number -> nothing"},
      {"ShaderSetScaleV", ShaderSetScaleV, "agent, texture, scale: number -> nothing"},
      {"ShaderSetRotate", ShaderSetRotate, "agent, texture, angle: number -> nothing"},
      {"ShaderHideTexture", ShaderHideTexture, "agent, texture, hide: boolean -> nothing"},
      {"ShaderSwapTexture", ShaderSwapTexture, "agent, texture, new texture -> nothing"},
      {"ShaderOverrideTexture", ShaderOverrideTexture, "agent, texture, new texture -> nothing"},
      {"ShaderOverrideLightMapTextures", ShaderOverrideLightMapTextures,
       "agent, light-map prefix: text, override prefix: text, persist: boolean -> nothing"},
      {"ShaderOverrideLightMapTexturesInScene", ShaderOverrideLightMapTexturesInScene,
       "scene, agent name: text, light-map prefix: text, override prefix: text -> nothing"},
      {"ShaderOverrideLightMapTexture", ShaderOverrideLightMapTexture,
       "agent, light-map texture, override texture -> nothing"},
      {"ShaderSetAlphaBuffer", ShaderSetAlphaBuffer, "agent, alpha: number -> nothing"},
      {"ShaderGetAverageAlphaBuffer", ShaderGetAverageAlphaBuffer, "agent -> number"},
      {"ShaderAdjustAlphaBuffer", ShaderAdjustAlphaBuffer,
       "agent, world position: Vector3, radius: number, amount: number -> nothing"},
      {"ShaderSetRenderScale", ShaderSetRenderScale, "agent, texture, scale: Vector3 -> nothing"},
      {"ShaderSetToonOutlineColor", ShaderSetToonOutlineColor, "agent, texture, Color -> nothing"},
      {"ShaderOverrideAllToonOutlineColors", ShaderOverrideAllToonOutlineColors,
       "agent, Color -> table of the previous Colors"},
      {"ShaderRestoreAllToonOutlineColorsFromTable", ShaderRestoreAllToonOutlineColorsFromTable,
       "agent, table of Colors -> nothing"},
      {"ShaderOverrideAllTextures", ShaderOverrideAllTextures, "agent, texture -> table of the previous texture names"},
      {"ShaderRestoreAllTexturesFromTable", ShaderRestoreAllTexturesFromTable, "agent, table of textures -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eLight, sFunctions);
}
