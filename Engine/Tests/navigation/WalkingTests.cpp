// Walking agents on a scene the cache holds: the walk animator's slots and
// companions, the forward animation's speed matching, the path mover on the
// walk boxes, the path binding area through the script host and the
// footsteps module, each driven frame by frame with a fixed delta.
#include "../scene/SceneLifecycleKit.h"
#include "Platform/Time/Clock.h"
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Mover.h"
#include "animation/values/SingleValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreInst.h"
#include "core/Heap.h"
#include "core/Periodic.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "navigation/agents/FootSteps.h"
#include "navigation/agents/PathMover.h"
#include "navigation/agents/PathScriptFunctions.h"
#include "navigation/agents/PathTo.h"
#include "navigation/agents/WalkAnimator.h"
#include "resource/io/RefusedFiles.h"
#include "scene/agent/Node.h"
#include "script/ThreadScriptFunctions.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kWalkingSpeed = 1.5f; // the forward animation's "relativeNode" z, per second
constexpr uint32_t kWalkingFrameMs = 16;

class Walking : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    InstallNavigationAgentHooks();
    WalkAnimator::ResetPrioritiesForTesting();
    RegisterPathScriptFunctions();
    RegisterThreadScriptFunctions();
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::ePath).mpFirst);
    ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(ScriptBindingArea::eThread).mpFirst);
    plat::SetClockSource(&mClock);
    FrameClock::ResetForTesting();
    svm::RuntimeRandomSeed(1);
    WalkAnimator::CreateModuleProps(*Set("module_walk_animator.prop").GetObject());
    PathTo::CreateModuleProps(*Set("module_path_to.prop").GetObject());
    PropertySet* robot = Set("robot.prop").GetObject();
    robot->AddParent(Set("module_walk_animator.prop"), false);
    robot->AddParent(Set("module_path_to.prop"), false);
    // A 4 x 2 floor at height 0, then a 1 x 2 leg up to z = 4 at x 3..4:
    // an L whose corner the path must turn.
    mBoxes = new WalkBoxes();
    auto cell = [&](int x, int z) {
      mBoxes->AddTri(Vector3(x, 0, z), Vector3(x, 0, z + 1), Vector3(x + 1, 0, z), false);
      mBoxes->AddTri(Vector3(x + 1, 0, z + 1), Vector3(x + 1, 0, z), Vector3(x, 0, z + 1), false);
    };
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 4; ++x) cell(x, z);
    cell(3, 2);
    cell(3, 3);
    mCache.AddCachedObject("room.wbox", mBoxes);
    MakeAnimation("walk.anm", 1.0f, Vector3(0, 0, kWalkingSpeed));
    MakeAnimation("idle.anm", 2.0f, Vector3());
    MakeAnimation("idle2.anm", 3.0f, Vector3());
    MakeAnimation("talk.anm", 1.0f, Vector3());
  }
  void TearDown() override {
    Scene::CloseAllScenes();
    PlaybackController::PurgeUnreferenced();
    Scene::Hooks().mSetWalkAnimatorHidden = nullptr;
    GetChoreHooks().mSuppressNextMotion = nullptr;
    WalkAnimator::ResetPrioritiesForTesting();
    plat::SetClockSource(nullptr);
    FrameClock::ResetForTesting();
    SceneLifecycleTest::TearDown();
  }

  Animation* MakeAnimation(const char* name, float length, const Vector3& velocity) {
    auto* animation = new Animation();
    animation->mName = Symbol(name);
    animation->mLength = length;
    auto* value = new SingleValue<Transform>();
    value->mName = Symbol("relativeNode");
    value->mValue = Transform(Quaternion(), velocity);
    animation->mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
    mCache.AddCachedObject(name, animation);
    return animation;
  }
  static AnimOrChore Anim(const char* name) {
    AnimOrChore v;
    v.SetAnimation(Handle<Animation>(String(name)));
    return v;
  }

  // "Room.scene" with "robot" at (0.5, 0, 0.5) facing +z, standing with
  // "idle.anm" and walking with "walk.anm" unless the keys say otherwise.
  Scene* OpenRoom(const std::function<void(Scene::AgentInfo*)>& keys = nullptr) {
    Scene* scene = MakeScene("Room.scene");
    Scene::AgentInfo* robot = Add(scene, "robot", "robot.prop", Vector3(0.5f, 0, 0.5f));
    Put(robot, "Walk Animation - Idle", Anim("idle.anm"));
    Put(robot, "Walk Animation - Forward", Anim("walk.anm"));
    if (keys) keys(robot);
    scene->SetWalkBoxes(Handle<WalkBoxes>(String("room.wbox")));
    Scene::SetPendingOpen("Room.scene", "");
    Scene::ProcessRequests();
    mRobot = Agent::FindAgent(Symbol("robot"));
    EXPECT_NE(mRobot, nullptr);
    return scene;
  }
  WalkAnimator* Walker() const { return WalkAnimator::FromAgent(mRobot); }
  PropertySet* Props() const { return mRobot->mhAgentProps.GetObject(); }
  template <class T>
  void SetKey(const char* key, const T& value) {
    Props()->SetKeyValue(Symbol(key), &value, true);
    PropertySet::FlushPendingCallbacks();
  }

  // One frame of the loop's walking stages, in its order.
  void Frame(uint32_t ms = kWalkingFrameMs) {
    mClock.mMilliseconds += ms;
    FrameClock::Update();
    const float delta = FrameClock::GetFrameTime();
    PlaybackController::AdvanceAll(delta, FrameClock::GetMeasuredFrameTime());
    ScriptManager::Update(delta);
    AnimationManager::UpdateAll(~AnimationManager::kTargetSkeleton);
    Mover::UpdateAll(delta);
    Periodic::CallAll();
    WalkAnimator::UpdateAll();
    PropertySet::FlushPendingCallbacks();
  }
  // Places the robot's node directly (what any mover would do).
  void Place(const Vector3& at) {
    Node* node = mRobot->GetNode();
    node->mLocalPos = at;
    node->InvalidateGlobalTransform();
  }
  std::string Result(const std::string& code) {
    std::string error = Run(code);
    if (!error.empty()) return "error: " + error;
    return scripttest::GlobalText(L, "r");
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& line : mConsole.Lines()) out.push_back(line.text);
    mConsole.Clear();
    return out;
  }
  float Traveled() {
    float d = -1.0f;
    Props()->GetKeyValue(Symbol("Distance Traveled"), d, 1);
    return d;
  }

  plat::FakeClockSource mClock;
  WalkBoxes* mBoxes = nullptr;
  Agent* mRobot = nullptr;
};

