// The agent mover: absolute, relative and overlay values written to the
// node each frame, outside moves adopted, the switches that stop the step,
// and the numbers of a few frames against a float32 reference of the
// blend (oracles/mover_step.py).
#include "../scene/SceneLifecycleKit.h"
#include "MixerTestKit.h"
#include "Platform/Time/Clock.h"
#include "animation/AnimationMixer.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Mover.h"
#include "animation/values/SingleValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Seconds in one default 16 ms Frame(). It is both the reference's dt and the base of the relative
// test's expected step.
constexpr float kFrame = 0.016f;

Transform Place(const Quaternion& r, const Vector3& t) { return Transform(r, t); }

// Each of the four quaternion components and three position components is compared on its own. A
// negated quaternion, though the same rotation, therefore fails, and a tolerance of 0 demands
// bit-equal floats.
void ExpectPlacement(Node* node, const Transform& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(node->mLocalQuat.x, want.mRot.x, tolerance);
  EXPECT_NEAR(node->mLocalQuat.y, want.mRot.y, tolerance);
  EXPECT_NEAR(node->mLocalQuat.z, want.mRot.z, tolerance);
  EXPECT_NEAR(node->mLocalQuat.w, want.mRot.w, tolerance);
  EXPECT_NEAR(node->mLocalPos.x, want.mTrans.x, tolerance);
  EXPECT_NEAR(node->mLocalPos.y, want.mTrans.y, tolerance);
  EXPECT_NEAR(node->mLocalPos.z, want.mTrans.z, tolerance);
}

// Each test gets an agent named "walker" whose node's mover is created and tied to that agent.
// Nothing but Frame and the tests advances the fake clock, so every frame time is fixed.
class Movers : public scenetest::SceneLifecycleTest {
public:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    plat::SetClockSource(&mClock);
    FrameClock::ResetForTesting();
    mAgent = Agent::Create("walker", nullptr);
    mNode = mAgent->GetNode();
    mMover = mNode->GetMover(Symbol(), true);
    mMover->SetAgent(mAgent.Get());
  }
  void TearDown() override {
    // The raw node and mover pointers are cleared before the agent goes, so neither dangles into
    // the next test.
    mNode = nullptr;
    mMover = nullptr;
    Agent::Delete(mAgent); // the mixers first, then the values they hold
    mValues.clear();
    mControllers.clear();
    plat::SetClockSource(nullptr);
    FrameClock::ResetForTesting();
    SceneLifecycleTest::TearDown();
    // Purged last, once mControllers has dropped the fixture's references.
    PlaybackController::PurgeUnreferenced();
  }

  // A playing root of 10 s, far longer than the few frames any test runs, so it never ends on its
  // own. mControllers keeps it referenced until TearDown.
  Ptr<PlaybackController> Controller(float contribution = 1.0f) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->SetLength(10.0f);
    c->Play();
    c->SetContribution(contribution);
    mControllers.push_back(c);
    return c;
  }
  // A constant placement value of that name under controller, given to the
  // mover as the animation manager would.
  SingleValue<Transform>* Give(const char* name, const Transform& value, PlaybackController* controller,
                               uint32_t flags = 0) {
    // The value is owned by mValues and outlives the mixers that point at it. The flags OR'ed in,
    // such as kValueOverlay or kFlagAdditive, help pick the mixer or the part it feeds.
    auto* v = new SingleValue<Transform>();
    v->mName = Symbol(name);
    v->SetValueKind(4);
    v->mFlags |= flags;
    v->mValue = value;
    mValues.emplace_back(v);
    // Called for every value, including repeats under one controller. A second call for the same
    // controller returns false and adds no second completion callback, as the first test checks.
    mMover->AddController(controller, nullptr);
    EXPECT_TRUE(mMover->AddAnimatedValue(controller, v));
    return v;
  }
  // One frame of ms milliseconds: the clock, then every mover's step.
  void Frame(uint32_t ms = 16) {
    // The milliseconds are added first, then FrameClock::Update turns them into a frame time under
    // the current time scale, and every mover steps by that time. With the time scale at 0 the
    // step's time is 0.
    mClock.mMilliseconds += ms;
    FrameClock::Update();
    Mover::UpdateAll(FrameClock::GetFrameTime());
  }
  Transform NodePlacement() const { return Place(mNode->mLocalQuat, mNode->mLocalPos); }

  plat::FakeClockSource mClock;
  Ptr<Agent> mAgent;
  Node* mNode = nullptr;
  Mover* mMover = nullptr;
  std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
  std::vector<Ptr<PlaybackController>> mControllers;
};

