// Navigation cameras in an open scene: the module, its keys, the time
// search against a numpy brute force, the per-frame step and the solve in
// every mode, and the camera binding area through the script host.
#include "Platform/Time/Clock.h"
#include "SceneLifecycleKit.h"
#include "animation/values/KeyframedValue.h"
#include "core/Timer.h"
#include "scene/modules/Camera.h"
#include "scene/navcam/CameraScriptFunctions.h"
#include "scene/navcam/NavCam.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A camera track computed from time: standing at (x0 + vx t, 0, z0), turned
// by a sin(w t) about +Y, then rolled by roll about its own +Z.
struct PoseTrack : AnimatedValueInterface<Transform> {
  PoseTrack(float x0_, float vx_, float z0_, float a_, float w_, float roll_ = 0.0f)
      : x0(x0_), vx(vx_), z0(z0_), a(a_), w(w_), roll(roll_) {
    mName = Symbol("absoluteNode");
  }
  Transform Pose(float t) const {
    const float yaw = a * std::sin(w * t);
    const Quaternion turn(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
    const Quaternion rolled(0.0f, 0.0f, std::sin(roll * 0.5f), std::cos(roll * 0.5f));
    return Transform(turn * rolled, Vector3(x0 + vx * t, 0.0f, z0));
  }
  void ComputeValue(void* out, float t, const float* contribution) override {
    DeliverAnimatedValue(*this, *static_cast<ComputedValue<Transform>*>(out), Pose(t), contribution);
  }
  float x0, vx, z0, a, w, roll;
};

// A constant "Field of View" track.
struct FovTrack : AnimatedValueInterface<float> {
  explicit FovTrack(float v) : value(v) { mName = Symbol("Field of View"); }
  void ComputeValue(void* out, float, const float* contribution) override {
    DeliverAnimatedValue(*this, *static_cast<ComputedValue<float>*>(out), value, contribution);
  }
  float value;
};

Vector3 Forward(const Quaternion& q) { return q.Rotate(Vector3(0.0f, 0.0f, 1.0f)); }

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

class NavCams : public scenetest::CameraSceneTest {
protected:
  void SetUp() override {
    CameraSceneTest::SetUp();
    plat::SetClockSource(&mClock);
    FrameClock::ResetForTesting();
    NavCam::WriteModuleDefaults(*Set(NavCam::kTemplateName).GetObject());
    PropertySet* both = Set("navcam_class.prop").GetObject();
    both->AddParent(Set("module_camera.prop"), false);
    both->AddParent(Set(NavCam::kTemplateName), false);
    PropertySet* navOnly = Set("navonly_class.prop").GetObject();
    navOnly->AddParent(Set(NavCam::kTemplateName), false);
    AgentModules::RegisterHook(AgentModules::eRowNavCam, &NavCam::SetupNavCamModule);
    RegisterCameraScriptFunctions();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    Scene::Hooks().mRaiseRenderDelay = [this](int32_t frames) { mDelays.push_back(frames); };
  }
  void TearDown() override {
    CameraSceneTest::TearDown();
    plat::SetClockSource(nullptr);
    FrameClock::ResetForTesting();
  }