void WalkingExpectNear(const Vector3& got, const Vector3& want, float tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// ---------------------------------------------------------------- slots

TEST_F(Walking, StandingSlotsStartRestartAndReport) {
  OpenRoom([](Scene::AgentInfo* robot) { Put(robot, "Idle Force Start", 0.5f); });
  WalkAnimator* walker = Walker();
  ASSERT_NE(walker, nullptr);
  Ptr<PlaybackController> idle = walker->mpIdleController;
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->mPriority, -1000);
  EXPECT_TRUE(idle->HasFlag(PlaybackController::kLooping));
  EXPECT_FLOAT_EQ(idle->GetLength(), 2.0f);
  EXPECT_FLOAT_EQ(idle->GetTimeScale(), 1.0f);
  EXPECT_FLOAT_EQ(idle->GetTime(), 0.5f);
  EXPECT_TRUE(idle->IsActive());
  // The forward animation waits paused at contribution 0, at the walk
  // priority, and the path mover hears of it.
  Ptr<PlaybackController> forward = walker->mpForwardController;
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->mPriority, -599);
  EXPECT_FALSE(forward->IsActive());
  EXPECT_FLOAT_EQ(forward->mContribution, 0.0f);
  EXPECT_NE(walker->mpForwardVelocityValue, nullptr);

  struct Case {
    const char* what;
    std::function<void()> change;
    bool restarted;
    std::vector<std::string> lines;
  } cases[] = {
      {"the same value again", [&] { SetKey("Walk Animation - Idle", Anim("idle.anm")); }, false, {}},
      {"another value", [&] { SetKey("Walk Animation - Idle", Anim("idle2.anm")); }, true, {}},
      {"a missing animation",
       [&] { SetKey("Walk Animation - Idle", Anim("gone.anm")); },
       true,
       {"WalkAnimation - Can't find idle animation 'gone.anm for agent robot'\n"}},
      // Every time it is set, not once per name.
      {"the same missing animation again",
       [&] { SetKey("Walk Animation - Idle", Anim("gone.anm")); },
       false,
       {"WalkAnimation - Can't find idle animation 'gone.anm for agent robot'\n"}},
      // The reader's refusal line does not take the walk animator's place.
      {"a refused animation",
       [&] {
         refusedfiles::FirstRefusal(String("damaged.anm"));
         SetKey("Walk Animation - Idle", Anim("damaged.anm"));
       },
       false,
       {"WalkAnimation - Can't find idle animation 'damaged.anm for agent robot'\n"}},
      {"an empty value", [&] { SetKey("Walk Animation - Idle", AnimOrChore()); }, false, {}},
  };
  mConsole.Clear();
  for (const Case& c : cases) {
    PlaybackController* before = walker->mpIdleController.Get();
    c.change();
    EXPECT_EQ(walker->mpIdleController.Get() != before, c.restarted) << c.what;
    std::vector<std::string> ours;
    for (const std::string& line : Lines())
      if (line.rfind("WalkAnimation", 0) == 0) ours.push_back(line);
    EXPECT_EQ(ours, c.lines) << c.what;
  }
  EXPECT_FALSE(walker->mpIdleController);
  EXPECT_TRUE(idle->HasFlag(PlaybackController::kCompleted));

  // A random start: the range scales the speed, the length places the
  // phase (two draws, r then r2, of the seeded generator).
  SetKey("Idle Force Start", -1.0f);
  svm::RuntimeRandomSeed(7);
  const float r = float(svm::RuntimeRandom()) / 32767.0f, r2 = float(svm::RuntimeRandom()) / 32767.0f;
  svm::RuntimeRandomSeed(7);
  SetKey("Walk Animation - Idle", Anim("idle2.anm"));
  ASSERT_TRUE(walker->mpIdleController);
  EXPECT_FLOAT_EQ(walker->mpIdleController->GetTimeScale(), 0.85f + (1.15f - 0.85f) * r);
  EXPECT_FLOAT_EQ(walker->mpIdleController->GetTime(), 3.0f * r2);
  // A degenerate range starts at 0 with scale 1.
  SetKey("Idle Scale Range", TRange<float>(1.0f, 1.0f));
  SetKey("Walk Animation - Idle", Anim("idle.anm"));
  EXPECT_FLOAT_EQ(walker->mpIdleController->GetTimeScale(), 1.0f);
  EXPECT_FLOAT_EQ(walker->mpIdleController->GetTime(), 0.0f);

  // Priorities version 2 reach only controllers made afterwards.
  WalkAnimator::UsePrioritiesVer2();
  EXPECT_EQ(walker->mpForwardController->mPriority, -599);
  SetKey("Walk Animation - Forward", Anim("idle.anm"));
  EXPECT_EQ(walker->mpForwardController->mPriority, -549);
}

