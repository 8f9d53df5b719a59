// The movers' frame step against a hand-written peer: 500 agents, each
// with one "absoluteNode" value at contribution 0.5 and one "relativeNode"
// velocity at full contribution, through Mover::UpdateAll, against a loop
// over plain records that does the same blends (relative velocity in the
// node's frame, take-over check, absolute blend, an empty overlay) with the
// core quaternion math and writes the nodes the same way.
#include "Platform/Time/Clock.h"
#include "animation/AnimationTypes.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/Mover.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/SingleValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "core/Timer.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// One agent, and so one mover, per walker.
constexpr int kMovers = 500;
const Transform kAbsolute(Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f), Vector3(1.0f, 0.0f, 2.0f));
// Velocity: 1.5 along z, applied per unit of dt in the node's frame.
const Transform kVelocity(Quaternion(), Vector3(0.0f, 0.0f, 1.5f));

// Values are owned by Crowd::values through unique_ptr; movers receive raw pointers to them.
SingleValue<Transform>* NewValue(const char* name, const Transform& value) {
  auto* v = new SingleValue<Transform>();
  v->mName = Symbol(name);
  v->SetValueKind(4);
  v->mValue = value;
  return v;
}

struct Crowd {
  ObjCacheMgr cache;
  plat::FakeClockSource clock;
  std::vector<Ptr<Agent>> agents;
  std::vector<std::unique_ptr<AnimationValueInterfaceBase>> values;
  Ptr<PlaybackController> absolute, relative;

  Crowd() {
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    // The fake clock is advanced once, by 16 ms, before a single Update and never again, so every
    // iteration of both benchmarks reads the same frame time.
    plat::SetClockSource(&clock);
    FrameClock::ResetForTesting();
    clock.mMilliseconds += 16;
    FrameClock::Update();
    absolute = new PlaybackController;
    relative = new PlaybackController;
    for (PlaybackController* c : {absolute.Get(), relative.Get()}) {
      c->SetLength(10.0f);
      c->Play();
    }
    // Absolute at 0.5, relative left at its default; the peer mirrors these with weights 0.5 and
    // 1.0.
    absolute->SetContribution(0.5f);
    for (int i = 0; i < kMovers; ++i) {
      Ptr<Agent> agent = Agent::Create(("walker" + std::to_string(i)).c_str(), nullptr);
      Mover* mover = agent->GetNode()->GetMover(Symbol(), true);
      mover->SetAgent(agent.Get());
      values.emplace_back(NewValue("absoluteNode", kAbsolute));
      // Both controllers are shared by every mover, but each mover gets its own pair of values.
      mover->AddController(absolute.Get(), nullptr);
      mover->AddAnimatedValue(absolute.Get(), values.back().get());
      values.emplace_back(NewValue("relativeNode", kVelocity));
      mover->AddController(relative.Get(), nullptr);
      mover->AddAnimatedValue(relative.Get(), values.back().get());
      agents.push_back(agent);
    }
  }
  ~Crowd() {
    // Agents go first, since their movers were handed raw pointers to the values freed next;
    // controllers are released and purged after that, and the clock source is cleared last.
    for (Ptr<Agent>& agent : agents) Agent::Delete(agent);
    values.clear();
    absolute = relative = nullptr;
    PlaybackController::PurgeUnreferenced();
    plat::SetClockSource(nullptr);
  }
};

void BM_MoverUpdateAll(benchmark::State& state) {
  Crowd crowd;
  for (auto _ : state) Mover::UpdateAll(FrameClock::GetFrameTime());
  benchmark::DoNotOptimize(crowd.agents[0]->GetNode()->mLocalPos);
}
BENCHMARK(BM_MoverUpdateAll);

// The peer's record: the node, the two transforms the mover keeps, and the
// values' mixed results as the mixers would report them.
struct PlainMover {
  Node* node;
  Transform base, last;
  Transform absolute;
  // Weights of the absolute blend, both 0.5 to match that controller's contribution.
  float translationWeight, rotationWeight;
  Transform velocity;
};

// Translation is lerped by wt and rotation slerped by wr. For example, wt 0.5 from the origin to
// (1, 0, 2) gives (0.5, 0, 1).
Transform BlendOnto(const Transform& base, const Transform& a, float wt, float wr) {
  Transform out;
  out.mTrans = base.mTrans + (a.mTrans - base.mTrans) * wt;
  base.mRot.SlerpTo(a.mRot, wr, out.mRot);
  return out;
}

void BM_MoverUpdateByHand(benchmark::State& state) {
  Crowd crowd;
  std::vector<PlainMover> movers;
  for (Ptr<Agent>& agent : crowd.agents)
    movers.push_back({agent->GetNode(), Transform(), Transform(), kAbsolute, 0.5f, 0.5f, kVelocity});
  for (auto _ : state) {
    const float dt = FrameClock::GetFrameTime() * FrameClock::GetTimeScale();
    for (PlainMover& m : movers) {
      Node* node = m.node;
      // At full weight onto identity, the velocity comes through unchanged.
      const Transform v = BlendOnto(Transform(), m.velocity, 1.0f, 1.0f);
      Vector3 step;
      // The velocity is rotated by the node's local rotation and then integrated over dt.
      Quaternion::RotateVector(step, v.mTrans, node->mLocalQuat);
      m.base.mTrans = m.base.mTrans + step * dt;
      // Take-over check: if the node has turned or moved more than 1e-4 since the last write (the
      // squared threshold is 1e-8), base restarts from the node's current pose.
      const Vector3 moved = node->mLocalPos - m.last.mTrans;
      if (!node->mLocalQuat.IsEquivalent(m.last.mRot) || !(Dot(moved, moved) < 1e-8f))
        m.base = Transform(node->mLocalQuat, node->mLocalPos);
      m.base = BlendOnto(m.base, m.absolute, m.translationWeight, m.rotationWeight);
      // The empty overlay at zero weights leaves base's translation unchanged.
      const Transform written = BlendOnto(m.base, Transform(), 0.0f, 0.0f);
      node->mLocalQuat = written.mRot;
      node->mLocalPos = written.mTrans;
      // Remembered so that the next frame's take-over check compares against what was written.
      m.last = written;
      node->InvalidateGlobalTransform();
    }
  }
  benchmark::DoNotOptimize(movers[0].node->mLocalPos);
}
BENCHMARK(BM_MoverUpdateByHand);

} // namespace
