// Physics movers through their script functions: paths, bounces, end
// modes, stops and callbacks that start and stop movers.
#include "SceneLifecycleKit.h"
#include "core/Periodic.h"
#include "scene/Physics.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class PhysicsTest : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    RegisterPhysicsScriptFunctions();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    mScene = MakeScene("A.scene", {"one", "two", "three"});
    Scene::SetPendingOpen("A.scene", "");
    Scene::ProcessRequests();
    ASSERT_EQ(Run("names = {} function Done(n) names[#names + 1] = n end PhysicsSetDoneMovingCallback('Done')"), "");
  }
  void TearDown() override {
    Physics::StopAllMovingAgents(false);
    SceneLifecycleTest::TearDown();
  }

  static Agent* A(const char* name) { return Agent::FindAgent(Symbol(name)); }
  // One frame whose movers see dt seconds since their last step.
  static void Frame(float dt) {
    for (const Ptr<Agent>& agent : Physics::GetMovingAgents())
      if (Physics::State* state = Physics::GetState(agent.Get())) state->mLastTime -= dt;
    Periodic::CallAll();
  }
  std::string Names() {
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "concat");
    lua_getglobal(L, "names");
    lua_pushstring(L, ",");
    lua_call(L, 2, 1);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 2);
    EXPECT_EQ(Run("names = {}"), "");
    return text;
  }

  Scene* mScene = nullptr;
};

TEST_F(PhysicsTest, AGravityArcReachesItsTargetOnTimeAndEnds) {
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 2, y = 0, z = 0}, 1, true, true)"), "");
  Physics::State* state = Physics::GetState(A("one"));
  ASSERT_NE(state, nullptr);
  EXPECT_FLOAT_EQ(state->mVelocity.x, 2.0f);
  EXPECT_FLOAT_EQ(state->mVelocity.y, 4.9f);
  EXPECT_FLOAT_EQ(state->mAcceleration.y, -9.8f);
  Frame(0.5f);
  EXPECT_NEAR(A("one")->GetNode()->mLocalPos.y, 1.225f, 1e-5f);
  EXPECT_EQ(Names(), "");
  Frame(0.6f);
  // Clamped to its time: exactly on the target, heard once, then removed.
  EXPECT_NEAR(A("one")->GetNode()->mLocalPos.x, 2.0f, 1e-5f);
  EXPECT_NEAR(A("one")->GetNode()->mLocalPos.y, 0.0f, 1e-5f);
  EXPECT_EQ(Names(), "one");
  EXPECT_EQ(Physics::GetState(A("one")), nullptr);
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 0);
}

TEST_F(PhysicsTest, ABounceHalvesTheVerticalSpeedAndShortHopsKeepTheirSpeed) {
  A("one")->GetNode()->mLocalPos = Vector3(0, 1.225f, 0);
  ASSERT_EQ(
      Run("PhysicsMoveAgent('one', {x = 0, y = 0, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'time', 10, true, 0.5)"), "");
  Physics::State* state = Physics::GetState(A("one"));
  ASSERT_NE(state, nullptr);
  // Falling from 1.225 under 9.8 lands at 0.5 s.
  EXPECT_NEAR(state->mTimeToBounce, 0.5f, 1e-5f);
  Frame(0.6f);
  // Landed at 4.9 up, halved to 2.45: the next landing 0.5 s after the
  // first, 0.4 s from now.
  EXPECT_NEAR(state->mVelocity.y, 2.45f, 1e-4f);
  EXPECT_NEAR(state->mTimeToBounce, 0.4f, 1e-4f);
  EXPECT_FLOAT_EQ(state->mRestitution, 0.5f);
  // Hops of 0.25, then 0.125, then 0.0625 s: below 0.1 s the restitution
  // becomes 1.
  float hop = 0.0f;
  for (int frame = 0; frame < 200 && state->mRestitution < 1.0f; ++frame) {
    Frame(0.01f);
    if (state->mTimeToBounce > hop) hop = state->mTimeToBounce;
    if (state->mRestitution < 1.0f) hop = 0.0f;
  }
  EXPECT_FLOAT_EQ(state->mRestitution, 1.0f);
  EXPECT_NEAR(hop, 0.0625f, 0.011f);

  // Below the plane and falling: no impact ahead, bouncing switches off.
  A("two")->GetNode()->mLocalPos = Vector3(0, -1, 0);
  ASSERT_EQ(Run("PhysicsMoveAgent('two', {x = 1, y = -1, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'time', 1, true)"),
            "");
  EXPECT_FALSE(Physics::GetState(A("two"))->mbBounce);
}