TEST_F(Walking, HiddenAgentsStartNothingAndTalkingStartsOneIdle) {
  OpenRoom();
  WalkAnimator* walker = Walker();
  mRobot->SetHidden(true);
  EXPECT_FALSE(walker->mpIdleController->IsActive());
  SetKey("Walk Animation - Idle", Anim("idle2.anm"));
  EXPECT_FALSE(walker->mpIdleController);
  mRobot->SetHidden(false);
  ASSERT_TRUE(walker->mpIdleController);
  EXPECT_EQ(walker->mIdleAnim.GetName(), String("idle2.anm"));
  EXPECT_TRUE(walker->mpIdleController->IsActive());

  SetKey("Talking Idle", Anim("talk.anm"));
  EXPECT_FALSE(walker->mpTalkController);
  SetKey("Talking", true);
  Ptr<PlaybackController> talk = walker->mpTalkController;
  ASSERT_TRUE(talk);
  EXPECT_EQ(talk->mPriority, 10000);
  SetKey("Talking", true);
  EXPECT_EQ(walker->mpTalkController.Get(), talk.Get());
  int talking = 0;
  for (PlaybackController* c = PlaybackController::All().GetHead(); c; c = c->mpNext)
    talking += c->mName == Symbol("talk.anm");
  EXPECT_EQ(talking, 1);
  SetKey("Talking", false);
  EXPECT_FALSE(walker->mpTalkController);
}

TEST_F(Walking, CompanionsAreMadeOnceAndFollowTheAgent) {
  PropertySet* shadow = Set("shadow.prop").GetObject();
  const Vector3 offset(0, 0.01f, 0);
  shadow->SetKeyValue(Symbol("Shadow Offset"), &offset, true);
  Set("eyes.prop");
  OpenRoom([](Scene::AgentInfo* robot) {
    Put(robot, "Shadow Properties", Handle<PropertySet>(String("shadow.prop")));
    Put(robot, "Eye Look-At Properties", Handle<PropertySet>(String("eyes.prop")));
    Put(robot, "Runtime: Visible", false);
  });
  Agent* shadowAgent = Agent::FindAgent(Symbol("robot_shadow"));
  Agent* eyes = Agent::FindAgent(Symbol("obj_lookAtrobot"));
  ASSERT_NE(shadowAgent, nullptr);
  ASSERT_NE(eyes, nullptr);
  EXPECT_EQ(shadowAgent->GetNode()->GetParent(), mRobot->GetNode());
  EXPECT_EQ(eyes->GetNode()->GetParent(), mRobot->GetNode());
  // Both are transient: the owner makes them, the scene keeps no entry to
  // save or start them from.
  for (const char* companion : {"robot_shadow", "obj_lookAtrobot"}) {
    Scene::AgentInfo* info = mRobot->GetScene()->FindAgentInfo(Symbol(companion));
    ASSERT_NE(info, nullptr) << companion;
    EXPECT_TRUE(info->IsTransient()) << companion;
  }
  // Positions in the owner's frame: the shadow's offset, the template's
  // eye position.
  WalkingExpectNear(shadowAgent->GetNode()->GetGlobalPosition(), Vector3(0.5f, 0.01f, 0.5f), 1e-6f, "shadow");
  WalkingExpectNear(eyes->GetNode()->GetGlobalPosition(), Vector3(0.5f, 1.5f, 2.0f), 1e-6f, "eyes");
  bool visible = true;
  shadowAgent->mhAgentProps.GetObject()->GetKeyValue(Symbol("Runtime: Visible"), visible, 1);
  EXPECT_FALSE(visible);
  // Set again: the existing companions stay as they are.
  SetKey("Shadow Properties", Handle<PropertySet>(String("shadow.prop")));
  EXPECT_EQ(Agent::FindAgent(Symbol("robot_shadow")), shadowAgent);
  // The owner starts hidden; showing and hiding it carry its shadow along.
  mRobot->SetHidden(false);
  EXPECT_FALSE(shadowAgent->IsHidden());
  mRobot->SetHidden(true);
  EXPECT_TRUE(shadowAgent->IsHidden());
}

TEST_F(Walking, AnAgentRemovedMidWalkLeavesNothingBehind) {
  OpenRoom();
  EXPECT_EQ(Run("PathAgentTo('robot', {x = 3, y = 0, z = 1})"), "");
  for (int i = 0; i < 5; ++i) Frame();
  const int walkers = WalkAnimator::GetList().GetCount();
  EXPECT_EQ(walkers, 1);
  Scene::CloseAllScenes();
  EXPECT_EQ(WalkAnimator::GetList().GetCount(), 0);
  for (int i = 0; i < 3; ++i) Frame();
}

// ------------------------------------------------------- speed matching

