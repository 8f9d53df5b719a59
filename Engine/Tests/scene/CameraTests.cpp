// Cameras in open scenes: the module hook and the camera keys, camera
// layers and the view camera with its callbacks, and the scene's render
// side (post effects, render objects, viewports, shadow pass).
#include "SceneLifecycleKit.h"
#include "core/LinearHeap.h"
#include "render/device/ShaderParams.h"
#include "render/objects/PostEffectParams.h"
#include "render/objects/RenderObjectViewport.h"
#include "scene/modules/Camera.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A render object that counts its gatherings and keeps its update bits.
struct CountingObject : RenderObjectInterface {
  // The count starts at zero, so any later nonzero value shows that the scene marked this object.
  CountingObject(Scene* scene, Agent* agent) : RenderObjectInterface(scene) {
    SetAgent(agent);
    mRenderDirty = 0;
  }
  void AddRenderInsts(RenderInstContext* context) override {
    // The context's mbViewport picks the counter, so the scene's own gathering and a viewport's
    // gathering are counted apart; mCamera keeps the camera of the latest gathering.
    ++(context->mbViewport ? mViewportGathered : mGathered);
    mCamera = context->mpCamera;
    Z7RenderInst* inst = Z7RenderInst::Create();
    inst->mSortKey = 7;
    // Each gathering adds exactly one instance with sort key 7 to pass list 3, which is what the
    // pass-list checks below count and read back.
    context->mpPassLists->AddInst(3, inst);
  }
  void Notify(void*) override {}
  int mGathered = 0;
  int mViewportGathered = 0;
  Camera* mCamera = nullptr;
};

class Cameras : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    // The script appends every name the camera-change callback receives to the global heard table,
    // in order, for Heard to read and empty.
    ASSERT_EQ(Run("heard = {} function OnCam(name) heard[#heard + 1] = name end"), "");
  }
  // A scene with camera agents (each descending from the camera template,
  // the first pushed), open, its callback "OnCam".
  Scene* OpenRoom(std::initializer_list<const char*> cameras, std::initializer_list<const char*> others = {}) {
    Scene* scene = MakeScene("Room.scene", others);
    bool first = true;
    for (const char* name : cameras) {
      Scene::AgentInfo* info = scene->AddAgentInfoDefault(name, Set("module_camera.prop"));
      // Only the first name in the list gets "Camera Push" set to true; every later camera gets
      // false.
      const bool push = first;
      info->mAgentSceneProps.SetKeyValue(Symbol("Camera Push"), &push, true);
      first = false;
    }
    // The callback is registered before the open, so the push that happens at binding is already
    // announced.
    scene->mCameraChangeCallbacks.Append("OnCam");
    Scene::SetPendingOpen("Room.scene", "");
    // The open is only queued by SetPendingOpen; ProcessRequests carries it out before the scene
    // is returned.
    Scene::ProcessRequests();
    return scene;
  }
  static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
  static Camera* CameraOf(const char* name) {
    Agent* agent = AgentNamed(name);
    // The result is null both when no agent has the name and when the agent's node holds no
    // Camera, as it is for a plain agent such as "box".
    return agent ? agent->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
  }
  template <class T>
  static void SetKey(Agent* agent, const char* key, const T& value) {
    agent->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    // Flushing right after the write makes the camera's key callbacks run before the caller checks
    // any field.
    PropertySet::FlushPendingCallbacks();
  }
  // The names the callback heard since the last call.
  std::string Heard() {
    Run("print(table.concat(heard, ',')) heard = {}");
    const Lines out = Output();
    // "?" stands for a print that produced no output line at all, so it cannot be confused with an
    // empty list.
    if (out.empty()) return "?";
    std::string last = out.back();
    while (!last.empty() && last.back() == '\n') last.pop_back();
    return last;
  }
};

