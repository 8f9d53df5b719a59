// The mesh render object on agents of an opened scene: the module's set-up
// and its key table, mesh and texture instances built from meshes made in
// memory, the texture listener, overrides, bounds, light-group instances and
// the selection overlay.
#include "../resource/FileTestSupport.h"
#include "../scene/SceneLifecycleKit.h"
#include "RenderDeviceTestKit.h"
#include "animation/Skeleton.h"
#include "animation/values/AnimatedValue.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaStream.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/StaticQuads.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7VertexArray.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/RenderInstContext.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "render/objects/mesh/ShaderScriptFunctions.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/FileInterface.h"
#include "scene/AgentBindings.h"
#include "scene/Scene.h"
#include "scene/modules/AfterEffect.h"
#include "script/ScriptFunctionRegistration.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

using TextureInstance = RenderObject_Mesh::TextureInstance;

class MeshObjects : public scenetest::CameraSceneTest {
public:
  void SetUp() override {
    CameraSceneTest::SetUp();
    RenderObject_Mesh::InstallHooks();
    // CreateModuleProps fills the template that "table" is given in Open. That template is why
    // "table" gets a mesh object and "plain", built from another class set, gets none.
    RenderObject_Mesh::CreateModuleProps(*Set("module_renderable.prop").GetObject());
    // Each name is cached as a loaded texture, so handles by these names resolve. Names the file
    // never caches, such as "absent.d3dtx", fail to load, and the override cases rely on that
    // difference.
    for (const char* name : {"wood.d3dtx", "stone.d3dtx", "glass.d3dtx", "lm_a.d3dtx", "lm_b.d3dtx", "new.d3dtx"})
      Texture(name);
  }
  void TearDown() override {
    // Scenes are closed while the hooks are still installed, and only then are the hooks removed.
    // The base class is torn down last, the reverse of the order in SetUp.
    Scene::CloseAllScenes();
    RenderObject_Mesh::RemoveHooks();
    CameraSceneTest::TearDown();
  }
  template <class T>
  T* Cached(const char* name, T* object) {
    // The object is registered under the given name, marked loaded and made non-purgeable. A
    // Handle built from the same name then finds this object for the whole test instead of trying
    // to load a file.
    HandleObjectInfo* info = mCache.AddCachedObject(name, object);
    info->mFlags |= HandleObjectInfo::kLoaded;
    info->SetPurgeable(false);
    return object;
  }
  Z7Texture* Texture(const char* name) { return Cached(name, new Z7Texture); }
  // A mesh texture entry is built whose symbol is the name up to its first dot, so "wood.d3dtx"
  // gives "wood". Keys such as "wood - Texture" are built from that symbol. The sphere sits at the
  // box's centre with radius 1: stone's box (-1,0,0)-(0,2,1) gives centre (-0.5,1,0.5).
  static D3DMesh::Texture Entry(const char* name, const Vector3& lo, const Vector3& hi) {
    D3DMesh::Texture entry;
    entry.mName.SetObjectByName(name, GetMetaClassDescription<Z7Texture>());
    std::string stem(name);
    entry.mNameSymbol = Symbol(stem.substr(0, stem.find('.')).c_str());
    entry.mBoundingBox.mMin = lo;
    entry.mBoundingBox.mMax = hi;
    entry.mBoundingSphere = Sphere((lo + hi) * 0.5f, 1.0f);
    return entry;
  }
  // Three diffuse textures, two light maps, a detail and a bump map, four
  // triangle sets (diffuse 0, 1, none, past the list) and two vertex
  // animations.
  D3DMesh* Box(const char* name = "box.d3dmesh") {
    auto* mesh = Cached(name, new D3DMesh);
    // The prefix gives the mesh-wide keys their first part, as in "box - Visible" used further
    // down.
    mesh->mPropertyKeyPrefix = Symbol("box");
    mesh->mDiffuseTextures.Append(Entry("wood.d3dtx", Vector3(0, 0, 0), Vector3(1, 1, 1)));
    mesh->mDiffuseTextures.Append(Entry("stone.d3dtx", Vector3(-1, 0, 0), Vector3(0, 2, 1)));
    mesh->mDiffuseTextures.Append(Entry("glass.d3dtx", Vector3(0, -3, 0), Vector3(1, 0, 1)));
    mesh->mLightmapTextures.Append(Entry("lm_a.d3dtx", Vector3(), Vector3()));
    mesh->mLightmapTextures.Append(Entry("lm_b.d3dtx", Vector3(), Vector3()));
    mesh->mDetailTextures.Append(Entry("detail.d3dtx", Vector3(), Vector3()));
    mesh->mBumpmapTextures.Append(Entry("bump.d3dtx", Vector3(), Vector3()));
    mesh->mTriangleSets.Resize(4);
    // Triangle set 2 has no diffuse texture (-1), and set 3 names index 7 while the list holds
    // only three. The light-group test expects both sets to get no group.
    const int32_t diffuse[] = {0, 1, -1, 7};
    for (int i = 0; i < 4; ++i) mesh->mTriangleSets[i].mDiffuseTextureIndex = diffuse[i];
    mesh->mVertexAnimations.Resize(2);
    // The mesh's box is the union of the three diffuse boxes. Stone gives x -1 and y 2, glass
    // gives y -3, and wood and glass give x 1. So the union is (-1,-3,0)-(1,2,1), which the bounds
    // test reads back.
    mesh->mBoundingBox.mMin = Vector3(-1, -3, 0);
    mesh->mBoundingBox.mMax = Vector3(1, 2, 1);
    mesh->mBoundingSphere = Sphere(Vector3(0, 0, 0.5f), 2.0f);
    return mesh;
  }
  // Opens "Room.scene" with "table" (renderable) and "plain" (not).
  void Open(const Handle<D3DMesh>& mesh = Handle<D3DMesh>()) {
    // Only the table gets the "D3D Mesh" key, and only when a handle is passed. With the default
    // empty handle the object starts with no mesh, and tests give it one later through Key.
    Scene* scene = MakeScene("Room.scene");
    Scene::AgentInfo* table = Add(scene, "table", "module_renderable.prop");
    if (!mesh.IsEmpty()) Put(table, "D3D Mesh", mesh);
    Add(scene, "plain", "plain_class.prop");
    // Opening goes through the pending-request queue. The agents, and so the mesh object, exist
    // only after ProcessRequests has run.
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    mTable = Agent::FindAgent(Symbol("table"));
    // A failed ASSERT here only leaves Open. The calling test goes on with a null member, so
    // callers depend on Google Test stopping at the fatal failure inside a helper only through
    // these checks.
    ASSERT_NE(mTable, nullptr);
    mObject = RenderObject_Mesh::GetForAgent(mTable);
    ASSERT_NE(mObject, nullptr);
  }
  // Opens "Room.scene" with "table" (renderable, no mesh) and the pushed
  // camera "cam"; null when any of them is missing.
  Scene* OpenWithCamera() {
    Scene* scene = MakeScene("Room.scene");
    Add(scene, "table", "module_renderable.prop");
    // "Camera Push" set true on the camera agent is what makes it the scene's view camera. The
    // function's return value checks for that camera.
    Put(Add(scene, "cam", "module_camera.prop"), "Camera Push", true);
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    mTable = Agent::FindAgent(Symbol("table"));
    mObject = mTable ? RenderObject_Mesh::GetForAgent(mTable) : nullptr;
    // It answers null instead of asserting, so each caller can ASSERT on the result and stop its
    // own test.
    return mObject && scene->GetViewCamera() ? scene : nullptr;
  }
  template <class T>
  void Key(const Symbol& key, const T& value) {
    // The value is written into the agent's own property set, and the pending callbacks are
    // flushed at once. The object's key setters have therefore run when Key returns, and
    // mRenderDirty can be checked directly.
    mTable->GetAgentProps().GetObject()->SetKeyValue(key, &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  template <class T>
  void Key(const char* key, const T& value) {
    Key(Symbol(key), value);
  }
  // This indexes the base mesh instance's diffuse texture records. It is valid only after the mesh
  // has been built by PrepareToDraw; before that the list is empty.
  TextureInstance& Diffuse(int i) { return mObject->mBaseMeshInstance.Textures(RenderObject_Mesh::eKindDiffuse)[i]; }
  Agent* mTable = nullptr;
  RenderObject_Mesh* mObject = nullptr;
};

TEST_F(MeshObjects, OnlyRenderableAgentsGetOneAndTheTemplateValuesWin) {
  Open();
  EXPECT_EQ(RenderObject_Mesh::GetForAgent(Agent::FindAgent(Symbol("plain"))), nullptr);
  int count = 0;
  // GetKeyNames reports through count how many keys the module lists. The 46 agrees with the table
  // in the next test.
  RenderObject_Mesh::GetKeyNames(count);
  EXPECT_EQ(count, 46);
  // The template's defaults replace the constructor's.
  EXPECT_EQ(mObject->mFogNearPlane, 1.0f);
  EXPECT_EQ(mObject->mFogFarPlane, 20.0f);
  EXPECT_EQ(mObject->mAmbientOcclusion, 1.0f);
  EXPECT_EQ(mObject->mAmbientOcclusionLightmap, 0.5f);
  EXPECT_EQ(mObject->mConstantEmission.a, 0.0f);
  EXPECT_FLOAT_EQ(mObject->mSpecularFresnel, 0.02777778f);
  EXPECT_TRUE(mObject->mbMotionBlur);
  // The depth function comes from the template's "Render Depth Test Function" default of 4 listed
  // in the next test.
  EXPECT_EQ(mObject->mZFunc.mZTestType, 4);
}

// The template as the tools write it, read back by the python property-set
// reader: the 46 keys with the types and defaults the module lists.
TEST_F(MeshObjects, TheTemplateFileHoldsTheModulesKeysAndDefaults) {
  // A float is turned into the eight hex digits of its bit pattern, and v3 and rgba join several
  // of these. The expected text is then compared exactly with how the script prints float values,
  // with no rounding.
  const auto f = [](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    return std::string(text);
  };
  const auto v3 = [&](float x, float y, float z) { return f(x) + f(y) + f(z); };
  const auto rgba = [&](float r, float g, float b, float a) { return f(r) + f(g) + f(b) + f(a); };
  // "-" is what the dump prints for keys whose value has no simple text, such as handles, arrays,
  // maps and strings.
  const std::string kBool = "bool", kFloat = "float", kNone = "-";
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"D3D Mesh", {"Handle<D3DMesh>", kNone}},
      {"D3D Mesh List", {"DCArray<Handle<D3DMesh>>", kNone}},
      {"Camera Facing", {kBool, "0"}},
      {"Camera Facing Type", {"CameraFacingTypes", "0"}},
      {"Render Global Scale", {kFloat, f(1.0f)}},
      {"Render Axis Scale", {"Vector3", v3(1, 1, 1)}},
      {"Render Layer", {"int", "0"}},
      {"Render Depth Test", {kBool, "1"}},
      {"Render Depth Write", {kBool, "1"}},
      {"Render Depth Write Alpha", {kBool, "0"}},
      {"Render 3D Alpha", {kBool, "0"}},
      {"Render Texture Overrides", {"Map<String,String,less<String>>", kNone}},
      {"Render LightMap Overrides", {"Map<String,String,less<String>>", kNone}},
      {"Render Lighting Groups", {"Map<Symbol,Symbol,less<Symbol>>", kNone}},
      {"Render Constant Alpha", {kFloat, f(-1.0f)}},
      {"Render Constant Alpha Multiply", {kFloat, f(1.0f)}},
      {"Render Color Write", {kBool, "1"}},
      {"Render Force As Alpha", {kBool, "0"}},
      {"Render Depth Test Function", {"ZTestFunction", "4"}},
      {"Render Share Skeleton With Agent", {"String", kNone}},
      {"Render Cull", {kBool, "1"}},
      {"Cast Shadow", {kBool, "0"}},
      {"High Quality Shadow", {kBool, "0"}},
      {"Receive Shadows", {kBool, "1"}},
      {"Receive Shadow Intensity", {kFloat, f(1.0f)}},
      {"Motion Blur Enabled", {kBool, "1"}},
      {"Cast 2D Shadow", {kBool, "0"}},
      {"Fog Override settings", {kBool, "0"}},
      {"Fog Mesh Enabled", {kBool, "0"}},
      {"Fog Mesh Color", {"Color", rgba(1, 1, 1, 1)}},
      {"Fog Mesh Near Plane", {kFloat, f(1.0f)}},
      {"Fog Mesh Far Plane", {kFloat, f(20.0f)}},
      {"Render FX Cartoon", {kBool, "0"}},
      {"Render Sorted Alpha", {kBool, "0"}},
      {"Render Sorted Alpha Ref", {kFloat, f(0.5f)}},
      {"Render Specular Fresnel", {kFloat, f(0.02777778f)}},
      {"Render FX Color Enabled", {kBool, "1"}},
      {"Render Emission Color", {"Color", rgba(0, 0, 0, 0)}},
      {"Render Color Correction", {kFloat, f(0.0f)}},
      {"Render Ambient Occlusion", {kFloat, f(1.0f)}},
      {"Render Ambient Occlusion Lightmap", {kFloat, f(0.5f)}},
      {"Render Ambient Occlusion Falloff", {kFloat, f(1.0f)}},
      {"Render Diffuse Color", {"Color", rgba(1, 1, 1, 1)}},
      {"Render Vertex Shader", {"String", kNone}},
      {"Render Pixel Shader", {"String", kNone}},
      {"Render Receive Shadows Intensity", {kBool, "0"}},
  };
  // This guards the table itself: a duplicate key would shrink the map, and the loop below would
  // then check fewer keys than the module has.
  ASSERT_EQ(expected.size(), 46u);
  PropertySet set;
  RenderObject_Mesh::CreateModuleProps(set);
  // A fresh set is filled and serialized, not the cached template, so only CreateModuleProps
  // decides what is written.
  const std::string bytes = WriteRootToBytes(&set, GetMetaClassDescription<PropertySet>());
  auto py =
      testsupport::RunPython({"Engine/Tests/oracles/propset_stream.py", "dump"}, {},
                             testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::map<std::string, std::string> read;
  std::istringstream lines(py.out);
  // Each line of output is three whitespace-separated tokens: the key's hash, its type and its
  // value. Type and value are stored together so a single comparison checks both.
  for (std::string key, type, value; lines >> key >> type >> value;) read[key] = type + " " + value;
  EXPECT_EQ(read.size(), 46u);
  for (const auto& [key, typed] : expected) {
    char hex[17];
    // The dump names keys by the 64-bit CRC of their Symbol, so the expected key name is hashed
    // and formatted as 16 hex digits. A key missing from the output reads back as an empty string
    // and fails with its name.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Symbol(key.c_str()).GetCRC()));
    EXPECT_EQ(read[hex], typed.first + " " + typed.second) << key;
  }
}

TEST_F(MeshObjects, KeySettersStoreAndRaiseTheirFlags) {
  Open();
  struct Case {
    const char* what;
    std::function<void(MeshObjects&)> change;
    std::function<bool(RenderObject_Mesh&)> holds;
    uint32_t flags;
  };
  // The cases run in order on one object, so each starts from the state the previous ones left.
  // "the same constant alpha" expects no flag only because the case before already set 0. A
  // negative alpha turns constant alpha off, with a stream value of -1.
  const Case cases[] = {
      {"constant alpha below 0", [](MeshObjects& t) { t.Key("Render Constant Alpha", -0.5f); },
       [](RenderObject_Mesh& m) { return !m.mbConstantAlpha && m.mAlphaStreamValue == -1.0f; }, 0},
      {"constant alpha 0", [](MeshObjects& t) { t.Key("Render Constant Alpha", 0.0f); },
       [](RenderObject_Mesh& m) { return m.mbConstantAlpha && m.mAlphaStreamValue == 0.0f && m.mbZWrite; }, 1},
      {"the same constant alpha", [](MeshObjects& t) { t.Key("Render Constant Alpha", 0.0f); },
       [](RenderObject_Mesh& m) { return m.mbConstantAlpha; }, 0},
      {"force as alpha", [](MeshObjects& t) { t.Key("Render Force As Alpha", true); },
       [](RenderObject_Mesh& m) { return m.mbForceAsAlpha && m.mbZWrite; }, 0},
      {"force as alpha off keeps depth writes",
       [](MeshObjects& t) {
         // Depth writes are switched off first. After force-as-alpha goes on and off again,
         // mbZWrite is still expected true.
         t.Key("Render Depth Write", false);
         t.Key("Render Force As Alpha", true);
         t.Key("Render Force As Alpha", false);
       },
       [](RenderObject_Mesh& m) { return !m.mbForceAsAlpha && m.mbZWrite; }, 0},
      {"diffuse alpha 0.5", [](MeshObjects& t) { t.Key("Render Diffuse Color", Color(1, 1, 1, 0.5f)); },
       [](RenderObject_Mesh& m) { return m.mDiffuseColor.a == 1.0f; }, 4},
      {"diffuse alpha 0.5 again", [](MeshObjects& t) { t.Key("Render Diffuse Color", Color(1, 1, 1, 0.5f)); },
       [](RenderObject_Mesh& m) { return m.mDiffuseColor.a == 1.0f; }, 4},
      {"fog near plane", [](MeshObjects& t) { t.Key("Fog Mesh Near Plane", 3.0f); },
       [](RenderObject_Mesh& m) { return m.mFogNearPlane == 3.0f; }, 1},
      {"fog near plane unchanged", [](MeshObjects& t) { t.Key("Fog Mesh Near Plane", 3.0f); },
       [](RenderObject_Mesh&) { return true; }, 0},
      {"emission", [](MeshObjects& t) { t.Key("Render Emission Color", Color(0.5f, 0, 0, 0.25f)); },
       [](RenderObject_Mesh& m) { return m.mConstantEmission.r == 0.5f && m.mConstantEmission.a == 0.0f; }, 4},
      {"colour correction", [](MeshObjects& t) { t.Key("Render Color Correction", 0.75f); },
       [](RenderObject_Mesh& m) { return m.mConstantEmission.a == 0.75f; }, 4},
      {"shared skeleton", [](MeshObjects& t) { t.Key("Render Share Skeleton With Agent", String("plain")); },
       [](RenderObject_Mesh& m) { return m.mbShareSkeleton && m.mSharedSkeletonAgentName == "plain"; }, 0},
      {"no shared skeleton", [](MeshObjects& t) { t.Key("Render Share Skeleton With Agent", String()); },
       [](RenderObject_Mesh& m) { return !m.mbShareSkeleton && m.mSharedSkeletonAgentName.empty(); }, 0},
      {"depth function", [](MeshObjects& t) { t.Key("Render Depth Test Function", ZTestFunction{7}); },
       [](RenderObject_Mesh& m) { return m.mZFunc.mZTestType == 7; }, 0},
      {"axis scale", [](MeshObjects& t) { t.Key("Render Axis Scale", Vector3(1, 2, 3)); },
       [](RenderObject_Mesh& m) { return m.GetAxisScale() == Vector3(1, 2, 3); }, 0},
  };
  for (const Case& c : cases) {
    // The flags are cleared before each change, so mRenderDirty shows only what that one change
    // raised.
    mObject->ClearUpdateFlags();
    c.change(*this);
    EXPECT_TRUE(c.holds(*mObject)) << c.what;
    EXPECT_EQ(mObject->mRenderDirty, c.flags) << c.what;
  }
}

TEST_F(MeshObjects, InstancesMirrorTheMeshAndTheirKeys) {
  D3DMesh* box = Box();
  // The mesh's own property set is attached at build time as a parent of the agent's scene entry,
  // and it is detached again on release.
  box->mhMeshProperties.SetObject(Set("box_mesh.prop").GetHandleObjectInfo());
  // Every texture of a triangle set is asked for at the build.
  box->mTriangleSets[1].mhSpecularColorMap = Handle<Z7Texture>(String("absent_specular.d3dtx"));
  HandleObjectInfo* specular = box->mTriangleSets[1].mhSpecularColorMap.GetHandleObjectInfo();
  ASSERT_FALSE(specular->IsFailed());
  Open();
  // The mesh's own set goes under the agent's scene entry, not under the
  // first runtime parent: here the entry sits one level further up.
  PropertySet& entry = mTable->GetScene()->FindAgentInfo(Symbol("table"))->mAgentSceneProps;
  const Handle<PropertySet> entryHandle(entry.GetHandleToSelf());
  PropertySet* runtime = mTable->GetRuntimeProps().GetObject();
  // The scene entry is detached from the runtime set and reattached one level higher through
  // "A_extra.prop". The first runtime parent is now "A_extra.prop", while the entry stays
  // reachable above it.
  runtime->RemoveParent(entryHandle, 0);
  ASSERT_TRUE(runtime->AddParent(Set("A_extra.prop"), false));
  ASSERT_TRUE(Set("A_extra.prop").GetObject()->AddParent(entryHandle, false));
  ASSERT_EQ(mTable->GetFirstRuntimePropsParent().GetHandleObjectInfo(), Set("A_extra.prop").GetHandleObjectInfo());
  // The key is written only after the reparenting, so the build below sees the new chain.
  Key("D3D Mesh", Handle<D3DMesh>(String("box.d3dmesh")));
  mObject->PrepareToDraw();
  RenderObject_Mesh::MeshInstance& mi = mObject->mBaseMeshInstance;
  ASSERT_TRUE(mi.mbBuilt);
  EXPECT_TRUE(specular->IsFailed());
  EXPECT_EQ(mi.mhSceneProperties.GetObject(), &entry);
  EXPECT_TRUE(entry.HasParent(Set("box_mesh.prop"), false));
  EXPECT_FALSE(Set("A_extra.prop").GetObject()->HasParent(Set("box_mesh.prop"), false));
  EXPECT_EQ(mi.Textures(RenderObject_Mesh::eKindDiffuse).size(), 3);
  EXPECT_EQ(mi.Textures(RenderObject_Mesh::eKindLightMap).size(), 2);
  EXPECT_EQ(mi.Textures(RenderObject_Mesh::eKindDetail).size(), 1);
  EXPECT_EQ(mi.Textures(RenderObject_Mesh::eKindNormal).size(), 1);
  EXPECT_EQ(mi.mTriangleSets.size(), 4);
  EXPECT_EQ(mi.mVertexAnimationInstances.size(), 2);
  // The object's counts sum the texture records over its built instances. With one mesh they match
  // the mesh's three diffuse and two light-map lists.
  EXPECT_EQ(mObject->mDiffuseTextureInstanceCount, 3);
  EXPECT_EQ(mObject->mLightMapTextureInstanceCount, 2);
  // The key of a texture is its name's Symbol continued over " - " and the
  // suffix, which is the Symbol of the joined text.
  EXPECT_EQ(Symbol("stone").Concat(" - ").Concat("Move U"), Symbol("stone - Move U"));

  struct Case {
    const char* key;
    float value;
    float TextureInstance::*member;
    int kind;
    uint32_t flags; // 0: no key of that kind
  };
  // The flags column gives both the flag a key raises and whether it exists for that kind. Detail
  // has no glow-intensity key and the bump map has no move key, so those writes change nothing.
  const Case cases[] = {
      {"stone - Move U", 0.25f, &TextureInstance::mMoveU, RenderObject_Mesh::eKindDiffuse, 2},
      {"stone - Alpha", 0.5f, &TextureInstance::mAlpha, RenderObject_Mesh::eKindDiffuse, 1},
      {"stone - Light Intensity", 2.0f, &TextureInstance::mLightIntensity, RenderObject_Mesh::eKindDiffuse, 4},
      {"detail - Rotate", 0.5f, &TextureInstance::mRotate, RenderObject_Mesh::eKindDetail, 2},
      {"detail - Glow Intensity", 0.5f, &TextureInstance::mGlowIntensity, RenderObject_Mesh::eKindDetail, 0},
      {"bump - Bump Scale", 3.0f, &TextureInstance::mBumpScale, RenderObject_Mesh::eKindNormal, 1},
      {"bump - Move U", 3.0f, &TextureInstance::mMoveU, RenderObject_Mesh::eKindNormal, 0},
  };
  for (const Case& c : cases) {
    // For diffuse, index 1 is stone, which the keys name. The other kinds have a single record at
    // index 0.
    TextureInstance& t = mi.Textures(c.kind)[c.kind == RenderObject_Mesh::eKindDiffuse ? 1 : 0];
    const float before = t.*c.member;
    mObject->ClearUpdateFlags();
    Key(c.key, c.value);
    // A key the kind lacks must leave the member at its earlier value.
    EXPECT_EQ(t.*c.member, c.flags ? c.value : before) << c.key;
    EXPECT_EQ(mObject->mRenderDirty, c.flags) << c.key;
    mObject->ClearUpdateFlags();
    Key(c.key, c.value); // the same value again
    EXPECT_EQ(mObject->mRenderDirty, 0u) << c.key;
  }

  // "Texture": a loadable texture overrides, an unloadable one returns the
  // slot to the mesh's own.
  Key("wood - Texture", Handle<Z7Texture>(String("new.d3dtx")));
  EXPECT_TRUE(Diffuse(0).mbTextureOverridden);
  EXPECT_EQ(Diffuse(0).mhCurrentTexture.GetObjectName(), "new.d3dtx");
  Key("wood - Texture", Handle<Z7Texture>(String("absent.d3dtx")));
  EXPECT_FALSE(Diffuse(0).mbTextureOverridden);
  EXPECT_EQ(Diffuse(0).mhCurrentTexture.GetObjectName(), "wood.d3dtx");
  // Only the glass record is hidden. The mesh-prefix key that follows hides the whole instance
  // through mbVisible instead of any texture record.
  Key("glass - Visible", false);
  EXPECT_TRUE(Diffuse(2).mbHidden);
  EXPECT_FALSE(Diffuse(1).mbHidden);
  Key("box - Visible", false);
  EXPECT_FALSE(mi.mbVisible);
  // Light maps have no keys.
  Key("lm_a - Texture", Handle<Z7Texture>(String("new.d3dtx")));
  EXPECT_EQ(mi.Textures(RenderObject_Mesh::eKindLightMap)[0].mhCurrentTexture.GetObjectName(), "lm_a.d3dtx");

  // Releasing twice is harmless; the keys no longer reach the records.
  mObject->ReleaseMeshInstance(mi);
  mObject->ReleaseMeshInstance(mi);
  EXPECT_FALSE(mi.mbBuilt);
  EXPECT_FALSE(entry.HasParent(Set("box_mesh.prop"), false));
  EXPECT_TRUE(mi.mhD3DMesh.IsEmpty());
  EXPECT_TRUE(mi.Textures(RenderObject_Mesh::eKindDiffuse).empty());
  // After the release the mesh's records are gone, and this write only has to run without reaching
  // them.
  Key("stone - Move U", 0.75f);
}

TEST_F(MeshObjects, TheDrawnTextureIsListenedToUntilItChanges) {
  Box();
  Open(Handle<D3DMesh>(String("box.d3dmesh")));
  mObject->PrepareToDraw();
  Z7Texture* wood = Handle<Z7Texture>(String("wood.d3dtx")).GetObject();
  // The count is taken first, because the texture may carry listeners other than this object.
  const int before = wood->mListeners.GetCount();
  EXPECT_EQ(Diffuse(0).GetTexture(), wood);
  // The second GetTexture call must not subscribe again; the next check expects exactly one more
  // listener.
  EXPECT_EQ(Diffuse(0).GetTexture(), wood);
  EXPECT_EQ(wood->mListeners.GetCount(), before + 1);
  // Reloading fires the list once: flag 2, the pointer forgotten.
  mObject->ClearUpdateFlags();
  wood->Clear();
  EXPECT_EQ(mObject->mRenderDirty, 2u);
  EXPECT_EQ(Diffuse(0).mpListenedTexture, nullptr);
  // The next GetTexture subscribes again, returning the count to one above the starting value.
  EXPECT_EQ(Diffuse(0).GetTexture(), wood);
  EXPECT_EQ(wood->mListeners.GetCount(), before + 1);
  // Another drawn texture unsubscribes; so does the object's end.
  Diffuse(0).SetCurrentTexture(Handle<Z7Texture>(String("new.d3dtx")));
  EXPECT_EQ(wood->mListeners.GetCount(), before);
  Diffuse(1).GetTexture();
  Z7Texture* stone = Handle<Z7Texture>(String("stone.d3dtx")).GetObject();
  // Stone has no other listeners in this test, so exactly one means this object's record.
  EXPECT_EQ(stone->mListeners.GetCount(), 1);
  // Removing the object data destroys the mesh object, and that destruction is expected to take
  // its listener off stone.
  ASSERT_TRUE(mTable->GetNode()->RemoveObjData<RenderObject_Mesh>(Symbol()));
  EXPECT_EQ(stone->mListeners.GetCount(), 0);
}

TEST_F(MeshObjects, MeshKeysBuildTheUsableMeshesAndMergeBounds) {
  Box();
  // This second mesh is a copy of the box whose sphere lies at x 4, clear of the box's sphere. The
  // merged sphere must therefore grow to hold both.
  Box("other.d3dmesh")->mBoundingSphere = Sphere(Vector3(4, 0, 0), 1.0f);
  Open();
  // Nothing built: the inverted box and a zero sphere.
  mObject->UpdateBounds();
  // 3.4028235e38 is the largest finite float. An empty box starts with min at +max and max at
  // -max, so the first real box merged in replaces both.
  EXPECT_EQ(mObject->GetBoundingBox()->mMin.x, 3.4028235e38f);
  EXPECT_EQ(mObject->GetBoundingBox()->mMax.x, -3.4028235e38f);
  EXPECT_EQ(mObject->GetBoundingSphere().mRadius, 0.0f);

  DCArray<Handle<D3DMesh>> list;
  // "absent.d3dmesh" is never cached, so it is dropped. The two instances follow the list's order
  // of the meshes that load.
  for (const char* name : {"absent.d3dmesh", "other.d3dmesh", "box.d3dmesh"})
    list.Append(Handle<D3DMesh>(String(name)));
  Key("D3D Mesh List", list);
  ASSERT_EQ(mObject->mMeshInstanceList.size(), 2);
  EXPECT_EQ(mObject->mMeshInstanceList[0].mhD3DMesh.GetObjectName(), "other.d3dmesh");
  EXPECT_EQ(mObject->mMeshInstanceList[1].mhD3DMesh.GetObjectName(), "box.d3dmesh");
  mObject->PrepareToDraw();
  EXPECT_TRUE(mObject->mMeshInstanceList[1].mbBuilt);
  const Sphere merged = mObject->GetBoundingSphere();
  // Only containment is checked, not an exact centre or radius.
  for (const Sphere& s : {Sphere(Vector3(4, 0, 0), 1.0f), Sphere(Vector3(0, 0, 0.5f), 2.0f)})
    EXPECT_TRUE(Sphere::Contains(s, merged));
  EXPECT_EQ(mObject->GetBoundingBox()->mMin, Vector3(-1, -3, 0));
  // Six is three diffuse records for each of the two built meshes.
  EXPECT_EQ(mObject->mDiffuseTextureInstanceCount, 6);

  // The same meshes in another order change nothing.
  DCArray<Handle<D3DMesh>> reordered;
  for (const char* name : {"box.d3dmesh", "other.d3dmesh"}) reordered.Append(Handle<D3DMesh>(String(name)));
  Key("D3D Mesh List", reordered);
  EXPECT_TRUE(mObject->mbPreparedToDraw);
  EXPECT_TRUE(mObject->mMeshInstanceList[0].mbBuilt);
  // A mesh of the list that can no longer load still counts as named: with
  // as many usable handles as instances nothing is remade.
  HandleObjectInfo* other = Handle<D3DMesh>(String("other.d3dmesh")).GetHandleObjectInfo();
  // The flags alone are changed: the object stays cached but the record now reads as failed and
  // not loaded.
  other->mFlags = (other->mFlags & ~HandleObjectInfo::kLoaded) | HandleObjectInfo::kLoadFailed;
  Box("third.d3dmesh");
  reordered.Append(Handle<D3DMesh>(String("third.d3dmesh")));
  // The usable handles are box and third, two of them, matching the two instances, so nothing is
  // rebuilt. Third gets no instance, and the first instance still holds "other".
  Key("D3D Mesh List", reordered);
  EXPECT_TRUE(mObject->mbPreparedToDraw);
  EXPECT_EQ(mObject->mMeshInstanceList[0].mhD3DMesh.GetObjectName(), "other.d3dmesh");
  // "other" is loaded again and third dropped: two usable handles against two instances, so
  // nothing is rebuilt.
  other->mFlags = (other->mFlags & ~HandleObjectInfo::kLoadFailed) | HandleObjectInfo::kLoaded;
  reordered.RemoveElement(2);
  Key("D3D Mesh List", reordered);
  EXPECT_TRUE(mObject->mbPreparedToDraw);

  // "D3D Mesh" with the handle it holds releases nothing.
  Key("D3D Mesh", Handle<D3DMesh>(String("box.d3dmesh")));
  mObject->PrepareToDraw();
  ASSERT_TRUE(mObject->mBaseMeshInstance.mbBuilt);
  // The second write of the same handle must leave the built instance and the prepared state as
  // they were.
  Key("D3D Mesh", Handle<D3DMesh>(String("box.d3dmesh")));
  EXPECT_TRUE(mObject->mBaseMeshInstance.mbBuilt);
  EXPECT_TRUE(mObject->mbPreparedToDraw);
}

TEST_F(MeshObjects, OverridesHideReplaceAndWaitForPreparing) {
  Box();
  Open();
  // Given before the mesh is built: applied when it is prepared.
  Map<String, String> overrides;
  // The three overrides take three paths. An empty replacement hides the slot, a target that
  // cannot load keeps the mesh's own texture, and one that loads replaces it.
  overrides["wood.d3dtx"] = "";
  overrides["stone.d3dtx"] = "absent.d3dtx";
  overrides["glass.d3dtx"] = "new.d3dtx";
  Key("Render Texture Overrides", overrides);
  Key("D3D Mesh", Handle<D3DMesh>(String("box.d3dmesh")));
  // Writing the mesh key does not build the instance. The stored overrides wait for PrepareToDraw.
  EXPECT_FALSE(mObject->mBaseMeshInstance.mbBuilt);
  mObject->PrepareToDraw();
  EXPECT_TRUE(Diffuse(0).mbHidden);
  EXPECT_EQ(Diffuse(1).mhCurrentTexture.GetObjectName(), "stone.d3dtx");
  EXPECT_EQ(Diffuse(2).mhCurrentTexture.GetObjectName(), "new.d3dtx");

  // Light maps match their drawn name without case.
  Map<String, String> lightMaps;
  lightMaps["LM_B.D3DTX"] = "new.d3dtx";
  // The mesh is built by now, so this map takes effect at once. "LM_B.D3DTX" matches lm_b despite
  // its case, and lm_a keeps its own texture.
  Key("Render LightMap Overrides", lightMaps);
  auto& lm = mObject->mBaseMeshInstance.Textures(RenderObject_Mesh::eKindLightMap);
  EXPECT_EQ(lm[0].mhCurrentTexture.GetObjectName(), "lm_a.d3dtx");
  EXPECT_EQ(lm[1].mhCurrentTexture.GetObjectName(), "new.d3dtx");
}

TEST_F(MeshObjects, PreparingBindsTexturesAndTriangleSetsToLightGroups) {
  Box();
  Open(Handle<D3DMesh>(String("box.d3dmesh")));
  Scene* scene = mTable->GetScene();
  // Opening the scene prepared the object; the next preparation rebuilds
  // the light-group instances from scratch.
  mObject->mbPreparedToDraw = false;
  mObject->PrepareToDraw();
  // An empty map: one "default" instance, the scene's group created.
  ASSERT_EQ(mObject->mLightGroupInstances.size(), 1);
  EXPECT_NE(scene->GetLightGroup(Symbol("default"), false), nullptr);
  EXPECT_EQ(mObject->mLightGroupInstances[0].mpGroup, scene->GetLightGroup(Symbol("default"), false));

  Map<Symbol, Symbol> groups;
  // The map's keys are texture file names held as Symbols, and its values are group names. Both
  // wood and glass go to "warm".
  groups[Symbol("wood.d3dtx")] = Symbol("warm");
  groups[Symbol("glass.d3dtx")] = Symbol("warm");
  Key("Render Lighting Groups", groups);
  // A changed map clears the prepared state, so the next PrepareToDraw rebuilds the groups.
  EXPECT_FALSE(mObject->mbPreparedToDraw);
  mObject->PrepareToDraw();
  ASSERT_EQ(mObject->mLightGroupInstances.size(), 2);
  // The expected order puts the named group first and "default", which holds every texture left
  // unmapped, second.
  const LightGroupInstance& warm = mObject->mLightGroupInstances[0];
  EXPECT_EQ(warm.mGroupName, Symbol("warm"));
  EXPECT_EQ(mObject->mLightGroupInstances[1].mGroupName, Symbol("default"));
  // Bounds merged from wood and glass.
  EXPECT_EQ(warm.mBoundingBox.mMin, Vector3(0, -3, 0));
  EXPECT_EQ(warm.mBoundingBox.mMax, Vector3(1, 1, 1));
  // Stone is not in the map, so it falls into "default" at index 1.
  EXPECT_EQ(Diffuse(1).mLightGroupIndex, 1);
  EXPECT_EQ(Diffuse(2).mLightingGroup, Symbol("warm"));
  const auto& sets = mObject->mBaseMeshInstance.mTriangleSets;
  // Each triangle set takes the group of its diffuse texture. Set 0 draws wood, so it gets "warm"
  // at 0; set 1 draws stone, so it gets "default" at 1.
  EXPECT_EQ(sets[0].mLightGroupInstanceIndex, 0);
  EXPECT_EQ(sets[1].mLightGroupInstanceIndex, 1);
  EXPECT_EQ(sets[2].mLightGroupInstanceIndex, -1); // no diffuse texture
  EXPECT_EQ(sets[3].mLightGroupInstanceIndex, -1); // an index past the list
  // An equal map changes nothing; preparing again does nothing.
  Key("Render Lighting Groups", groups);
  EXPECT_TRUE(mObject->mbPreparedToDraw);
  const LightGroupInstance* first = &mObject->mLightGroupInstances[0];
  mObject->PrepareToDraw();
  // Unchanged addresses show the list was not rebuilt.
  EXPECT_EQ(&mObject->mLightGroupInstances[0], first);
  // A shared skeleton agent that has none gives null.
  Key("Render Share Skeleton With Agent", String("plain"));
  EXPECT_EQ(mObject->GetSkeletonInstance(), nullptr);
  Key("Render Share Skeleton With Agent", String("nobody"));
  EXPECT_EQ(mObject->GetSkeletonInstance(), nullptr);
}

TEST_F(MeshObjects, SelectionNeedsASelectableAgentAndAVisibleBox) {
  Open();
  EXPECT_FALSE(mObject->DrawSelection()); // no after-effect data
  EXPECT_EQ(mTable->GetNode()->GetObjData<AfterEffect>(Symbol(), false), nullptr);
  // Passing true creates the after-effect data, so the selectable flag can be set.
  mTable->GetNode()->GetObjData<AfterEffect>(Symbol(), true)->mSelectable = true;
  EXPECT_FALSE(mObject->DrawSelection()); // no extents keys
  Key("Extents Min", Vector3(-1, -1, -1));
  Key("Extents Max", Vector3(1, 1, 1));
  // No view camera in the scene.
  EXPECT_EQ(mTable->GetScene()->GetViewCamera(), nullptr);
  EXPECT_FALSE(mObject->DrawSelection());
}

// The overlay's rectangle against numpy's projection of the extents'
// corners through the agent's and the camera's placements.
TEST_F(MeshObjects, SelectionRectangleIsTheProjectedExtents) {
  Scene* scene = OpenWithCamera();
  ASSERT_NE(scene, nullptr);
  mTable->GetNode()->GetObjData<AfterEffect>(Symbol(), true)->mSelectable = true;
  Agent* cam = Agent::FindAgent(Symbol("cam"));

  std::vector<std::pair<Vector3, Vector3>> quads;
  // The hooks record every textured quad the overlay draws and fix the viewport at 640 by 480, so
  // the results do not depend on any real window.
  RenderDevice::Hooks().mOnTexturedQuad = [&](Z7Texture*, const Vector3& p, const Vector3& size, const Color&) {
    quads.push_back({p, size});
  };
  RenderDevice::Hooks().mGetClientRect = [](Rect& r) {
    r = Rect{0, 0, 640, 480};
    return true;
  };
  struct Case {
    Vector3 agentAt;
    Quaternion agentTurn;
    Vector3 camAt;
    Quaternion camTurn;
    Vector3 lo, hi;
  };
  // (0, s, 0, c) is a unit quaternion turning 0.4 radians about y, since quaternions hold the sine
  // and cosine of half the angle. (s, 0, 0, c) turns by the same angle about x.
  const float s = std::sin(0.2f), c = std::cos(0.2f);
  const Case cases[] = {
      {{0.2f, -0.1f, 1.0f}, {0, s, 0, c}, {0.3f, 0.5f, -6.0f}, {0, 0, 0, 1}, {-1, -0.5f, -0.8f}, {1.2f, 0.7f, 0.6f}},
      {{-0.7f, 0.4f, 2.5f},
       {s, 0, 0, c},
       {0.0f, 0.0f, -4.0f},
       {0, -s, 0, c},
       {-0.3f, -0.3f, -0.3f},
       {0.5f, 0.2f, 0.4f}},
      // A corner behind the camera: no overlay.
      {{0, 0, -6.5f}, {0, 0, 0, 1}, {0, 0, -6.0f}, {0, 0, 0, 1}, {-1, -1, -1}, {1, 1, 1}},
      // Flat in x and depth: zero width.
      {{0, 0, 3.0f}, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}, {0.5f, -1, 0}, {0.5f, 1, 0}},
  };
  int drawnCount = 0;
  for (const Case& t : cases) {
    mTable->GetNode()->SetLocalPosition(t.agentAt);
    mTable->GetNode()->SetLocalQuaternion(t.agentTurn);
    cam->GetNode()->SetLocalPosition(t.camAt);
    cam->GetNode()->SetLocalQuaternion(t.camTurn);
    Key("Extents Min", t.lo);
    Key("Extents Max", t.hi);
    std::ostringstream in;
    in.precision(9);
    // One line goes to the script: the agent's and camera's positions and rotations, the view
    // camera's horizontal field of view, fixed sizes, and the extents. The script prints "none" or
    // four integers x y w h.
    for (const Vector3& v : {t.agentAt}) in << v.x << ' ' << v.y << ' ' << v.z << ' ';
    in << t.agentTurn.x << ' ' << t.agentTurn.y << ' ' << t.agentTurn.z << ' ' << t.agentTurn.w << ' ';
    in << t.camAt.x << ' ' << t.camAt.y << ' ' << t.camAt.z << ' ';
    in << t.camTurn.x << ' ' << t.camTurn.y << ' ' << t.camTurn.z << ' ' << t.camTurn.w << ' ';
    in << scene->GetViewCamera()->mHFOV << " 800 450 640 480 ";
    in << t.lo.x << ' ' << t.lo.y << ' ' << t.lo.z << ' ' << t.hi.x << ' ' << t.hi.y << ' ' << t.hi.z << '\n';
    auto py = testsupport::RunPython({"Engine/Tests/oracles/mesh_selection.py"}, {}, in.str());
    ASSERT_EQ(py.exitCode, 0) << py.out;
    quads.clear();
    const bool drawn = mObject->DrawSelection();
    // When the script finds no rectangle, DrawSelection must also refuse and draw no quad.
    if (py.out == "none\n") {
      EXPECT_FALSE(drawn) << in.str();
      EXPECT_TRUE(quads.empty());
      continue;
    }
    ASSERT_TRUE(drawn) << in.str();
    ASSERT_EQ(quads.size(), 1u);
    ++drawnCount;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::istringstream(py.out) >> x0 >> y0 >> w >> h;
    // The overlay draws bottom-up: its quad starts at height - y - h.
    const Vector3 at = quads[0].first, size = quads[0].second;
    // A pixel either way where float and double truncate apart; the
    // overlay itself holds its corner to the viewport.
    EXPECT_NEAR(at.x, std::clamp(float(x0), 0.0f, 640.0f), 1.0f);
    // The quad's y counts up from the bottom, so 480 minus its y minus its height turns it back
    // into the script's top-down y.
    EXPECT_NEAR(480.0f - at.y - size.y, std::clamp(float(y0), 0.0f, 480.0f), 1.0f);
    EXPECT_NEAR(size.x, float(w), 1.0f);
    EXPECT_NEAR(size.y, float(h), 1.0f);
  }
  // This checks that exactly two of the four cases drew an overlay, so the pixel comparisons
  // actually ran twice.
  EXPECT_EQ(drawnCount, 2);
  // The hooks are reset so the lambdas, which capture this test's locals, do not outlive it.
  RenderDevice::Hooks() = RenderHooks();
}