const Quaternion kTurned(0.0f, 0.38268343f, 0.0f, 0.92387953f); // 45 degrees about +Y

TEST_F(Movers, ANodeMovesOnlyAsTheRulesSay) {
  // The steps build on each other: each acts, one frame runs, and the node must then match
  // exactly. Trace: x 1 + 0.00005 is pulled back to 1, then 1 + 0.001 stays as 1.001.
  struct Step {
    const char* what;
    void (*act)(Movers&);
    Transform expected;
  };
  const Vector3 start(1.0f, 2.0f, 3.0f);
  mNode->SetLocalPosition(start);
  const Step steps[] = {
      {"without values the node stays where it is", [](Movers&) {}, Place(Quaternion(), start)},
      {"a move below 1e-4 is undone", [](Movers& t) { t.mNode->mLocalPos.x += 0.00005f; }, Place(Quaternion(), start)},
      {"a larger move is the new base", [](Movers& t) { t.mNode->mLocalPos.x += 0.001f; },
       Place(Quaternion(), Vector3(1.001f, 2.0f, 3.0f))},
      {"any turn is the new base", [](Movers& t) { t.mNode->mLocalQuat = kTurned; },
       Place(kTurned, Vector3(1.001f, 2.0f, 3.0f))},
      {"a disabled mover leaves an outside move alone",
       [](Movers& t) {
         t.mMover->mFlags |= Mover::kFlagDisabled;
         t.mNode->mLocalPos = Vector3(5.0f, 0.0f, 0.0f);
       },
       Place(kTurned, Vector3(5.0f, 0.0f, 0.0f))},
      {"enabled again it adopts the node's place", [](Movers& t) { t.mMover->mFlags &= ~Mover::kFlagDisabled; },
       Place(kTurned, Vector3(5.0f, 0.0f, 0.0f))},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    Frame();
    ExpectPlacement(mNode, step.expected, 0.0f);
  }
  // An absolute value pulls from the adopted base.
  Ptr<PlaybackController> c = Controller();
  // A single absolute value at full contribution with identity rotation lands the node on (0, 0,
  // 9) within one frame.
  Give("absoluteNode", Place(Quaternion(), Vector3(0.0f, 0.0f, 9.0f)), c.Get());
  // A controller is held once, with one completion callback.
  EXPECT_FALSE(mMover->AddController(c.Get(), nullptr));
  EXPECT_EQ(c->mCompletionCallbacks.GetCount(), 1);
  Frame();
  ExpectPlacement(mNode, Place(Quaternion(), Vector3(0.0f, 0.0f, 9.0f)));
  // dt 0 (the game paused by a zero time scale): not even an outside move
  // is adopted or undone.
  FrameClock::SetTimeScale(0.0f);
  // The node's x was 0 after the absolute value pulled it. The 0.00005 added here survives
  // untouched because the zero-time step does nothing.
  mNode->mLocalPos.x += 0.00005f;
  Frame();
  EXPECT_EQ(mNode->mLocalPos.x, 0.00005f);
  FrameClock::SetTimeScale(1.0f);
  // Completion: the value leaves, the node keeps the base it reached.
  c->Kill();
  // Checked before any frame runs: the kill removes the value and the controller at once.
  EXPECT_TRUE(animtest::MixerValues(mMover->mpAbsoluteMixer).empty());
  EXPECT_TRUE(mMover->mControllers.empty());
  // Resetting x drops the 0.00005 left by the paused frame. The next frame finds the node on (0,
  // 0, 9) and, with no value left, keeps it there.
  mNode->mLocalPos.x = 0.0f;
  Frame();
  ExpectPlacement(mNode, Place(Quaternion(), Vector3(0.0f, 0.0f, 9.0f)));
}