TEST_F(Cameras, KeysDriveTheCamera) {
  Scene* scene = OpenRoom({"cam"}, {"box"});
  Camera* camera = CameraOf("cam");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(CameraOf("box"), nullptr);
  EXPECT_EQ(camera->GetAgent(), AgentNamed("cam"));
  EXPECT_EQ(camera->GetScene(), scene);
  // The template's values, applied at binding.
  EXPECT_EQ(camera->mHFOV, 60.0f);
  EXPECT_EQ(camera->mNearClip, 0.01f);
  EXPECT_EQ(camera->mFarClip, 200.0f);
  EXPECT_TRUE(camera->mbCullObjects);
  EXPECT_EQ(camera->mFXColor, Color::Red);
  EXPECT_EQ(camera->mFXRadialBlurTint, Color::Red);
  EXPECT_TRUE(camera->mbFXMotionBlurRotationThresholdEnabled);
  EXPECT_EQ(camera->mFXMotionBlurRotationThreshold, 12.0f);
  // Pushed while bound: the scene's view camera, announced with its name.
  EXPECT_TRUE(camera->IsPushed());
  EXPECT_EQ(scene->GetViewCamera(), camera);
  EXPECT_EQ(Heard(), "cam");

  Agent* agent = AgentNamed("cam");
  // The flag is cleared by hand so that the two writes below show which of them sets it.
  camera->mbViewDirty = false;
  SetKey(agent, "Field of View", 60.0f);
  // Writing 60, the value the camera already has, leaves the flag clear; the 75 below is a real
  // change and sets it.
  EXPECT_FALSE(camera->mbViewDirty);
  SetKey(agent, "Field of View", 75.0f);
  EXPECT_TRUE(camera->mbViewDirty);

  struct FloatCase {
    const char* key;
    float value;
    float Camera::*field;
    float expected;
  };
  // The rows run in order on one camera, so each row sees the fields the earlier rows left. The
  // intensity rows show the limits: 5 comes back as 2 and -1 as 0.
  for (const FloatCase& c : std::initializer_list<FloatCase>{
           {"FX Radial Blur In Radius", 1.5f, &Camera::mFXRadialBlurInnerRadius, 0.0f},
           {"FX Radial Blur Out Radius", -3.0f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
           {"FX Radial Blur In Radius", 0.25f, &Camera::mFXRadialBlurInnerRadius, 0.25f},
           {"FX Radial Blur Out Radius", 0.25f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
           {"FX Radial Blur Intensity", 5.0f, &Camera::mFXRadialBlurIntensity, 2.0f},
           {"FX Radial Blur Intensity", -1.0f, &Camera::mFXRadialBlurIntensity, 0.0f},
           {"FX Radial Blur Tint Intensity", 3.0f, &Camera::mFXRadialBlurTintIntensity, 2.0f},
           {"FX Radial Blur Scale", -2.0f, &Camera::mFXRadialBlurScale, 0.0f},
           {"Depth Of Field - Far", 9.0f, &Camera::mDOFFar, 9.0f},
           {"Clip Plane - Far", 80.0f, &Camera::mFarClip, 80.0f}}) {
    SetKey(agent, c.key, c.value);
    EXPECT_EQ(camera->*c.field, c.expected) << c.key << " " << c.value;
  }

  // The tint marks the scene's render objects once, and only on a change.
  CountingObject object(scene, agent);
  // The scene's flags are reset first so that no bit left from earlier changes holds back the
  // marking tested below.
  scene->mRenderDirtyFlags = 0;
  SetKey(agent, "FX Color Tint", Color::Red);
  EXPECT_EQ(object.mRenderDirty, 0u);
  SetKey(agent, "FX Color Tint", Color(1, 0, 0, 0.5f));
  EXPECT_EQ(object.mRenderDirty, 1u);
  object.mRenderDirty = 0;
  // Opacity changes the camera field (checked below) but does not mark render objects, unlike a
  // tint change.
  SetKey(agent, "FX Color Opacity", 0.25f);
  EXPECT_EQ(object.mRenderDirty, 0u);
  EXPECT_EQ(camera->mFXColorOpacity, 0.25f);

  // Pushing again announces nothing; the delayed blur is a one-frame switch.
  camera->SetPushed(false);
  camera->SetPushed(true);
  camera->SetPushed(true);
  // Across the pop and the two pushes, the callback heard a single "cam".
  EXPECT_EQ(Heard(), "cam");
  SetKey(agent, "FX Delay Motion Blur", true);
  EXPECT_TRUE(camera->mbFXDelayMotionBlur);
  camera->ClearDelayMotionBlur();
  // The flag reads false only after the flush that follows ClearDelayMotionBlur.
  PropertySet::FlushPendingCallbacks();
  EXPECT_FALSE(camera->mbFXDelayMotionBlur);

  // A camera bound to an agent whose sets lack the keys keeps its values.
  Camera bare;
  bare.SetAgent(Ptr<Agent>(AgentNamed("box")));
  // -1 is the unset value of each of the three fields; binding to an agent without the keys leaves
  // it in place.
  EXPECT_EQ(bare.mHFOV, -1.0f);
  EXPECT_EQ(bare.mNearClip, -1.0f);
  EXPECT_EQ(bare.mFarClip, -1.0f);

  // Deleting the pushed camera's agent pops it.
  Agent::Delete(scene->FindAgentInfo(Symbol("cam"))->mpAgent);
  EXPECT_EQ(scene->GetViewCamera(), nullptr);
  // Popping also removes the camera from the bottom layer's list, not just from the view slot.
  EXPECT_TRUE(scene->GetBottomCameraLayer()->mCameras.empty());
}

TEST_F(Cameras, ProjectionCamerasAreSharedByTheirExactMatrix) {
  Matrix4 m;
  m.SetOrthoOffCenterLH(-1, 1, -1, 1, 0, 10);
  Camera* first = Camera::FindOrCreateForProjection(m);
  EXPECT_EQ(Camera::FindOrCreateForProjection(m), first);
  // A camera made for a projection is both fixed and locked, so later projection setters do not
  // touch its matrix.
  EXPECT_TRUE(first->mbFixedProjection && first->mbProjectionLocked);
  first->SetOrthographic(-5, 5, 5, -5, 0, 1); // locked: ignored
  // The bytes are compared rather than the values, to show the matrix is untouched down to the
  // bit.
  EXPECT_EQ(std::memcmp(&first->mProjectionMatrix, &m, sizeof m), 0);
  Matrix4 negativeZero = m;
  // As a float, -0.0 equals the 0.0 it replaces, but its bytes differ; getting a second camera
  // shows the lookup matches the exact bytes of the matrix.
  negativeZero.m[0][1] = -0.0f;
  Camera* second = Camera::FindOrCreateForProjection(negativeZero);
  EXPECT_NE(second, first);
  EXPECT_EQ(Camera::GetProjectionCameras().GetCount(), 2);
  const int32_t all = Camera::GetAllCameras().GetCount();
  Camera::DeleteProjectionCameras();
  EXPECT_EQ(Camera::GetProjectionCameras().GetCount(), 0);
  // Deleting the projection cameras also drops both from the list of all cameras, so that count
  // falls by exactly two.
  EXPECT_EQ(Camera::GetAllCameras().GetCount(), all - 2);
  // A copy takes the settings but none of the links.
  Camera source;
  source.SetNearClip(3);
  Camera copy(source);
  EXPECT_EQ(copy.mNearClip, 3.0f);
  // A copy joins the list of all cameras at its tail, just as a newly built camera would.
  EXPECT_EQ(Camera::GetAllCameras().GetTail(), &copy);
  EXPECT_EQ(copy.GetAgent(), nullptr);
  EXPECT_EQ(copy.mpWeakPointerSlot, nullptr);
}

TEST_F(Cameras, LayersChooseTheViewCamera) {
  std::vector<int32_t> delays;
  // The hook records each render delay the scene raises, so the test can tell which camera changes
  // delay rendering.
  Scene::Hooks().mRaiseRenderDelay = [&](int32_t frames) { delays.push_back(frames); };
  Scene* scene = OpenRoom({"a", "b", "c"});
  Camera* a = CameraOf("a");
  Camera* b = CameraOf("b");
  EXPECT_EQ(Heard(), "a");
  // A layer on top with its own camera; removing it falls back.
  CameraLayer* top = scene->AddCameraLayer("chore", 5);
  // An empty layer on top does not take the view; it falls through to the camera on the layer
  // below.
  EXPECT_EQ(scene->GetViewCamera(), a);
  top->PushCamera(b);
  EXPECT_EQ(scene->GetViewCamera(), b);
  // A layer is removed only when both its name and its number match; a wrong number leaves the
  // layer and the view as they were.
  scene->RemoveCameraLayer("chore", 4); // no such number: nothing
  EXPECT_EQ(Heard(), "b");
  EXPECT_TRUE(delays.empty());
  scene->RemoveCameraLayer("chore", 5);
  EXPECT_EQ(scene->GetViewCamera(), a);
  EXPECT_EQ(Heard(), "a");
  // Only the removal that changed the view raised a delay, and that delay was one frame.
  EXPECT_EQ(delays, std::vector<int32_t>{1});

  // A destroyed camera is skipped.
  top = scene->AddCameraLayer("chore", 5);
  top->PushCamera(a);
  top->PushCamera(CameraOf("c"));
  Agent::Delete(scene->FindAgentInfo(Symbol("c"))->mpAgent);
  EXPECT_EQ(scene->GetViewCamera(), a);
  // The deleted camera is taken off the layer's list as well, leaving only a.
  EXPECT_EQ(top->mCameras.size(), 1u);
  scene->RemoveCameraLayer("chore", 5);
  // This call only empties the heard list, so the next check starts fresh.
  Heard();

  // "Active Camera": layer and agent, one name for both, empty parts.
  Agent* own = scene->GetSceneAgent();
  SetKey(own, "Active Camera", String("Room.scene:b"));
  EXPECT_EQ(scene->GetViewCamera(), b);
  // The named camera replaces the bottom layer's camera instead of being stacked on it, so the
  // list still holds one.
  EXPECT_EQ(scene->GetBottomCameraLayer()->mCameras.size(), 1u);
  EXPECT_EQ(Heard(), "b");
  SetKey(own, "Active Camera", String(":a"));
  SetKey(own, "Active Camera", String(""));
  // Neither a value with an empty layer part nor an empty value changes the view.
  EXPECT_EQ(scene->GetViewCamera(), b);
  top = scene->AddCameraLayer("a", 0);
  SetKey(own, "Active Camera", String("a"));
  EXPECT_EQ(top->GetCamera(), a);
  EXPECT_EQ(scene->GetViewCamera(), a);
  // An agent that does not exist leaves the named layer with no camera, so the view falls back
  // below it.
  SetKey(own, "Active Camera", String("a:nobody"));
  EXPECT_EQ(top->GetCamera(), nullptr);
  // "a" comes from the layer's push, and "b" from the fall back once that layer lost its camera.
  EXPECT_EQ(Heard(), "a,b");

  // Render objects are flagged once until the render side clears the bit.
  CountingObject object(scene, nullptr);
  scene->mRenderDirtyFlags = 0;
  scene->OnCameraChanged();
  EXPECT_EQ(object.mRenderDirty, 1u);
  object.mRenderDirty = 0;
  scene->OnCameraChanged();
  EXPECT_EQ(object.mRenderDirty, 0u);

  // With no camera on any layer, the layer removed had the view camera
  // (none): the change is announced all the same.
  scene->RemoveCameraLayer("a", 0);
  // SetCamera(nullptr) empties the bottom layer, so no layer holds a camera before the extra layer
  // is added.
  scene->SetCamera(nullptr);
  ASSERT_EQ(scene->GetViewCamera(), nullptr);
  scene->AddCameraLayer("chore", 6);
  scene->mRenderDirtyFlags = 0;
  object.mRenderDirty = 0;
  scene->RemoveCameraLayer("chore", 6);
  EXPECT_EQ(object.mRenderDirty, 1u);
}

TEST_F(Cameras, TheRenderSideSubmitsThroughTheViewCamera) {
  struct Shadow : SceneShadowPass {
    bool RenderShadowMaps() override { return true; }
    bool ReleaseShadowTargets() override { return true; }
  };
  Scene* scene = OpenRoom({"cam"}, {"hidden"});
  // A scene built without a shadow-pass hook answers false to both shadow calls.
  EXPECT_FALSE(scene->RenderShadowMaps());
  EXPECT_FALSE(scene->ReleaseShadowTargets());
  Camera* camera = scene->GetViewCamera();
  Agent* hidden = AgentNamed("hidden");
  hidden->SetVisible(false);
  CountingObject seen(scene, AgentNamed("cam"));
  CountingObject unseen(scene, hidden);
  RenderObject_Viewport viewport(scene);
  RenderObject_Viewport hiddenViewport(scene);
  viewport.SetCamera("cam");
  hiddenViewport.SetCamera("cam");
  // Binding the second viewport to the hidden agent keeps it out of the visible count, which stays
  // at 1.
  hiddenViewport.SetAgent(hidden);
  EXPECT_EQ(scene->CountVisibleViewports(), 1);

  scene->mbAfterEffectEnabled = true;
  scene->mFXColor = Color::Blue;
  scene->mFXColorOpacity = 0.75f;
  scene->m2DShadowBIntensity = 0.5f;
  PostEffectParams& params = PostEffectParams::Frame();
  // The frame's shared parameters are reset so that each value checked below comes from
  // SetupFrameEffects.
  params = PostEffectParams();
  scene->SetHidden(true);
  uint32_t flags = 0x8;
  scene->SetupFrameEffects(camera, nullptr, flags);
  // A hidden scene writes a zero shadow intensity and gathers nothing, for the scene or for a
  // viewport.
  EXPECT_EQ(params.m2DShadowBIntensity, 0.0f);
  EXPECT_EQ(seen.mGathered, 0);
  EXPECT_EQ(seen.mViewportGathered, 0);

  scene->SetHidden(false);
  // Nonzero flags are set here so that the check below shows that a frame set up for a visible
  // scene clears them.
  scene->mRenderDirtyFlags = 0x5;
  scene->SetupFrameEffects(camera, nullptr, flags);
  EXPECT_EQ(params.m2DShadowBIntensity, 0.5f);
  EXPECT_EQ(params.mColor, Color::Blue);
  EXPECT_EQ(params.mColorOpacity, 0.75f);
  EXPECT_EQ(params.mRadialBlurScale, 0.5f);
  EXPECT_EQ(seen.mGathered, 1);
  EXPECT_EQ(seen.mCamera, camera);
  EXPECT_EQ(unseen.mGathered, 0);
  // One sorted entry in pass 3, with key 7, is the single instance from the seen object; the
  // unseen object added nothing.
  EXPECT_EQ(scene->mRenderPassLists.GetCount(3), 1);
  ASSERT_NE(scene->mRenderPassLists.GetSorted(3), nullptr);
  EXPECT_EQ(scene->mRenderPassLists.GetSorted(3)[0]->mSortKey, 7u);
  // The visible viewport gathers the visible object through its camera
  // agent; the hidden one gathers nothing.
  EXPECT_EQ(seen.mViewportGathered, 1);
  EXPECT_EQ(unseen.mViewportGathered, 0);
  EXPECT_EQ(viewport.mPassLists.GetCount(3), 1);
  ASSERT_NE(viewport.mPassLists.GetSorted(3), nullptr);
  EXPECT_EQ(hiddenViewport.mPassLists.GetCount(3), 0);
  EXPECT_EQ(scene->mRenderDirtyFlags, 0u);
  // The camera's colour override takes over from the next frame.
  SetKey(AgentNamed("cam"), "FX Color Enabled", true);
  scene->SetupFrameEffects(camera, nullptr, flags);
  EXPECT_EQ(params.mColor, Color::Red);
  // Once the camera's colour is enabled, its colour and opacity replace the scene's blue and 0.75.
  EXPECT_EQ(params.mColorOpacity, 0.5f);
  // The draw pipeline's views of the two.
  SceneRenderView sceneView;
  ASSERT_TRUE(Scene::FillRenderView(scene, sceneView));
  EXPECT_EQ(sceneView.mpViewCamera, camera);
  EXPECT_FALSE(sceneView.mbHidden);
  // A null scene, and below a null camera, make FillRenderView return false.
  EXPECT_FALSE(Scene::FillRenderView(nullptr, sceneView));
  CameraRenderView cameraView;
  ASSERT_TRUE(Camera::FillRenderView(camera, cameraView));
  EXPECT_EQ(cameraView.mpScene, scene);
  EXPECT_TRUE(cameraView.mbFXColorActive);
  EXPECT_TRUE(cameraView.mbHasAgent);
  EXPECT_EQ(cameraView.mFarClip, camera->GetFarClip());
  EXPECT_FALSE(Camera::FillRenderView(nullptr, cameraView));
  // Without a camera only the viewports gather.
  scene->SetupFrameEffects(nullptr, nullptr, flags);
  EXPECT_EQ(seen.mGathered, 2);
  // Worked counts: the frames of the two earlier setups gave 1/1 and then 2/2; this camera-less
  // frame adds only a viewport gathering, giving 2/3.
  EXPECT_EQ(seen.mViewportGathered, 3);

  viewport.mPassLists.AddInst(5, Z7RenderInst::Create());
  scene->ClearRenderPassLists();
  EXPECT_EQ(scene->mRenderPassLists.GetCount(3), 0);
  EXPECT_EQ(scene->mRenderPassLists.GetSorted(3), nullptr);
  // Clearing the scene's pass lists also empties its viewports' lists, as the pass-5 instance
  // added to the viewport shows.
  EXPECT_EQ(viewport.mPassLists.GetCount(5), 0);
  RenderFrameHeap().DestroyObjects();

  // The hook is installed before the Scene is built, so this scene gets a Shadow pass and forwards
  // both calls to it.
  Scene::Hooks().mCreateShadowPass = [](Scene&) -> SceneShadowPass* { return new Shadow; };
  Scene withShadows;
  EXPECT_TRUE(withShadows.RenderShadowMaps());
  EXPECT_TRUE(withShadows.ReleaseShadowTargets());
}

TEST(ShaderParamsDefaults, EverySlotAnswersItsNeutralValue) {
  ShaderParams p;
  EXPECT_EQ(p.GetBumpHeight(), 0.0f);
  EXPECT_EQ(p.GetBumpMap(), nullptr);
  EXPECT_EQ(p.GetSpecularColor(), Color(0, 0, 0, 1));
  EXPECT_FALSE(p.HasLightMap());
  EXPECT_EQ(p.GetAlphaMode(), 0);
  EXPECT_EQ(p.GetConstantScale(), Vector3(1, 1, 1));
  EXPECT_EQ(p.GetConstantColor(), Color(1, 1, 1, 1));
  EXPECT_EQ(p.GetProjectionMatrix(), nullptr);
  EXPECT_TRUE(p.GetToonSphericalNormalBoneName().empty());
  EXPECT_EQ(*p.GetLightingGroup(), Symbol());
  EXPECT_EQ(p.GetReceiveShadowIntensity(), 1.0f);
  EXPECT_TRUE(p.GetReceiveShadows());
  EXPECT_EQ(p.GetToonOutlineColor(), Color(1, 1, 1, 1));
  EXPECT_EQ(p.GetToonOutlineSize(), 1.0f);
  EXPECT_EQ(p.GetToonOffset(), Vector2());
  EXPECT_FALSE(p.NeedRenderOutline());
  EXPECT_EQ(p.GetSpecularOnAlpha(), 0.0f);
  // A derived light map makes HasLightMap true.
  struct WithLightMap : ShaderParams {
    // HasLightMap answers from the overridden GetLightMap, and a non-null return is enough to make
    // it true here.
    Z7Texture* GetLightMap() override { return reinterpret_cast<Z7Texture*>(this); }
  } lit;
  EXPECT_TRUE(lit.HasLightMap());
}

} // namespace