  // "cam" (the view camera, a navigation camera at (0, 0, 0) aiming at
  // "target" at (0, 0, 10) without offset), "ref" at (10, 0, 10), "box"
  // (no camera) and, when asked, "cam2" (a second navigation camera, not
  // pushed).
  Scene* OpenRoom(bool second = false) {
    Scene* scene = MakeScene("Room.scene");
    const auto add = [&](const char* name, Handle<PropertySet> parent, Vector3 at, bool push) {
      Scene::AgentInfo* info = scene->AddAgentInfoDefault(name, parent);
      info->mAgentSceneProps.SetKeyValue(Symbol("Scene: Start Position"), &at, true);
      if (push) info->mAgentSceneProps.SetKeyValue(Symbol("Camera Push"), &push, true);
      return info;
    };
    Scene::AgentInfo* cam = add("cam", Set("navcam_class.prop"), Vector3(), true);
    cam->mAgentSceneProps.SetKeyValue(Symbol("NavCam - Target Agent"), &kTarget, true);
    const Vector3 none;
    cam->mAgentSceneProps.SetKeyValue(Symbol("NavCam - Target Offset"), &none, true);
    if (second) add("cam2", Set("navcam_class.prop"), Vector3(0.0f, 5.0f, 0.0f), false);
    add("target", Handle<PropertySet>(), Vector3(0.0f, 0.0f, 10.0f), false);
    add("ref", Handle<PropertySet>(), Vector3(10.0f, 0.0f, 10.0f), false);
    add("box", Set("navonly_class.prop"), Vector3(), false);
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    return scene;
  }
  static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)); }
  static NavCam* NavCamOf(const char* name) {
    Agent* agent = AgentNamed(name);
    return agent ? agent->GetNode()->GetObjData<NavCam>(Symbol(), false) : nullptr;
  }
  static Camera* CameraOf(const char* name) {
    Agent* agent = AgentNamed(name);
    return agent ? agent->GetNode()->GetObjData<Camera>(Symbol(), false) : nullptr;
  }
  template <class T>
  static void SetKey(const char* agent, const char* key, const T& value) {
    AgentNamed(agent)->GetAgentProps().GetObject()->SetKeyValue<T>(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }
  static void SetMode(const char* agent, int32_t mode) {
    NavCam::EnumMode m;
    m.mVal = mode;
    SetKey(agent, "NavCam - Mode", m);
  }
  // The frame delta every solve reads.
  void SetFrameTime(uint32_t milliseconds) {
    mClock.mMilliseconds += milliseconds;
    FrameClock::Update();
    ASSERT_NEAR(FrameClock::GetFrameTime(), milliseconds / 1000.0f, 1e-6f);
  }
  // A cached camera animation of length seconds with the given values,
  // handed to "cam" through its animation key.
  void GiveAnimation(const char* name, float length, std::vector<AnimationValueInterfaceBase*> values) {
    auto* anim = new Animation();
    anim->mLength = length;
    for (AnimationValueInterfaceBase* v : values) anim->mValues.Append(Ptr<AnimationValueInterfaceBase>(v));
    mCache.AddCachedObject(String(name), anim);
    AnimOrChore value;
    value.SetAnimation(Handle<Animation>(String(name)));
    SetKey("cam", "NavCam - Animation", value);
  }
  // A value no solve writes: stays when the solve stops early.
  static void MarkValues(NavCam* nav) {
    nav->mpTransformValue->mValue = Transform(Quaternion::Identity, Vector3(99.0f, 99.0f, 99.0f));
    nav->mpFovValue->mValue = -1.0f;
  }
  static bool Untouched(NavCam* nav) { return nav->mpTransformValue->mValue.mTrans == Vector3(99.0f, 99.0f, 99.0f); }

  std::string Lua(const std::string& expression) {
    Output();
    EXPECT_EQ(Run("print(tostring(" + expression + "))"), "");
    const Lines out = Output();
    std::string last = out.empty() ? "?" : out.back();
    while (!last.empty() && last.back() == '\n') last.pop_back();
    return last;
  }
  Lines ScriptErrors() {
    Lines out;
    for (const auto& line : mConsole.Lines())
      if (line.channel == "ScriptError") out.push_back(line.text);
    mConsole.Clear();
    return out;
  }

  static inline const String kTarget{"target"};
  plat::FakeClockSource mClock;
  std::vector<int32_t> mDelays;
};

