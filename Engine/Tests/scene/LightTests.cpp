// Render objects and lights in open scenes: the render-object base, the
// light module and its keys, light groups and their instances, light
// selection, light cameras and the light binding area.
#include "SceneLifecycleKit.h"
#include "core/LinearHeap.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/Z7RenderPassLists.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"
#include "script/ScriptFunctionRegistration.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct PlainObject : RenderObjectInterface {
  explicit PlainObject(Scene* scene, int32_t layer = 0) : RenderObjectInterface(scene) { SetRenderLayer(layer); }
  void Notify(void*) override {}
};

std::vector<RenderObjectInterface*> ListOf(Scene* scene) {
  std::vector<RenderObjectInterface*> out;
  for (RenderObjectInterface* o = scene->mRenderObjects.GetHead(); o; o = LinkedList<RenderObjectInterface, 0>::Next(o))
    out.push_back(o);
  return out;
}

class Lights : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    // Registered before the script state is made, which takes the
    // functions registered by then.
    RegisterLightScriptFunctions();
    CameraSceneTest::SetUp();
    LightInstance::CreateModuleProps(*Set("module_light.prop").GetObject());
    mLegacy = DeviceState().mbLegacyLightLimits;
    DeviceState().mbLegacyLightLimits = false;
  }
  void TearDown() override {
    DeviceState().mbLegacyLightLimits = mLegacy;
    DeviceState().mbSRGB = false;
    CameraSceneTest::TearDown();
  }
  // An open scene whose agents descend from the light template (placed
  // at the given points) and the others from nothing.
  Scene* OpenRoom(std::initializer_list<std::pair<const char*, Vector3>> lights,
                  std::initializer_list<const char*> others = {}) {
    Scene* scene = MakeScene("Room.scene", others);
    for (const auto& [name, at] : lights) Add(scene, name, "module_light.prop", at);
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    return scene;
  }
  static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
  static LightInstance* LightOf(const char* name) {
    Agent* agent = AgentNamed(name);
    return agent ? agent->GetNode()->GetObjData<LightInstance>(Symbol(), false) : nullptr;
  }
  template <class T>
  static void SetKey(const char* agent, const char* key, const T& value) {
    AgentNamed(agent)->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  static ::Set<String> Names(std::initializer_list<const char*> names) {
    ::Set<String> out;
    for (const char* n : names) out.insert(String(n));
    return out;
  }
  static int Count(const LightGroup* group, const LightInstance* light) {
    int n = 0;
    for (const LightInstance* l : group->mLights) n += l == light;
    return n;
  }

  bool mLegacy = true;
};

// ------------------------------------------------------ render-object base

