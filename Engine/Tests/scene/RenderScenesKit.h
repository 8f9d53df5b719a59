#pragma once
// Scenes drawn by the frame render driver on the headless device: a
// recording render object that fills every pass of the flag word it is
// handed, and the buckets each frame renders, described one per line.
#include "Platform/Direct3D/D3D9.h"
#include "Platform/Time/Clock.h"
#include "SceneLifecycleKit.h"
#include "core/LinearHeap.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/RenderTargetTable.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/PostEffectParams.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderObjectViewport.h"
#include "render/objects/RenderScenes.h"

#include <memory>
#include <string>
#include <vector>

namespace scenetest {

// Puts one instance into every pass of the flag word it is handed.
struct DriverRecordingObject : RenderObjectInterface {
  DriverRecordingObject(Scene* scene, Agent* agent) : RenderObjectInterface(scene) {
    SetAgent(agent);
    mRenderDirty = 0;
  }
  void AddRenderInsts(RenderInstContext* context) override {
    (context->mbViewport ? mViewportFlags : mFlags) = context->mFlags;
    for (int pass = 0; pass < Z7RenderPassLists::kPassCount; ++pass)
      if (context->mFlags & (1u << pass)) context->mpPassLists->AddInst(pass, Z7RenderInst::Create());
  }
  void Notify(void*) override {}
  uint32_t mFlags = 0;
  uint32_t mViewportFlags = 0;
};

// "stage @target CD passes nN fin": what one bucket did.
inline std::string DriverDescribe(const RenderBucketReport& r) {
  std::string out = r.mStage == RenderBucketReport::kDirect ? "D" : std::to_string(r.mStage);
  out += " @" + std::to_string(r.mTargetId) + " ";
  out += r.mbClearColor ? "C" : "-";
  out += r.mbClearDepth ? "D" : "-";
  std::string passes;
  for (int pass = 0; pass < 27; ++pass)
    if (r.mPasses & (1u << pass)) passes += (passes.empty() ? "" : ",") + std::to_string(pass);
  out += " " + passes + " n" + std::to_string(r.mInstanceCount);
  if (r.mpViewport) out += " vp";
  if (r.mbFinish) out += " fin";
  return out;
}

class RenderScenesTest : public CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    InitMainThread();
    plat::d3d9::ResetStandIn();
    // The tests read what the device did: its calls, draws and uploads.
    plat::d3d9::GetRecorder().logCalls = true;
    plat::d3d9::GetRecorder().recordDraws = true;
    RenderDeviceTesting::ResetState();
    RenderDeviceTesting::SetProcessorCount(4);
    Z7RenderStateBlock::InitLayout();
    Z7SamplerStateBlock::InitLayout();
    mpPrefs = new PropertySet;
    mCache.AddCachedObject("prefs.prop", mpPrefs, GetMetaClassDescription<PropertySet>())->SetPurgeable(false);
    RenderDevice::Hooks() = RenderHooks();
    RenderDevice::Hooks().mPreferences = [this] { return mpPrefs; };
    RenderDevice::Hooks().mSceneView = Scene::FillRenderView;
    RenderDevice::Hooks().mCameraView = Camera::FillRenderView;
    ResetRenderScenesState();
    RenderScenesListeners().mOnBucket = [this](const RenderBucketReport& r) {
      mBuckets.push_back(DriverDescribe(r));
      mMarks.push_back(r.mbClearColor ? r.mClearColor : Color());
    };
    PostEffectParams::Frame() = PostEffectParams();
    SetRenderFrameFlags(~0u, false);
    ClearAfterEffectQueues();
    SetDimAmount(0.0f);
    Z7EffectManagerTesting::SetQuality(0, 0);
  }
  void TearDown() override {
    RenderScenesListeners() = RenderScenesListener();
    ResetRenderScenesState();
    SetDimAmount(0.0f);
    Z7EffectManagerTesting::SetQuality(0, 0);
    mObjects.clear();
    CameraSceneTest::TearDown();
    RenderFrameHeap().DestroyObjects();
    RenderDeviceTesting::ResetState();
    RenderDeviceTesting::SetProcessorCount(0);
    RenderDevice::Hooks() = RenderHooks();
    plat::d3d9::ResetStandIn();
  }

  bool CreateDevice(int antialiasing = 0) {
    const bool windowed = true;
    const Vector2 size(800.0f, 600.0f);
    mpPrefs->SetKeyValue<bool>(Symbol("Windowed"), &windowed, true);
    mpPrefs->SetKeyValue<Vector2>(Symbol("Window Size"), &size, true);
    mpPrefs->SetKeyValue<int>(Symbol("Fullscreen anti-aliasing quality"), &antialiasing, true);
    return RenderDevice::CreateDevice(7) && RenderDevice::GetMultisampleLevel() == antialiasing;
  }
  // A scene with a camera "cam" and an agent "box" drawn by a recording
  // object; after effects on.
  Scene* OpenDriverRoom() {
    Scene* scene = MakeScene("Room.scene", {"box"});
    Scene::AgentInfo* info = scene->AddAgentInfoDefault("cam", Set("module_camera.prop"));
    const bool push = true;
    info->mAgentSceneProps.SetKeyValue(Symbol("Camera Push"), &push, true);
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    scene->mbAfterEffectEnabled = true;
    AddObjects(scene, "box", 1);
    return scene;
  }
  static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
  static Camera* CameraOf(const char* name) { return AgentNamed(name)->GetNode()->GetObjData<Camera>(Symbol(), false); }
  template <class T>
  static void SetKey(Agent* agent, const char* key, const T& value) {
    agent->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  // n more recording objects on the agent.
  void AddObjects(Scene* scene, const char* agent, int n) {
    for (int i = 0; i < n; ++i)
      mObjects.push_back(std::make_unique<DriverRecordingObject>(scene, Agent::FindAgent(Symbol(agent))));
  }
  DriverRecordingObject& Object(size_t i = 0) { return *mObjects[i]; }
  // One frame as the render frame runs it: the driver, then the lists
  // emptied and the frame heap reset after the present. The buckets it
  // rendered.
  std::vector<std::string> Frame() {
    mBuckets.clear();
    mMarks.clear();
    EXPECT_TRUE(RenderScenes());
    for (Scene* scene = Scene::GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
      scene->ClearRenderPassLists();
    RenderFrameHeap().DestroyObjects();
    return mBuckets;
  }

  PropertySet* mpPrefs = nullptr;
  std::vector<std::unique_ptr<DriverRecordingObject>> mObjects;
  std::vector<std::string> mBuckets;
  std::vector<Color> mMarks;
};

} // namespace scenetest