TEST_F(Movers, ValuesReachTheirMixerByNameTypeAndFlag) {
  Ptr<PlaybackController> c = Controller();
  auto* plain = Give("absoluteNode", Transform(), c.Get());
  auto* overlay = Give("absoluteNode", Transform(), c.Get(), Mover::kValueOverlay);
  auto* relative = Give("relativeNode", Transform(), c.Get());
  // A name none of the three mixers checked below takes.
  Give("otherNode", Transform(), c.Get());
  // Not a placement: left out, still true.
  auto* number = new SingleValue<float>();
  number->mName = Symbol("absoluteNode");
  mValues.emplace_back(number);
  EXPECT_TRUE(mMover->AddAnimatedValue(c.Get(), number));
  using V = std::vector<AnimationValueInterfaceBase*>;
  EXPECT_EQ(animtest::MixerValues(mMover->mpAbsoluteMixer), V{plain});
  EXPECT_EQ(animtest::MixerValues(mMover->mpAbsoluteOverlayMixer), V{overlay});
  EXPECT_EQ(animtest::MixerValues(mMover->mpRelativeMixer), V{relative});
  // This flag is why the paused relative value in the next test moves nothing, while the absolute
  // mixer has no such flag.
  EXPECT_TRUE(mMover->mpRelativeMixer->mFlags & AnimationMixerBase::kFlagSkipPaused);
  EXPECT_FALSE(mMover->mpAbsoluteMixer->mFlags & AnimationMixerBase::kFlagSkipPaused);
}

TEST_F(Movers, RelativeMotionIsAVelocityInTheNodesFrameOverTheDoublyScaledStep) {
  mNode->mLocalQuat = kTurned;
  Frame(); // the base adopts the turn
  Ptr<PlaybackController> c = Controller();
  Give("relativeNode", Place(Quaternion(), Vector3(0.0f, 0.0f, 2.0f)), c.Get());
  // The expected step applies this 0.5 twice: 0.016 x 0.5 x 0.5 = 0.004 s. At 2 units a second
  // that is 0.008 along the turned +Z, about 0.00566 on each of x and z.
  FrameClock::SetTimeScale(0.5f);
  Frame();
  // 2 units a second forward in the turned frame, for 16 ms x 0.5 x 0.5.
  const float dt = kFrame * 0.5f * 0.5f;
  const Vector3 forward = kTurned.Rotate(Vector3(0.0f, 0.0f, 2.0f * dt));
  ExpectPlacement(mNode, Place(kTurned, forward), 1e-6f);
  // Paused: the relative mixer skips it.
  c->Pause();
  // The pause leaves the node at the previous frame's place, within 1e-6.
  Frame();
  ExpectPlacement(mNode, Place(kTurned, forward), 1e-6f);
}