TEST_F(Lights, RenderObjectsKeepTheirLayerPlaceAndGatherTwoDefaultInstances) {
  Scene* scene = OpenRoom({});
  PlainObject a(scene, 5), b(scene, 1), c(scene, 5), d(scene, 3);
  EXPECT_EQ(ListOf(scene), (std::vector<RenderObjectInterface*>{&b, &d, &a, &c}));
  a.SetRenderLayer(5); // the same layer keeps the place
  EXPECT_EQ(ListOf(scene), (std::vector<RenderObjectInterface*>{&b, &d, &a, &c}));
  a.SetRenderLayer(1); // away and back: behind its equals
  a.SetRenderLayer(5);
  EXPECT_EQ(ListOf(scene), (std::vector<RenderObjectInterface*>{&b, &d, &c, &a}));

  PlainObject loose(nullptr);
  loose.SetRenderLayer(4);
  EXPECT_EQ(loose.mRenderLayer, 4);
  EXPECT_EQ(ListOf(scene).size(), 4u);
  EXPECT_EQ(loose.mRenderDirty, 7u);
  EXPECT_EQ(loose.SetUpdateFlags(4), 4u);
  loose.ClearUpdateFlags();
  EXPECT_EQ(loose.mRenderDirty, 0u);
  EXPECT_EQ(loose.GetObjectScale(), 1.0f);
  const Vector3 axis = loose.GetAxisScale();
  EXPECT_EQ(std::vector<float>({axis.x, axis.y, axis.z}), std::vector<float>({1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(loose.GetBoundingBox(), nullptr);
  EXPECT_EQ(loose.GetObject(), nullptr);
  EXPECT_FALSE(loose.DrawSelection());

  // Keys from the sort-key formula in Python: group << 62 | (layer +
  // 32768) << 46 | 0xFFFFFF << 22 (depth 0, inverted).
  Z7RenderPassLists lists;
  for (const auto& [layer, opaque, alpha] :
       {std::tuple<int32_t, uint64_t, uint64_t>{2, 16141112170724196352ull, 6917740133869420544ull},
        {-7, 16140478852026597376ull, 6917106815171821568ull}}) {
    lists.Clear();
    PlainObject object(nullptr, layer);
    RenderInstContext context{&lists, 0, nullptr, nullptr, false};
    object.AddRenderInsts(&context);
    EXPECT_EQ(lists.CountInstances(~0u), 2);
    ASSERT_EQ(lists.GetCount(3), 1);
    ASSERT_EQ(lists.GetCount(14), 1);
    EXPECT_EQ(lists.GetHead(3)->mSortKey, opaque);
    EXPECT_EQ(lists.GetHead(14)->mSortKey, alpha);
    EXPECT_NE(lists.GetHead(3)->mpInterfaces[0], nullptr); // resolved
  }
  lists.Clear();
  RenderFrameHeap().DestroyObjects();
}

// ------------------------------------------------------------ light set-up

TEST_F(Lights, TheTemplateValuesWinAndOnlyLightAgentsGetALight) {
  Scene* scene = OpenRoom({{"lamp", Vector3(1, 2, 3)}}, {"chair"});
  LightInstance* light = LightOf("lamp");
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(LightOf("chair"), nullptr);
  EXPECT_EQ(light->mMinDistance, 0.01f);
  EXPECT_EQ(light->mMaxDistance, 2.0f);
  EXPECT_EQ(std::vector<float>({light->mColor.r, light->mColor.g, light->mColor.b, light->mColor.a}),
            std::vector<float>({1, 1, 1, 1}));
  EXPECT_EQ(light->mLightType.mLightType, 1);
  EXPECT_EQ(light->mDimmer, 1.0f);
  EXPECT_TRUE(light->mbTurnedOn);
  EXPECT_EQ(light->mSpotTextureScale.x, 1.0f);
  EXPECT_EQ(light->mSpotTextureRotateOrigin.y, 1.0f);
  EXPECT_EQ(light->mGroups.size(), 1u);
  LightGroup* group = scene->GetLightGroup(Symbol("default"), false);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Count(group, light), 1);
  EXPECT_EQ(scene->mLights.GetHead(), light);
  EXPECT_EQ(light->GetPosition().z, 3.0f);
}

TEST_F(Lights, KeySettersNotifyTheGroupsOnlyOnAChange) {
  Scene* scene = OpenRoom({{"lamp", Vector3()}});
  LightInstance* light = LightOf("lamp");
  ASSERT_NE(light, nullptr);
  LightGroupInstance instance;
  instance.SetGroup(scene->GetLightGroup(Symbol("default"), false));
  ASSERT_NE(instance.mpGroup, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    std::function<void()> set;
    bool notifies;
    const char* what;
  };
  const Row rows[] = {
      {[] { SetKey("lamp", "Light Color", Color(1, 1, 1, 1)); }, false, "same colour"},
      {[] { SetKey("lamp", "Light Color", Color(1, 1, 1, 0.5f)); }, true, "alpha only"},
      {[] { SetKey("lamp", "Light Wrap Around", -5.0f); }, true, "wrap clamped"},
      {[] { SetKey("lamp", "Light Wrap Around", -0.999999f); }, false, "wrap at the clamp"},
      {[] { SetKey("lamp", "Light Intensity", 1.0f); }, false, "same intensity"},
      {[&] { SetKey("lamp", "Light Intensity", nan); }, true, "NaN"},
      {[&] { SetKey("lamp", "Light Intensity", nan); }, true, "NaN again"},
      {[] { SetKey("lamp", "Light Type", LightType{5}); }, true, "type"},
      {[] { SetKey("lamp", "Light Spot Texture Scale", Vector2(3, 3)); }, false, "spot transform"},
  };
  for (const Row& row : rows) {
    instance.mbLightsDirty = false;
    row.set();
    EXPECT_EQ(instance.mbLightsDirty, row.notifies) << row.what;
  }
  EXPECT_EQ(light->mColor.a, 0.5f);
  EXPECT_EQ(light->mWrapAround, -0.999999f);
  EXPECT_TRUE(std::isnan(light->mIntensity));
  EXPECT_EQ(light->mSpotTextureScale.x, 3.0f);
  // A node move reaches the instance too.
  light->GetWorldTransform(); // valid again, so that a move is heard
  instance.mbLightsDirty = false;
  AgentNamed("lamp")->GetNode()->SetLocalPosition(Vector3(0, 1, 0));
  EXPECT_TRUE(instance.mbLightsDirty);
  EXPECT_TRUE(light->mbWorldTransformDirty);
}

TEST_F(Lights, LightGroupsKeyRegroupsTheLight) {
  Scene* scene = OpenRoom({{"lamp", Vector3()}});
  LightInstance* light = LightOf("lamp");
  ASSERT_NE(light, nullptr);
  SetKey("lamp", "Light Groups", Names({"Hall", "hall"}));
  LightGroup* hall = scene->GetLightGroup(Symbol("hall"), false);
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(Count(hall, light), 2);
  EXPECT_EQ(light->mGroups.size(), 1u);
  EXPECT_EQ(Count(scene->GetLightGroup(Symbol("default"), false), light), 0);
  // One removal takes both entries.
  SetKey("lamp", "Light Groups", Names({}));
  EXPECT_EQ(Count(hall, light), 0);
  EXPECT_TRUE(light->mGroups.empty());
  EXPECT_EQ(scene->GetLightGroup(Symbol("hall"), false), hall); // groups stay
}

// ----------------------------------------------------------------- queries

TEST_F(Lights, PositionDirectionAndColourFollowTheType) {
  OpenRoom({{"lamp", Vector3()}});
  LightInstance* light = LightOf("lamp");
  ASSERT_NE(light, nullptr);
  // Its text (what a map keyed by lights names an entry by) is the agent's name.
  String text("unchanged");
  EXPECT_EQ(
      PerformMetaOperation(light, GetMetaClassDescription<LightInstance>(), nullptr, eMetaOperation_ToString, &text),
      eMetaOpDone);
  EXPECT_EQ(text, String("lamp"));
  auto vec = [](const Vector3& v) { return std::vector<float>{v.x, v.y, v.z}; };
  SetKey("lamp", "Light Type", LightType{0});
  EXPECT_EQ(vec(light->GetDirection()), vec(Vector3(0, 0, 1)));
  EXPECT_EQ(vec(light->GetPosition()), vec(Vector3(0, 0, -1000)));
  for (int32_t type : {3, 4, 5, 6}) {
    SetKey("lamp", "Light Type", LightType{type});
    EXPECT_EQ(vec(light->GetPosition()), vec(Vector3())) << type;
    EXPECT_EQ(vec(light->GetDirection()), vec(Vector3())) << type;
  }

  light->mColor = Color(1, 0.5f, 0, 1);
  light->mDimmer = 0.5f;
  light->mIntensity = 2.0f;
  light->mColorCorrection = 0.25f;
  const Color c = light->GetFinalColor(false);
  EXPECT_EQ(std::vector<float>({c.r, c.g, c.b, c.a}), std::vector<float>({1, 0.5f, 0, 0.25f}));
  const Color n = light->GetFinalColor(true);
  EXPECT_EQ(std::vector<float>({n.r, n.g, n.b, n.a}), std::vector<float>({0.5f, 0.25f, 0, 0.25f}));
  // sRGB: numpy's float32 powers of 2.2 of 0.5, 0.25 and 0.75.
  DeviceState().mbSRGB = true;
  light->mColor = Color(0.5f, 0.25f, 0.75f, 1);
  light->mDimmer = 1.0f;
  light->mIntensity = 1.0f;
  const Color s = light->GetFinalColor(false);
  EXPECT_FLOAT_EQ(s.r, 0x1.bdb8cep-3f);
  EXPECT_FLOAT_EQ(s.g, 0x1.8406p-5f);
  EXPECT_FLOAT_EQ(s.b, 0x1.0fe5aep-1f);
}

TEST_F(Lights, LightCamerasAreMadeOnceNamedAfterTheLightAndPlacedOnIt) {
  Scene* scene = OpenRoom({{"lamp", Vector3(1, 2, 3)}});
  LightInstance* light = LightOf("lamp");
  ASSERT_NE(light, nullptr);
  Node* lampNode = AgentNamed("lamp")->GetNode();
  lampNode->SetLocalQuaternion(Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
  // An agent of the third camera's name exists already: it is reused.
  Ptr<Agent> existing =
      scene->CreateAgent(String("lampLIGHT_CAM_3"), Set("module_camera.prop"), Vector3(), Quaternion::Identity, false);
  ASSERT_TRUE(existing);

  EXPECT_TRUE(light->UpdateLightCameras(12));
  EXPECT_EQ(light->GetLightCameraCount(), 8);
  const Transform world = lampNode->GetGlobalTransform();
  for (int i = 0; i < 8; ++i) {
    const std::string name = "lampLIGHT_CAM_" + std::to_string(i);
    Agent* agent = AgentNamed(name.c_str());
    ASSERT_NE(agent, nullptr) << name;
    EXPECT_EQ(light->GetLightCamera(i), agent->GetNode()->GetObjData<Camera>(Symbol(), false));
    const Transform placed = agent->GetNode()->GetGlobalTransform();
    EXPECT_FLOAT_EQ(placed.mTrans.y, world.mTrans.y);
    EXPECT_FLOAT_EQ(placed.mRot.y, world.mRot.y);
    EXPECT_FALSE(light->GetLightCamera(i)->IsFixedProjection());
    EXPECT_EQ(light->GetLightCamera(i)->GetHFOV(), 180.0f);
  }
  EXPECT_EQ(AgentNamed("lampLIGHT_CAM_3"), existing.Get());
  EXPECT_EQ(light->GetLightCamera(8), nullptr);
  light->SetLightCameraFlag(8, 5);
  EXPECT_EQ(light->GetLightCameraFlag(8), 0);

  // A camera under a turned, moved parent still lands on the light (the
  // expected world values: the light's own).
  Ptr<Agent> holder = scene->CreateAgent(String("holder"), Handle<PropertySet>(), Vector3(5, -1, 2),
                                         Quaternion(0.28f, 0.0f, 0.96f, 0.0f), false);
  Node* cam0 = AgentNamed("lampLIGHT_CAM_0")->GetNode();
  cam0->AttachTo(holder->GetNode(), false);
  EXPECT_TRUE(light->UpdateLightCameras(1));
  const Transform under = cam0->GetGlobalTransform();
  EXPECT_NEAR(under.mTrans.x, world.mTrans.x, 1e-5);
  EXPECT_NEAR(under.mTrans.y, world.mTrans.y, 1e-5);
  EXPECT_NEAR(under.mTrans.z, world.mTrans.z, 1e-5);
  EXPECT_NEAR(std::fabs(under.mRot.y), std::fabs(world.mRot.y), 1e-5);
  EXPECT_NEAR(std::fabs(under.mRot.w), std::fabs(world.mRot.w), 1e-5);

  // Count 0: the single camera, and a fixed projection for shadow types.
  SetKey("lamp", "Light Type", LightType{3});
  EXPECT_TRUE(light->UpdateLightCameras(0));
  EXPECT_EQ(light->GetLightCameraCount(), 0);
  Agent* single = AgentNamed("lampLIGHT_CAM_");
  ASSERT_NE(single, nullptr);
  EXPECT_TRUE(single->GetNode()->GetObjData<Camera>(Symbol(), false)->IsFixedProjection());
}

// ------------------------------------------------------------------ groups

TEST_F(Lights, GroupsMarkTheirInstancesAndAnswerTheirQueries) {
  LightGroupInstance fresh;
  EXPECT_EQ(*fresh.GetLightingGroup(), Symbol("default"));
  EXPECT_EQ(fresh.GetBoundingSphereRadius(), 0.0f);
  EXPECT_GT(fresh.mBoundingBox.mMin.x, fresh.mBoundingBox.mMax.x);

  Scene* scene = OpenRoom({{"a", Vector3()}, {"b", Vector3()}, {"c", Vector3()}});
  LightGroup* group = scene->GetLightGroup(Symbol("default"), false);
  LightInstance *a = LightOf("a"), *b = LightOf("b"), *c = LightOf("c");
  LightGroupInstance first, second;
  first.SetGroup(group);
  second.SetGroup(group);

  LightGroup other(Symbol("other"));
  first.mbLightsDirty = false;
  other.RemoveLight(a); // not a member: nothing
  group->NotifyChanged(1);
  EXPECT_TRUE(first.mbLightsDirty);
  first.mbLightsDirty = false;
  LightGroup lonely(Symbol("lonely"));
  LightGroupInstance watching;
  watching.SetGroup(&lonely);
  watching.mbLightsDirty = false;
  lonely.RemoveLight(a);
  EXPECT_FALSE(watching.mbLightsDirty);

  for (auto [light, type, on] : {std::tuple{a, 3, false}, {b, 4, false}, {c, 1, true}}) {
    light->mLightType.mLightType = type;
    light->mbTurnedOn = on;
  }
  EXPECT_TRUE(group->HasShadowLight());
  EXPECT_FALSE(group->HasSpotLight());
  c->mLightType.mLightType = 6;
  std::vector<LightInstance*> spots{a, b};
  group->CollectSpotLights(spots);
  EXPECT_EQ(spots, std::vector<LightInstance*>{c});

  // Rebinding to the same group goes to the end and empties the result.
  first.mLightSlots[0] = {a, 1.0f};
  first.mExtraLights.insert(b);
  first.SetGroup(group);
  EXPECT_EQ(group->mInstances.GetTail(), &first);
  EXPECT_EQ(group->mInstances.GetHead(), &second);
  EXPECT_EQ(first.mLightSlots[0].mpLight, nullptr);
  EXPECT_TRUE(first.mExtraLights.empty());

  // Copies start unbound: an array of bound instances grows safely.
  std::vector<LightGroupInstance> grown(1);
  grown[0].SetGroup(group);
  for (int i = 0; i < 5; ++i) grown.emplace_back(grown[0]);
  EXPECT_EQ(grown[3].mpGroup, nullptr);
  EXPECT_EQ(group->mInstances.GetCount(), 2); // the first left with its old place
  grown.clear();

  // Deleting a group leaves its instances unbound, empty and as dirty as
  // they were.
  second.mLightSlots[1] = {b, 0.5f};
  second.mDirectionalLights.insert(a);
  second.mbLightsDirty = false;
  scene->RemoveLightGroup(Symbol("default"));
  EXPECT_EQ(second.mpGroup, nullptr);
  EXPECT_EQ(second.mLightSlots[1].mpLight, nullptr);
  EXPECT_TRUE(second.mDirectionalLights.empty());
  EXPECT_FALSE(second.mbLightsDirty);
  EXPECT_EQ(first.mpGroup, nullptr);
}

TEST_F(Lights, ALightDestroyedAfterItsGroupsRecreatesEmptyOnes) {
  OpenRoom({{"lamp", Vector3()}});
  ASSERT_NE(LightOf("lamp"), nullptr);
  SetKey("lamp", "Light Groups", Names({"hall"}));
  // Closing deletes the groups first, then the agents; the light's
  // removal makes "hall" again, which the scene's destructor deletes.
  Scene::CloseAllScenes();
  EXPECT_EQ(AgentNamed("lamp"), nullptr);
}

// --------------------------------------------------------------- selection

class Selection : public Lights {
protected:
  // A lit object at the origin in group "default" of a room of lights
  // a..e, all point lights at (x, 0, 0) unless a test changes them.
  void SetUp() override {
    Lights::SetUp();
    mScene = OpenRoom({{"a", Vector3(1, 0, 0)},
                       {"b", Vector3(2, 0, 0)},
                       {"c", Vector3(3, 0, 0)},
                       {"d", Vector3(4, 0, 0)},
                       {"e", Vector3(5, 0, 0)}},
                      {"lit", "viewer"});
    mObject = std::make_unique<PlainObject>(mScene);
    mObject->SetAgent(AgentNamed("lit"));
    mCamera = CameraAt(Vector3(0, 0, 0));
    for (const char* n : {"a", "b", "c", "d", "e"}) {
      LightInstance* l = LightOf(n);
      l->mMaxDistance = 100.0f;
      l->mMinDistance = 50.0f; // no fall-off this near
    }
  }
  void TearDown() override {
    mInstance.SetGroup(nullptr);
    mObject.reset();
    Lights::TearDown();
  }
  Camera* CameraAt(const Vector3& at) {
    Ptr<Agent> agent = mScene->CreateAgent(String("eye"), Set("module_camera.prop"), at, Quaternion::Identity, false);
    return agent ? agent->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
  }
  // Gives the five lights weights through their brightness alone (the
  // viewer at the lit centre keeps F at 0.25 and the fall-off 1).
  void Brightness(std::initializer_list<float> values) {
    const char* names[] = {"a", "b", "c", "d", "e"};
    int i = 0;
    for (float v : values) LightOf(names[i++])->mIntensity = v;
  }
  void Select() { UpdateLightGroupInstance(*mObject, mInstance, mCamera, false); }
  std::vector<float> Fades() const {
    std::vector<float> out;
    for (const auto& slot : mInstance.mLightSlots) out.push_back(slot.mFade);
    return out;
  }

  Scene* mScene = nullptr;
  std::unique_ptr<PlainObject> mObject;
  Camera* mCamera = nullptr;
  LightGroupInstance mInstance;
};

TEST_F(Selection, RanksFadesTheFourthAndKeepsTheRest) {
  // W = S x B x A x F = 1 x B x 1 x 0.25: brightnesses 20, 16, 12, 10, 8
  // give weights 5, 4, 3, 2.5, 2.
  Brightness({20, 16, 12, 10, 8});
  Select();
  EXPECT_EQ(mInstance.mpGroup, mScene->GetLightGroup(Symbol("default"), false));
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, LightOf("a"));
  EXPECT_EQ(mInstance.mLightSlots[3].mpLight, LightOf("d"));
  EXPECT_EQ(Fades(), (std::vector<float>{1, 1, 1, 0.5f}));
  EXPECT_EQ(mInstance.mExtraLights, (::Set<LightInstance*>{LightOf("e")}));
  // The next selection swaps d and e: as many extra lights, another one.
  Brightness({20, 16, 12, 8, 10});
  Select();
  EXPECT_EQ(mInstance.mLightSlots[3].mpLight, LightOf("e"));
  EXPECT_EQ(mInstance.mExtraLights, (::Set<LightInstance*>{LightOf("d")}));

  // Key lights: three of 9, 8, 7 and two ordinary ones of 6 and 5.
  Brightness({36, 32, 28, 24, 20});
  for (const char* n : {"a", "b", "c"}) LightOf(n)->mbKeyLight = true;
  mInstance.Reset();
  Select();
  EXPECT_EQ(mInstance.mLightSlots[3].mpLight, LightOf("d"));
  EXPECT_NEAR(mInstance.mLightSlots[3].mFade, (6.0 - 5.0) / (6.1 - 5.0), 1e-6);
  // Four key lights and one ordinary: the fourth keeps fade 1.
  LightOf("d")->mbKeyLight = true;
  Select();
  EXPECT_EQ(mInstance.mLightSlots[3].mFade, 1.0f);
  // The last first choice counts ten times: a key light weaker than the
  // others keeps slot 0 while no light is ten times stronger.
  for (const char* n : {"a", "b", "c", "d"}) LightOf(n)->mbKeyLight = false;
  Brightness({20, 21, 1, 1, 1});
  mInstance.Reset();
  Select();
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, LightOf("b"));
  Brightness({20, 2.5f, 1, 1, 1});
  Select();
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, LightOf("b"));
  Brightness({30, 2.5f, 1, 1, 1});
  Select();
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, LightOf("a"));
}

