// Picking and the trigger step against their peers in the same run: one
// pick over 1,000 selectables (peer: 1,000 slab ray-box tests on the same
// local rays), and the trigger step with 20 triggers among 500 selectables
// of one scene (peer: the 10,000 oriented-box tests on the same boxes).
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/modules/Selectable.h"
#include "scene/modules/Trigger.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

// Reports a 1280 by 720 game window to the camera, so the screen position 640, 360 used by both
// pick benchmarks is its middle.
struct Window : CameraEnvironment {
  bool HasGameWindow() override { return true; }
  Rect GetGameWindowRect() override { return Rect{0, 0, 1280, 720}; }
};

// Gives the agent's node a selectable with the given local box, stored under an empty Symbol, and
// returns it so the worlds can read its box and agent later.
Selectable* Attach(const Ptr<Agent>& agent, const BoundingBox& box) {
  auto* selectable = new Selectable();
  selectable->mpAgent = agent;
  selectable->mBoundingBox = box;
  agent->GetNode()->AddObjData(selectable, Symbol());
  return selectable;
}

// 1,000 turned boxes in front of a view camera.
struct PickWorld {
  Window window;
  Scene scene;
  Ptr<Agent> eye;
  Camera* camera = nullptr;
  std::vector<Selectable*> selectables;
  std::vector<Vector3> starts, ends; // the pick ray in each box's frame
  PickWorld() {
    // The environment is process-wide, so the destructor clears it again before the window member
    // goes away.
    Camera::SetEnvironment(&window);
    scene.SetName("pick");
    scene.AddCameraLayer(scene.GetName(), 0);
    eye = Agent::Create("pick_eye", &scene);
    camera = new Camera();
    camera->SetAgentWithoutKeys(eye);
    camera->SetFieldOfView(60);
    scene.PushCamera(camera);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 1000; ++i) {
      Ptr<Agent> agent = Agent::Create(String(("pick" + std::to_string(i)).c_str()), &scene);
      // Boxes sit 20 to 60 units ahead on z and within 30 and 20 units sideways, turned at random,
      // so some lie on the centre ray and most do not.
      agent->GetNode()->SetLocalPosition(Vector3(u(random) * 30, u(random) * 20, 40 + u(random) * 20));
      Quaternion q(u(random), u(random), u(random), u(random));
      agent->GetNode()->SetLocalQuaternion(q.Normalize());
      selectables.push_back(Attach(agent, BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1))));
    }
    // Computed once: every box's local ray below comes from this one world direction.
    const Vector3 direction = camera->ScreenPosToWorldDir(640, 360);
    for (Selectable* s : selectables) {
      Node* node = s->GetAgent()->GetNode();
      // The rotation was normalized, so its conjugate undoes it; subtracting the box position and
      // then unturning puts the world origin, where the ray starts, in the box's frame.
      const Quaternion inverse = node->GetGlobalQuaternion().Conjugate();
      starts.push_back(inverse.Rotate(Vector3() - node->GetGlobalPosition()));
      // The end lies 10,000 units along the ray, so the slab test's parameter from 0 to 1 spans
      // that whole length.
      ends.push_back(starts.back() + inverse.Rotate(direction) * 10000.0f);
    }
  }
  // Deletes the camera, then every box's agent and the eye, and only then clears the camera
  // environment.
  ~PickWorld() {
    delete camera;
    for (Selectable* s : selectables) {
      Ptr<Agent> agent = s->GetAgent();
      Agent::Delete(agent);
    }
    Agent::Delete(eye);
    Camera::SetEnvironment(nullptr);
  }
};

// Each benchmark builds its world and takes it down, so neither walks the
// other's entries.
void BM_PickAtScreenPos(benchmark::State& state) {
  PickWorld w;
  for (auto _ : state) benchmark::DoNotOptimize(Selectable::PickAtScreenPos(640, 360, true, nullptr));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PickAtScreenPos);

// The textbook slab test of each segment against its box.
void BM_PickAtScreenPos_SlabPeer(benchmark::State& state) {
  PickWorld w;
  for (auto _ : state) {
    // Any hit has a parameter in 0 to 1, so starting above it lets the first hit win; found stays
    // -1 when the ray misses every box.
    float best = 2.0f;
    int found = -1;
    for (size_t i = 0; i < w.selectables.size(); ++i) {
      const BoundingBox& box = w.selectables[i]->mBoundingBox;
      const Vector3 &s = w.starts[i], d = w.ends[i] - w.starts[i];
      // The interval starts as the whole segment and each axis narrows it, e.g. bounds -1 and 1,
      // start -3 and step 4 give 0.5 to 1; the loop stops once it is empty.
      float near = 0.0f, far = 1.0f;
      for (int a = 0; a < 3 && near <= far; ++a) {
        const float inverse = 1.0f / d[a];
        float t0 = (box.mMin[a] - s[a]) * inverse, t1 = (box.mMax[a] - s[a]) * inverse;
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
      }
      // near is where the segment enters the box, so the smallest one is the closest hit.
      if (near <= far && near < best) {
        best = near;
        found = int(i);
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PickAtScreenPos_SlabPeer);

// 500 selectables in one scene, 20 of them triggers; most boxes apart.
struct TriggerWorld {
  Scene scene;
  std::vector<Ptr<Agent>> agents;
  std::vector<Selectable*> selectables;
  std::vector<Transform> placements;
  TriggerWorld() {
    scene.SetName("triggers");
    std::mt19937 random(13);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 500; ++i) {
      Ptr<Agent> agent = Agent::Create(String(("trig" + std::to_string(i)).c_str()), &scene);
      agent->GetNode()->SetLocalPosition(Vector3(u(random) * 40, 0, u(random) * 40));
      // Only the y part is random before normalizing, so each box turns about the vertical axis
      // and stays on the ground plane.
      Quaternion q(0, u(random), 0, 1);
      agent->GetNode()->SetLocalQuaternion(q.Normalize());
      selectables.push_back(Attach(agent, BoundingBox(Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f))));
      placements.push_back(agent->GetNode()->GetGlobalTransform());
      // Every 25th agent, 0, 25 up to 475, carries a trigger: 20 triggers in all, which the item
      // counts below rely on.
      if (i % 25 == 0) {
        auto* trigger = new Trigger();
        trigger->mpAgent = agent;
        agent->GetNode()->AddObjData(trigger, Symbol());
      }
      agents.push_back(agent);
    }
    Trigger::UpdateAll(); // the memberships settle once
  }
  ~TriggerWorld() {
    for (Ptr<Agent>& agent : agents) Agent::Delete(agent);
  }
};

void BM_TriggerUpdateAll(benchmark::State& state) {
  TriggerWorld w;
  for (auto _ : state) Trigger::UpdateAll();
  state.SetItemsProcessed(state.iterations() * 20 * 500);
}
BENCHMARK(BM_TriggerUpdateAll);

void BM_TriggerUpdateAll_OrientedPeer(benchmark::State& state) {
  TriggerWorld w;
  for (auto _ : state) {
    int inside = 0;
    // Steps like the trigger placement, so the peer tests the same 20 trigger boxes against all
    // 500 boxes, themselves included: 10,000 tests per iteration.
    for (int t = 0; t < 500; t += 25)
      for (int i = 0; i < 500; ++i)
        inside += BoundingBox::IntersectsOriented(w.selectables[t]->mBoundingBox, w.placements[t],
                                                  w.selectables[i]->mBoundingBox, w.placements[i]);
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * 20 * 500);
}
BENCHMARK(BM_TriggerUpdateAll_OrientedPeer);

} // namespace