// The walk animator's step as written, in float32: moving the node by
// step along its own z each frame advances the forward time by
// (step / dt) / 1.5 * dt and fades the contribution in by dt / 0.1.
TEST_F(Walking, ForwardAnimationFollowsTheMeasuredSpeed) {
  OpenRoom();
  WalkAnimator* walker = Walker();
  PlaybackController* forward = walker->mpForwardController.Get();
  Frame();
  const float dt = FrameClock::GetFrameTime();
  ASSERT_GT(dt, 0.0f);
  struct Case {
    const char* what;
    float step;        // along +z this frame
    float timeScale;   // the frame clock's
    float wantContrib; // after the frame
    float wantAdvance; // of the forward time this frame
    bool active;
  };
  Vector3 at(0.5f, 0, 0.5f);
  float lastTime = forward->GetTime();
  auto run = [&](const Case& c) {
    FrameClock::SetTimeScale(c.timeScale);
    at.z += c.step;
    Place(at);
    Frame();
    EXPECT_NEAR(forward->mContribution, c.wantContrib, 1e-5f) << c.what;
    EXPECT_EQ(forward->IsActive(), c.active) << c.what;
    if (c.active) {
      EXPECT_NEAR(forward->GetTime() - lastTime, c.wantAdvance, 1e-5f) << c.what;
      EXPECT_TRUE(forward->HasFlag(PlaybackController::kPaused)) << c.what;
    }
    lastTime = forward->GetTime();
  };
  const float d = FrameClock::GetFrameTime();
  const Case cases[] = {
      // Walking at 0.75 u/s: half the animation's own rate.
      {"first moving frame", 0.75f * d, 1.0f, d / 0.1f, 0.5f * d, true},
      {"second", 0.75f * d, 1.0f, 2 * d / 0.1f, 0.5f * d, true},
      // Backwards: the time runs back.
      {"backwards", -0.75f * d, 1.0f, 3 * d / 0.1f, -0.5f * d, true},
      // Standing: fades out, the time frozen.
      {"standing", 0.0f, 1.0f, 2 * d / 0.1f, 0.0f, true},
  };
  for (const Case& c : cases) run(c);
  // The clock's scale counts twice: a clock at 2 doubles the frame delta
  // and the step scales it again, so the fade moves four times as fast.
  FrameClock::SetTimeScale(2.0f);
  at.z += 0.75f * d;
  Place(at);
  Frame();
  const float d2 = FrameClock::GetFrameTime() * 2.0f;
  EXPECT_NEAR(forward->mContribution, std::min(2 * d / 0.1f + d2 / 0.1f, 1.0f), 1e-5f);
  FrameClock::SetTimeScale(1.0f);

  // A chore's placement counts as standing: the walk drops out at once.
  walker->SuppressNextMotion();
  at.z += 5.0f;
  Place(at);
  Frame();
  EXPECT_FALSE(forward->IsActive());
  EXPECT_FLOAT_EQ(forward->GetTime(), 0.0f);

  // A paused scene changes nothing, not even the measuring point.
  mRobot->GetScene()->mTimeScale = 0.0f;
  at.z += 1.0f;
  Place(at);
  Frame();
  EXPECT_FALSE(forward->IsActive());
  mRobot->GetScene()->mTimeScale = 1.0f;
  Frame();
  EXPECT_TRUE(forward->IsActive());

  // Sideways motion plays the animation at its own rate; with blending off
  // the contribution jumps to 1.
  SetKey("Walk Animation - Blend Animations", false);
  Frame();
  lastTime = forward->GetTime();
  at.x += 0.75f * d;
  Place(at);
  Frame();
  EXPECT_FLOAT_EQ(forward->mContribution, 1.0f);
  EXPECT_NEAR(forward->GetTime() - lastTime, d, 1e-5f);
  // And to 0 on the first standing frame, stopped on the next.
  Frame();
  EXPECT_FLOAT_EQ(forward->mContribution, 0.0f);
  EXPECT_TRUE(forward->IsActive());
  Frame();
  EXPECT_FALSE(forward->IsActive());

  // The clamp keeps a slow walk at the animation's own rate at least.
  SetKey("Use Forward Scale Min Clamp", true);
  lastTime = forward->GetTime();
  at.z += 0.1f * d;
  Place(at);
  Frame();
  EXPECT_NEAR(forward->GetTime() - lastTime, d, 1e-5f);

  // The animation's velocity, scaled by "Walk Speed Scale".
  SetKey("Walk Speed Scale", 2.0f);
  WalkingExpectNear(walker->GetForwardAnimVelocity(), Vector3(0, 0, 2 * kWalkingSpeed), 1e-6f, "velocity");
}

// A frame without time divides the motion by 0: a move along all three
// axes reads as infinitely fast, so the forward walk starts (at its own
// rate, the ratio not being finite); a move with a still axis reads as NaN,
// which counts as standing.
TEST_F(Walking, AFrameWithoutTimeDividesTheMotionByZero) {
  OpenRoom();
  PlaybackController* forward = Walker()->mpForwardController.Get();
  Frame();
  FrameClock::SetTimeScale(0.0f);
  Place(Vector3(0.5f, 0, 0.75f));
  Frame();
  EXPECT_FALSE(forward->IsActive());
  Place(Vector3(0.75f, 0.25f, 1.0f));
  Frame();
  EXPECT_TRUE(forward->IsActive());
  EXPECT_FLOAT_EQ(forward->mContribution, 0.0f);
  FrameClock::SetTimeScale(1.0f);
}

// ------------------------------------------------------------- path mover