TEST_F(Selection, ReachRangeWrapAndTheSkippedLights) {
  Brightness({4, 4, 4, 4, 4});
  for (const char* n : {"b", "c", "d", "e"}) LightOf(n)->mbTurnedOn = false;
  LightInstance* a = LightOf("a");
  // Max distance 2 reaches a sphere of radius 1 at 2.9, not at 3.1.
  mInstance.mBoundingSphere.mRadius = 1.0f;
  a->mMaxDistance = 2.0f;
  for (const auto& [x, reached] : {std::pair{2.9f, true}, {3.1f, false}}) {
    AgentNamed("a")->GetNode()->SetLocalPosition(Vector3(x, 0, 0));
    Select();
    EXPECT_EQ(mInstance.mLightSlots[0].mpLight == a, reached) << x;
  }
  // Range 0.001: full weight up to 5, none past 5.001.
  mInstance.mBoundingSphere.mRadius = 0.0f;
  a->mMaxDistance = a->mMinDistance = 5.0f;
  AgentNamed("a")->GetNode()->SetLocalPosition(Vector3(5.0f, 0, 0));
  std::vector<LightRank> points, directionals, simples;
  LightInstance* ambient = nullptr;
  LightGroup* group = mScene->GetLightGroup(Symbol("default"), false);
  group->SelectLights(Vector3(), 0.0f, Vector3(), nullptr, points, directionals, simples, ambient);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].mWeight, 1.0f); // 1 x 4 x 1 x 0.25
  // Wrap −0.5: weight 0, and still slotted.
  a->mWrapAround = -0.5f;
  Select();
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, a);
  a->mWrapAround = 0.0f;
  // Black (0, 0, 0, 1) counts only with a positive colour correction;
  // (0, 0, 0, 0.5) is coloured.
  for (const auto& [color, correction, selected] : {std::tuple{Color(0, 0, 0, 1), 0.0f, false},
                                                    {Color(0, 0, 0, 1), 0.5f, true},
                                                    {Color(0, 0, 0, 0.5f), 0.0f, true}}) {
    a->mColor = color;
    a->mColorCorrection = correction;
    Select();
    EXPECT_EQ(mInstance.mLightSlots[0].mpLight == a, selected) << correction;
  }
  a->mColor = Color(1, 1, 1, 1);
  a->mColorCorrection = 0.0f;
  a->mDimmer = 0.0f;
  Select();
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, nullptr);
}