TEST_F(NavCams, AttachesOnlyWithBothTemplatesAndTakesTheKeys) {
  OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(NavCamOf("box"), nullptr) << "the navigation template alone makes no navigation camera";
  EXPECT_EQ(NavCamOf("target"), nullptr);
  EXPECT_EQ(nav->GetAgent(), AgentNamed("cam"));
  EXPECT_EQ(nav->mpCamera, CameraOf("cam"));
  // The template's values reached the fields at binding.
  EXPECT_EQ(nav->mMode, NavCam::eLookAt);
  EXPECT_EQ(nav->mHorizontalTriggerPercentage, 0.4f);
  EXPECT_EQ(nav->mVerticalTriggerPercentage, 0.4f);
  EXPECT_EQ(nav->mTargetNodeName, "LookHere");
  EXPECT_EQ(nav->mTargetAgentName, "target");
  EXPECT_EQ(nav->mDynamicConversationReferenceAgent, "cam_nav");
  EXPECT_EQ(nav->mDynamicConversationDistance, 2.0f);
  EXPECT_TRUE(nav->mbResetOnActivate);
  EXPECT_EQ(nav->mOrbitMin.mR, 0.0001f);
  EXPECT_EQ(nav->mOrbitMax.mR, 9999.0f);
  // Its controller: named for the agent, priority -1000, stopped.
  ASSERT_TRUE(nav->mpController);
  EXPECT_EQ(nav->mpController->mName, Symbol("cam - Internal NavCam controller"));
  EXPECT_EQ(nav->mpController->mPriority, -1000);
  EXPECT_FALSE(nav->mpController->IsActive());
  // Its two values, transform first.
  ASSERT_EQ(nav->mValues.mSize, 2);
  EXPECT_EQ(nav->mValues.mpStorage[0]->mName, Symbol("absoluteNode"));
  EXPECT_EQ(nav->mValues.mpStorage[0]->GetValueKind(), 4);
  EXPECT_EQ(nav->mValues.mpStorage[1]->mName, Symbol("Field of View"));
  EXPECT_EQ(nav->mValues.mpStorage[1]->GetValueKind(), 5);
  EXPECT_EQ(nav->mpFovValue->mContribution, 0.0f);
}

TEST_F(NavCams, TimeSearchMatchesABruteForceOnTheFinestGrid) {
  OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  nav->mpTarget = AgentNamed("target");
  const struct {
    float x0, vx, z0, a, w, px, pz, length;
  } cases[] = {
      // Each sways too little to turn back: one smallest distance.
      {-2.0f, 1.0f, -5.0f, 0.05f, 0.7f, 0.537f, 10.0f, 5.0f},
      {3.0f, -0.5f, 0.0f, 0.02f, 1.3f, 1.0f, 8.0f, 10.0f},
      {-15.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.12345f, 20.0f, 30.0f},
      {0.0f, 0.25f, 0.0f, -0.01f, 1.0f, 0.9f, 12.0f, 7.3f},
  };
  std::string input;
  std::vector<float> found;
  int n = 0;
  for (const auto& c : cases) {
    char line[256];
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g 0 %.9g %.9g\n", c.x0, c.vx, c.z0, c.a, c.w, c.px,
                  c.pz, c.length);
    input += line;
    const std::string name = "track" + std::to_string(n++) + ".anm";
    GiveAnimation(name.c_str(), c.length, {new PoseTrack(c.x0, c.vx, c.z0, c.a, c.w)});
    found.push_back(nav->FindClosestAnimationTime(Vector3(c.px, 0.0f, c.pz)));
  }
  const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/navcam_search.py"}, {}, input);
  ASSERT_EQ(oracle.exitCode, 0);
  std::istringstream lines(oracle.out);
  for (size_t i = 0; i < found.size(); ++i) {
    double want = 0;
    ASSERT_TRUE(lines >> want);
    EXPECT_NEAR(found[i], want, 1.5e-4) << "case " << i;
  }
}