// The impacts of a long bounce against numpy.roots of each segment
// (Engine/Tests/oracles/bounce_times.py): at any moment the next impact
// lies mTimeToBounce after the elapsed time, so each hop's prediction is
// read once it is made; the hops shrink below 0.1 s and then repeat.
TEST_F(PhysicsTest, BounceImpactsFollowTheRootsOfEachSegment) {
  A("one")->GetNode()->mLocalPos = Vector3(0, 2, 0);
  ASSERT_EQ(Run("PhysicsMoveAgent('one', {x = 0, y = 1.5, z = 0}, {x = 0, y = -9.8, z = 0}, true, 'time', 10, true, "
                "0.6)"),
            "");
  Physics::State* state = Physics::GetState(A("one"));
  ASSERT_NE(state, nullptr);
  std::vector<double> engine{state->mElapsed + state->mTimeToBounce};
  while (engine.size() < 10 && state->mElapsed < 5.0f) {
    Frame(0.01f);
    const double next = double(state->mElapsed) + double(state->mTimeToBounce);
    if (next - engine.back() > 1e-3) engine.push_back(next);
  }
  auto oracle = testsupport::RunPython({"Engine/Tests/oracles/bounce_times.py", "2", "1.5", "-9.8", "0.6", "10"});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.out;
  std::istringstream lines(oracle.out);
  std::vector<double> expected;
  for (double t = 0; lines >> t;) expected.push_back(t);
  ASSERT_EQ(engine.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(engine[i], expected[i], 2e-4) << "impact " << i;
  EXPECT_FLOAT_EQ(state->mRestitution, 1.0f);
}

TEST_F(PhysicsTest, EndModeTextsAndAStoppedMoverEndsOnItsFirstStep) {
  const struct {
    const char* text;
    int32_t mode;
  } cases[] = {{"'time'", 0}, {"'TIME'", 0}, {"'Stopped'", 1}, {"'sideways'", 1}, {"nil", 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(
        Run(std::string("PhysicsMoveAgentThroughByTime('one', {x = 1, y = 0, z = 0}, 1, true, false, ") + c.text + ")"),
        "");
    EXPECT_EQ(Physics::GetState(A("one"))->mEndMode, c.mode) << c.text;
  }
  // Started during the scripts, the first step has dt 0 and moves by 0.
  Frame(0.0f);
  EXPECT_EQ(Names(), "one");
  EXPECT_EQ(Physics::GetState(A("one")), nullptr);
}

TEST_F(PhysicsTest, StopAllCallsBackLastStartedFirstAndEmptiesTheList) {
  ASSERT_EQ(Run("for _, n in ipairs({'one', 'two', 'three'}) do "
                "PhysicsMoveAgentToByTime(n, {x = 5, y = 0, z = 0}, 2, false, false) end"),
            "");
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 3);
  Frame(1.0f);
  // Apply-to-node off: the node stays, the mover knows its position.
  EXPECT_FLOAT_EQ(A("one")->GetNode()->mLocalPos.x, 0.0f);
  ASSERT_EQ(Run("local p = PhysicsGetMovingAgentPos('two') x = p.x"), "");
  lua_getglobal(L, "x");
  EXPECT_FLOAT_EQ(float(lua_tonumber(L, -1)), 2.5f);
  lua_pop(L, 1);
  ASSERT_EQ(Run("PhysicsStopMovingAgent('two')"), "");
  EXPECT_EQ(Names(), "");
  ASSERT_EQ(Run("PhysicsStopAllMovingAgents(true)"), "");
  EXPECT_EQ(Names(), "three,one");
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 0);
  mConsole.Clear();
  ASSERT_EQ(Run("PhysicsGetMovingAgentPos('one')"), "");
  EXPECT_TRUE(mConsole.Has("Warning, unable to locate physics positions for agent: one\n"));
}

// The manager is the oldest per-frame object: one made before the mover
// started (as the dialog and subtitle steps are, at start-up) still finds
// the mover that ended earlier in the same frame walk, and the mover is
// gone once the walk is over.
TEST_F(PhysicsTest, AnEndedMoverStaysUntilTheFrameWalkEnds) {
  struct Probe : Periodic {
    Agent* mpAgent = nullptr;
    bool mbSawMover = false;
    void PeriodicCall() override { mbSawMover = Physics::GetState(mpAgent) != nullptr; }
  } probe;
  probe.mpAgent = A("one");
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 1, y = 0, z = 0}, 1, true, false)"), "");
  Frame(2.0f);
  EXPECT_EQ(Names(), "one");
  EXPECT_TRUE(probe.mbSawMover);
  EXPECT_EQ(Physics::GetState(A("one")), nullptr);
}