// The outline values a cartoon mesh hands the after effects: sizes clamped
// to [0, 1], the fader the inverse of (1 - size + 0.01) times the camera's
// pixel scale at the agent, and the depth window 1.5 before the agent, 3
// deep, never nearer than 0.01.
TEST_F(MeshObjects, CartoonOutlineValues) {
  // A device is made ready before the object emits render instances: main thread, state-block
  // layouts, and a preferences set served from the cache through the hook.
  InitMainThread();
  plat::d3d9::ResetStandIn();
  RenderDeviceTesting::ResetState();
  Z7RenderStateBlock::InitLayout();
  Z7SamplerStateBlock::InitLayout();
  auto* prefs = new PropertySet;
  mCache.AddCachedObject("prefs.prop", prefs, GetMetaClassDescription<PropertySet>())->SetPurgeable(false);
  RenderDevice::Hooks().mPreferences = [prefs] { return prefs; };
  ASSERT_TRUE(RenderDevice::CreateDevice(7));

  Scene* scene = OpenWithCamera();
  ASSERT_NE(scene, nullptr);
  Agent::FindAgent(Symbol("cam"))->GetNode()->SetLocalPosition(Vector3(0, 0, -6));
  // The cartoon flag is set on the object directly, without the "Render FX Cartoon" key.
  mObject->mbFXCartoon = true;

  struct Outline {
    float fader, colours, alpha, nearZ, farZ;
  };
  // Each call sets the scene's outline sizes and the agent's depth, then resets the frame values
  // and zeroes the outline alpha. This shows that AddRenderInsts writes alpha 1 itself. The lambda
  // then returns what the object wrote.
  const auto outline = [&](float size, float colourSize, float z) {
    scene->mFXCartoonSize = size;
    scene->mFXCartoonColorSize = colourSize;
    mTable->GetNode()->SetLocalPosition(Vector3(0, 0, z));
    AfterEffectFrame() = AfterEffectFrameValues();
    AfterEffectFrame().mOutlineAlpha = 0.0f;
    RenderInstContext context;
    Z7RenderPassLists lists;
    context.mpPassLists = &lists;
    context.mpCamera = scene->GetViewCamera();
    mObject->AddRenderInsts(&context);
    const AfterEffectFrameValues& f = AfterEffectFrame();
    return Outline{f.mOutlineDistFader, f.mOutlineDistFaderColors, f.mOutlineAlpha, f.mCartoonNearZ, f.mCartoonFarZ};
  };
  // With the camera at z -6 and the agent at 0 the distance is 6. The window starts at 6 - 1.5 =
  // 4.5 and ends 3 further at 7.5.
  const Outline zero = outline(0.0f, 1.0f, 0.0f);
  EXPECT_GT(zero.fader, 0.0f);
  EXPECT_EQ(zero.alpha, 1.0f);
  EXPECT_FLOAT_EQ(zero.nearZ, 4.5f);
  EXPECT_FLOAT_EQ(zero.farZ, 7.5f);
  // Size 1 draws the widest outline: 101 times the fader of size 0.
  const Outline one = outline(1.0f, 0.0f, 0.0f);
  // The fader goes as 1/(1 - size + 0.01). Size 0 gives 1/1.01 and size 1 gives 1/0.01, a ratio of
  // 101. The colour fader uses the same law on the colour size, hence the inverted ratio.
  EXPECT_NEAR(one.fader / zero.fader, 1.01f / 0.01f, 0.01f);
  EXPECT_NEAR(zero.colours / one.colours, 1.01f / 0.01f, 0.01f);
  // Out of range sizes act as the nearest end.
  EXPECT_EQ(outline(2.0f, -1.0f, 0.0f).fader, one.fader);
  EXPECT_EQ(outline(2.0f, -1.0f, 0.0f).colours, one.colours);
  EXPECT_EQ(outline(-1.0f, 2.0f, 0.0f).fader, zero.fader);
  // The pixel scale grows with the distance: twice as far, half the fader.
  EXPECT_NEAR(outline(0.0f, 1.0f, 6.0f).fader * 2.0f, zero.fader, zero.fader * 1e-5f);
  // An agent 1 before the camera: the window starts at 0.01.
  const Outline close = outline(0.0f, 0.0f, -5.0f);
  EXPECT_FLOAT_EQ(close.nearZ, 0.01f);
  // At distance 1 the start would be 1 - 1.5 = -0.5, so it is held at 0.01. The end is 0.01 + 3 =
  // 3.01.
  EXPECT_FLOAT_EQ(close.farZ, 3.01f);

  // The scenes are closed before the device state, hooks and platform layer are reset, so objects
  // tied to the device go first.
  Scene::CloseAllScenes();
  RenderDeviceTesting::ResetState();
  RenderDevice::Hooks() = RenderHooks();
  plat::d3d9::ResetStandIn();
}

