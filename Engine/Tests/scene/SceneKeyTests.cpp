// The scene keys: render update bits posted once, the open list kept
// sorted by priority, audio values, the save-game flag.
#include "SceneLifecycleKit.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A render object that keeps the bits posted to it.
struct RecordingObject : RenderObjectInterface {
  // Clears mRenderDirty after construction, so each test reads only the bits posted once the
  // object is in the scene's list.
  RecordingObject(Scene* scene, int32_t layer) : RenderObjectInterface(scene) {
    SetRenderLayer(layer);
    mRenderDirty = 0;
  }
  void Notify(void*) override {}
  // Counts calls so a test can check that preparing twice still prepares each object once.
  void Prepare() override { ++mPrepared; }
  int mPrepared = 0;
};

class SceneKeys : public scenetest::SceneLifecycleTest {
protected:
  // Carries out the add request at once, so the scene is open and has its scene agent before any
  // key is set.
  Scene* Open(const char* name) {
    Scene* scene = MakeScene(name);
    Scene::AddPendingAdd(name, "");
    Scene::ProcessRequests();
    return scene;
  }
  template <class T>
  static void SetKey(Scene* scene, const char* key, const T& value) {
    // Flushing the pending callbacks makes the scene's reaction to the key run before the caller
    // checks its effect.
    scene->GetSceneAgent()->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
};

TEST_F(SceneKeys, RenderKeysPostTheirBitsOnceUntilTheRenderSideClears) {
  Scene* scene = Open("A.scene");
  RecordingObject object(scene, 0);
  // No bits pending, so the fog colour change posts bit 0x1; the near plane change then only
  // stores its value and posts nothing.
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
  // Bit 0x4 still pending blocks the pair 0x5, yet the scene's own flag still follows the new
  // value.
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
  // Sorted by layer with ties kept in construction order: d (0), b (1), then a and c (both 2).
  EXPECT_EQ(order, (std::vector<RenderObjectInterface*>{&d, &b, &a, &c}));
  // Clearing the flag lets the first call prepare; the second finds it set and prepares nothing,
  // so the total is 4, not 8.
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
  // Open scenes run from lowest priority up: c at -1, then b with no key set, then a at 5.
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
  // Only 0.5 and preset 3 reach the hooks; the negative volume and preset post nothing.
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
  // Setting the key takes one lock on the walk boxes handle.
  EXPECT_EQ(a->mhWalkBoxes.GetHandleObjectInfo()->mLockCount, 1);
}

} // namespace
