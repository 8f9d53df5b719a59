// The scene keys: render update bits posted once, the open list kept
// sorted by priority, audio values, the save-game flag, and the template
// that holds every key.
#include "SceneLifecycleKit.h"
#include "scene/SceneInstData.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A render object that keeps the bits posted to it.
struct RecordingObject : RenderObjectInterface {
  RecordingObject(Scene* scene, int32_t layer) : RenderObjectInterface(scene) {
    SetRenderLayer(layer);
    mRenderDirty = 0;
  }
  void Notify(void*) override {}
  void Prepare() override { ++mPrepared; }
  int mPrepared = 0;
};

class SceneKeys : public scenetest::SceneLifecycleTest {
protected:
  Scene* Open(const char* name) {
    Scene* scene = MakeScene(name);
    Scene::AddPendingAdd(name, "");
    Scene::ProcessRequests();
    return scene;
  }
  template <class T>
  static void SetKey(Scene* scene, const char* key, const T& value) {
    scene->GetSceneAgent()->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
};

TEST_F(SceneKeys, RenderKeysPostTheirBitsOnceUntilTheRenderSideClears) {
  Scene* scene = Open("A.scene");
  RecordingObject object(scene, 0);
  scene->mRenderDirtyFlags = 0;
  SetKey(scene, "Fog Color", Color(1, 0, 0, 1));
  EXPECT_EQ(object.mRenderDirty, 0x1u);
  object.mRenderDirty = 0;
  SetKey(scene, "Fog Near Plane", 2.0f);
  EXPECT_EQ(object.mRenderDirty, 0u);
  EXPECT_EQ(scene->mFogNearPlane, 2.0f);

  // Both bits at once, skipped while either is pending.
  scene->mRenderDirtyFlags = 0;
  SetKey(scene, "FX Ambient Occlusion Enabled", true);
  EXPECT_EQ(object.mRenderDirty, 0x5u);
  object.mRenderDirty = 0;
  scene->mRenderDirtyFlags = 0x4;
  SetKey(scene, "FX Ambient Occlusion Enabled", false);
  EXPECT_EQ(object.mRenderDirty, 0u);
  EXPECT_FALSE(scene->mFXAmbientOcclusionActive);
  // An unchanged value posts nothing.
  scene->mRenderDirtyFlags = 0;
  SetKey(scene, "Fog Color", Color(1, 0, 0, 1));
  EXPECT_EQ(object.mRenderDirty, 0u);
}

TEST_F(SceneKeys, RenderObjectsKeepLayerOrderAndPrepareOnce) {
  Scene* scene = Open("A.scene");
  RecordingObject a(scene, 2), b(scene, 1), c(scene, 2), d(scene, 0);
  std::vector<RenderObjectInterface*> order;
  for (RenderObjectInterface* o = scene->mRenderObjects.GetHead(); o; o = LinkedList<RenderObjectInterface, 0>::Next(o))
    order.push_back(o);
  EXPECT_EQ(order, (std::vector<RenderObjectInterface*>{&d, &b, &a, &c}));
  scene->mbRenderObjectsPrepared = false;
  scene->PrepareRenderObjects();
  scene->PrepareRenderObjects();
  EXPECT_EQ(a.mPrepared + b.mPrepared + c.mPrepared + d.mPrepared, 4);
}

TEST_F(SceneKeys, PriorityAudioAndSaveFlag) {
  Scene* a = Open("A.scene");
  Scene* b = Open("B.scene");
  Scene* c = Open("C.scene");
  SetKey<int32_t>(a, "Scene Render Priority", 5);
  SetKey<int32_t>(c, "Scene Render Priority", -1);
  std::vector<Scene*> order;
  for (Scene* s = Scene::GetFirstOpenScene(); s; s = s->GetNextOpenScene()) order.push_back(s);
  EXPECT_EQ(order, (std::vector<Scene*>{c, b, a}));

  Lines audio;
  Scene::Hooks().mSetSceneVolume = [&](SceneHooks::SceneVolume which, float factor) {
    audio.push_back(std::to_string(which) + " " + std::to_string(factor));
  };
  Scene::Hooks().mSetSceneReverb = [&](int preset) { audio.push_back("reverb " + std::to_string(preset)); };
  SetKey(a, "Scene Audio: Music", 0.5f);
  SetKey(a, "Scene Audio: Music", -1.0f);
  SetKey(a, "Scene Audio Reverb", SoundReverbPreset{3});
  SetKey(a, "Scene Audio Reverb", SoundReverbPreset{-2});
  EXPECT_EQ(audio, (Lines{"3 0.500000", "reverb 3"}));

  SetKey(a, "Exclude From Save Games", true);
  EXPECT_EQ(a->GetSaveFlags(), Scene::kSaveFlagExcluded);
  SetKey(a, "Exclude From Save Games", false);
  EXPECT_EQ(a->GetSaveFlags(), 0u);
}

TEST_F(SceneKeys, AWalkBoxesHandleIsLockedAndItsLoadReported) {
  Scene* a = Open("A.scene");
  SetKey(a, "Walk Boxes", Handle<WalkBoxes>(String("room.wbox")));
  ASSERT_NE(a->mhWalkBoxes.GetHandleObjectInfo(), nullptr);
  EXPECT_EQ(a->mhWalkBoxes.GetHandleObjectInfo()->mLockCount, 1);
}

// Every setting the keys drive, as numbers.
std::vector<float> Settings(const Scene& s) {
  std::vector<float> v = {s.mTimeScale,
                          float(s.mbInputEnabled),
                          float(s.mbPreloadable),
                          float(s.mSaveFlags),
                          float(s.mRenderPriority),
                          float(s.mbAfterEffectEnabled),
                          float(s.mb2DShadowEnabled),
                          s.m2DShadowSize,
                          s.m2DShadowCIntensity,
                          s.m2DShadowBIntensity,
                          s.m2DShadowZMin,
                          s.m2DShadowZMax,
                          float(s.mFXColorActive),
                          s.mFXColorOpacity,
                          float(s.mFXCartoonActive),
                          s.mFXCartoonSize,
                          s.mFXCartoonColorSize,
                          float(s.mFXLevelsActive),
                          s.mFXLevelsBlack,
                          s.mFXLevelsWhite,
                          s.mFXLevelsIntensity,
                          s.mFXLevelsSaturationR,
                          s.mFXLevelsSaturationG,
                          s.mFXLevelsSaturationB,
                          s.mFXLevelsSaturationRGB,
                          float(s.mFXAmbientOcclusionActive),
                          s.mFXAmbientOcclusionIntensity,
                          s.mFXAmbientOcclusionFalloff,
                          s.mFXAmbientOcclusionRadius,
                          s.mFXAmbientOcclusionLightmap,
                          float(s.mbHDRLightmapsEnabled),
                          s.mHDRLightmapsIntensity,
                          float(s.mbFogEnabled),
                          s.mFogNearPlane,
                          s.mFogFarPlane,
                          float(s.mbSpecularMultiplierEnabled),
                          s.mSpecularColorMultiplier,
                          s.mSpecularIntensityMultiplier,
                          s.mSpecularExponentMultiplier,
                          float(s.mbSortedAlpha),
                          float(s.mbFrameBufferScaleOverride),
                          s.mFrameBufferScaleFactor,
                          float(s.mhWalkBoxes.GetHandleObjectInfo() != nullptr)};
  for (const Color* c : {&s.mAmbientColor, &s.mShadowColor, &s.mGlowClearColor, &s.mFXColor, &s.mFogColor})
    v.insert(v.end(), {c->r, c->g, c->b, c->a});
  return v;
}

// A scene agent whose template holds every key (at the values a new scene
// starts with) runs each key's setter once and changes no setting: the
// scenes keep their order, the sound gets its neutral values.
TEST_F(SceneKeys, TheFullTemplateLeavesNewScenesAsTheyStart) {
  SceneInstData::CreateModuleProps(*mSceneTemplate.GetObject());
  Lines audio;
  Scene::Hooks().mSetSceneVolume = [&](SceneHooks::SceneVolume which, float factor) {
    audio.push_back(std::to_string(which) + " " + std::to_string(factor));
  };
  Scene::Hooks().mSetSceneReverb = [&](int preset) { audio.push_back("reverb " + std::to_string(preset)); };
  Scene::Hooks().mSetSceneReverbScale = [&](float scale) { audio.push_back("scale " + std::to_string(scale)); };
  Scene* a = Open("A.scene");
  Scene* b = Open("B.scene");
  EXPECT_EQ(audio.size(), 14u); // five volumes, the reverb and its scale, twice
  EXPECT_EQ(std::count(audio.begin(), audio.end(), "reverb 0"), 2);
  EXPECT_EQ(std::count(audio.begin(), audio.end(), "scale 1.000000"), 2);
  std::vector<Scene*> order;
  for (Scene* s = Scene::GetFirstOpenScene(); s; s = s->GetNextOpenScene()) order.push_back(s);
  EXPECT_EQ(order, (std::vector<Scene*>{a, b}));
  const Scene fresh;
  EXPECT_EQ(Settings(*a), Settings(fresh));
  EXPECT_EQ(Settings(*b), Settings(fresh));
  // The keys are bound.
  SetKey(b, "Fog Far Plane", 30.0f);
  EXPECT_EQ(b->mFogFarPlane, 30.0f);
}

} // namespace
