// The navigation camera's time search over a 30 s camera track against an
// inline loop of the same passes, evaluations and frustum tests in the
// same run (the search should stay within 1.3x of it).
#include "animation/values/KeyframedValue.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "scene/navcam/NavCam.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

struct Window : CameraEnvironment {
  bool HasGameWindow() override { return true; }
  Rect GetGameWindowRect() override { return Rect{0, 0, 1280, 720}; }
};

// A camera sliding along x and swaying about +Y.
struct PoseTrack : AnimatedValueInterface<Transform> {
  PoseTrack() { mName = Symbol("absoluteNode"); }
  // At time t the camera sits at x = t - 15, so over the 30 s track it slides from -15 to 15,
  // passing x = 0 at t = 15; yaw swings within ±0.2 about Y, built as a half-angle quaternion.
  void ComputeValue(void* out, float t, const float* contribution) override {
    const float yaw = 0.2f * std::sin(0.7f * t);
    const Transform pose(Quaternion(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)),
                         Vector3(t - 15.0f, 0.0f, 0.0f));
    DeliverAnimatedValue(*this, *static_cast<ComputedValue<Transform>*>(out), pose, contribution);
  }
};

struct World {
  Window window;
  Scene scene;
  Ptr<Agent> viewer, target;
  Camera* camera = nullptr;
  // animation, track and navCam are never freed; track is also appended to animation's value list
  // below.
  Animation* animation = new Animation();
  AnimationValueInterfaceBase* track = new PoseTrack();
  NavCam* navCam = new NavCam();
  const Vector3 point{2.345f, 0.0f, 20.0f};
  World() {
    Camera::SetEnvironment(&window);
    scene.AddCameraLayer("bench", 0);
    viewer = Agent::Create("bench_viewer", &scene);
    target = Agent::Create("bench_target", &scene);
    camera = new Camera();
    camera->SetAgentWithoutKeys(viewer);
    camera->SetFieldOfView(60);
    camera->SetNearClip(0.01f);
    camera->SetFarClip(200);
    scene.PushCamera(camera);
    animation->mLength = 30.0f;
    animation->mValues.Append(Ptr<AnimationValueInterfaceBase>(track));
    navCam->mpTarget = target.Get();
    navCam->mpAnimation = animation;
    navCam->mpTransformTrack = track;
  }
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

void BM_FindClosestAnimationTime(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) benchmark::DoNotOptimize(w.navCam->FindClosestAnimationTime(w.point));
}
BENCHMARK(BM_FindClosestAnimationTime);

// The same passes written out: one evaluation and one frustum test a sample.
void BM_FindClosestAnimationTime_InlinePeer(benchmark::State& state) {
  World& w = TheWorld();
  Camera* view = w.scene.GetViewCamera();
  const float length = w.animation->mLength;
  for (auto _ : state) {
    // 9999999 marks no sample found yet; tVisible still holding it after a pass means no sample
    // was in view.
    float bestAny = 9999999.0f, bestVisible = 9999999.0f, tAny = 9999999.0f, tVisible = 9999999.0f;
    float step = 0.1f, start = 0.0f, end = length, result = 0.0f;
    for (;;) {
      // The first pass samples the whole 30 s track every 0.1 s, about 300 evaluations.
      for (float t = start; t < end; t += step) {
        ComputedValue<Transform> out;
        const float one = 1.0f;
        w.track->ComputeValue(&out, t, &one);
        // Moves the point into the camera's frame by undoing the pose's rotation about its
        // translation.
        const Vector3 v = out.mValue.mRot.Conjugate().Rotate(w.point - out.mValue.mTrans);
        // A point at or behind the camera (v.z <= 0) gets a 1,000,000 penalty, so any sample
        // facing it wins; otherwise d is its distance off the view axis.
        const float k = v.z > 0.0f ? 0.0f : -1000000.0f;
        const float d = std::sqrt(v.x * v.x + v.y * v.y + k * k);
        if (d < bestAny) bestAny = d, tAny = t;
        if (view->IsPointInViewFrustum(v) && d < bestVisible) bestVisible = d, tVisible = t;
      }
      // Only the first pass can reach this: once a visible sample is found, tVisible keeps a
      // value; with none, the nearest sample of any kind is returned.
      if (tVisible == 9999999.0f) {
        result = tAny;
        break;
      }
      // Each refinement samples ±step around the best visible time at a tenth of the step: with
      // step 0.1 that is about 20 samples from tVisible - 0.1 to tVisible + 0.1, clamped to the
      // track.
      start = std::max(tVisible - step, 0.0f);
      end = std::min(tVisible + step, length);
      step = float(double(step) * 0.1);
      // Refinement stops once the step is no longer above 0.0001f, compared in double; the negated
      // test also stops on NaN.
      if (!(double(step) > double(0.0001f))) {
        result = tVisible;
        break;
      }
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FindClosestAnimationTime_InlinePeer);

} // namespace
