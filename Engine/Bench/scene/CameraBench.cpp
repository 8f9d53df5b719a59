// The camera's culling and projection against glm peers in the same run:
// 10,000 placed boxes tested against the world frustum (peer: compose the
// placement, transform eight corners, five plane tests), the same boxes in
// their own space after one plane transform, and a world point mapped to
// screen fractions (peer: glm's view-projection product of the point).
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"

#include <benchmark/benchmark.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <vector>

namespace {

constexpr int kBoxes = 10000;

// Fixed 1280 by 720 game window handed to Camera::SetEnvironment.
struct Window : CameraEnvironment {
  bool HasGameWindow() override { return true; }
  Rect GetGameWindowRect() override { return Rect{0, 0, 1280, 720}; }
};

// One camera at an angle and 10,000 boxes placed around it.
struct World {
  Window window;
  Ptr<Agent> agent;
  Camera* camera = nullptr;
  std::vector<BoundingBox> boxes;
  std::vector<Transform> placements;
  // World frustum planes as (normal, d), copied once for the glm peer, which tests only these
  // five.
  glm::vec4 planes[5];
  World() {
    Camera::SetEnvironment(&window);
    agent = Agent::Create("bench_camera", nullptr);
    agent->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
    // A unit quaternion: 0.1² + 0.2² + 0.97467943² = 0.01 + 0.04 + 0.95 = 1.
    agent->GetNode()->SetLocalQuaternion(Quaternion(0.1f, 0.2f, 0.0f, 0.97467943f));
    camera = new Camera();
    camera->SetAgentWithoutKeys(agent);
    camera->mbCullObjects = true;
    camera->SetFieldOfView(60);
    camera->SetNearClip(0.1f);
    camera->SetFarClip(500);
    // Fixed seed, so the boxes and placements are the same on every run and for every benchmark.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> u(-40, 40);
    for (int i = 0; i < kBoxes; ++i) {
      // Each min corner lies in [-4, 4) on every axis, and each box is a unit cube from it.
      const Vector3 a(u(random) / 10, u(random) / 10, u(random) / 10);
      boxes.emplace_back(a, a + Vector3(1, 1, 1));
      Quaternion q(u(random), u(random), u(random), u(random));
      // Random components normalised into a rotation; the +40 shifts the translation's z into [0,
      // 80).
      placements.emplace_back(q.Normalize(), Vector3(u(random), u(random), u(random) + 40));
    }
    const Plane* world = camera->GetWorldFrustumPlanes();
    for (int i = 0; i < 5; ++i)
      planes[i] = glm::vec4(world[i].normal.x, world[i].normal.y, world[i].normal.z, world[i].d);
  }
};

World& TheWorld() {
  // Built on first use and never freed; all benchmarks share one camera and one box set.
  static World* world = new World();
  return *world;
}

void BM_IsBoxInFrustum(benchmark::State& state) {
  World& w = TheWorld();
  const Vector3 one(1, 1, 1);
  for (auto _ : state) {
    int kept = 0;
    // Each bool result adds 0 or 1; the scale of one leaves the boxes at their stored size.
    for (int i = 0; i < kBoxes; ++i) kept += w.camera->IsBoxInFrustum(w.boxes[i], w.placements[i], one);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_IsBoxInFrustum);

void BM_IsBoxInFrustum_GlmPeer(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    int kept = 0;
    for (int i = 0; i < kBoxes; ++i) {
      const Transform& t = w.placements[i];
      // Translation times rotation, so corners are rotated first; glm::quat takes w first.
      const glm::mat4 m = glm::translate(glm::mat4(1), glm::vec3(t.mTrans.x, t.mTrans.y, t.mTrans.z)) *
                          glm::mat4_cast(glm::quat(t.mRot.w, t.mRot.x, t.mRot.y, t.mRot.z));
      glm::vec3 corners[8];
      const BoundingBox& b = w.boxes[i];
      // Bits of c pick max or min per axis: c = 5 (binary 101) gives max x, min y, max z.
      for (int c = 0; c < 8; ++c)
        corners[c] = glm::vec3(
            m * glm::vec4(c & 1 ? b.mMax.x : b.mMin.x, c & 2 ? b.mMax.y : b.mMin.y, c & 4 ? b.mMax.z : b.mMin.z, 1.0f));
      bool inside = true;
      for (const glm::vec4& p : w.planes) {
        bool allOut = true;
        // A box is dropped only when all eight corners lie on the negative side of one plane; a
        // corner exactly on the plane counts as outside.
        for (const glm::vec3& c : corners) allOut &= glm::dot(glm::vec3(p), c) + p.w <= 0;
        if (allOut) {
          inside = false;
          break;
        }
      }
      kept += inside;
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_IsBoxInFrustum_GlmPeer);

// One placement for all boxes: the planes move into its space once.
void BM_IsLocalBoxInFrustum(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    // The plane transform runs inside the timed loop, once per pass over the 10,000 boxes.
    w.camera->TransformFrustumPlanesToLocal(w.placements[0]);
    int kept = 0;
    for (int i = 0; i < kBoxes; ++i) kept += w.camera->IsLocalBoxInFrustum(w.boxes[i]);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_IsLocalBoxInFrustum);

void BM_WorldPosToViewportPos(benchmark::State& state) {
  World& w = TheWorld();
  Vector3 p(0.5f, 0.25f, 20);
  for (auto _ : state) {
    Vector3 out = w.camera->WorldPosToViewportPos(p);
    benchmark::DoNotOptimize(out);
    // Nudging the point each iteration keeps the call from being hoisted out of the loop.
    p.x += 1e-7f;
  }
}
BENCHMARK(BM_WorldPosToViewportPos);

void BM_WorldPosToViewportPos_GlmPeer(benchmark::State& state) {
  World& w = TheWorld();
  const Matrix4& v = w.camera->GetViewMatrix();
  const Matrix4& pr = w.camera->GetProjectionMatrix();
  glm::mat4 view, projection;
  // Element [i][j] of each engine matrix goes to [i][j] of the glm matrix.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      view[i][j] = v.m[i][j];
      projection[i][j] = pr.m[i][j];
    }
  glm::vec3 p(0.5f, 0.25f, 20);
  for (auto _ : state) {
    const glm::vec4 clip = projection * view * glm::vec4(p, 1.0f);
    // Maps normalised device x from [-1, 1] to [0, 1] and flips y: clip.x / clip.w = 0.5 gives
    // 0.75, and clip.y / clip.w = 0.5 gives 0.25; the third value is clip.w.
    glm::vec3 out((1 + clip.x / clip.w) / 2, (1 - clip.y / clip.w) / 2, clip.w);
    benchmark::DoNotOptimize(out);
    p.x += 1e-7f;
  }
}
BENCHMARK(BM_WorldPosToViewportPos_GlmPeer);

} // namespace