// A few frames of an absolute, a relative and an overlay value at partial
// contributions, with an additive absolute part, against the reference.
TEST_F(Movers, FramesMatchTheFloat32Reference) {
  // w makes this a unit quaternion: 0.01 + 0.04 + 0.09 + 0.86 = 1. The placements given below are
  // unit quaternions too, for example 0.36 + 0.64.
  const Quaternion start(0.1f, 0.2f, 0.3f, 0.9273618f);
  mNode->mLocalQuat = start;
  mNode->mLocalPos = Vector3(1.0f, -2.0f, 0.5f);
  // Contributions 0.6 for the absolute value, 0.8 relative, 0.3 overlay, and 1.0 for the additive
  // absolute part.
  Ptr<PlaybackController> a = Controller(0.6f), r = Controller(0.8f), o = Controller(0.3f), d = Controller(1.0f);
  Give("absoluteNode", Place(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(3.0f, 0.0f, -1.0f)), a.Get());
  Give("absoluteNode", Place(Quaternion(0.0f, 0.0f, 0.28f, 0.96f), Vector3(0.1f, 0.2f, 0.0f)), d.Get(),
       AnimationValueInterfaceBase::kFlagAdditive);
  Give("relativeNode", Place(Quaternion(), Vector3(0.5f, 0.0f, 1.5f)), r.Get());
  Give("absoluteNode", Place(Quaternion(0.6f, 0.0f, 0.0f, 0.8f), Vector3(0.0f, 4.0f, 0.0f)), o.Get(),
       Mover::kValueOverlay);

  // The records the mover consumes, as its mixers make them.
  auto record = [](AnimationMixerBase* mixer) {
    ComputedValue<Transform> out;
    out.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
    // Recorded once, before the frames. The values are constant and none of these 10 s controllers
    // fades or ends within four frames, so the reference uses each record for every frame.
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    char text[512];
    const Transform& A = out.mValue;
    const Transform& D = out.mAdditiveValue;
    // Nine significant digits carry any float32 to the reference and back without loss.
    std::snprintf(text, sizeof text,
                  R"({"A": [[%.9g, %.9g, %.9g, %.9g], [%.9g, %.9g, %.9g]], "D": [[%.9g, %.9g, %.9g, %.9g], )"
                  R"([%.9g, %.9g, %.9g]], "wt": %.9g, "wr": %.9g})",
                  A.mRot.x, A.mRot.y, A.mRot.z, A.mRot.w, A.mTrans.x, A.mTrans.y, A.mTrans.z, D.mRot.x, D.mRot.y,
                  D.mRot.z, D.mRot.w, D.mTrans.x, D.mTrans.y, D.mTrans.z, out.mTranslationContribution,
                  out.mRotationContribution);
    return std::string(text);
  };
  constexpr int kFrames = 4;
  char head[256];
  std::snprintf(head, sizeof head, R"({"node": [[%.9g, %.9g, %.9g, %.9g], [%.9g, %.9g, %.9g]], "dt": %.9g, )", start.x,
                start.y, start.z, start.w, 1.0f, -2.0f, 0.5f, kFrame);
  const std::string input = std::string(head) + R"("frames": )" + std::to_string(kFrames) + R"(, "relative": )" +
                            record(mMover->mpRelativeMixer) + R"(, "absolute": )" + record(mMover->mpAbsoluteMixer) +
                            R"(, "overlay": )" + record(mMover->mpAbsoluteOverlayMixer) + "}";
  // The reference prints seven numbers per frame: rotation x, y, z, w, then position x, y, z. They
  // are read in that order below.
  const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/mover_step.py"}, {}, input);
  ASSERT_EQ(oracle.exitCode, 0) << input;
  std::istringstream lines(oracle.out);
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    Frame();
    Transform want;
    lines >> want.mRot.x >> want.mRot.y >> want.mRot.z >> want.mRot.w >> want.mTrans.x >> want.mTrans.y >>
        want.mTrans.z;
    // Stops at once if the reference printed fewer numbers than the frames need.
    ASSERT_TRUE(lines) << oracle.out;
    ExpectPlacement(mNode, want, 2e-6f);
  }
}

// AgentEnableMover's slot and the navigation camera's step-now slot.
TEST_F(Movers, TheSceneSlotsReachTheMover) {
  Ptr<Agent> other = Agent::Create("other", nullptr);
  // The slot alone creates the mover. GetMover with false then finds it tied to the other agent
  // and disabled.
  Scene::Hooks().mEnableMover(*other, false);
  Mover* mover = other->GetNode()->GetMover(Symbol(), false);
  ASSERT_NE(mover, nullptr);
  EXPECT_EQ(mover->mpAgent.Get(), other.Get());
  EXPECT_TRUE(mover->mFlags & Mover::kFlagDisabled);
  Scene::Hooks().mEnableMover(*other, true);
  EXPECT_FALSE(mover->mFlags & Mover::kFlagDisabled);

  // A 16 ms frame time is set without stepping any mover. Only the step-now slot below moves the
  // node to x = 7.
  mClock.mMilliseconds += 16;
  FrameClock::Update();
  Ptr<PlaybackController> c = Controller();
  Give("absoluteNode", Place(Quaternion(), Vector3(7.0f, 0.0f, 0.0f)), c.Get());
  Scene::Hooks().mUpdateAgentPoseNow(*mAgent);
  EXPECT_EQ(mNode->mLocalPos.x, 7.0f);
  // Deleted here, since TearDown deletes only the fixture's own agent.
  Agent::Delete(other);
}

} // namespace