// The two call kinds the key bindings use and how callbacks compare.
struct BindingProbe {
  // ByValue records the address of its own parameter and changes it. The checks use this to tell a
  // copy from the caller's map.
  void ByValue(Map<String, String> value) {
    mpSeen = &value;
    value["changed"] = "yes";
  }
  void ByPointer(Map<String, String>* value) { mpSeen = value; }
  void Other(Map<String, String>*) {}
  const void* mpSeen = nullptr;
};

TEST(MeshBindings, CallKindsAndEquality) {
  using Binding = Method1<BindingProbe, Map<String, String>, Ptr<BindingProbe>>;
  BindingProbe a, b;
  Map<String, String> value;
  value["key"] = "value";
  Binding byValue(&a, &BindingProbe::ByValue), byPointer(&a, &BindingProbe::ByPointer);
  EXPECT_EQ(byValue.mCallMode, eCallMethodByValue);
  EXPECT_EQ(byPointer.mCallMode, eCallMethodByPointer);
  byValue.Call(&value, GetMetaClassDescription<Map<String, String>>());
  EXPECT_NE(a.mpSeen, &value); // a copy, changed without touching the value
  EXPECT_EQ(value.count("changed"), 0u);
  byPointer.Call(&value, GetMetaClassDescription<Map<String, String>>());
  EXPECT_EQ(a.mpSeen, &value);
  // Equal by class, member function and target.
  EXPECT_TRUE(byPointer.Equals(Binding(&a, &BindingProbe::ByPointer)));
  EXPECT_FALSE(byPointer.Equals(Binding(&b, &BindingProbe::ByPointer)));
  EXPECT_FALSE(byPointer.Equals(Binding(&a, &BindingProbe::Other)));
  EXPECT_FALSE(byPointer.Equals(byValue));
}