TEST_F(NavCams, TimeSearchEdgeCases) {
  OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  // Without a live target: 0 before anything is evaluated.
  GiveAnimation("empty.anm", 0.0f, {new PoseTrack(0, 0, 0, 0, 0)});
  EXPECT_EQ(nav->FindClosestAnimationTime(Vector3(0, 0, 10)), 0.0f);
  nav->mpTarget = AgentNamed("target");
  // Length 0 takes no sample.
  EXPECT_EQ(nav->FindClosestAnimationTime(Vector3(0, 0, 10)), 9999999.0f);
  // Behind the camera at every time: never visible, the earliest of the
  // equal off-axis distances.
  GiveAnimation("behind.anm", 2.0f, {new PoseTrack(-1.0f, 1.0f, 20.0f, 0.0f, 0.0f)});
  EXPECT_EQ(nav->FindClosestAnimationTime(Vector3(0.3f, 0, 10)), 0.0f);
  // Best at 2600.3 s, where a 0.0001 s step no longer moves a single-precision
  // time: the search still ends, on the third pass's sample.
  GiveAnimation("long.anm", 3000.0f, {new PoseTrack(-2600.0f, 1.0f, 0.0f, 0.0f, 0.0f)});
  EXPECT_NEAR(nav->FindClosestAnimationTime(Vector3(0.3f, 0, 10)), 2600.3f, 0.002f);
  // A track without "absoluteNode": reported once, and the search answers 0.
  mConsole.Clear();
  nav->mbMoving = false;
  GiveAnimation("noabs.anm", 3.0f, {new FovTrack(30.0f)});
  EXPECT_TRUE(TakeLines() ==
              Lines{"NavCam::SetAnimation:\"noabs.anm\" does not have absoulte position and rotations data!\n"});
  EXPECT_TRUE(nav->mbMoving);
  EXPECT_EQ(nav->mpFovValue->mContribution, 1.0f) << "its field-of-view track still applies";
  EXPECT_EQ(nav->FindClosestAnimationTime(Vector3(0, 0, 10)), 0.0f);
  // An empty animation clears it without touching mbMoving.
  nav->mbMoving = false;
  SetKey("cam", "NavCam - Animation", AnimOrChore());
  EXPECT_FALSE(nav->mpAnimation);
  EXPECT_EQ(nav->mpFovValue->mContribution, 0.0f);
  EXPECT_FALSE(nav->mbMoving);
}

