// The scenes' shadow maps on the headless device: shadow lights paired with
// the casters of their light groups, light cameras fitted to the casters,
// eight targets handed out in light order, one bucket per map drawing its
// caster alone, the targets back at the frame's end, and the shadow
// culling mode's light-camera flags.
#include "../scene/RenderScenesKit.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7RenderTarget.h"
#include "render/objects/RenderInstContext.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "render/objects/mesh/ShadowMapPass.h"
#include "scene/CullingModes.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace scenetest;

// A caster without an agent that records every gather asked of it and puts
// one instance into each pass of the flag word.
struct ShadowRecordingCaster : RenderObject_Mesh {
  struct Gather {
    uint32_t mFlags;
    Camera* mpCamera;
    Z7CullingModeInterface* mpCulling;
  };
  explicit ShadowRecordingCaster(Scene* scene) : RenderObject_Mesh(scene) { mbCastShadows = true; }
  void AddRenderInsts(RenderInstContext* context) override {
    mGathers.push_back({context->mFlags, context->mpCamera, context->mpCulling});
    for (int pass = 0; pass < Z7RenderPassLists::kPassCount; ++pass)
      if (context->mFlags & (1u << pass)) context->mpPassLists->AddInst(pass, Z7RenderInst::Create());
  }
  std::vector<Gather> mGathers;
};

class ShadowMaps : public RenderScenesTest {
protected:
  void SetUp() override {
    RenderScenesTest::SetUp();
    RenderObject_Mesh::InstallHooks();
    RenderObject_Mesh::CreateModuleProps(*Set("module_renderable.prop").GetObject());
    LightInstance::CreateModuleProps(*Set("module_light.prop").GetObject());
    ASSERT_TRUE(CreateDevice());
  }
  void TearDown() override {
    mCasters.clear();
    Scene::CloseAllScenes();
    RenderObject_Mesh::RemoveHooks();
    RenderScenesTest::TearDown();
  }
  // A scene with the pushed camera "cam", lights of the given type in the
  // group "default" (switched on, above the origin) and the named
  // renderable agents.
  Scene* OpenShadowRoom(std::initializer_list<const char*> lights, int32_t type = 3,
                        std::initializer_list<const char*> renderables = {}) {
    Scene* scene = MakeScene("Room.scene");
    Put(Add(scene, "cam", "module_camera.prop"), "Camera Push", true);
    for (const char* light : lights) Add(scene, light, "module_light.prop", Vector3(0.0f, 5.0f, 0.0f));
    for (const char* name : renderables) Add(scene, name, "module_renderable.prop");
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    for (const char* light : lights) {
      LightInstance* l = LightOf(light);
      EXPECT_NE(l, nullptr);
      if (!l) continue;
      l->mLightType.mLightType = type;
      l->mbTurnedOn = true;
    }
    return scene;
  }
  static LightInstance* LightOf(const char* name) {
    Agent* agent = AgentNamed(name);
    return agent ? agent->GetNode()->GetObjData<LightInstance>(Symbol(), false) : nullptr;
  }
  static void Groups(RenderObject_Mesh& mesh, std::initializer_list<std::pair<const char*, const char*>> groups) {
    Map<Symbol, Symbol> map;
    for (const auto& [texture, group] : groups) map[Symbol(texture)] = Symbol(group);
    mesh.SetLightGroups(&map);
  }
  ShadowRecordingCaster& Caster(Scene* scene, const char* group = "default") {
    mCasters.push_back(std::make_unique<ShadowRecordingCaster>(scene));
    Groups(*mCasters.back(), {{"skin", group}});
    return *mCasters.back();
  }
  static std::vector<RenderObject_Mesh*> CastersOf(ShadowMapPass& pass, LightInstance* light) {
    std::vector<RenderObject_Mesh*> out;
    pass.GetCasters(light, out);
    return out;
  }

  std::vector<std::unique_ptr<ShadowRecordingCaster>> mCasters;
};