// ---- vertex arrays, on the recording device

class MeshVertexArrays : public rendertest::RenderDeviceTest {
protected:
  // A mesh of separate streams (positions, normals, UVs, skinning), or of
  // one combined buffer, with three animated vertices.
  D3DMesh* Mesh(const char* name, bool combined, bool alpha) {
    // Unlike Cached in the fixture, this only marks the mesh loaded in the cache.
    auto* mesh = new D3DMesh;
    mCache.AddCachedObject(name, mesh)->mFlags |= HandleObjectInfo::kLoaded;
    mesh->mpIndexBuffer = new Z7IndexBuffer;
    // Every listed slot gets the same three-float format. The slots match the checks below: 0
    // positions, 1 UVs, 2 normals, 3 and 4 blend weights and indices, and 5 vertex alpha.
    const auto buffer = [](std::initializer_list<int> slots) {
      auto* b = new Z7VertexBuffer;
      for (int slot : slots) b->SetAttributeFormat(slot, 0, 3, eVTypeFloat);
      return b;
    };
    if (combined) {
      mesh->mpCombinedBuffer0 = alpha ? buffer({0, 1, 2, 5}) : buffer({0, 1, 2});
    } else {
      mesh->mpPositionBuffer = buffer({0});
      mesh->mpNormalBuffer = buffer({2});
      mesh->mpTexCoordBuffer0 = buffer({1});
      mesh->mpBlendWeightBuffer = buffer({3});
      mesh->mpBlendIndexBuffer = buffer({4});
      if (alpha) mesh->mpVertexAlphaBuffer = buffer({5});
    }
    // Three animated vertices give the animated buffers three vertices of 12 bytes, three 4-byte
    // floats each.
    mesh->mAnimatedVertexCount = 3;
    return mesh;
  }
  static size_t Listeners(D3DMesh* mesh) {
    size_t n = 0;
    // The helper counts the callbacks on the mesh's destroy list by walking its linked chain.
    for (FunctionBase* f = mesh->mDestroyCallbacks.GetHead(); f; f = f->mpNext) ++n;
    return n;
  }
};

