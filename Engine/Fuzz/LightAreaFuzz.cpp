// Sequences of calls of the light binding area (the two light-group and the
// 21 shader functions) chosen by the fuzzer's bytes, with arguments from a
// pool of awkward values: agent names with and without a mesh object, the
// fixture's textures and missing ones, light-map prefixes, scene names
// (paths among them), numbers (NaN, infinities, zero radius), vectors,
// colours, nested and empty tables, nil. The fixture: an agent "table"
// whose mesh object draws a mesh of three diffuse textures and two light
// maps, an agent "bare" without one, a scene entry for "table". Nothing may
// crash and the stack must end where it began.
//
// Byte form: that of ScriptCallText.h, every call under pcall; the
// functions are the area's list, newest registration first.
#include "QuietConsole.h"
#include "ScriptCallText.h"
#include "core/Ptr.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7Texture.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "render/objects/mesh/ShaderScriptFunctions.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/LightInstance.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kPool[] = R"(
pool = {"table", "bare", "nobody", "wood.d3dtx", "stone.d3dtx", "lm_a.d3dtx", "a_000.d3dtx", "absent.d3dtx",
        "a", "b", "", "fix.scene", "../fix.scene", "x/fix.scene", "C:fix.scene", 0, -1, 0.5, 1, 0/0, 1/0, -1/0,
        {x = 0, y = 0, z = 0}, {x = 1, y = 2, z = 3}, {r = 0, g = 1, b = 0, a = 1}, {}, {{}, {{}}},
        {"wood.d3dtx", "stone.d3dtx", "absent.d3dtx", 5}, true, false, "warm"}
)";
constexpr int kPoolSize = 31;
constexpr int kMaxCalls = 24;

std::vector<std::string>& Names() {
  static std::vector<std::string> sNames;
  return sNames;
}

template <class T>
T* Cached(ObjCacheMgr& cache, const char* name, T* object) {
  HandleObjectInfo* info = cache.AddCachedObject(name, object);
  info->mFlags |= HandleObjectInfo::kLoaded;
  info->SetPurgeable(false);
  return object;
}

D3DMesh::Texture Entry(const char* name) {
  D3DMesh::Texture entry;
  entry.mName.SetObjectByName(name, GetMetaClassDescription<Z7Texture>());
  return entry;
}

lua_State* State() {
  static lua_State* sState = [] {
    QuietConsole();
    static ObjCacheMgr sCache;
    for (const char* name : {"wood.d3dtx", "stone.d3dtx", "lm_a.d3dtx", "a_000.d3dtx", "b_000.d3dtx", "a_001.d3dtx"})
      Cached(sCache, name, new Z7Texture);
    auto* mesh = Cached(sCache, "fix.d3dmesh", new D3DMesh);
    for (const char* name : {"wood.d3dtx", "stone.d3dtx", "absent.d3dtx"}) mesh->mDiffuseTextures.Append(Entry(name));
    for (const char* name : {"lm_a.d3dtx", "a_000.d3dtx"}) mesh->mLightmapTextures.Append(Entry(name));
    mesh->mTriangleSets.Resize(3);
    mesh->mTriangleSets[0].mDiffuseTextureIndex = 0;
    mesh->mTriangleSets[1].mDiffuseTextureIndex = 9;
    mesh->mTriangleSets[0].mhDiffuseMap = Handle<Z7Texture>(String("wood.d3dtx"));
    auto* scene = Cached(sCache, "fix.scene", new Scene);
    scene->SetName("fix.scene");
    scene->AddAgentInfoDefault("table", Handle<PropertySet>());
    for (const char* name : {"table", "bare"}) {
      Ptr<Agent> agent = Agent::Create(name, nullptr);
      const Handle<PropertySet> runtime = PropertySet::FindOrCreate((std::string(name) + "_runtime.prop").c_str());
      const Handle<PropertySet> parent = PropertySet::FindOrCreate((std::string(name) + "_scene.prop").c_str());
      const Handle<PropertySet> props = PropertySet::FindOrCreate((std::string(name) + ".prop").c_str());
      runtime.GetObject()->AddParent(parent, false);
      props.GetObject()->AddParent(runtime, false);
      agent->SetPropertySets(props, runtime);
    }
    Agent* table = Agent::FindAgent(Symbol("table"));
    auto* object = new RenderObject_Mesh(nullptr);
    object->SetAgent(table);
    Handle<D3DMesh> handle(String("fix.d3dmesh"));
    object->SetD3DMesh(handle);
    table->GetNode()->AddObjData(object, Symbol());
    RegisterLightScriptFunctions();
    RegisterShaderScriptFunctions();
    for (const ScriptFunctionRegistration* r = GetScriptFunctionGroup(ScriptBindingArea::eLight).mpFirst; r;
         r = r->mpNext)
      Names().push_back(r->mpName);
    ScriptManager::CreateState();
    lua_State* L = ScriptManager::GetState();
    luaL_dostring(L, kPool);
    lua_settop(L, 0);
    std::atexit([] { ScriptManager::DestroyState(); });
    return L;
  }();
  return sState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  const int top = lua_gettop(L);
  const std::string text = ScriptCallsText(Names(), kPoolSize, kMaxCalls, data, size, 0, true);
  if (luaL_loadstring(L, text.c_str()) == 0) lua_pcall(L, 0, 0, 0);
  lua_settop(L, top);
  PropertySet::FlushPendingCallbacks();
  if (RenderObject_Mesh* object = RenderObject_Mesh::GetForAgent(Agent::FindAgent(Symbol("table"))))
    object->PrepareToDraw();
  if (lua_gettop(L) != top) std::abort();
  return 0;
}