TEST_F(NavCams, OrbitOffsetWaitsForBothLimitsAndLaterLimitsDoNotReclamp) {
  OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  // Unbound and bound again without limits known: the offset waits.
  nav->mOrbitFlags = 0;
  nav->SetOrbitOffset(Polar(20000.0f, 0.5f, 0.0f));
  EXPECT_EQ(nav->mOrbitPos.mR, 1.0f);
  nav->SetOrbitMin(Polar(0.0001f, -99999.0f, -99999.0f));
  nav->SetOrbitMax(Polar(9999.0f, 99999.0f, 99999.0f));
  EXPECT_EQ(nav->mOrbitPos.mR, 1.0f) << "the limits alone do not apply it";
  NavCam::PeriodicCall();
  EXPECT_EQ(nav->mOrbitPos.mR, 9999.0f);
  EXPECT_EQ(nav->mOrbitPos.mTheta, 0.5f);
  EXPECT_EQ(nav->mOrbitFlags, 0x7u);
  // With both limits known an offset is clamped at once; a later limit
  // leaves the offset in use alone.
  SetKey("cam", "NavCam - Orbit Offset", Polar(0.00001f, 0.0f, 0.0f));
  EXPECT_EQ(nav->mOrbitPos.mR, 0.0001f);
  SetKey("cam", "NavCam - Orbit Min", Polar(3.0f, 0.0f, 0.0f));
  EXPECT_EQ(nav->mOrbitPos.mR, 0.0001f);
  SetKey("cam", "NavCam - Orbit Offset", Polar(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(nav->mOrbitPos.mR, 3.0f);
}

TEST_F(NavCams, EveryModesGoalAndAim) {
  Scene* scene = OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  Agent* cam = AgentNamed("cam");
  // The scene start keys that eScenePosition reads.
  PropertySet* start = cam->GetFirstRuntimePropsParent().GetObject();
  ASSERT_NE(start, nullptr);
  const Vector3 startPos(1.0f, 2.0f, 3.0f);
  Quaternion startQuat;
  startQuat.SetEuler(0.0f, 0.7f, 0.0f);
  start->SetKeyValue(Symbol("Scene: Start Position"), &startPos, true);
  start->SetKeyValue(Symbol("Scene: Start Quaterion"), &startQuat, true);
  SetKey("cam", "NavCam - Home Position", Vector3(5.0f, 0.0f, 0.0f));
  SetKey("cam", "NavCam - Dynamic Conversation Reference Agent", String("ref"));
  SetKey("cam", "NavCam - Orbit Offset", Polar(4.0f, 0.5f, 0.3f));
  auto* track = new PoseTrack(-2.0f, 1.0f, -5.0f, 0.05f, 0.7f, 0.4f);
  GiveAnimation("modes.anm", 5.0f, {track});
  SetKey("cam", "NavCam - Animation Time", 1.5f);
  NavCam::PeriodicCall(); // resolves the target
  ASSERT_EQ(nav->mpTarget.Get(), AgentNamed("target"));
  ASSERT_EQ(scene->GetViewCamera(), CameraOf("cam"));

  const Vector3 home(5.0f, 0.0f, 0.0f), aim(0.0f, 0.0f, 10.0f);
  Vector3 orbit;
  Polar(4.0f, 0.5f, 0.3f).ToVector3(orbit);
  const struct {
    int32_t mode;
    const char* name;
  } modes[] = {{NavCam::eNone, "eNone"},
               {NavCam::eLookAt, "eLookAt"},
               {NavCam::eOrbit, "eOrbit"},
               {NavCam::eAnimation_Track, "eAnimation_Track"},
               {NavCam::eAnimation_Time, "eAnimation_Time"},
               {NavCam::eAnimation_Pos_ProceduralLookAt, "eAnimation_Pos_ProceduralLookAt"},
               {NavCam::eScenePosition, "eScenePosition"},
               {NavCam::eDynamicConversationCamera, "eDynamicConversationCamera"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    SetMode("cam", m.mode);
    nav->mAnimationTime = 1.5f;
    nav->Settle(true); // snaps: reset on activate is set
    const Transform got = nav->mpTransformValue->mValue;
    const float t = nav->mAnimationTime;
    Vector3 position, lookAt;
    bool poseRotation = false;
    switch (m.mode) {
      case NavCam::eNone: position = home, lookAt = Vector3(0, 0, 1); break;
      case NavCam::eLookAt: position = home, lookAt = aim; break;
      case NavCam::eOrbit: position = aim + orbit, lookAt = aim; break;
      case NavCam::eAnimation_Track: position = track->Pose(t).mTrans, poseRotation = true; break;
      case NavCam::eAnimation_Time:
        EXPECT_EQ(t, 1.5f);
        position = track->Pose(t).mTrans, lookAt = position + Forward(track->Pose(t).mRot);
        break;
      case NavCam::eAnimation_Pos_ProceduralLookAt: position = track->Pose(t).mTrans, lookAt = aim; break;
      case NavCam::eScenePosition: position = startPos, lookAt = startPos + Forward(startQuat); break;
      case NavCam::eDynamicConversationCamera: position = Vector3(2.0f, 0.0f, 10.0f), lookAt = aim; break;
    }
    ExpectNear(got.mTrans, position);
    if (poseRotation) {
      const Quaternion want = track->Pose(t).mRot; // roll included
      EXPECT_NEAR(std::fabs(got.mRot.Dot(want)), 1.0f, 1e-5f);
    } else {
      ExpectNear(Forward(got.mRot), Normalized(lookAt - position));
      // Yaw and pitch only: the camera's right axis stays level.
      EXPECT_NEAR(got.mRot.Rotate(Vector3(1, 0, 0)).y, 0.0f, 1e-5f);
    }
    EXPECT_EQ(nav->mpController->IsActive(), m.mode != NavCam::eNone);
    EXPECT_FALSE(nav->mbMoving) << "a snap settles";
  }
  // The searched time is the time search's answer for the aim point.
  SetMode("cam", NavCam::eAnimation_Track);
  nav->Settle(true);
  EXPECT_EQ(nav->mpController->GetTime(), nav->mAnimationTime);
  EXPECT_EQ(nav->mAnimationTime, nav->FindClosestAnimationTime(aim));
  // eAnimation_Time clamps its time into the animation.
  SetMode("cam", NavCam::eAnimation_Time);
  for (const auto& [given, used] : {std::pair{7.0f, 5.0f}, std::pair{-1.0f, 0.0f}}) {
    nav->mAnimationTime = given;
    nav->Settle(true);
    EXPECT_EQ(nav->mAnimationTime, used);
    ExpectNear(nav->mpTransformValue->mValue.mTrans, track->Pose(used).mTrans);
  }
}

TEST_F(NavCams, TriggerBoxMarginIsInside) {
  OpenRoom();
  NavCam* nav = NavCamOf("cam");
  Camera* view = CameraOf("cam");
  ASSERT_TRUE(nav && view);
  NavCam::PeriodicCall();
  // An aim point off to one side.
  Node* target = AgentNamed("target")->GetNode();
  target->SetLocalPosition(Vector3(3.0f, 0.0f, 10.0f));
  float x = view->WorldPosToViewportPos(target->GetGlobalPosition()).x;
  if (x > 0.5f) {
    target->SetLocalPosition(Vector3(-3.0f, 0.0f, 10.0f));
    x = view->WorldPosToViewportPos(target->GetGlobalPosition()).x;
  }
  ASSERT_LT(x, 0.5f);
  SetKey("cam", "NavCam - Trigger Vertical Percentage", 0.0f);
  nav->mbResetPending = false;
  nav->mbMoving = false;
  const struct {
    float margin;
    bool moves;
  } cases[] = {{x, false}, {std::nextafter(x, 1.0f), true}, {0.6f, true}, {0.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.margin);
    SetKey("cam", "NavCam - Trigger Horizontal Percentage", c.margin);
    MarkValues(nav);
    nav->mbMoving = false;
    nav->Update();
    EXPECT_EQ(Untouched(nav), !c.moves);
  }
}

TEST_F(NavCams, DampeningByFrameTimeAndTheFieldOfViewTrack) {
  Scene* scene = OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  NavCam::PeriodicCall();
  SetKey("cam", "NavCam - Home Position", Vector3(4.0f, 0.0f, 0.0f));
  SetFrameTime(100);
  const struct {
    float dampen;
    float x;     // the position written
    bool moving; // after the solve
  } cases[] = {
      {0.0f, 4.0f, false},  // no dampening: at the goal, settled
      {5.0f, 2.0f, true},   // half the way
      {100.0f, 4.0f, false} // capped at the whole way: there at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dampen);
    SetKey("cam", "NavCam - Dampen", c.dampen);
    nav->mbResetPending = false;
    nav->mbMoving = true; // the aim stays in the box: only a moving camera solves
    nav->Update();
    ExpectNear(nav->mpTransformValue->mValue.mTrans, Vector3(c.x, 0.0f, 0.0f));
    EXPECT_EQ(nav->mbMoving, c.moving);
  }
  // With f at 1 the field of view moves 0.9 of the way from the view
  // camera's towards the track's, and has not settled.
  GiveAnimation("fov.anm", 2.0f, {new FovTrack(30.0f)});
  nav->mbResetPending = false;
  nav->Update();
  EXPECT_FLOAT_EQ(nav->mpFovValue->mValue, 60.0f + (30.0f - 60.0f) * 0.9f);
  EXPECT_TRUE(nav->mbMoving);
  // Scene time scale 0 freezes the camera.
  scene->mTimeScale = 0.0f;
  MarkValues(nav);
  nav->Settle(true);
  NavCam::PeriodicCall();
  EXPECT_TRUE(Untouched(nav));
}

TEST_F(NavCams, SettleAndTheResetFlag) {
  OpenRoom();
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  NavCam::PeriodicCall();
  EXPECT_FALSE(nav->mbResetPending) << "cleared after each solve";
  MarkValues(nav);
  nav->Settle(false);
  EXPECT_FALSE(nav->mbResetPending);
  EXPECT_TRUE(Untouched(nav));
  nav->Settle(true);
  EXPECT_TRUE(nav->mbResetPending) << "kept until the next step";
  EXPECT_FALSE(Untouched(nav));
  // The reset key sets and clears a pending snap.
  SetKey("cam", "NavCam - Reset on Activate", false);
  EXPECT_FALSE(nav->mbResetPending);
  SetKey("cam", "NavCam - Reset on Activate", true);
  EXPECT_TRUE(nav->mbResetPending);
  // ResetAll: every camera, and the next frame is not drawn.
  nav->mbResetPending = false;
  mDelays.clear();
  NavCam::ResetAll();
  EXPECT_TRUE(nav->mbResetPending);
  EXPECT_EQ(mDelays, std::vector<int32_t>{1});
}

TEST_F(NavCams, InactiveCamerasStopAndCamerasStepInCreationOrder) {
  OpenRoom(true);
  NavCam* first = NavCamOf("cam");
  NavCam* second = NavCamOf("cam2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(NavCam::GetList().GetHead(), first);
  EXPECT_EQ((LinkedList<NavCam, 0>::Next(first)), second);
  second->mpController->Play();
  second->mbResetPending = false;
  NavCam::PeriodicCall();
  EXPECT_FALSE(second->mpController->IsActive());
  EXPECT_TRUE(second->mbResetPending);
  EXPECT_TRUE(first->mpController->IsActive());
  // Both always active, each missing its target: one line each, in order,
  // and only until a target key changes.
  SetKey("cam", "NavCam - Target Agent", String("nobody1"));
  SetKey("cam2", "NavCam - Target Agent", String("nobody2"));
  SetKey("cam2", "NavCam - Always Active", true);
  mConsole.Clear();
  NavCam::PeriodicCall();
  NavCam::PeriodicCall();
  EXPECT_EQ(TakeLines(), (Lines{"NavCam::PeriodicCall: Unable to find \"nobody1\"\n",
                                "NavCam::PeriodicCall: Unable to find \"nobody2\"\n"}));
}

// ------------------------------------------------------------ the binding area

TEST_F(NavCams, CameraScriptFunctions) {
  Scene* scene = OpenRoom(true);
  NavCam* nav = NavCamOf("cam");
  ASSERT_NE(nav, nullptr);
  NavCam::PeriodicCall();

  // CameraSettle: true unless exactly two arguments.
  const struct {
    const char* call;
    bool pending;
  } settles[] = {{"CameraSettle('cam')", true},
                 {"CameraSettle('cam', false)", false},
                 {"CameraSettle('cam', true)", true},
                 {"CameraSettle('cam', false, false)", true},
                 {"CameraSettle('box', false)", false}};
  for (const auto& s : settles) {
    nav->mbResetPending = !s.pending;
    if (std::string(s.call).find("box") != std::string::npos) nav->mbResetPending = false;
    EXPECT_EQ(Run(s.call), "");
    EXPECT_EQ(nav->mbResetPending, s.pending) << s.call;
  }

  // Mode names compared exactly.
  const struct {
    const char* name;
    int32_t mode;
  } modes[] = {{"elookat", NavCam::eLookAt}, {"eAnimation_Time", 5},     {"eScenePosition", 5},
               {"eOrbit", NavCam::eOrbit},   {"EORBIT", NavCam::eOrbit}, {"eAnimation_Pos_ProceduralLookAt", 6},
               {"eNone", NavCam::eNone}};
  SetMode("cam", NavCam::eLookAt);
  for (const auto& m : modes) {
    EXPECT_EQ(Run(std::string("CameraSetNavMode('cam', '") + m.name + "')"), "");
    PropertySet::FlushPendingCallbacks();
    EXPECT_EQ(nav->mMode, m.mode) << m.name;
  }

  // Field of view: the camera changes, its key keeps its value.
  EXPECT_EQ(Lua("CameraGetFOV('cam')"), "60");
  EXPECT_EQ(Run("CameraSetFOV('cam', 45)"), "");
  EXPECT_EQ(Lua("CameraGetFOV('cam')"), "45");
  float key = 0;
  ASSERT_TRUE(AgentNamed("cam")->GetAgentProps().GetObject()->GetKeyValue(Symbol("Field of View"), key, 1));
  EXPECT_EQ(key, 60.0f);

  // Activating the view camera changes no layer, and still skips a frame.
  mDelays.clear();
  mConsole.Clear();
  EXPECT_EQ(Run("CameraActivate('cam')"), "");
  EXPECT_EQ(mDelays, std::vector<int32_t>{1});
  EXPECT_EQ(scene->GetViewCamera(), CameraOf("cam"));
  EXPECT_EQ(Run("CameraActivate('cam2')"), "");
  EXPECT_EQ(scene->GetViewCamera(), CameraOf("cam2"));
  EXPECT_EQ(Run("CameraPush('cam')"), "");
  EXPECT_EQ(scene->GetViewCamera(), CameraOf("cam"));
  EXPECT_EQ(Run("CameraPop('cam')"), "");
  EXPECT_EQ(scene->GetViewCamera(), CameraOf("cam2"));

  // The key setters.
  EXPECT_EQ(Run("CameraSetNavTarget('cam', 'ref')"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(nav->mTargetAgentName, "ref");
  EXPECT_EQ(Run("CameraSetNavTarget('cam', 'nobody')"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(nav->mTargetAgentName, "ref");
  EXPECT_EQ(Run("CameraSetNavTargetOffset('cam', 1, 2, 3)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(nav->mTargetOffset, Vector3(1, 2, 3));
  EXPECT_EQ(Run("CameraSetNavTargetOffset('cam', {x = 4, y = 5, z = 6})"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(nav->mTargetOffset, Vector3(0, 0, 0));
  EXPECT_EQ(Run("CameraSetNavHome('cam', 7, 8, 9)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(nav->mHomePos, Vector3(7, 8, 9));
  EXPECT_EQ(Run("CameraSetNavResetOnActivate('cam', false)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_FALSE(nav->mbResetOnActivate);
  nav->mbMoving = true;
  EXPECT_EQ(Run("CameraSetNavChore('cam', 'missing')"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_FALSE(nav->mpAnimation);
  EXPECT_TRUE(nav->mbMoving) << "an empty value leaves mbMoving alone";

  // Settled: false only for a navigation camera still moving.
  EXPECT_EQ(Lua("CameraGetSettled('cam')"), "false");
  nav->mbMoving = false;
  EXPECT_EQ(Lua("CameraGetSettled('cam')"), "true");
  EXPECT_EQ(Lua("CameraGetSettled('box')"), "true");
  EXPECT_EQ(Lua("CameraGetSettled('nobody')"), "true");
  EXPECT_EQ(Lua("CameraGetFOV('nobody')"), "0");

  // The six that need a camera, on an agent without one.
  ScriptErrors();
  const char* six[] = {"CameraActivate('box')", "CameraGetScreenPosFromWorldPos('box', {x = 0, y = 0, z = 1})",
                       "CameraPush('box')",     "CameraPop('box')",
                       "CameraGetFOV('box')",   "CameraSetFOV('box', 10)"};
  for (const char* call : six) {
    EXPECT_EQ(Run(call), "");
    EXPECT_EQ(ScriptErrors(), Lines{"Agent \"box\" is not a camera.\n"}) << call;
  }
  EXPECT_EQ(Lua("CameraGetScreenPosFromWorldPos('box', {x = 0, y = 0, z = 1})"), "nil");
  EXPECT_EQ(Lua("CameraGetFOV('box')"), "0");
  EXPECT_EQ(Lua("CameraGetScreenPosFromWorldPos('cam', {x = 0, y = 0, z = 10}).z"), "10");

  // A scene without camera layers: no layer changes, the frame still skips.
  ASSERT_NE(scene->GetViewCamera(), nullptr);
  scene->DeleteAllCameraLayers();
  EXPECT_EQ(scene->GetViewCamera(), nullptr);
  mDelays.clear();
  EXPECT_EQ(Run("CameraActivate('cam') CameraPop('cam') CameraPush('cam')"), "");
  EXPECT_EQ(mDelays, std::vector<int32_t>{1});
  EXPECT_EQ(scene->GetBottomCameraLayer(), nullptr);
}

} // namespace
