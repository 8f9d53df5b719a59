// One frame of 50 walking agents against a hand-written peer: each agent
// has a path mover on a path across the walk boxes, a walk animator whose
// forward animation carries a "relativeNode" velocity and a footsteps
// module watching two feet. The engine's frame runs the periodic objects
// (path movers and footsteps), places each node from its mover's value (as
// the agent's mover would) and runs the walk animators' step; the peer does
// the same path sampling, turn slerp, forward-value evaluation, speed match
// and foot height tests over plain arrays. Allocations of the timed loops
// are counted.
#include "Platform/Time/Clock.h"
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/SingleValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Periodic.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "navigation/Path.h"
#include "navigation/WalkBoxes.h"
#include "navigation/agents/FootSteps.h"
#include "navigation/agents/PathMover.h"
#include "navigation/agents/WalkAnimator.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
std::atomic<long> gWalkingAllocations{0};
} // namespace

#ifndef ENGINE_SANITIZE
extern "C" void* __libc_malloc(size_t n);
extern "C" void* malloc(size_t n) {
  gWalkingAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
#endif

namespace {

constexpr int kWalkers = 50;
constexpr float kWalkSpeed = 1.5f;
const Vector3 kFrom(0.2f, 0.0f, 0.2f), kTo(3.8f, 0.0f, 1.8f);

struct WalkingCrowd {
  ObjCacheMgr cache;
  plat::FakeClockSource clock;
  WalkBoxes boxes;
  Animation walk;
  SingleValue<Transform>* velocity = nullptr;
  std::vector<Ptr<Agent>> agents;
  std::vector<PathMover*> movers;
  std::vector<Ptr<Node>> feet;

  WalkingCrowd() {
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    plat::SetClockSource(&clock);
    FrameClock::ResetForTesting();
    clock.mMilliseconds += 16;
    FrameClock::Update();
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 4; ++x) {
        boxes.AddTri(Vector3(x, 0, z), Vector3(x, 0, z + 1), Vector3(x + 1, 0, z), false);
        boxes.AddTri(Vector3(x + 1, 0, z + 1), Vector3(x + 1, 0, z), Vector3(x, 0, z + 1), false);
      }
    walk.mLength = 1.0f;
    velocity = new SingleValue<Transform>();
    velocity->mName = Symbol("relativeNode");
    velocity->mValue = Transform(Quaternion(), Vector3(0.0f, 0.0f, kWalkSpeed));
    walk.mValues.Append(Ptr<AnimationValueInterfaceBase>(velocity));
    char name[32];
    for (int i = 0; i < kWalkers; ++i) {
      std::snprintf(name, sizeof name, "walker_%02d", i);
      agents.push_back(Agent::Create(name, nullptr));
      Agent* agent = agents.back().Get();
      Node* node = agent->GetNode();
      node->SetLocalPosition(kFrom);
      // The walk animator, its forward controller held as the slot does.
      auto* walker = new WalkAnimator();
      node->AddObjData(walker, Symbol());
      walker->mpAgent = agents.back();
      walker->mpForwardController = new PlaybackController;
      walker->mpForwardController->SetFlag(PlaybackController::kLooping);
      walker->mpForwardController->SetLength(1.0f);
      walker->mpForwardController->SetContribution(0.0f);
      walker->mpForwardAnimation = &walk;
      walker->mpForwardVelocityValue = velocity;
      walker->SetPrevPos(kFrom);
      // Two feet, bobbing out of phase.
      auto* steps = new FootSteps();
      node->AddObjData(steps, Symbol());
      steps->mpAgent = agents.back();
      DCArray<String> names;
      for (const char* foot : {"footL", "footR"}) {
        Ptr<Node> f = Node::Create();
        f->mName = Symbol(foot);
        f->AttachTo(node, false);
        feet.push_back(f);
        names.Append(String(foot));
      }
      steps->SetFootNodes(names);
      // The mover on its path.
      PathMover* mover = PathMover::FromAgent(agent, true);
      mover->SetAgent(agents.back());
      auto* path = new Path();
      boxes.FindPath(kFrom, kTo, 0.0f, *path, true);
      mover->SetPath(path);
      mover->mDistanceAlongPath = 0.05f * float(i);
      movers.push_back(mover);
    }
  }
  ~WalkingCrowd() {
    for (Ptr<Agent>& agent : agents) Agent::Delete(agent);
    feet.clear();
    plat::SetClockSource(nullptr);
  }

  void Frame(int frame) {
    Periodic::CallAll();
    for (int i = 0; i < kWalkers; ++i) {
      PathMover* mover = movers[i];
      Node* node = agents[i]->GetNode();
      const Transform& placed = mover->mpTransformValue->mValue;
      node->mLocalPos = placed.mTrans;
      node->mLocalQuat = placed.mRot;
      node->InvalidateGlobalTransform();
      for (int f = 0; f < 2; ++f) {
        Node* foot = feet[2 * i + f].Get();
        foot->mLocalPos.y = ((frame + 8 * f + i) & 15) < 8 ? 0.1f : 0.0f;
        foot->InvalidateGlobalTransform();
      }
      // Round and round: back to the start before the end.
      if (mover->mDistanceAlongPath > mover->GetPath()->GetLength() - 0.2f) mover->mDistanceAlongPath = 0.0f;
    }
    WalkAnimator::UpdateAll();
  }
};

WalkingCrowd& Crowd() {
  static WalkingCrowd crowd;
  return crowd;
}

void BM_WalkingFrame(benchmark::State& state) {
  WalkingCrowd& c = Crowd();
  int frame = 0;
  c.Frame(frame++);
  const long before = gWalkingAllocations.load();
  for (auto _ : state) c.Frame(frame++);
  state.counters["allocations"] = double(gWalkingAllocations.load() - before);
  state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_WalkingFrame);

// The same work over plain records.
struct PeerWalker {
  Vector3 start, end;
  float length = 0.0f, distance = 0.0f;
  Vector3 pos, prevPos;
  Quaternion rot, target;
  float fwdTime = 0.0f, fwdContribution = 0.0f;
  Vector3 feet[2];
  bool down[2] = {true, true};
};

Vector3 PeerSample(const PeerWalker& w, float d) {
  const float t = std::clamp(d / w.length, 0.0f, 1.0f);
  return w.start + (w.end - w.start) * t;
}

void BM_WalkingFrame_PlainPeer(benchmark::State& state) {
  WalkingCrowd& crowd = Crowd();
  std::vector<PeerWalker> walkers(kWalkers);
  for (int i = 0; i < kWalkers; ++i) {
    PeerWalker& w = walkers[i];
    w.start = kFrom;
    w.end = kTo;
    w.length = Distance(kFrom, kTo);
    w.distance = 0.05f * float(i);
    w.pos = w.prevPos = kFrom;
  }
  const float dt = FrameClock::GetFrameTime();
  int frame = 0;
  int stepped = 0;
  const long before = gWalkingAllocations.load();
  for (auto _ : state) {
    for (int i = 0; i < kWalkers; ++i) {
      PeerWalker& w = walkers[i];
      // Path mover: the forward value's speed, the step, sampling, turn.
      ComputedValue<Transform> out;
      const float mask = 1.0f;
      crowd.velocity->ComputeValue(&out, w.fwdTime, &mask);
      w.distance += dt * out.mValue.mTrans.z;
      const Vector3 p = PeerSample(w, w.distance);
      Vector3 d = PeerSample(w, w.distance + 0.01f) - p;
      d.y = 0.0f;
      const float len = std::sqrt(d.x * d.x + d.z * d.z);
      if (len > 0.01f) w.target.SetFromDirection(d / len);
      Quaternion::Slerp(w.rot, w.rot, w.target, std::min(dt * 12.5f, 1.0f));
      w.pos = p;
      // Feet: heights in the walker's frame against the thresholds.
      bool step = false;
      for (int f = 0; f < 2; ++f) {
        w.feet[f] = w.pos + Vector3(0.0f, ((frame + 8 * f + i) & 15) < 8 ? 0.1f : 0.0f, 0.0f);
        const float h = w.rot.Conjugate().Rotate(w.feet[f] - w.pos).y;
        if (w.down[f]) {
          if (h > 0.075f) w.down[f] = false;
        } else if (h < 0.05f) {
          w.down[f] = true;
          step = true;
        }
      }
      stepped += step;
      if (w.distance > w.length - 0.2f) w.distance = 0.0f;
      // Walk animator: the velocity in the walker's frame, the fade and
      // the matched advance.
      const Vector3 v = w.rot.Conjugate().Rotate(w.pos - w.prevPos) / dt;
      if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > 0.0001f) {
        w.fwdContribution = std::min(w.fwdContribution + dt / 0.1f, 1.0f);
        crowd.velocity->ComputeValue(&out, w.fwdTime, &mask);
        const float r = v.z / out.mValue.mTrans.z;
        w.fwdTime += (std::isfinite(r) && std::fabs(r) > 0.001f ? r : 1.0f) * dt;
        w.fwdTime = std::fmod(w.fwdTime, 1.0f);
      }
      w.prevPos = w.pos;
    }
    ++frame;
  }
  state.counters["allocations"] = double(gWalkingAllocations.load() - before);
  benchmark::DoNotOptimize(stepped);
  benchmark::DoNotOptimize(walkers.data());
  state.SetItemsProcessed(state.iterations() * kWalkers);
}
BENCHMARK(BM_WalkingFrame_PlainPeer);

} // namespace