TEST_F(MeshVertexArrays, StreamsOverlaysAndTheChangeListener) {
  ASSERT_TRUE(Create());
  // The constant-one stream fills slot 5 whenever a mesh carries no alpha of its own.
  Z7VertexBuffer* one = StaticResources::GetConstantOneStream();
  ASSERT_NE(one, nullptr);
  struct Case {
    const char* what;
    bool combined, alpha, deformable;
    int32_t flags;
  };
  const Case cases[] = {
      {"a.d3dmesh", false, false, true, 0x80000}, // separate, deformable, one-alpha arrays
      {"b.d3dmesh", false, true, true, 0x20000},  // separate, rigidly skinned, own alpha
      {"c.d3dmesh", false, false, false, 0},      // separate, not deformable
      {"d.d3dmesh", true, false, false, 0x80000}, // combined without alpha
      {"e.d3dmesh", true, true, false, 0},        // combined with alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D3DMesh* mesh = Mesh(c.what, c.combined, c.alpha);
    mesh->mbDeformable = c.deformable;
    mesh->mFlags.mFlags = c.flags;
    // The mesh object is made without an agent, so only the build and release code is exercised.
    RenderObject_Mesh object(nullptr);
    RenderObject_Mesh::MeshInstance& mi = object.mBaseMeshInstance;
    mi.mhD3DMesh = Handle<D3DMesh>(String(c.what));
    object.BuildMeshInstance(mi);
    ASSERT_TRUE(mi.mbBuilt);
    // The animated buffers: three vertices of three floats.
    ASSERT_NE(mi.mpAnimatedPositions, nullptr);
    EXPECT_EQ(mi.mpAnimatedPositions->mNumVerts, 3);
    EXPECT_EQ(mi.mpAnimatedPositions->mVertSize, 12);
    EXPECT_EQ(mi.mpAnimatedPositions->mVertexComponents[0], (Z7VertexComponent{0, 3, eVTypeFloat}));
    EXPECT_EQ(mi.mpAnimatedNormals->mVertexComponents[2], (Z7VertexComponent{0, 3, eVTypeFloat}));
    EXPECT_TRUE(mi.mbVertexArraysDirty);

    object.BuildVertexArrays(mi, *mesh);
    EXPECT_FALSE(mi.mbVertexArraysDirty);
    Z7VertexArray* array = mi.mpVertexArray;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetIndexBuffer(), mesh->mpIndexBuffer);
    if (c.combined) {
      EXPECT_EQ(array->GetVertexBuffer(0), mesh->mpCombinedBuffer0);
      // A combined buffer serves slot 5 only when it carries alpha (case e). Otherwise slot 5 gets
      // the constant-one stream (case d).
      EXPECT_EQ(array->GetVertexBuffer(5), c.alpha ? mesh->mpCombinedBuffer0 : one);
    } else {
      EXPECT_EQ(array->GetVertexBuffer(0), mesh->mpPositionBuffer);
      EXPECT_EQ(array->GetVertexBuffer(2), mesh->mpNormalBuffer);
      EXPECT_EQ(array->GetVertexBuffer(1), mesh->mpTexCoordBuffer0);
      // Blend buffers are bound only for a deformable mesh without the 0x20000 flag. So case a
      // gets them, and case b, which has that flag, and case c, which is not deformable, do not.
      const bool skinned = c.deformable && !(c.flags & 0x20000);
      EXPECT_EQ(array->GetVertexBuffer(3), skinned ? mesh->mpBlendWeightBuffer : nullptr);
      EXPECT_EQ(array->GetVertexBuffer(4), skinned ? mesh->mpBlendIndexBuffer : nullptr);
      EXPECT_EQ(array->GetVertexBuffer(5), c.alpha ? mesh->mpVertexAlphaBuffer : one);
    }
    // The animated array lays the blended positions and normals over the
    // main one; the one-alpha arrays exist only when the mesh asks.
    ASSERT_NE(mi.mpAnimatedVertexArray, nullptr);
    EXPECT_EQ(mi.mpAnimatedVertexArray->GetVertexBuffer(0), mi.mpAnimatedPositions);
    EXPECT_EQ(mi.mpAnimatedVertexArray->GetVertexBuffer(2), mi.mpAnimatedNormals);
    EXPECT_EQ(mi.mpAnimatedVertexArray->GetVertexBuffer(1), array->GetVertexBuffer(1));
    // Only a and d set 0x80000, so only they get the two one-alpha arrays.
    const bool oneAlpha = c.flags & 0x80000;
    ASSERT_EQ(mi.mpVertexArrayOneAlpha != nullptr, oneAlpha);
    ASSERT_EQ(mi.mpAnimatedVertexArrayOneAlpha != nullptr, oneAlpha);
    if (oneAlpha) {
      EXPECT_EQ(mi.mpVertexArrayOneAlpha->GetVertexBuffer(5), one);
      EXPECT_EQ(mi.mpVertexArrayOneAlpha->GetVertexBuffer(0), array->GetVertexBuffer(0));
      EXPECT_EQ(mi.mpAnimatedVertexArrayOneAlpha->GetVertexBuffer(0), mi.mpAnimatedPositions);
      EXPECT_EQ(mi.mpAnimatedVertexArrayOneAlpha->GetVertexBuffer(5), one);
    }
    EXPECT_EQ(Listeners(mesh), 1u);

    // The mesh changes: the arrays go and are made again before the next
    // draw; the listener went with the list's call.
    mesh->mDestroyCallbacks.CallAll(mesh, GetMetaClassDescription<D3DMesh>());
    mesh->mDestroyCallbacks.Clear();
    EXPECT_TRUE(mi.mbVertexArraysDirty);
    EXPECT_EQ(mi.mpVertexArray, nullptr);
    EXPECT_EQ(mi.mpAnimatedVertexArray, nullptr);
    // The destroy call drops only the vertex arrays: the animated buffers survive and are reused
    // by the next build.
    EXPECT_NE(mi.mpAnimatedPositions, nullptr);
    object.BuildVertexArrays(mi, *mesh);
    // A second build on clean arrays must not add a second listener to the mesh.
    object.BuildVertexArrays(mi, *mesh);
    EXPECT_EQ(Listeners(mesh), 1u);
    // Releasing takes the listener off and frees everything (ASan).
    object.ReleaseMeshInstance(mi);
    EXPECT_EQ(Listeners(mesh), 0u);
    EXPECT_EQ(mi.mpVertexArray, nullptr);
    EXPECT_EQ(mi.mpAnimatedPositions, nullptr);
    // A second release finds nothing left and must only return.
    object.ReleaseMeshInstance(mi);
  }
}