TEST_F(ShadowMaps, TwoLightsAndFiveCastersMakeTenPairsButEightMaps) {
  Scene* scene = OpenShadowRoom({"sunA", "sunB"});
  for (int i = 0; i < 5; ++i) Caster(scene);
  ShadowMapPass* pass = ShadowMapPass::ForScene(scene);
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->mShadowMapSize, 512);
  ASSERT_TRUE(scene->RenderShadowMaps());

  LightInstance* first = std::min(LightOf("sunA"), LightOf("sunB"));
  LightInstance* second = std::max(LightOf("sunA"), LightOf("sunB"));
  std::vector<LightInstance*> lights;
  EXPECT_TRUE(pass->GetShadowLights(lights));
  EXPECT_EQ(lights, (std::vector<LightInstance*>{first, second}));
  const std::vector<RenderObject_Mesh*> all{mCasters[0].get(), mCasters[1].get(), mCasters[2].get(), mCasters[3].get(),
                                            mCasters[4].get()};
  EXPECT_EQ(CastersOf(*pass, first), all);
  EXPECT_EQ(CastersOf(*pass, second), all);
  EXPECT_EQ(pass->mShadowLights[first].mShadowMaps.size(), 5u);
  EXPECT_EQ(pass->mShadowLights[second].mShadowMaps.size(), 3u);
  // The map names its entries by the lights' agents.
  EXPECT_EQ(std::string(pass->mShadowLights.GetElementName(0).c_str()), first->mpAgent->GetName().c_str());

  std::vector<Z7RenderTarget*> targets;
  ASSERT_TRUE(pass->GetShadowTargets(targets));
  ASSERT_EQ(targets.size(), 8u);
  EXPECT_EQ(std::set<Z7RenderTarget*>(targets.begin(), targets.end()).size(), 8u);
  for (Z7RenderTarget* target : targets) {
    EXPECT_EQ(target->mKind, 2);
    EXPECT_TRUE(target->mbInUse);
  }
  // Receivers in the scene see both lights with their maps; the scene's
  // k-th shadow map is the k-th target.
  ShadowCastersRenderView view;
  ASSERT_TRUE(RenderDevice::Hooks().mShadowCasters(AgentNamed("cam"), view));
  ASSERT_EQ(view.mCount, 2);
  EXPECT_EQ(view.mCasters[0].mpLight, first);
  EXPECT_EQ(view.mCasters[0].mMapCount, 5);
  EXPECT_EQ(view.mCasters[1].mMapCount, 3);
  EXPECT_EQ(view.mCasters[1].mpMaps[2], &targets[7]->mTexture);
  EXPECT_EQ(RenderDevice::Hooks().mSceneShadowMap(1), &targets[0]->mTexture);
  EXPECT_EQ(RenderDevice::Hooks().mSceneShadowMap(8), &targets[7]->mTexture);
  EXPECT_EQ(RenderDevice::Hooks().mSceneShadowMap(9), nullptr);
  // One gather per map, of its caster alone, through its light camera,
  // with nothing culled and the shadow-map pass only.
  for (LightInstance* light : {first, second}) {
    EXPECT_EQ(light->GetLightCameraCount(), 5);
    const size_t maps = light == first ? 5 : 3;
    for (size_t k = 0; k < 5; ++k) {
      auto& gathers = mCasters[k]->mGathers;
      const bool drawn = k < maps;
      const auto seen = std::find_if(gathers.begin(), gathers.end(),
                                     [&](const auto& g) { return g.mpCamera == light->GetLightCamera(uint32_t(k)); });
      EXPECT_EQ(seen != gathers.end(), drawn) << k;
      if (seen == gathers.end()) continue;
      EXPECT_EQ(seen->mFlags, 0x400u);
      EXPECT_EQ(seen->mpCulling, GetCullingMode(1));
    }
  }
  EXPECT_EQ(mCasters[0]->mGathers.size(), 2u);
  EXPECT_EQ(mCasters[4]->mGathers.size(), 1u);
  // The gathered instances went with their bucket.
  EXPECT_EQ(scene->mRenderPassLists.GetCount(10), 0);

  // The frame's end gives every target and the depth buffer back.
  EXPECT_TRUE(scene->ReleaseShadowTargets());
  for (Z7RenderTarget* target : targets) EXPECT_FALSE(target->mbInUse);
  EXPECT_TRUE(pass->mShadowTargets.empty());
  EXPECT_EQ(pass->mpDepthBuffer, nullptr);
  EXPECT_FALSE(pass->GetShadowTargets(targets));
  EXPECT_FALSE(scene->ReleaseShadowTargets());
}

