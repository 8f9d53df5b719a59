// Physics movers: the per-frame states on agents' nodes, the moving list,
// the done-moving callbacks and the manager that removes ended movers.
#include "scene/Physics.h"

#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "meta/MetaTypes.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "script/LUAFunction.h"

#include <cmath>

namespace {

DCArray<Ptr<Agent>>& MovingList() {
  static DCArray<Ptr<Agent>> list;
  return list;
}

DCArray<LUAFunction*>& DoneCallbacks() {
  static DCArray<LUAFunction*> callbacks;
  return callbacks;
}

// States stopped while a step or a callback ran: deleting them there would
// pull a per-frame object (perhaps the running one) out from under the
// frame walk, so the manager deletes them in its next step.
DCArray<Physics::State*>& RetiredStates() {
  static DCArray<Physics::State*> retired;
  return retired;
}

// Depth of mover steps and done-moving callback runs in progress.
int sBusyDepth = 0;

struct BusyScope {
  BusyScope() { ++sBusyDepth; }
  ~BusyScope() { --sBusyDepth; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

Symbol StateName() { return Symbol(); }

MetaClassDescription* StateType() { return GetMetaClassDescription<Physics::State>(); }

float GameTime() { return FrameClock::GetTotalTime(); }

void DeleteRetired() {
  DCArray<Physics::State*>& retired = RetiredStates();
  while (retired.mSize > 0) {
    Physics::State* state = retired[retired.mSize - 1];
    retired.RemoveAt(retired.mSize - 1);
    StateType()->Delete(state);
  }
}

// Takes the mover at index of the moving list off its node and out of the
// list; deletes it, or retires it while a step or callback runs.
void RemoveMoverAt(int32_t index) {
  DCArray<Ptr<Agent>>& list = MovingList();
  Ptr<Agent> agent = list[index];
  list.RemoveAt(index);
  Node* node = agent ? agent->GetNode() : nullptr;
  auto* state = node ? static_cast<Physics::State*>(node->DetachObjData(StateName(), StateType())) : nullptr;
  if (!state) return;
  state->mbRetired = true;
  if (sBusyDepth > 0) {
    state->mpAgent = nullptr;
    RetiredStates().Append(state);
  } else {
    StateType()->Delete(state);
  }
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A time of 0 divides by zero; a velocity that is not finite (a NaN time,
// or an infinite one with gravity) would put NaN into the node's position
// at the first step. An infinite time with finite velocities is a mover
// that never arrives, which is what it asks for.
bool UsableStart(Agent* agent, float time, const Vector3& velocity) {
  if (time != 0.0f && IsFinite(velocity)) return true;
  ConsoleHookPrint(
      0, nullptr,
      (String("Warning, unable to move agent ") + agent->GetName() + ": the time to the target is 0 or not finite\n")
          .c_str());
  return false;
}

// Steps 2 to 7 of a timed start, after the stop.
Physics::State* TakeOrCreateState(Agent* agent) {
  if (Physics::State* state = Physics::GetState(agent)) return state;
  Node* node = agent->GetNode();
  if (!node) return nullptr;
  auto* state = new Physics::State();
  node->AddObjData(state, StateName());
  MovingList().Append(Ptr<Agent>(agent));
  return state;
}

void StartTimed(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity, int32_t endMode,
                bool bounce, float restitution) {
  if (!agent) return;
  Physics::StopMovingAgent(agent, false);
  Node* node = agent->GetNode();
  if (!node) return;
  const Vector3 start = node->mLocalPos;
  const Vector3 d = target - start;
  if (d.LengthSquared() < 1e-8f) return;
  // D / T, with gravity the vertical part lifted so the arc passes the
  // target at T.
  Vector3 velocity = d / time;
  if (gravity) velocity.y = d.y / time + 4.9f * time;
  if (!UsableStart(agent, time, velocity)) return;
  Physics::State* state = TakeOrCreateState(agent);
  if (!state) return;
  state->mpAgent = agent;
  state->mStartPos = state->mPos = start;
  state->mbApplyToNode = applyToNode;
  state->mStartTime = state->mLastTime = GameTime();
  state->mElapsed = 0.0f;
  state->mSegmentTime = 0.0f;
  state->mDuration = time;
  state->mbDone = false;
  state->mEndMode = endMode;
  state->mbBounce = bounce;
  state->mRestitution = restitution;
  state->mAcceleration = gravity ? Vector3(0.0f, -9.8f, 0.0f) : Vector3();
  state->mVelocity = velocity;
  state->UpdateBounce(false);
}

// The speed variants: nothing at all for a distance of 0.
void StartBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity, int32_t endMode,
                  bool bounce, float restitution) {
  if (!agent || !agent->GetNode()) return;
  const float distance = (agent->GetNode()->mLocalPos - target).Length();
  if (!(distance > 0.0f)) return;
  // A speed of 0 divides by zero as a time of 0 does, and is refused alike.
  const float time = speed == 0.0f ? 0.0f : distance / speed;
  StartTimed(agent, target, time, applyToNode, gravity, endMode, bounce, restitution);
}

} // namespace

// ------------------------------------------------------------------ State

Physics::State::~State() {
  if (mbRetired) return;
  // Deleted with its node's object data: the agent leaves the moving list.
  DCArray<Ptr<Agent>>& list = MovingList();
  const int32_t index = list.IndexOf(mpAgent);
  if (index >= 0) list.RemoveAt(index);
}

void Physics::State::PositionAt(float t) {
  for (int i = 0; i < 3; ++i) mPos[i] = mStartPos[i] + (t * mVelocity[i] + t * (mAcceleration[i] * 0.5f * t));
}

void Physics::State::UpdateBounce(bool bounceNow) {
  if (!mbBounce) {
    mTimeToBounce = -1.0f;
    mSegmentTime = 0.0f;
    return;
  }
  if (bounceNow) {
    const float t = mSegmentTime + mTimeToBounce;
    PositionAt(t);
    mStartPos = mPos;
    mVelocity = mVelocity + mAcceleration * t;
    mVelocity.y = -mRestitution * mVelocity.y;
  }
  const float h = mAcceleration.y * 0.5f;
  const float v = mVelocity.y;
  const float y = mStartPos.y;
  const float s = std::sqrt(v * v - 4.0f * h * y);
  const float r1 = (s - v) / (2.0f * h);
  const float r2 = (-v - s) / (2.0f * h);
  const double kMin = 9.999999974752427e-07;
  float m = -1.0f;
  if (r1 > kMin) m = r1;
  if (r2 > kMin && (m < 0.0f || r2 < m)) m = r2;
  if (!(m > kMin)) {
    mbBounce = false;
    return;
  }
  const float u = -mTimeToBounce;
  mSegmentTime = bounceNow ? u : 0.0f;
  mTimeToBounce = bounceNow ? m - u : m;
  if (m < 0.1f) mRestitution = 1.0f;
}

void Physics::State::PeriodicCall() {
  if (mbRetired || !mpAgent) return;
  BusyScope busy;
  Scene::WalkGuard guard;
  const float now = GameTime();
  Scene* scene = mpAgent->GetScene();
  const float dt = (now - mLastTime) * (scene ? scene->mTimeScale : 1.0f);
  mElapsed += dt;
  mSegmentTime += dt;
  mTimeToBounce -= dt;
  if (mEndMode == kEndAfterTime && mElapsed >= mDuration) {
    mbDone = true;
    mElapsed = mDuration;
    mSegmentTime = mDuration;
  }
  if (mbBounce && mTimeToBounce <= 0.0f) UpdateBounce(true);
  const Vector3 previous = mPos;
  PositionAt(mSegmentTime);
  if (mbApplyToNode) {
    if (Node* node = mpAgent->GetNode()) {
      node->mLocalPos = mPos;
      node->InvalidateGlobalTransform();
    }
  }
  if (mEndMode == kEndWhenStopped && Distance(previous, mPos) <= 0.01f) mbDone = true;
  mLastTime = now;
  if (mbDone) {
    // The callbacks may stop this mover (it is then retired, not deleted).
    const String name = mpAgent->GetName();
    CallDoneMovingCallbacks(name);
  }
}

// ---------------------------------------------------------------- Manager

// Made before the program's entry, so it is the oldest per-frame object and
// the frame walk reaches it last: a mover that ends in a frame stays on its
// node for every other per-frame step of that frame (the dialog, subtitle
// and idle steps made at start-up among them), and goes at the walk's end.
namespace {
Physics::Manager gPhysicsManager;
} // namespace

Physics::Manager::Manager() {
  // The lists its destructor reads are made first, so they outlive it.
  MovingList();
  RetiredStates();
}

void Physics::Manager::PeriodicCall() {
  DeleteRetired();
  DCArray<Ptr<Agent>>& list = MovingList();
  for (int32_t i = list.mSize - 1; i >= 0; --i) {
    if (i >= list.mSize) continue;
    State* state = GetState(list[i].Get());
    if (state && state->mbDone) RemoveMoverAt(i);
  }
}

Physics::Manager::~Manager() { DeleteRetired(); }

// ------------------------------------------------------------ operations

Physics::State* Physics::GetState(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<State>(StateName(), false) : nullptr;
}

const DCArray<Ptr<Agent>>& Physics::GetMovingAgents() { return MovingList(); }

void Physics::MoveAgentToByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity) {
  StartTimed(agent, target, time, applyToNode, gravity, kEndAfterTime, false, 0.0f);
}

void Physics::MoveAgentToBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity) {
  StartBySpeed(agent, target, speed, applyToNode, gravity, kEndAfterTime, false, 0.0f);
}

void Physics::MoveAgentThroughByTime(Agent* agent, const Vector3& target, float time, bool applyToNode, bool gravity,
                                     int32_t endMode, bool bounce, float restitution) {
  StartTimed(agent, target, time, applyToNode, gravity, endMode, bounce, restitution);
}

void Physics::MoveAgentThroughBySpeed(Agent* agent, const Vector3& target, float speed, bool applyToNode, bool gravity,
                                      int32_t endMode, bool bounce, float restitution) {
  StartBySpeed(agent, target, speed, applyToNode, gravity, endMode, bounce, restitution);
}

void Physics::MoveAgent(Agent* agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode,
                        int32_t endMode, float duration, bool bounce, float restitution) {
  if (!agent) return;
  StopMovingAgent(agent, false);
  State* state = TakeOrCreateState(agent);
  if (!state) return;
  state->mpAgent = agent;
  state->mStartPos = state->mPos = agent->GetNode()->mLocalPos;
  state->mDuration = endMode == kEndAfterTime ? duration : 0.0f;
  state->mEndMode = endMode;
  state->mbApplyToNode = applyToNode;
  state->mbBounce = bounce;
  state->mRestitution = restitution;
  state->mVelocity = velocity;
  state->mAcceleration = acceleration;
  state->mStartTime = state->mLastTime = GameTime();
  state->mElapsed = 0.0f;
  state->mSegmentTime = 0.0f;
  state->mbDone = false;
  state->UpdateBounce(false);
}

void Physics::StopMovingAgent(Agent* agent, bool callDoneCallbacks) {
  if (!agent) return;
  Ptr<Agent> held(agent);
  DCArray<Ptr<Agent>>& list = MovingList();
  if (list.IndexOf(held) < 0) return;
  if (callDoneCallbacks && GetState(agent)) CallDoneMovingCallbacks(agent->GetName());
  const int32_t index = list.IndexOf(held);
  if (index >= 0) RemoveMoverAt(index);
}

void Physics::StopAllMovingAgents(bool callDoneCallbacks) {
  if (callDoneCallbacks) {
    // The callbacks may start and stop movers: walk what was moving before.
    const DCArray<Ptr<Agent>> moving = MovingList();
    for (int32_t i = moving.mSize - 1; i >= 0; --i)
      if (GetState(moving[i].Get())) CallDoneMovingCallbacks(moving[i]->GetName());
  }
  DCArray<Ptr<Agent>>& list = MovingList();
  for (int32_t i = list.mSize - 1; i >= 0; --i)
    if (i < list.mSize) RemoveMoverAt(i);
  list.Clear();
}

Vector3 Physics::GetMovingAgentPos(Agent* agent) {
  if (!agent) return Vector3();
  if (State* state = GetState(agent)) return state->mPos;
  ConsoleHookPrint(
      0, nullptr,
      (String("Warning, unable to locate physics positions for agent: ") + agent->GetName() + "\n").c_str());
  return Vector3();
}

void Physics::AddDoneMovingCallback(const String& functionName) {
  DoneCallbacks().Append(new LUAFunction(functionName));
}

void Physics::CallDoneMovingCallbacks(const String& agentName) {
  BusyScope busy;
  Scene::WalkGuard guard;
  DCArray<LUAFunction*>& callbacks = DoneCallbacks();
  for (int32_t i = 0; i < callbacks.mSize; ++i) {
    String name = agentName;
    callbacks[i]->Call(&name, GetMetaClassDescription<String>());
  }
}