// A moved instance keeps its arrays and moves its listener with it; a copy
// shares neither.
TEST_F(MeshVertexArrays, CopiesAndMovesOfAnInstance) {
  ASSERT_TRUE(Create());
  D3DMesh* mesh = Mesh("arrays.d3dmesh", false, false);
  RenderObject_Mesh object(nullptr);
  object.mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("arrays.d3dmesh"));
  object.BuildMeshInstance(object.mBaseMeshInstance);
  object.BuildVertexArrays(object.mBaseMeshInstance, *mesh);
  // The copy gets the mesh handle but no arrays or buffers, and it is marked dirty so it builds
  // its own.
  RenderObject_Mesh::MeshInstance copy(object.mBaseMeshInstance);
  EXPECT_EQ(copy.mpVertexArray, nullptr);
  EXPECT_EQ(copy.mpAnimatedPositions, nullptr);
  EXPECT_TRUE(copy.mbVertexArraysDirty);
  EXPECT_EQ(copy.mhD3DMesh, object.mBaseMeshInstance.mhD3DMesh);
  {
    Z7VertexArray* arrays = object.mBaseMeshInstance.mpVertexArray;
    // Moving takes the arrays and the mesh's listener with it. The source is left without arrays.
    RenderObject_Mesh::MeshInstance moved(std::move(object.mBaseMeshInstance));
    EXPECT_EQ(moved.mpVertexArray, arrays);
    EXPECT_EQ(object.mBaseMeshInstance.mpVertexArray, nullptr);
    EXPECT_EQ(Listeners(mesh), 1u);
    // The mesh's list reaches the moved instance.
    mesh->mDestroyCallbacks.CallAll(mesh, GetMetaClassDescription<D3DMesh>());
    mesh->mDestroyCallbacks.Clear();
    EXPECT_EQ(moved.mpVertexArray, nullptr);
    EXPECT_TRUE(moved.mbVertexArraysDirty);
  }
}

// A String value whose result contributes what the test says.
struct StringValue : AnimationValueInterfaceBase {
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<String>(); }
  // Whatever the time, the value is always "sampled" with the contribution the test set.
  void ComputeValue(void* out, float, const float*) override {
    auto& v = *static_cast<ComputedValue<String>*>(out);
    v.mValue = "sampled";
    v.mContribution = mContribution;
  }
  float mContribution = 0.0f;
};

TEST(MeshStringSampling, HalfAContributionTakesTheValue) {
  StringValue value;
  // A contribution of 0.5 or more takes the sampled string, while 0.49 keeps the fallback.
  for (const auto& [contribution, expected] : {std::pair{0.5f, "sampled"}, {0.49f, "fallback"}, {1.0f, "sampled"}}) {
    value.mContribution = contribution;
    EXPECT_EQ(RenderObject_Mesh::SampleStringValue(&value, "fallback", 0.0f), expected) << contribution;
  }
}

// ---- the shader functions, through the script state