TEST_F(Walking, PathMoverWalksTheLAndArrives) {
  // The described members decide what a save holds: the path is among
  // them (a pointer, never stored), the facing being turned to is not.
  std::string members;
  for (MetaMemberDescription* m = GetMetaClassDescription<PathMover>()->mpMembers; m; m = m->mpNext)
    members += std::string(m->mpName) + " ";
  EXPECT_EQ(members,
            "Baseclass_Animation mpAgent mpPath mpController mbRun mScale mSpeed mDistanceAlongPath "
            "mMaxDistanceToTravel ");

  OpenRoom();
  EXPECT_EQ(Result("c = PathAgentTo('robot', {x = 3.5, y = 0, z = 3.5}) r = c ~= nil"), "true");
  PathMover* mover = PathMover::FromAgent(mRobot, false);
  ASSERT_NE(mover, nullptr);
  ASSERT_NE(mover->GetPath(), nullptr);
  const float length = mover->GetPath()->GetLength();
  EXPECT_GT(length, Distance(Vector3(0.5f, 0, 0.5f), Vector3(3.5f, 0, 3.5f)) + 1e-3f);
  EXPECT_EQ(Result("r = PathAgentIsPathing('robot')"), "true");
  Ptr<PlaybackController> controller = mover->GetController();
  EXPECT_EQ(controller->mPriority, -599);
  EXPECT_TRUE(controller->HasFlag(PlaybackController::kNoLeakCheck));
  // A copy through the description walks nothing and holds nothing of the
  // walking mover but its settings; the walk goes on when it goes.
  {
    MetaClassDescription* type = GetMetaClassDescription<PathMover>();
    ASSERT_NE(type->mpFunctions->CopyConstruct, nullptr);
    // Every setting away from a new mover's, so one the copy drops shows.
    const bool run = mover->mbRun;
    const float scale = mover->mScale, speed = mover->mSpeed, distance = mover->mMaxDistanceToTravel;
    const Quaternion rotation = mover->mTargetRotation;
    const Quaternion turned(0.0f, 0.6f, 0.0f, 0.8f);
    mover->mbRun = true;
    mover->mScale = 1.25f;
    mover->mSpeed = 7.5f;
    mover->mMaxDistanceToTravel = 42.0f;
    mover->mTargetRotation = turned;
    void* block = Heap::Alloc(sizeof(PathMover));
    type->mpFunctions->CopyConstruct(block, mover);
    auto* copy = static_cast<PathMover*>(block);
    EXPECT_EQ(copy->GetPath(), nullptr);
    EXPECT_FALSE(copy->mpAgent);
    EXPECT_FALSE(copy->GetController());
    EXPECT_FALSE(copy->mpForwardVelocityController);
    EXPECT_TRUE(copy->mbRun);
    EXPECT_FLOAT_EQ(copy->mScale, 1.25f);
    EXPECT_FLOAT_EQ(copy->mSpeed, 7.5f);
    EXPECT_FLOAT_EQ(copy->mMaxDistanceToTravel, 42.0f);
    EXPECT_EQ(copy->mTargetRotation, turned);
    type->mpFunctions->Destroy(block);
    Heap::Free(block);
    mover->mbRun = run;
    mover->mScale = scale;
    mover->mSpeed = speed;
    mover->mMaxDistanceToTravel = distance;
    mover->mTargetRotation = rotation;
    EXPECT_NE(mover->GetPath(), nullptr);
    EXPECT_TRUE(mover->IsPathing());
  }

  // Each step covers speed x dt along the path (the last one past its
  // end); the agent follows one frame behind (the mover applies last
  // frame's value) and never pitches.
  const Vector3 lastLeg =
      mover->GetPath()->GetPositionAtDistance(length) - mover->GetPath()->GetPositionAtDistance(length - 0.25f);
  float walked = 0.0f;
  int frames = 0;
  while (mover->GetPath() && frames < 1000) {
    Frame();
    ++frames;
    if (!mover->GetPath()) break;
    walked += FrameClock::GetFrameTime() * kWalkingSpeed;
    EXPECT_NEAR(mover->mDistanceAlongPath, walked, 1e-3f) << frames;
    const Quaternion q = mRobot->GetNode()->GetGlobalQuaternion();
    EXPECT_NEAR(q.x, 0.0f, 1e-5f);
    EXPECT_NEAR(q.z, 0.0f, 1e-5f);
  }
  EXPECT_GE(walked, length);
  EXPECT_LT(walked, length + 0.016f * kWalkingSpeed + 1e-3f);
  Frame();
  WalkingExpectNear(mRobot->GetNode()->GetGlobalPosition(), Vector3(3.5f, 0, 3.5f), 1e-4f, "arrived");
  EXPECT_TRUE(controller->HasFlag(PlaybackController::kCompleted));
  EXPECT_FALSE(mover->IsPathing());
  EXPECT_NEAR(Traveled(), walked, 1e-3f);
  // Facing along the last leg, kept at the end.
  const Vector3 facing = mRobot->GetNode()->GetGlobalQuaternion().Rotate(Vector3(0, 0, 1));
  const float legLength = std::sqrt(lastLeg.x * lastLeg.x + lastLeg.z * lastLeg.z);
  WalkingExpectNear(facing, Vector3(lastLeg.x / legLength, 0, lastLeg.z / legLength), 1e-3f, "facing");
  EXPECT_EQ(Result("r = PathAgentGetPathDistanceRemaining('robot')"), "0");
}