TEST_F(ShadowMaps, EachMapIsOneBucketClearedWhiteBetweenTheDepthStencilPushAndPop) {
  Scene* scene = OpenShadowRoom({"sun"});
  Caster(scene);
  Caster(scene);
  plat::d3d9::GetRecorder().calls.clear();
  ASSERT_TRUE(scene->RenderShadowMaps());
  std::vector<std::string> log;
  for (const std::string& call : plat::d3d9::GetRecorder().calls)
    for (const char* kind : {"GetDepthStencilSurface", "SetRenderTarget", "SetDepthStencilSurface", "Clear"})
      if (call.rfind(kind, 0) == 0) log.push_back(call);
  const std::vector<std::string> map{"SetRenderTarget 0 512x512", "Clear T", "SetDepthStencilSurface set", "Clear ZS"};
  std::vector<std::string> want{"GetDepthStencilSurface"};
  for (int k = 0; k < 2; ++k) want.insert(want.end(), map.begin(), map.end());
  want.push_back("SetDepthStencilSurface set");
  EXPECT_EQ(log, want);
  // Each map was cleared to white, (1, 1, 1, 1).
  ShadowMapPass* pass = ShadowMapPass::ForScene(scene);
  for (Z7RenderTarget* target : pass->mShadowLights[LightOf("sun")].mShadowMaps) {
    plat::d3d9::Surface* surface = nullptr;
    ASSERT_EQ(target->mTexture.mpD3DTexture->GetSurfaceLevel(0, &surface), plat::d3d9::S_OK);
    uint32_t first = 0;
    std::memcpy(&first, surface->Bits().data(), 4);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    surface->Release();
  }
  scene->ReleaseShadowTargets();
}