class ShaderFunctions : public MeshObjects {
public:
  void SetUp() override {
    MeshObjects::SetUp();
    RegisterShaderScriptFunctions();
    // Besides the shader functions, the light-group script functions are registered.
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eLight).mpFirst);
    for (const char* name : {"a_000.d3dtx", "b_000.d3dtx", "a_001.d3dtx", "b_001.d3dtx", "a_002.d3dtx"}) Texture(name);
    D3DMesh* box = Box();
    // With these the light maps are lm_a, lm_b, a_000, a_001, a_001 at indices 0 to 4, so two
    // records draw a_001.
    box->mLightmapTextures.Append(Entry("a_000.d3dtx", Vector3(), Vector3()));
    box->mLightmapTextures.Append(Entry("a_001.d3dtx", Vector3(), Vector3()));
    box->mLightmapTextures.Append(Entry("a_001.d3dtx", Vector3(), Vector3()));
    // Triangle sets 0 and 2 name wood as their diffuse map. The toon-colour functions pick sets by
    // this map.
    box->mTriangleSets[0].mhDiffuseMap = Handle<Z7Texture>(String("wood.d3dtx"));
    box->mTriangleSets[2].mhDiffuseMap = Handle<Z7Texture>(String("wood.d3dtx"));
    Open(Handle<D3DMesh>(String("box.d3dmesh")));
  }
  // Runs the code and answers the global "r" as text.
  std::string Eval(const std::string& code) {
    const std::string error = Run(code);
    if (!error.empty()) return error;
    // Run gives an error text or an empty string. On success the global r is read. lua_tolstring
    // returns null for values that are neither strings nor numbers, which is shown as "nil". The
    // stack is emptied afterwards.
    lua_getfield(L, LUA_GLOBALSINDEX, "r");
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string out = text ? std::string(text, length) : "nil";
    lua_settop(L, 0);
    return out;
  }
  TextureInstance& LightMap(int i) { return mObject->mBaseMeshInstance.Textures(RenderObject_Mesh::eKindLightMap)[i]; }
  Map<String, String> PersistedLightMaps() {
    Map<String, String> map;
    // The persisted light-map overrides are read from the agent's first runtime parent, which is
    // where the non-scene form stores them.
    mTable->GetFirstRuntimePropsParent().GetObject()->GetKeyValue(Symbol("Render LightMap Overrides"), map, 0);
    return map;
  }
};

TEST_F(ShaderFunctions, TransformsHideAndSwapTheSlotDrawingTheTexture) {
  struct Case {
    const char* code;
    std::function<bool(MeshObjects&)> holds;
    uint32_t flags;
  };
  // The cases run in order on one object. The second MoveU of 0.5 raises nothing because the value
  // is unchanged. Render scale changes raise no flag.
  const Case cases[] = {
      {"ShaderSetMoveU('table', 'wood.d3dtx', 0.5)", [](MeshObjects& t) { return t.Diffuse(0).mMoveU == 0.5f; }, 2},
      {"ShaderSetMoveU('table', 'wood.d3dtx', 0.5)", [](MeshObjects&) { return true; }, 0},
      {"ShaderSetScaleV('table', 'stone.d3dtx', 3)", [](MeshObjects& t) { return t.Diffuse(1).mScaleV == 3.0f; }, 2},
      {"ShaderSetRotate('table', 'glass.d3dtx', 0/0)", [](MeshObjects& t) { return std::isnan(t.Diffuse(2).mRotate); },
       2},
      {"ShaderSetRotate('table', 'glass.d3dtx', 0/0)", [](MeshObjects&) { return true; }, 2}, // NaN differs
      {"ShaderSetRenderScale('table', 'stone.d3dtx', {x=1, y=2, z=3})",
       [](MeshObjects& t) { return t.Diffuse(1).mRenderScale == Vector3(1, 2, 3); }, 0},
      {"ShaderHideTexture('table', 'stone.d3dtx', false)",
       [](MeshObjects& t) { return !t.Diffuse(1).mbHidden && t.Diffuse(1).mbTextureOverridden; }, 0},
      {"ShaderSwapTexture('table', 'wood.d3dtx', 'absent.d3dtx')",
       [](MeshObjects& t) { return t.Diffuse(0).mhCurrentTexture.GetObjectName() == "wood.d3dtx"; }, 0},
      {"ShaderSwapTexture('table', 'wood.d3dtx', 'new.d3dtx')",
       [](MeshObjects& t) { return t.Diffuse(0).mhCurrentTexture.GetObjectName() == "new.d3dtx"; }, 2},
      // The slot no longer draws wood: the transform finds nothing, the
      // override finds it by the name the mesh gave it.
      {"ShaderSetMoveU('table', 'wood.d3dtx', 0.75)", [](MeshObjects& t) { return t.Diffuse(0).mMoveU == 0.5f; }, 0},
      {"ShaderOverrideTexture('table', 'wood.d3dtx', 'glass.d3dtx')",
       [](MeshObjects& t) { return t.Diffuse(0).mhCurrentTexture.GetObjectName() == "glass.d3dtx"; }, 2},
      {"ShaderSetMoveU('plain', 'wood.d3dtx', 1); ShaderSetMoveU('nobody', 'wood.d3dtx', 1)",
       [](MeshObjects&) { return true; }, 0},
  };
  // Preparing first builds the records the functions search.
  mObject->PrepareToDraw();
  for (const Case& c : cases) {
    mObject->ClearUpdateFlags();
    ASSERT_EQ(Run(c.code), "") << c.code;
    EXPECT_TRUE(c.holds(*this)) << c.code;
    EXPECT_EQ(mObject->mRenderDirty, c.flags) << c.code;
  }
}

TEST_F(ShaderFunctions, LightMapOverridesStopAtTheFirstMissingPair) {
  // a_000/b_000 and a_001/b_001 exist, b_002 does not; two entries share
  // a_001: the last one takes it.
  ASSERT_EQ(Run("ShaderOverrideLightMapTextures('table', 'a', 'b', true)"), "");
  // a_000 is at index 2 and becomes b_000. Of the two a_001 records, index 3 keeps a_001 and index
  // 4 gets b_001. The search stops at pair 002, because b_002 is never cached.
  EXPECT_EQ(LightMap(2).mhCurrentTexture.GetObjectName(), "b_000.d3dtx");
  EXPECT_EQ(LightMap(3).mhCurrentTexture.GetObjectName(), "a_001.d3dtx");
  EXPECT_EQ(LightMap(4).mhCurrentTexture.GetObjectName(), "b_001.d3dtx");
  Map<String, String> expected;
  expected["a_000.d3dtx"] = "b_000.d3dtx";
  expected["a_001.d3dtx"] = "b_001.d3dtx";
  EXPECT_EQ(PersistedLightMaps(), expected);
  // A first pair that fails persists an empty map.
  ASSERT_EQ(Run("ShaderOverrideLightMapTextures('table', 'zz', 'b', true)"), "");
  EXPECT_TRUE(PersistedLightMaps().empty());

  // lm_b is at index 1 in the light-map list.
  ASSERT_EQ(Run("ShaderOverrideLightMapTexture('table', 'lm_b.d3dtx', 'new.d3dtx')"), "");
  EXPECT_EQ(LightMap(1).mhCurrentTexture.GetObjectName(), "new.d3dtx");
  EXPECT_TRUE(LightMap(1).mbTextureOverridden);

  // The scene form writes the map into the agent's scene entry; names that
  // are paths are refused before anything is looked up.
  Scene* scene = Handle<Scene>(String("Room.scene")).GetObject();
  PropertySet& entry = scene->FindAgentInfo(Symbol("table"))->mAgentSceneProps;
  // (The entry is the agent's first runtime parent: it holds the empty map
  // persisted above.)
  for (const char* bad : {"'../Room.scene'", "'x/Room.scene'", "'C:Room.scene'", "'Room.scene\\0'"}) {
    ASSERT_EQ(Run(std::string("ShaderOverrideLightMapTexturesInScene(") + bad + ", 'table', 'a', 'b')"), "") << bad;
    EXPECT_TRUE(PersistedLightMaps().empty()) << bad;
  }
  // A plain scene name passes, and the map is written into the table's entry in that scene.
  ASSERT_EQ(Run("ShaderOverrideLightMapTexturesInScene('Room.scene', 'table', 'a', 'b')"), "");
  Map<String, String> stored;
  EXPECT_TRUE(entry.GetKeyValue(Symbol("Render LightMap Overrides"), stored, 0));
  EXPECT_EQ(stored, expected);
  // Two dots inside a scene's name are part of the name.
  Scene* dotted = MakeScene("Room..v2.scene");
  Add(dotted, "table", "module_renderable.prop");
  ASSERT_EQ(Run("ShaderOverrideLightMapTexturesInScene('Room..v2.scene', 'table', 'a', 'b')"), "");
  stored = Map<String, String>();
  EXPECT_TRUE(dotted->FindAgentInfo(Symbol("table"))->mAgentSceneProps.GetKeyValue(
      Symbol("Render LightMap Overrides"), stored, 0));
  EXPECT_EQ(stored, expected);
}

// The scene form saves the scene where it was found: from a read-only
// install that is the user folder's overlay, and the installed file stays.
TEST_F(ShaderFunctions, TheSceneSaveGoesToTheUserOverlay) {
  namespace fs = std::filesystem;
  testsupport::TempDir temp;
  const std::string user = temp.Path() + "/User/", game = temp.Path() + "/Game/";
  fs::create_directory(user);
  fs::create_directory(game);
  // The installed file holds known bytes, so the check after the save can show it was not
  // overwritten.
  filetest::WriteDiskFile(game + "Room.scene", "installed");
  FileSysBase files;
  DirectoryWin32 userDir(filetest::Engine(user), false), gameDir(filetest::Engine(game), false);
  files.SetDirectory(FileSysBase::eUserDirectory, &userDir);
  files.SetDirectory(FileSysBase::eGameDataDirectory, &gameDir);
  files.AddSearchDirectory(&gameDir, false);
  gameDir.SetReadOnlyInstall(true);
  // The game folder loses its write permission, as well as being flagged as a read-only install.
  ASSERT_EQ(chmod(game.c_str(), 0555), 0);
  // The overlay path places the game folder's full path under ".overlay" in the user folder. The
  // save is expected to land at that file.
  const std::string overlay = user + ".overlay" + game + "Room.scene";
  {
    filetest::NoPermissionOverride restricted;
    // A parent reference and a name containing a separator are both refused, and no overlay file
    // appears.
    for (const char* bad : {"'../Room.scene'", "'Game/Room.scene'"}) {
      ASSERT_EQ(Run(std::string("ShaderOverrideLightMapTexturesInScene(") + bad + ", 'table', 'a', 'b')"), "");
      EXPECT_FALSE(fs::exists(overlay)) << bad;
    }
    ASSERT_EQ(Run("ShaderOverrideLightMapTexturesInScene('Room.scene', 'table', 'a', 'b')"), "");
  }
  // Write permission is given back so the temporary folder can be removed afterwards.
  chmod(game.c_str(), 0755);
  EXPECT_EQ(filetest::ReadDiskFile(game + "Room.scene"), "installed");
  ASSERT_TRUE(fs::exists(overlay));
  // The saved scene reads back with the map in the agent's entry.
  std::string saved = filetest::ReadDiskFile(overlay);
  FileInterface_MemBuffer file;
  // The saved bytes are read back through a MetaStream and deserialized into a fresh Scene.
  file.SetBuffer(saved.data(), int32_t(saved.size()), 0, false);
  MetaStream in;
  ASSERT_TRUE(in.ReadHeader(&file, eMetaStreamMode_Read));
  Scene read;
  EXPECT_EQ(PerformMetaOperation(&read, GetMetaClassDescription<Scene>(), nullptr, eMetaOperation_Serialize, &in),
            eMetaOpDone);
  Scene::AgentInfo* table = read.FindAgentInfo(Symbol("table"));
  ASSERT_NE(table, nullptr);
  Map<String, String> stored;
  EXPECT_TRUE(table->mAgentSceneProps.GetKeyValue(Symbol("Render LightMap Overrides"), stored, 0));
  // The stored map holds the two pairs found, a_000 and a_001.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["a_001.d3dtx"], "b_001.d3dtx");
  // gameDir is destroyed before files, so it is taken out of the file system first. Otherwise
  // files would keep a pointer to it.
  files.RemoveDirectoryA(&gameDir);
}