TEST_F(Selection, KindsAmbientViewerAndLegacyLimits) {
  Brightness({1, 2, 3, 4, 5});
  LightInstance *a = LightOf("a"), *b = LightOf("b"), *c = LightOf("c"), *d = LightOf("d"), *e = LightOf("e");
  // b and c are local ambient lights equally far away: b joined first.
  b->mLightType.mLightType = 2;
  c->mLightType.mLightType = 2;
  AgentNamed("c")->GetNode()->SetLocalPosition(Vector3(-2, 0, 0));
  d->mLightType.mLightType = 7; // simple: an extra light
  e->mLightType.mLightType = 0; // directional
  Select();
  EXPECT_EQ(mInstance.mpAmbientLight, b);
  EXPECT_EQ(mInstance.mLightSlots[0].mpLight, a);
  EXPECT_EQ(mInstance.mExtraLights, (::Set<LightInstance*>{d}));
  EXPECT_EQ(mInstance.mDirectionalLights, (::Set<LightInstance*>{e}));

  // The viewer's side: F = 0.25 + 0.75 cos.
  std::vector<LightRank> points, directionals, simples;
  LightInstance* ambient = nullptr;
  LightGroup* group = mScene->GetLightGroup(Symbol("default"), false);
  group->SelectLights(Vector3(), 0.0f, Vector3(0, 0, 0), nullptr, points, directionals, simples, ambient);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].mWeight, 0.25f);
  points.clear();
  group->SelectLights(Vector3(), 0.0f, Vector3(7, 0, 0), nullptr, points, directionals, simples, ambient);
  EXPECT_EQ(points[0].mWeight, 1.0f);

  // Legacy limits: three slots, one directional light, no extras.
  for (LightInstance* l : {b, c, d}) l->mLightType.mLightType = 1;
  DeviceState().mbLegacyLightLimits = true;
  Select();
  EXPECT_EQ(mInstance.mLightSlots[3].mpLight, nullptr);
  EXPECT_NE(mInstance.mLightSlots[2].mpLight, nullptr);
  EXPECT_TRUE(mInstance.mExtraLights.empty());
  EXPECT_EQ(mInstance.mDirectionalLights.size(), 1u);

  // An unbound instance whose group does not exist ends empty.
  LightGroupInstance stray;
  stray.mGroupName = Symbol("nowhere");
  stray.mLightSlots[0] = {a, 1.0f};
  UpdateLightGroupInstance(*mObject, stray, mCamera, false);
  EXPECT_EQ(stray.mpGroup, nullptr);
  EXPECT_EQ(stray.mLightSlots[0].mpLight, nullptr);
}