TEST_F(PhysicsTest, TheScenesTimeScaleSlowsItsMovers) {
  mScene->mTimeScale = 0.5f;
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 4, y = 0, z = 0}, 4, true, false)"), "");
  Frame(1.0f);
  EXPECT_FLOAT_EQ(A("one")->GetNode()->mLocalPos.x, 0.5f);
}

TEST_F(PhysicsTest, ATimeOfZeroOrASpeedOfZeroStopsAndStartsNothing) {
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 4, y = 0, z = 0}, 4, true, false)"), "");
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 1, y = 0, z = 0}, 0, true, false)"), "");
  EXPECT_EQ(Physics::GetState(A("one")), nullptr);
  ASSERT_EQ(Run("PhysicsMoveAgentToBySpeed('two', {x = 1, y = 0, z = 0}, 0, true, false)"), "");
  EXPECT_EQ(Physics::GetState(A("two")), nullptr);
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 0);
  EXPECT_EQ(Names(), "");
  // A target where the agent stands stops the running mover silently.
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 4, y = 0, z = 0}, 4, true, false)"), "");
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 0, y = 0, z = 0}, 1, true, false)"), "");
  EXPECT_EQ(Physics::GetState(A("one")), nullptr);
}

// An infinite time asks for a mover that never arrives: without gravity its
// velocity is 0 and it stands where it is; with gravity, or with a time that
// is no number, the velocity would not be finite and nothing starts.
TEST_F(PhysicsTest, AnInfiniteTimeStartsAMoverOnlyWhenItsVelocityIsFinite) {
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('one', {x = 4, y = 0, z = 0}, 1 / 0, true, false)"), "");
  Physics::State* state = Physics::GetState(A("one"));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->mVelocity, Vector3(0, 0, 0));
  mConsole.Clear();
  Frame(100.0f);
  EXPECT_EQ(A("one")->GetNode()->mLocalPos, Vector3(0, 0, 0));
  EXPECT_NE(Physics::GetState(A("one")), nullptr);
  EXPECT_EQ(Names(), "");
  // Its position is there to read, without the missing-mover warning.
  EXPECT_EQ(scripttest::EvalScript(L, "PhysicsGetMovingAgentPos('one').x"), "0");
  EXPECT_TRUE(mConsole.Lines().empty());
  for (const char* call : {"PhysicsMoveAgentToByTime('two', {x = 4, y = 0, z = 0}, 1 / 0, true, true)",
                           "PhysicsMoveAgentToByTime('two', {x = 4, y = 0, z = 0}, 0 / 0, true, false)"}) {
    ASSERT_EQ(Run(call), "") << call;
    EXPECT_EQ(Physics::GetState(A("two")), nullptr) << call;
  }
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 1);
}

// Callbacks that restart the ending mover, stop another and stop them all
// run inside the frame walk; the sanitizer sees any use of a deleted state.
TEST_F(PhysicsTest, CallbacksMayRestartAndStopMoversDuringTheFrame) {
  ASSERT_EQ(Run("count = 0 function Again(n) count = count + 1 "
                "if count == 1 then PhysicsMoveAgentToByTime(n, {x = 9, y = 0, z = 0}, 1, true, false) "
                "PhysicsStopMovingAgent('two') else PhysicsStopAllMovingAgents(true) end end "
                "PhysicsSetDoneMovingCallback('Again')"),
            "");
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('two', {x = 3, y = 0, z = 0}, 5, true, false) "
                "PhysicsMoveAgentToByTime('one', {x = 1, y = 0, z = 0}, 1, true, false)"),
            "");
  Frame(1.0f);
  EXPECT_EQ(Names(), "one");
  ASSERT_NE(Physics::GetState(A("one")), nullptr);
  EXPECT_EQ(Physics::GetState(A("two")), nullptr);
  Frame(1.0f);
  Frame(0.0f);
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 0);
  // Closing every scene stops movers without callbacks.
  ASSERT_EQ(Run("PhysicsMoveAgentToByTime('three', {x = 3, y = 0, z = 0}, 5, true, false)"), "");
  Names();
  Scene::CloseAllScenes();
  EXPECT_EQ(Physics::GetMovingAgents().mSize, 0);
  EXPECT_EQ(Names(), "");
}

} // namespace