TEST_F(ShaderFunctions, OverrideNamesCountPastThreeDigits) {
  // Pairs up to 1000 exist, and the mesh has a light map of each first
  // name: both forms go on past 999 to the first missing pair.
  D3DMesh* mesh = Handle<D3DMesh>(String("box.d3dmesh")).GetObject();
  ASSERT_NE(mesh, nullptr);
  for (int i = 0; i <= 1000; ++i) {
    char name[32];
    // %03d sets only a minimum width, so 1000 becomes "c_1000". The search must go on from 999 to
    // 1000 and stop at the missing 1001.
    std::snprintf(name, sizeof name, "c_%03d.d3dtx", i);
    Texture(name);
    mesh->mLightmapTextures.Append(Entry(name, Vector3(), Vector3()));
    std::snprintf(name, sizeof name, "d_%03d.d3dtx", i);
    Texture(name);
  }
  ASSERT_EQ(Run("ShaderOverrideLightMapTexturesInScene('Room.scene', 'table', 'c', 'd')"), "");
  Map<String, String> stored;
  Scene* scene = Handle<Scene>(String("Room.scene")).GetObject();
  ASSERT_TRUE(scene->FindAgentInfo(Symbol("table"))
                  ->mAgentSceneProps.GetKeyValue(Symbol("Render LightMap Overrides"), stored, 0));
  // 1001 pairs means indices 0 through 1000.
  EXPECT_EQ(stored.size(), 1001u);
  EXPECT_EQ(stored["c_999.d3dtx"], "d_999.d3dtx");
  EXPECT_EQ(stored["c_1000.d3dtx"], "d_1000.d3dtx");

  ASSERT_EQ(Run("ShaderOverrideLightMapTextures('table', 'c', 'd', true)"), "");
  const Map<String, String> persisted = PersistedLightMaps();
  EXPECT_EQ(persisted.size(), 1001u);
  // The agent form finds the same pairs as the scene form.
  EXPECT_EQ(persisted, stored);
}

TEST_F(ShaderFunctions, AlphaToonColoursAndAllTextures) {
  EXPECT_EQ(Eval("r = tostring(ShaderGetAverageAlphaBuffer('plain') == 0.9)"), "true");
  EXPECT_EQ(Eval("r = ShaderGetAverageAlphaBuffer('table')"), "1"); // a mesh without vertices
  // The agent's set sends the new key on to its runtime set: the change is
  // told to that set, so its own callbacks hear it as well as the mesh's.
  struct Heard {
    void Alpha(float value) { mValues.push_back(value); }
    std::vector<float> mValues;
  } heard;
  PropertySet* runtime = mTable->GetRuntimeProps().GetObject();
  ASSERT_NE(runtime, nullptr);
  // The callback sits on the runtime set, not on the agent's own set. It hears both writes only if
  // each one is passed on to the runtime set.
  runtime->AddKeyCallback(Symbol("Render Constant Alpha"), new Method1<Heard, float>(&heard, &Heard::Alpha));
  ASSERT_EQ(Run("ShaderSetAlphaBuffer('table', 0.25)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(mObject->mAlphaStreamValue, 0.25f);
  EXPECT_TRUE(mObject->mbConstantAlpha);
  // The second write finds the key already in the runtime set, which must
  // still hear of it.
  ASSERT_EQ(Run("ShaderSetAlphaBuffer('table', 0.5)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(mObject->mAlphaStreamValue, 0.5f);
  EXPECT_EQ(heard.mValues, (std::vector<float>{0.25f, 0.5f}));
  // Removal finds the callback by an equal binding, built on the same target with the same member
  // function.
  runtime->RemoveKeyCallback(Symbol("Render Constant Alpha"), Method1<Heard, float>(&heard, &Heard::Alpha));

  D3DMesh* box = Handle<D3DMesh>(String("box.d3dmesh")).GetObject();
  ASSERT_EQ(Run("ShaderSetToonOutlineColor('table', 'wood.d3dtx', {r=0, g=1, b=0, a=1})"), "");
  // Only sets 0 and 2 draw wood, so only they change. Set 1 keeps its earlier red.
  EXPECT_EQ(box->mTriangleSets[0].mToonOutlineColor, Color(0, 1, 0, 1));
  EXPECT_EQ(box->mTriangleSets[1].mToonOutlineColor, Color(1, 0, 0, 1));
  EXPECT_EQ(box->mTriangleSets[2].mToonOutlineColor, Color(0, 1, 0, 1));
  // The function returns the earlier colour of each of the four sets. t[2].r is 1 from set 1's
  // earlier red.
  EXPECT_EQ(Eval("t = ShaderOverrideAllToonOutlineColors('table', {r=0, g=0, b=1, a=1}) r = #t .. ' ' .. t[2].r"),
            "4 1");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(box->mTriangleSets[i].mToonOutlineColor, Color(0, 0, 1, 1));
  // Entries past the triangle sets are ignored.
  ASSERT_EQ(Run("ShaderRestoreAllToonOutlineColorsFromTable('table', {t[1], t[2], t[3], t[4], t[1], t[1]})"), "");
  EXPECT_EQ(box->mTriangleSets[1].mToonOutlineColor, Color(1, 0, 0, 1));

  // The returned table holds the names each diffuse slot drew before, in slot order.
  EXPECT_EQ(Eval("t = ShaderOverrideAllTextures('table', 'new.d3dtx') r = table.concat(t, ' ')"),
            "wood.d3dtx stone.d3dtx glass.d3dtx");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Diffuse(i).mhCurrentTexture.GetObjectName(), "new.d3dtx");
  // Restoring puts stone back but still marks its record as overridden. The fourth entry finds no
  // slot.
  ASSERT_EQ(Run("ShaderRestoreAllTexturesFromTable('table', {t[1], t[2], t[3], 'x.d3dtx'})"), "");
  EXPECT_EQ(Diffuse(1).mhCurrentTexture.GetObjectName(), "stone.d3dtx");
  EXPECT_TRUE(Diffuse(1).mbTextureOverridden);
  // "plain" has no mesh object, so the table is empty.
  EXPECT_EQ(Eval("r = #ShaderOverrideAllTextures('plain', 'new.d3dtx')"), "0");
}

// The skeleton reset rebuilds the mesh, which drops what the agent's
// instance carries (a swapped texture, the built state): only a skeleton
// that loads may cause that. A name that loads nothing, by a name or the
// failed record's handle, leaves the mesh as it was.
TEST_F(ShaderFunctions, ASkeletonResetWithoutASkeletonLeavesTheMeshAlone) {
  RegisterAgentPropertyScriptFunctions();
  ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eAgent).mpFirst);
  mObject->PrepareToDraw();
  ASSERT_EQ(Run("ShaderSwapTexture('table', 'wood.d3dtx', 'new.d3dtx')"), "");
  RenderObject_Mesh::MeshInstance& mi = mObject->mBaseMeshInstance;
  auto untouched = [&] {
    return mi.mbBuilt && mObject->mbPreparedToDraw && Diffuse(0).mbTextureOverridden &&
           Diffuse(0).mhCurrentTexture.GetObjectName() == "new.d3dtx";
  };
  ASSERT_TRUE(untouched());
  // The handle names a skeleton that is never cached. It is pushed into Lua as the global
  // "failed", so the reset can be given a handle whose record fails.
  const Handle<Skeleton> failed(String("missing.skl"));
  ASSERT_TRUE(ScriptManager::PushHandle(L, failed));
  lua_setglobal(L, "failed");
  for (const char* call :
       {"AgentResetSkeletonHomogenousInfo('table', 'missing')", "AgentResetSkeletonHomogenousInfo('table', failed)",
        "AgentResetSkeletonHomogenousInfo('table', 'box.d3dmesh')", "AgentResetSkeletonHomogenousInfo('table')"}) {
    ASSERT_EQ(Run(call), "") << call;
    EXPECT_TRUE(untouched()) << call;
  }
  // One that loads rebuilds: the instance starts again from the mesh.
  Cached("bones.skl", new Skeleton);
  ASSERT_EQ(Run("AgentResetSkeletonHomogenousInfo('table', 'bones')"), "");
  EXPECT_FALSE(untouched());
  EXPECT_FALSE(mObject->mbPreparedToDraw);
  EXPECT_EQ(mi.mhD3DMesh.GetObjectName(), "box.d3dmesh");
}

TEST_F(ShaderFunctions, LightGroupGoesToTheRuntimeParentOrTheAgentsOwnSet) {
  const Symbol key("Render Lighting Groups");
  ASSERT_EQ(Run("ShaderSetLightGroup('table', 'warm')"), "");
  Map<Symbol, Symbol> groups;
  // Without the last argument, the map goes to the first runtime parent. It has three entries, one
  // for each diffuse texture of the mesh, each set to the group.
  ASSERT_TRUE(mTable->GetFirstRuntimePropsParent().GetObject()->GetKeyValue(key, groups, 0));
  EXPECT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[Symbol("stone.d3dtx")], Symbol("warm"));
  ASSERT_EQ(Run("ShaderSetLightGroup('table', 'cold', false)"), "");
  // With false, the map is written into the agent's own set. There wood now maps to "cold".
  ASSERT_TRUE(mTable->GetAgentProps().GetObject()->GetKeyValue(key, groups, 1));
  EXPECT_EQ(groups[Symbol("wood.d3dtx")], Symbol("cold"));
  PropertySet::FlushPendingCallbacks();
  // After the callbacks are flushed, preparing again gives wood's record the new group.
  mObject->PrepareToDraw();
  EXPECT_EQ(Diffuse(0).mLightingGroup, Symbol("cold"));
  // A group that is not text writes nothing.
  ASSERT_EQ(Run("ShaderSetLightGroup('table', {}, false)"), "");
}

} // namespace