TEST_F(Walking, PathMoverRefusalsCutsAndRedirects) {
  OpenRoom();
  // The own position: a path of length 0.
  mConsole.Clear();
  EXPECT_EQ(Result("r = PathAgentTo('robot', {x = 0.5, y = 0, z = 0.5})"), "nil");
  EXPECT_EQ(Lines(), std::vector<std::string>{"PathMover::PathToPosFailed to find path...\n"});
  // Pathing disabled: nil, silently.
  SetKey("Enable Pathing", false);
  EXPECT_EQ(Result("r = PathAgentTo('robot', {x = 3, y = 0, z = 1})"), "nil");
  EXPECT_EQ(Lines(), std::vector<std::string>{});
  SetKey("Enable Pathing", true);

  // A maximum length cuts the walk short.
  EXPECT_EQ(Run("PathAgentSetMaxPathLength('robot', 0.5)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Result("r = PathAgentTo('robot', {x = 3, y = 0, z = 0.5}) ~= nil"), "true");
  for (int i = 0; i < 40; ++i) Frame();
  WalkingExpectNear(mRobot->GetNode()->GetGlobalPosition(), Vector3(1.0f, 0, 0.5f), 1e-4f, "cut");
  EXPECT_NEAR(Traveled(), 0.5f, 1e-4f);
  EXPECT_EQ(Result("r = PathAgentIsPathing('robot')"), "false");

  // A redirect ends the old controller and steps at once.
  EXPECT_EQ(Run("PathAgentSetMaxPathLength('robot', 1000)"), "");
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(Result("r = PathAgentTo('robot', {x = 3, y = 0, z = 0.5}) ~= nil"), "true");
  PathMover* mover = PathMover::FromAgent(mRobot, false);
  Ptr<PlaybackController> first = mover->GetController();
  Frame();
  Frame();
  const float before = mover->mDistanceAlongPath;
  EXPECT_GT(before, 0.0f);
  EXPECT_EQ(Result("r = PathAgentTo('robot', {x = 0.5, y = 0, z = 1.5}) ~= nil"), "true");
  EXPECT_TRUE(first->HasFlag(PlaybackController::kCompleted));
  EXPECT_GT(mover->mDistanceAlongPath, 0.0f);
  EXPECT_NEAR(Traveled(), 0.5f + before, 1e-4f);
  // A negative scale walks back to the start and stays there.
  EXPECT_EQ(Run("PathAgentSetSpeedScale('robot', -2)"), "");
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_FLOAT_EQ(mover->mDistanceAlongPath, 0.0f);
  EXPECT_EQ(Result("r = PathAgentIsPathing('robot')"), "true");
  EXPECT_EQ(Run("PathAgentStop('robot')"), "");
  EXPECT_EQ(Result("r = PathAgentIsPathing('robot')"), "false");
}

// The mover remembers the turns of the last few directions: coming back to
// a direction, remembered or long forgotten, gives the turn a mover that
// never saw another would take, bit for bit.
TEST_F(Walking, PathMoverTurnsAlikeWhateverItRemembers) {
  const Vector3 ends[] = {Vector3(1, 0, 1),  Vector3(1, 0, 2), Vector3(1, 0, -1), Vector3(2, 0, 1),
                          Vector3(-1, 0, 1), Vector3(0, 0, 1), Vector3(1, 0, 3),  Vector3(1, 0.5f, 1)};
  auto straight = [&](int which) {
    auto* segment = new PathSegment();
    segment->mStart = Vector3(0.25f, 0, 0.5f);
    segment->mEnd = segment->mStart + ends[which];
    segment->UpdateLength();
    auto* path = new Path();
    path->mPieces.PushFront(segment);
    return path;
  };
  PathMover mover;
  const int order[] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 0, 7, 0, 2, 2, 5, 1};
  for (int step = 0; step < int(std::size(order)); ++step) {
    PathMover fresh;
    for (PathMover* m : {&mover, &fresh}) {
      m->SetPath(straight(order[step]));
      m->mDistanceAlongPath = 0.125f * float(step % 3);
      m->UpdateTransform();
    }
    const Quaternion got = mover.mpTransformValue->mValue.mRot, want = fresh.mpTransformValue->mValue.mRot;
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "step " << step;
    // Past the end the step is empty: the target stays, with turns still
    // to be remembered too.
    if (step == 1) {
      mover.mDistanceAlongPath = 100.0f;
      mover.UpdateTransform();
      const Quaternion kept = mover.mpTransformValue->mValue.mRot;
      EXPECT_EQ(std::memcmp(&kept, &got, sizeof got), 0);
    }
  }
}

// The forward speed the mover samples: the forward lane blended from the
// identity placement plus the additive translation under the blended turn,
// bit for bit as the full blend gives it, with or without an additive part,
// for ordinary turns and for those that blend to infinities or NaNs.
TEST_F(Walking, ForwardSpeedSampleMatchesTheFullBlend) {
  struct RecordValue : AnimationValueInterfaceBase {
    ComputedValue<Transform> mRecord;
    MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<Transform>(); }
    void ComputeValue(void* out, float, const float*) override {
      *static_cast<ComputedValue<Transform>*>(out) = mRecord;
    }
  };
  const float nan = std::nanf("");
  struct Case {
    Quaternion turn;
    float turnWeight;
    Vector3 additive;
  } cases[] = {
      {Quaternion(), 1.0f, Vector3()},
      {Quaternion(0, 0.38268343f, 0, 0.9238795f), 0.5f, Vector3()},
      {Quaternion(0, 0.38268343f, 0, 0.9238795f), 0.5f, Vector3(0.25f, 0, 1)},
      {Quaternion(0, 1e6f, 0, 1e6f), 1e36f, Vector3()},
      {Quaternion(0, 3e38f, 0, 3e38f), 4.0f, Vector3()},
      {Quaternion(0, nan, 0, 1), 1.0f, Vector3()},
      {Quaternion(0, 0.38268343f, 0, 0.9238795f), nan, Vector3()},
      {Quaternion(), 1.0f, Vector3(-0.0f, 0, 0)},
  };
  RecordValue value;
  Ptr<PlaybackController> controller(new PlaybackController);
  controller->Play();
  controller->SetContribution(0.5f);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& k = cases[i];
    value.mRecord.mValue = Transform(k.turn, Vector3(0, 0, kWalkingSpeed));
    value.mRecord.mAdditiveValue = Transform(Quaternion(), k.additive);
    value.mRecord.mTranslationContribution = 1.0f;
    value.mRecord.mRotationContribution = k.turnWeight;
    const float c = controller->mContribution;
    Quaternion rotation;
    Quaternion().SlerpTo(k.turn, k.turnWeight * c, rotation);
    const float want = (0.0f + (kWalkingSpeed - 0.0f) * (1.0f * c)) + rotation.Rotate(k.additive).z;
    const float got = SampleForwardSpeed(&value, *controller);
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << "case " << i;
    else EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "case " << i << ": " << got << " " << want;
  }
}