TEST_F(ShadowMaps, GroupsAlphaScaleAndSwitchingOff) {
  Scene* scene = OpenShadowRoom({"sunA", "sunB"});
  LightInstance* a = LightOf("sunA");
  LightInstance* b = LightOf("sunB");
  // The first named group is missing: the second lights the caster. A
  // caster of missing groups only casts for no light.
  ShadowRecordingCaster& second = Caster(scene);
  Map<Symbol, Symbol> twoGroups; // the first in key order is missing
  twoGroups[Symbol("a_tex")];
  twoGroups[Symbol("b_tex")];
  twoGroups.begin()->second = Symbol("nowhere");
  std::next(twoGroups.begin())->second = Symbol("default");
  second.SetLightGroups(&twoGroups);
  ShadowRecordingCaster& lost = Caster(scene, "nowhere");
  second.mAlphaStreamValue = -1.0f;
  lost.mAlphaStreamValue = 0.5f;
  // sunA is listed twice in its group: the caster comes twice.
  scene->GetLightGroup(Symbol("default"), false)->AddLight(a);
  ASSERT_TRUE(scene->RenderShadowMaps());
  ShadowMapPass* pass = ShadowMapPass::ForScene(scene);
  EXPECT_EQ(CastersOf(*pass, a), (std::vector<RenderObject_Mesh*>{&second, &second}));
  EXPECT_EQ(CastersOf(*pass, b), (std::vector<RenderObject_Mesh*>{&second}));
  EXPECT_EQ(b->GetLightCamera(0)->GetShadowScale(), 1.0f);
  scene->ReleaseShadowTargets();

  // A caster alpha of 0.5 is its camera's shadow alpha.
  Groups(lost, {{"skin", "default"}});
  mCasters.erase(mCasters.begin()); // the caster list changes: rebuilt
  ASSERT_TRUE(scene->RenderShadowMaps());
  EXPECT_EQ(CastersOf(*pass, b), (std::vector<RenderObject_Mesh*>{&lost}));
  EXPECT_EQ(b->GetLightCamera(0)->GetShadowScale(), 0.5f);
  scene->ReleaseShadowTargets();

  // Switching sunB off drops it at the next frame.
  b->mbTurnedOn = false;
  ASSERT_TRUE(scene->RenderShadowMaps());
  std::vector<LightInstance*> lights;
  pass->GetShadowLights(lights);
  EXPECT_EQ(lights, (std::vector<LightInstance*>{a}));
  scene->ReleaseShadowTargets();
  // No caster left casting: no maps, and the pairs are gone.
  for (auto& caster : mCasters) caster->mbCastShadows = false;
  EXPECT_FALSE(scene->RenderShadowMaps());
  EXPECT_FALSE(pass->GetShadowLights(lights));
  for (auto& caster : mCasters) caster->mbCastShadows = true;
  ASSERT_TRUE(scene->RenderShadowMaps());
  scene->ReleaseShadowTargets();
  // A light leaving the scene leaves the map at once.
  scene->RemoveLight(a);
  EXPECT_FALSE(pass->GetShadowLights(lights));
  scene->AddLight(a);

  // The caster sphere grows with the scale: (2, 2, 2) makes 2.6 times the
  // radius; (1, 1, 1) keeps it.
  const float radius = ShadowMapPass::GetCasterSphere(lost).mRadius;
  Vector3 twice(2.0f, 2.0f, 2.0f);
  lost.SetAxisScale(&twice);
  EXPECT_FLOAT_EQ(ShadowMapPass::GetCasterSphere(lost).mRadius, radius * 2.6f);
}

TEST_F(ShadowMaps, ShadowCullingFlagsTheLightCamerasThatSeeAPart) {
  Scene* scene = OpenShadowRoom({"sun"}, 1, {"far", "near"});
  LightInstance* sun = LightOf("sun");
  AgentNamed("far")->GetNode()->SetLocalPosition(Vector3(100.0f, 0.0f, 0.0f));
  RenderObject_Mesh* far = RenderObject_Mesh::GetForAgent(AgentNamed("far"));
  RenderObject_Mesh* near = RenderObject_Mesh::GetForAgent(AgentNamed("near"));
  ASSERT_TRUE(far && near);
  for (RenderObject_Mesh* mesh : {far, near}) {
    mesh->mbCastShadows = true;
    Groups(*mesh, {{"skin", "default"}});
  }
  D3DMesh::TriangleSet part;
  part.mBoundingSphere = Sphere(Vector3(), 1.0f);
  Z7CullingModeInterface* shadows = GetCullingMode(2);

  // No shadow light: every part rejected, no flag written.
  EXPECT_FALSE(scene->RenderShadowMaps());
  sun->SetLightCameraFlag(0, 7);
  EXPECT_FALSE(shadows->IsPartVisible(near, &part, nullptr));
  EXPECT_EQ(sun->GetLightCameraFlag(0), 7);

  // A directional shadow light with a camera on each caster: only the
  // second camera sees the part of the caster at the origin.
  sun->mLightType.mLightType = 3;
  ASSERT_TRUE(scene->RenderShadowMaps());
  ASSERT_EQ(sun->GetLightCameraCount(), 2);
  EXPECT_TRUE(shadows->IsPartVisible(near, &part, nullptr));
  EXPECT_EQ(sun->GetLightCameraFlag(0), 0);
  EXPECT_EQ(sun->GetLightCameraFlag(1), 1);
  scene->ReleaseShadowTargets();
}

} // namespace