// Against a Python reference written from the description alone, on
// random groups of every type; cases whose order hangs on near-equal
// weights are left to the reference to skip.
TEST_F(Lights, SelectionMatchesThePythonReferenceOnRandomGroups) {
  Scene* scene = MakeScene("Room.scene", {"lit"});
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("l" + std::to_string(i));
  for (const std::string& name : names) Add(scene, name.c_str(), "module_light.prop", Vector3());
  Scene::SetPendingOpen("Room.scene", "");
  Scene::ProcessRequests();
  PlainObject object(scene);
  object.SetAgent(AgentNamed("lit"));
  Ptr<Agent> eye = scene->CreateAgent(String("eye"), Set("module_camera.prop"), Vector3(), Quaternion::Identity, false);
  Camera* camera = eye->GetNode()->GetObjData<Camera>(Symbol(), false);
  ASSERT_NE(camera, nullptr);

  std::mt19937 random(12345);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  auto point = [&](float extent) {
    return Vector3(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent));
  };
  std::ostringstream input;
  std::vector<std::string> engine;
  char text[512];
  for (int c = 0; c < 200; ++c) {
    LightGroup group(Symbol("random"));
    LightGroupInstance instance;
    instance.SetGroup(&group);
    const Vector3 at = point(4), local = point(1), from = point(10);
    instance.mBoundingSphere = Sphere(local, uniform(0, 3));
    AgentNamed("lit")->GetNode()->SetLocalPosition(at);
    eye->GetNode()->SetLocalPosition(from);
    const bool legacy = chance(0.2);
    DeviceState().mbLegacyLightLimits = legacy;
    const Vector3 center = at + local;
    std::snprintf(text, sizeof text, "case %.9g %.9g %.9g %.9g %.9g %.9g %.9g %d\n", center.x, center.y, center.z,
                  instance.mBoundingSphere.mRadius, from.x, from.y, from.z, legacy ? 1 : 0);
    input << text;
    std::vector<int> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::shuffle(order.begin(), order.end(), random);
    order.resize(3 + random() % (names.size() - 2));
    for (int id : order) {
      LightInstance* l = LightOf(names[id].c_str());
      l->mLightType.mLightType = chance(0.55) ? 1 : int32_t(random() % 8); // enough to rank
      l->mbTurnedOn = chance(0.85);
      l->mbKeyLight = chance(0.25);
      l->mColorCorrection = chance(0.1) ? uniform(0.1f, 1) : 0.0f;
      l->mIntensity = chance(0.1) ? 0.0f : uniform(0.1f, 3);
      l->mDimmer = uniform(0.2f, 2);
      l->mColor = chance(0.05) ? Color(0, 0, 0, 1) : Color(uniform(0, 1), uniform(0, 1), uniform(0, 1), 1);
      l->mMaxDistance = uniform(0.5f, 12);
      l->mMinDistance = uniform(0, 3);
      l->mWrapAround = uniform(-0.5f, 1);
      l->mSpecularIntensity = uniform(0, 2);
      AgentNamed(names[id].c_str())->GetNode()->SetLocalPosition(point(8));
      group.AddLight(l);
      const Vector3 p = AgentNamed(names[id].c_str())->GetNode()->GetGlobalPosition();
      std::snprintf(text, sizeof text,
                    "light %d %d %d %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", id,
                    l->mLightType.mLightType, l->mbTurnedOn, l->mbKeyLight, l->mColorCorrection, l->mIntensity,
                    l->mDimmer, l->mColor.r, l->mColor.g, l->mColor.b, l->mColor.a, l->mMaxDistance, l->mMinDistance,
                    l->mWrapAround, l->mSpecularIntensity, p.x, p.y, p.z);
      input << text;
    }
    input << "end\n";
    auto idOf = [&](const LightInstance* l) {
      for (size_t i = 0; i < names.size(); ++i)
        if (LightOf(names[i].c_str()) == l) return int(i);
      return -1;
    };
    for (int run = 0; run < 2; ++run) {
      UpdateLightGroupInstance(object, instance, camera, false);
      std::ostringstream line;
      line << "slots";
      for (const auto& slot : instance.mLightSlots)
        if (slot.mpLight) line << ' ' << idOf(slot.mpLight) << ':' << slot.mFade;
      std::vector<int> extras, dirs;
      for (LightInstance* l : instance.mExtraLights) extras.push_back(idOf(l));
      for (LightInstance* l : instance.mDirectionalLights) dirs.push_back(idOf(l));
      std::sort(extras.begin(), extras.end());
      std::sort(dirs.begin(), dirs.end());
      line << " | extras";
      for (int id : extras) line << ' ' << id;
      line << " | dirs";
      for (int id : dirs) line << ' ' << id;
      line << " | ambient " << (instance.mpAmbientLight ? idOf(instance.mpAmbientLight) : -1);
      engine.push_back(line.str());
    }
  }
  auto py = testsupport::RunPython({"Engine/Tests/oracles/light_selection.py"}, {}, input.str());
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream expected(py.out);
  std::string want;
  int compared = 0;
  // Same lights in the same places; fades within a relative 1e-4.
  auto split = [](const std::string& line, std::vector<int>& ids, std::vector<double>& fades) {
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
      const size_t colon = word.find(':');
      if (colon != std::string::npos) {
        ids.push_back(std::stoi(word.substr(0, colon)));
        fades.push_back(std::stod(word.substr(colon + 1)));
      } else if (word != "slots" && word != "|") {
        ids.push_back(word == "extras" ? -100 : word == "dirs" ? -200 : word == "ambient" ? -300 : std::stoi(word));
      }
    }
  };
  for (size_t i = 0; i < engine.size(); ++i) {
    ASSERT_TRUE(std::getline(expected, want));
    if (want == "skip") continue;
    std::vector<int> gotIds, wantIds;
    std::vector<double> gotFades, wantFades;
    split(engine[i], gotIds, gotFades);
    split(want, wantIds, wantFades);
    EXPECT_EQ(gotIds, wantIds) << "run " << i << "\nengine: " << engine[i] << "\nreference: " << want;
    ASSERT_EQ(gotFades.size(), wantFades.size());
    for (size_t f = 0; f < gotFades.size(); ++f)
      EXPECT_NEAR(gotFades[f], wantFades[f], 1e-4 * std::max(1.0, wantFades[f])) << i;
    ++compared;
  }
  EXPECT_GT(compared, 300); // most of the 400 runs are decided
}