TEST_F(Walking, ScriptsWaitForArrival) {
  OpenRoom();
  EXPECT_EQ(Run("done = 0 ThreadStart(function() PathAgentToAndWait('robot', {x = 2, y = 0, z = 0.5}) done = 1 "
                "PathAgentWait('robot') done = 2 end)"),
            "");
  int frames = 0;
  for (; frames < 200; ++frames) {
    Frame();
    if (Result("r = done") == "2") break;
  }
  EXPECT_LT(frames, 200);
  WalkingExpectNear(mRobot->GetNode()->GetGlobalPosition(), Vector3(2, 0, 0.5f), 1e-4f, "waited");
}

TEST_F(Walking, PathFunctionsEdgeCases) {
  Scene* scene = OpenRoom();
  scene->CreateAgent("box", Set("module_path_to.prop"), Vector3(2, 0, 1), Quaternion(0, 0.70710677f, 0, 0.70710677f),
                     false);
  struct Case {
    const char* code;
    const char* want;
  } cases[] = {
      {"r = PathAgentIsPathing('robot')", "false"},
      {"r = PathAgentIsPathing('nobody')", "false"},
      {"r = PathAgentGetSpeedScale('robot')", "1"},
      {"PathAgentSetSpeedScale('robot', 0) r = PathAgentGetSpeedScale('robot')", "1"},
      {"r = PathAgentGetSpeedScale('nobody')", "0"},
      {"r = PathAgentSamplePath('robot', 1)", "0 0 0"},
      {"r = PathAgentDoesPathReachDestination('robot')", "false"},
      // Radii 0.5 + 0.5 along the box's use direction +z turned a quarter
      // about y: +x.
      {"r = PathAgentGetUsePosition('robot', 'box')", "3 0 1"},
      {"r = PathAgentGetUsePosition('robot', 'nobody')", "0 0 0"},
      {"r = PathAgentGetWalkBoxes('robot') ~= nil", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Result(c.code), c.want) << c.code;
  // Radius 0 on both: the target's own position; a zero use direction: too.
  Agent* boxAgent = Agent::FindAgent(Symbol("box"));
  ASSERT_NE(boxAgent, nullptr);
  PathTo::FromAgent(boxAgent)->mRadius = 0.0f;
  PathTo::FromAgent(mRobot)->mRadius = 0.0f;
  EXPECT_EQ(Result("r = PathAgentGetUsePosition('robot', 'box')"), "2 0 1");
  PathTo::FromAgent(boxAgent)->mRadius = 0.5f;
  PathTo::FromAgent(boxAgent)->mUseDir = Vector3();
  EXPECT_EQ(Result("r = PathAgentGetUsePosition('robot', 'box')"), "2 0 1");

  // Samples clamp to the path's ends; a disabled triangle blocks it.
  EXPECT_EQ(Result("r = PathAgentTo('robot', {x = 3, y = 0, z = 0.5}) ~= nil"), "true");
  EXPECT_EQ(Result("r = PathAgentSamplePath('robot', -1)"), "0.5 0 0.5");
  EXPECT_EQ(Result("r = PathAgentSamplePath('robot', 100)"), "3 0 0.5");
  EXPECT_EQ(Result("r = PathAgentDoesPathReachDestination('robot')"), "true");
  EXPECT_EQ(Result("r = PathAgentIsBlocked('robot')"), "false");
  PathMover* mover = PathMover::FromAgent(mRobot, false);
  const int tri = *mover->GetPath()->mPathTris.begin();
  mBoxes->mTris[tri].mFlags.mFlags |= WalkBoxes::kTriDisabled;
  EXPECT_EQ(Result("r = PathAgentIsBlocked('robot')"), "true");

  // Facing a point straight above: the flattened direction is empty, the
  // rotation the identity; facing the box turns about y only.
  EXPECT_EQ(Run("PathAgentFaceAgent('robot', 'box')"), "");
  const Vector3 toBox = mRobot->GetNode()->GetGlobalQuaternion().Rotate(Vector3(0, 0, 1));
  const Vector3 wantDir = Vector3(1.5f, 0, 0.5f) / std::sqrt(1.5f * 1.5f + 0.5f * 0.5f);
  WalkingExpectNear(toBox, wantDir, 1e-5f, "face box");
  EXPECT_EQ(Run("PathAgentFacePos('robot', {x = 0.5, y = 7, z = 0.5})"), "");
  const Quaternion up = mRobot->GetNode()->mLocalQuat;
  EXPECT_FLOAT_EQ(up.w, 1.0f);
  // Matching takes the target's world placement.
  EXPECT_EQ(Run("PathAgentMatchAgent('robot', 'box')"), "");
  WalkingExpectNear(mRobot->GetNode()->GetGlobalPosition(), Vector3(2, 0, 1), 1e-6f, "match");
  EXPECT_NEAR(mRobot->GetNode()->GetGlobalQuaternion().y, 0.70710677f, 1e-6f);
}

// --------------------------------------------------------------- footsteps

TEST_F(Walking, FootstepsStepWhenAFootComesDown) {
  Set("stepper.prop").GetObject()->AddParent(Set("module_footsteps.prop"), false);
  Scene* scene = OpenRoom();
  Ptr<Agent> stepper = scene->CreateAgent("stepper", Set("stepper.prop"), Vector3(1, 0, 1), Quaternion(), false);
  ASSERT_TRUE(stepper);
  // Two feet: nodes of the agent's node tree.
  Ptr<Node> feet[2] = {Node::Create(), Node::Create()};
  feet[0]->mName = Symbol("footL");
  feet[1]->mName = Symbol("footR");
  for (Ptr<Node>& f : feet) f->AttachTo(stepper->GetNode(), false);
  PropertySet* props = stepper->mhAgentProps.GetObject();
  DCArray<String> names;
  names.Append(String("footL"));
  names.Append(String("missing"));
  names.Append(String("footR"));
  props->SetKeyValue(Symbol("Footsteps - Foot Nodes"), &names, true);
  PropertySet::FlushPendingCallbacks();
  FootSteps* steps = stepper->GetNode()->GetObjData<FootSteps>(Symbol(), false);
  ASSERT_NE(steps, nullptr);
  ASSERT_EQ(steps->mMonitors.size(), 2);
  struct Case {
    const char* what;
    float left, right;
    bool stepL, stepR;
  } cases[] = {
      {"both start down", 0.0f, 0.0f, false, false}, {"left lifts", 0.1f, 0.0f, false, false},
      {"left lands", 0.0f, 0.0f, true, false},       {"a 0.06 wobble is no step", 0.06f, 0.0f, false, false},
      {"back down", 0.0f, 0.0f, false, false},       {"both lift", 0.1f, 0.1f, false, false},
      {"both land", 0.0f, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    feet[0]->mLocalPos = Vector3(0, c.left, 0);
    feet[1]->mLocalPos = Vector3(0, c.right, 0);
    for (Ptr<Node>& f : feet) f->InvalidateGlobalTransform();
    mClock.mMilliseconds += kWalkingFrameMs;
    FrameClock::Update();
    EXPECT_EQ(steps->mMonitors[0].Update(), c.stepL) << c.what;
    EXPECT_EQ(steps->mMonitors[1].Update(), c.stepR) << c.what;
  }
  // With a walk animator the forward walk must play at 0.9 or more.
  FootSteps::FootStepMonitor& left = steps->mMonitors[0];
  left.mpAgent = mRobot;
  left.mbFootDown = false;
  PlaybackController* forward = Walker()->mpForwardController.Get();
  forward->Play();
  forward->SetContribution(0.5f);
  mClock.mMilliseconds += kWalkingFrameMs;
  FrameClock::Update();
  EXPECT_FALSE(left.Update());
  forward->SetContribution(0.9f);
  EXPECT_TRUE(left.Update());
  // Paused: no frame time, nothing tracked.
  left.mbFootDown = false;
  mRobot->GetScene()->mTimeScale = 0.0f;
  EXPECT_FALSE(left.Update());
  EXPECT_FALSE(left.mbFootDown);
  mRobot->GetScene()->mTimeScale = 1.0f;
  // A step without sounds plays nothing.
  steps->PlayStep();
  EXPECT_EQ(steps->mNextSound, 0);

  // Sounds in a fixed cycle; one that cannot load is skipped. The first
  // step preloads: flag 1 set, 2 cleared.
  for (const char* name : {"step1.wav", "step3.wav"}) mCache.AddCachedObject(name, new SoundData());
  DCArray<Handle<SoundData>> sounds;
  for (const char* name : {"step1.wav", "gone.wav", "step3.wav"}) sounds.Append(Handle<SoundData>(String(name)));
  Handle<SoundData>(String("step1.wav")).GetObject()->mFlags |= SoundData::kStream;
  steps->SetSoundFiles(sounds);
  std::vector<std::string> played;
  for (int i = 0; i < 3; ++i) {
    steps->PlayStep();
    played.push_back(PlaybackController::All().GetTail()->mName == Symbol("step1.wav") ? "1" : "3");
  }
  EXPECT_EQ(played, (std::vector<std::string>{"1", "3", "1"}));
  EXPECT_TRUE(steps->mbPreload);
  const uint32_t flags = Handle<SoundData>(String("step1.wav")).GetObject()->mFlags;
  EXPECT_EQ(flags & (SoundData::kSample | SoundData::kStream), SoundData::kSample);

  // The module's end closes every loaded sound, also one still in use.
  SoundData* first = Handle<SoundData>(String("step1.wav")).GetObject();
  SoundData* third = Handle<SoundData>(String("step3.wav")).GetObject();
  ASSERT_NE(first->mpImpl, nullptr);
  ASSERT_NE(third->mpImpl, nullptr);
  first->mUseCount = 1;
  EXPECT_TRUE(stepper->GetNode()->RemoveObjData<FootSteps>(Symbol()));
  EXPECT_EQ(first->mpImpl, nullptr);
  EXPECT_EQ(third->mpImpl, nullptr);
  first->mUseCount = 0;
}

} // namespace