// -------------------------------------------------------- script functions

TEST_F(Lights, ScriptsEditTheLightGroupsOfTheFirstRuntimeParent) {
  Scene* scene = OpenRoom({{"lamp", Vector3()}});
  LightInstance* light = LightOf("lamp");
  ASSERT_NE(light, nullptr);
  PropertySet* parent = AgentNamed("lamp")->GetFirstRuntimePropsParent().GetObject();
  ASSERT_NE(parent, nullptr);
  const Symbol key("Light Groups");
  auto own = [&] {
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    parent->GetKeyInfo(key, &info, &holder, PropertySet::kFindOwn);
    ::Set<String> out;
    if (info) parent->GetKeyValue(key, out, 0);
    return std::pair{info != nullptr, out};
  };
  Output();
  // The inherited "default" is there already: nothing is written.
  ASSERT_EQ(Run("LightAddGroup('lamp', 'default')"), "");
  EXPECT_EQ(Output(), (Lines{"light agent name in  LightAddGroup  is: lamp\n",
                             "light group name in  LightAddGroup  is: default\n"}));
  EXPECT_FALSE(own().first);

  ASSERT_EQ(Run("LightAddGroup('lamp', 'Hall')"), "");
  Output();
  EXPECT_EQ(own().second, Names({"Hall", "default"}));
  EXPECT_EQ(light->mGroups.count(Symbol("hall")), 0u); // until the flush
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(light->mGroups.count(Symbol("hall")), 1u);

  // A case variant adds a second entry and removes nothing.
  ASSERT_EQ(Run("LightAddGroup('lamp', 'hall') LightRemoveGroup('lamp', 'HALL')"), "");
  EXPECT_EQ(
      Output(),
      (Lines{"light agent name in  LightAddGroup  is: lamp\n", "light group name in  LightAddGroup  is: hall\n",
             "light agent name in  LightRemoveGroup is: lamp\n", "light group name in  LightRemoveGroup is: HALL\n"}));
  EXPECT_EQ(own().second, Names({"Hall", "default", "hall"}));
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Count(scene->GetLightGroup(Symbol("hall"), false), light), 2);

  ASSERT_EQ(Run("LightRemoveGroup('lamp', 'Hall') LightRemoveGroup('lamp', 'default')"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(own().second, Names({"hall"}));
  EXPECT_EQ(Count(scene->GetLightGroup(Symbol("default"), false), light), 0);

  // No such agent: nothing printed by the function, nothing written.
  ASSERT_EQ(Run("LightAddGroup('nobody', 'x')"), "");
  for (const std::string& line : Output()) EXPECT_EQ(line.find("LightAddGroup"), std::string::npos);
  EXPECT_EQ(own().second, Names({"hall"}));

  // Of several runtime parents the one whose name sorts first takes the set.
  PropertySet* runtime = AgentNamed("lamp")->GetRuntimeProps().GetObject();
  ASSERT_NE(runtime, nullptr);
  runtime->ClearParents();
  for (const char* name : {"b_props.prop", "A_props.prop"}) runtime->AddParent(Set(name), false);
  ASSERT_EQ(Run("LightAddGroup('lamp', 'Porch')"), "");
  Output();
  for (const char* name : {"A_props.prop", "b_props.prop"}) {
    ::Set<String> groups;
    Set(name).GetObject()->GetKeyValue(key, groups, 0);
    EXPECT_EQ(groups.count(String("Porch")), std::string(name) == "A_props.prop" ? 1u : 0u) << name;
  }

  // A first parent that sends new keys on to another set: the key is made
  // there, and that set is the one told of the change. The first write's
  // key-created notice reaches the onward set whichever set is written;
  // the second write (the key exists now) tells only the set it is stored
  // through, so only it shows that the value goes to the holder. The
  // second addition starts from the groups stored there, so the first
  // stays.
  PropertySet* first = Set("A_props.prop").GetObject();
  PropertySet* onward = Set("onward.prop").GetObject();
  first->RemoveKey(key, true);
  first->SetRedirect(Set("onward.prop"));
  struct Heard {
    void Groups(::Set<String>* value) { mSizes.push_back(value ? int(value->size()) : -1); }
    std::vector<int> mSizes;
  } heard;
  onward->AddKeyCallback(key, new Method1<Heard, ::Set<String>>(&heard, &Heard::Groups));
  ASSERT_EQ(Run("LightAddGroup('lamp', 'Cellar')"), "");
  Output();
  PropertySet::FlushPendingCallbacks();
  ::Set<String> onwardGroups;
  EXPECT_TRUE(onward->GetKeyValue(key, onwardGroups, 0));
  EXPECT_EQ(onwardGroups.count(String("Cellar")), 1u);
  EXPECT_EQ(heard.mSizes, std::vector<int>{int(onwardGroups.size())});
  ASSERT_EQ(Run("LightAddGroup('lamp', 'Attic')"), "");
  Output();
  PropertySet::FlushPendingCallbacks();
  onwardGroups.clear();
  EXPECT_TRUE(onward->GetKeyValue(key, onwardGroups, 0));
  EXPECT_EQ(onwardGroups.count(String("Attic")), 1u);
  EXPECT_EQ(onwardGroups.count(String("Cellar")), 1u);
  EXPECT_EQ(heard.mSizes.size(), 2u);
  EXPECT_TRUE(!heard.mSizes.empty() && heard.mSizes.back() == int(onwardGroups.size()));
  onward->RemoveKeyCallback(key, Method1<Heard, ::Set<String>>(&heard, &Heard::Groups));
  first->SetRedirect(HandleBase());

  // The light binding area holds both.
  std::set<std::string> names;
  for (const ScriptFunctionRegistration* r = GetScriptFunctionGroup(ScriptBindingArea::eLight).mpFirst; r;
       r = r->mpNext)
    names.insert(r->mpName);
  EXPECT_EQ(names, (std::set<std::string>{"LightAddGroup", "LightRemoveGroup"}));
}

} // namespace
