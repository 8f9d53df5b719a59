// The camera's geometry against glm: projections, the look-at view, the
// screen mappings and the culling tests (planes taken from glm's
// view-projection product, not from the camera's own construction).
#include "SceneTestKit.h"
#include "render/objects/RenderObjectInterface.h"
#include "scene/CullingModes.h"
#include "scene/modules/Camera.h"

#include <cmath>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <random>

namespace {

// Stands in for the window the camera reads: each override returns its field, so a test can change
// the size, the viewport, letterboxing or the frame number between calls. A Rect is left, top,
// right, bottom. By default the window is 1280 by 720 and the render viewport inside it is 1280 by
// 540, starting at (10, 110).
struct TestEnvironment : CameraEnvironment {
  bool mWindow = true;
  Rect mRect{10, 20, 1290, 740};
  Rect mViewport{10, 110, 1290, 650};
  bool mLetterbox = false;
  int32_t mFrame = 1;
  bool HasGameWindow() override { return mWindow; }
  Rect GetGameWindowRect() override { return mRect; }
  Rect GetRenderViewport() override { return mViewport; }
  bool IsLetterboxed() override { return mLetterbox; }
  int32_t GetFrameNumber() override { return mFrame; }
};

// Converters to glm. glm::quat takes w first, so the components are reordered here.
glm::vec3 G(const Vector3& v) { return {v.x, v.y, v.z}; }
glm::quat G(const Quaternion& q) { return glm::quat(q.w, q.x, q.y, q.z); }

// The tolerance is absolute for entries below 1 and relative above that, so large projection terms
// are not held to an absolute bound. A failure prints the row and column.
void ExpectMatrixNear(const Matrix4& m, const glm::mat4& g, float tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(m.m[i][j], g[i][j], tolerance * std::max(1.0f, std::fabs(g[i][j]))) << i << j;
}

// Each test gets a camera on its own agent, named "cam". The environment is installed before the
// camera is made and cleared only after the camera and agent are gone. Culling is switched on so
// the frustum tests actually test.
class CameraMath : public scenetest::SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    Camera::SetEnvironment(&mEnv);
    mAgent = Agent::Create("cam", nullptr);
    mCamera = new Camera();
    mCamera->SetAgentWithoutKeys(mAgent);
    mCamera->mbCullObjects = true;
    Configure(60.0f, 0.5f, 150.0f);
  }
  void TearDown() override {
    delete mCamera;
    Agent::Delete(mAgent);
    Camera::SetEnvironment(nullptr);
    SceneTest::TearDown();
  }
  // Sets the angle and both clip distances in one step, as the tests below set them.
  void Configure(float fov, float n, float f) {
    mCamera->mHFOV = -1.0f;
    mCamera->SetFieldOfView(fov);
    mCamera->SetNearClip(n);
    mCamera->SetFarClip(f);
  }
  void Place(const Vector3& position, const Quaternion& rotation) {
    mAgent->GetNode()->SetLocalPosition(position);
    mAgent->GetNode()->SetLocalQuaternion(rotation);
  }
  // Draws four uniform components and normalises them. Any rotation can come out, but the draw is
  // not uniform over rotations.
  Quaternion RandomRotation() {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Quaternion q(u(mRandom), u(mRandom), u(mRandom), u(mRandom));
    return q.Normalize();
  }
  float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(mRandom); }
  // glm's view-projection of the camera now. For culling the frustum's
  // width comes from the horizontal angle (the vertical one scaled by the
  // aspect, not through tangents), as the side planes have it.
  glm::mat4 GlmViewProjection(bool cullingWidth = false) {
    const Transform t = mCamera->GetWorldTransform();
    const glm::vec3 eye = G(t.mTrans);
    const glm::mat4 view =
        glm::lookAtRH(eye, eye + G(t.mRot.Rotate(Vector3(0, 0, 1))), G(t.mRot.Rotate(Vector3(0, 1, 0))));
    // Reads back the camera's own angles, so the camera's conversion of the configured degrees is
    // not repeated here.
    float h = 0, v = 0;
    mCamera->GetFieldOfView(h, v);
    const float W = float(mEnv.mRect.Width()), H = float(mEnv.mRect.Height());
    const float n = mCamera->mNearClip, fa = mCamera->mFarClip, ph = 2 * n * std::tan(v / 2);
    const float pw = cullingWidth ? 2 * n * std::tan(h / 2) : ph * W / H;
    // ZO gives depth 0 at near and 1 at far; GlmPlanes relies on this for its near plane.
    return glm::frustumRH_ZO(-pw / 2, pw / 2, -ph / 2, ph / 2, n, fa) * view;
  }

  // A culling round: a new camera when asked, its planes (from glm), and a
  // random placement around what it sees.
  Transform NextRound(bool newCamera, std::vector<glm::vec4>& planes);

  TestEnvironment mEnv;
  Ptr<Agent> mAgent;
  Camera* mCamera = nullptr;
  // A fixed seed makes every random round repeat exactly from run to run.
  std::mt19937 mRandom{37};
};

TEST_F(CameraMath, ProjectionsAndViewAgreeWithGlm) {
  // Each round changes the frame number first, because the camera keeps one projection per frame.
  // Without the bump, a round would read the matrix of the one before it.
  for (int round = 0; round < 40; ++round) {
    const float fov = Uniform(20.0f, 110.0f), n = Uniform(0.01f, 2.0f), f = n + Uniform(1.0f, 500.0f);
    mEnv.mRect = Rect{0, 0, int32_t(Uniform(64, 2000)), int32_t(Uniform(64, 1500))};
    mEnv.mLetterbox = round % 2 == 1;
    ++mEnv.mFrame;
    Configure(fov, n, f);
    Place(Vector3(Uniform(-50, 50), Uniform(-50, 50), Uniform(-50, 50)), RandomRotation());
    float h = 0, v = 0;
    mCamera->GetFieldOfView(h, v);
    const float W = float(mEnv.mRect.Width()), H = float(mEnv.mRect.Height());
    glm::mat4 projection;
    // On odd rounds, letterboxing makes the projection ignore the window and use a fixed 16:9
    // aspect. Otherwise the near width is the near height times the window's width over height.
    if (mEnv.mLetterbox) {
      projection = glm::perspectiveRH_ZO(v, 1.7777778f, n, f);
    } else {
      const float ph = 2 * n * std::tan(v / 2), pw = ph * W / H;
      projection = glm::frustumRH_ZO(-pw / 2, pw / 2, -ph / 2, ph / 2, n, f);
    }
    ExpectMatrixNear(mCamera->GetProjectionMatrix(), projection, 1e-5f);
    const Transform t = mCamera->GetWorldTransform();
    const glm::vec3 eye = G(t.mTrans);
    const glm::mat4 view =
        glm::lookAtRH(eye, eye + G(t.mRot.Rotate(Vector3(0, 0, 1))), G(t.mRot.Rotate(Vector3(0, 1, 0))));
    // The view tolerance is looser than the projection's, since eye positions reach 50 in each
    // axis.
    ExpectMatrixNear(mCamera->GetViewMatrix(), view, 1e-4f);
  }
  // Fixed projections: right-handed with an agent, left-handed without.
  mCamera->SetFixedProjection(true);
  // The camera takes the top edge before the bottom one: (2, -1) here is glm's bottom -1 and top
  // 2.
  mCamera->SetOrthographic(-3, 4, 2, -1, 0.5f, 20);
  ExpectMatrixNear(mCamera->GetProjectionMatrix(), glm::orthoRH_ZO(-3.f, 4.f, -1.f, 2.f, 0.5f, 20.f), 1e-6f);
  Camera free;
  free.SetFixedProjection(true);
  free.SetOrthographic(-3, 4, 2, -1, 0.5f, 20);
  // The agentless camera gets the left-handed matrix for the same arguments. Setting it leaves
  // mbProjectionLocked false.
  ExpectMatrixNear(free.GetProjectionMatrix(), glm::orthoLH_ZO(-3.f, 4.f, -1.f, 2.f, 0.5f, 20.f), 1e-6f);
  EXPECT_FALSE(free.mbProjectionLocked);
}

TEST_F(CameraMath, ScreenMappingsAgreeWithGlmAndInvertEachOther) {
  for (int round = 0; round < 40; ++round) {
    // The window rectangle does not start at zero, so its offset must not leak into the fractions.
    mEnv.mRect = Rect{5, 7, 5 + int32_t(Uniform(100, 1900)), 7 + int32_t(Uniform(100, 1400))};
    Configure(Uniform(30.0f, 100.0f), 0.1f, 300.0f);
    Place(Vector3(Uniform(-20, 20), Uniform(-20, 20), Uniform(-20, 20)), RandomRotation());
    const Transform t = mCamera->GetWorldTransform();
    const Vector3 local(Uniform(-5, 5), Uniform(-5, 5), Uniform(1, 50));
    const Vector3 world = t.ToWorld(local);
    const glm::vec4 clip = GlmViewProjection() * glm::vec4(G(world), 1.0f);
    const Vector3 got = mCamera->WorldPosToViewportPos(world);
    // Viewport fractions run from 0 to 1, with y measured downward, hence the flipped sign. The
    // third component is the view-space depth, not the clip depth.
    EXPECT_NEAR(got.x, (1 + clip.x / clip.w) / 2, 1e-4);
    EXPECT_NEAR(got.y, (1 - clip.y / clip.w) / 2, 1e-4);
    EXPECT_NEAR(got.z, local.z, 1e-3);
    // A pixel at a depth maps back to its own fractions.
    const int32_t px = int32_t(Uniform(0, float(mEnv.mRect.Width()))), py = int32_t(Uniform(0, 500));
    // Goes from pixel to world at a chosen depth and back again. It must land on the pixel divided
    // by the window size, at the same depth.
    const Vector3 back = mCamera->WorldPosToViewportPos(mCamera->ScreenPosToWorldPos(px, py, local.z, false));
    EXPECT_NEAR(back.x, float(px) / float(mEnv.mRect.Width()), 1e-4);
    EXPECT_NEAR(back.y, float(py) / float(mEnv.mRect.Height()), 1e-4);
    EXPECT_NEAR(back.z, local.z, 1e-3);
    // The direction through a pixel reaches the same point.
    const Vector3 dir = mCamera->ViewportPosToWorldDir(px, py);
    const Vector3 along = mCamera->ScreenPosToWorldPos(px, py, 1.0f, false) - t.mTrans;
    // Only the direction is compared; the point at depth 1 is not at distance 1 from the eye.
    EXPECT_NEAR(Dot(dir, Normalized(along)), 1.0f, 1e-5);
  }
}

// Hand-checkable values on a 1600 by 900 window, with the camera at (1, 2, 3) looking down +Z.
TEST_F(CameraMath, TheValuesOfTheDesign) {
  mEnv.mRect = Rect{0, 0, 1600, 900};
  Place(Vector3(1, 2, 3), Quaternion::Identity);
  float h = 0, v = 0;
  mCamera->GetFieldOfView(h, v);
  EXPECT_FLOAT_EQ(v, 0.7853982f);
  // The horizontal angle is the vertical one times 1600/900, not derived through tangents.
  EXPECT_FLOAT_EQ(h, 0.7853982f * 16 / 9);
  // Straight ahead at depth 5; in the camera's own plane.
  const Vector3 ahead = mCamera->WorldPosToViewportPos(Vector3(1, 2, 8));
  EXPECT_FLOAT_EQ(ahead.x, 0.5f);
  EXPECT_FLOAT_EQ(ahead.y, 0.5f);
  EXPECT_FLOAT_EQ(ahead.z, 5.0f);
  const Vector3 side = mCamera->WorldPosToViewportPos(Vector3(2, 2, 3));
  // A point level with the eye has depth zero. It comes back as this exact small negative depth,
  // and x lands far outside the 0 to 1 range.
  EXPECT_EQ(side.z, -9.99999997e-07f);
  EXPECT_GT(std::fabs(side.x), 1000.0f);
  // (1, 2, 13) is at depth 10. Limiting that depth to 4 gives four tenths of the scale. At (1, 2,
  // 4) the depth is 1, and raising it to 10 gives the full value again.
  EXPECT_NEAR(mCamera->GetPixelScale(Vector3(1, 2, 13)), 0.8284271f, 1e-6);
  EXPECT_NEAR(mCamera->GetPixelScaleClamped(Vector3(1, 2, 13), 4.0f, 0.0f), 0.8284271f * 0.4f, 1e-6);
  EXPECT_NEAR(mCamera->GetPixelScaleClamped(Vector3(1, 2, 4), 0.0f, 10.0f), 0.8284271f, 1e-6);
  // Fitting an orthographic view to spheres.
  EXPECT_FALSE(mCamera->FitOrthographicToSphere(Sphere(Vector3(), 1), Vector3(0, 0, 1)));
  mCamera->SetFixedProjection(true);
  // A tiny sphere still gets a left edge of -0.005 and a far clip of 50. The camera is moved back
  // 0.0055 from the centre along the given direction.
  ASSERT_TRUE(mCamera->FitOrthographicToSphere(Sphere(Vector3(0, 0, 10), 0.001f), Vector3(0, 0, 1)));
  EXPECT_EQ(mCamera->mOrthoLeft, -0.005f);
  EXPECT_EQ(mCamera->mOrthoFar, 50.0f);
  EXPECT_NEAR(mAgent->GetNode()->GetGlobalPosition().z, 10 - 0.0055f, 1e-6);
  // Radius 20 pushes the far clip to 120, while radius 5 stays at 50 as the tiny sphere did.
  mCamera->FitOrthographicToSphere(Sphere(Vector3(), 20), Vector3(0, 0, 1));
  EXPECT_EQ(mCamera->mFarClip, 120.0f);
  mCamera->FitOrthographicToSphere(Sphere(Vector3(), 5), Vector3(0, 0, 1));
  EXPECT_EQ(mCamera->mFarClip, 50.0f);
  Camera free;
  free.SetFixedProjection(true);
  // Without an agent to move, fitting fails, there are no world planes, and every world position
  // maps to zero.
  EXPECT_FALSE(free.FitOrthographicToSphere(Sphere(Vector3(), 5), Vector3(0, 0, 1)));
  EXPECT_EQ(free.GetWorldFrustumPlanes(), nullptr);
  EXPECT_EQ(free.WorldPosToViewportPos(Vector3(0, 0, 5)), Vector3());
}

TEST_F(CameraMath, LetterboxClampingAndScreensWithoutSize) {
  // With letterboxing, pixels left of or above the viewport clamp to its corner. Without it, they
  // are extrapolated and give a different direction.
  mEnv.mLetterbox = true;
  const Vector3 corner = mCamera->ViewportPosToWorldDir(0, 0);
  EXPECT_EQ(mCamera->ViewportPosToWorldDir(-10, -10), corner);
  mEnv.mLetterbox = false;
  EXPECT_NE(mCamera->ViewportPosToWorldDir(-10, -10), mCamera->ViewportPosToWorldDir(0, 0));
  // Relative pixels are limited to the screen rectangle.
  EXPECT_EQ(mCamera->ScreenPosToWorldPos(-50, -50, 2.0f, true), mCamera->ScreenPosToWorldPos(10, 20, 2.0f, true));
  // Screen pixels are counted from the viewport's origin (10, 110), so that screen pixel is
  // viewport pixel (0, 0).
  EXPECT_EQ(mCamera->ScreenPosToWorldDir(10, 110), mCamera->ViewportPosToWorldDir(0, 0));
  EXPECT_EQ(Camera::WindowPosToViewportPos(Vector2(15, 115)), Vector2(5, 5));
  // Fractions are clamped to 0..1 and scaled by the 1280 by 540 viewport. So -1 becomes 0, 0.5 of
  // 540 becomes 270, and 2 becomes the full 1280.
  EXPECT_EQ(Camera::ViewportFractionToPixels(Vector2(-1, 0.5f)), Vector2(0, 270));
  EXPECT_EQ(Camera::ViewportFractionToPixels(Vector2(2, 1)), Vector2(1280, 540));

  // A window with no area gives fixed answers: the forward point at depth 1, the forward
  // direction, and a zero viewport position.
  mEnv.mRect = Rect{3, 3, 3, 3};
  EXPECT_EQ(mCamera->ScreenPosToWorldPos(1, 1, 2.0f, false), Vector3(0, 0, 1));
  EXPECT_EQ(mCamera->ViewportPosToWorldDir(1, 1), Vector3(0, 0, 1));
  EXPECT_EQ(mCamera->WorldPosToViewportPos(Vector3(0, 0, 5)), Vector3());
  // A zero-height window keeps the last projection and side planes.
  const Plane left = mCamera->GetViewPlanes()[Camera::eLeft];
  const Matrix4 before = mCamera->GetProjectionMatrix();
  // The frame bump forces a recompute. With zero height that recompute is refused, so both the
  // matrix and the planes stay as they were, byte for byte.
  ++mEnv.mFrame;
  mEnv.mRect = Rect{0, 0, 800, 0};
  Camera::UpdateAllProjections();
  EXPECT_EQ(mCamera->GetViewPlanes()[Camera::eLeft].normal, left.normal);
  EXPECT_EQ(std::memcmp(&mCamera->GetProjectionMatrix(), &before, sizeof before), 0);

  // With no game window, the mappings return zero vectors and the direction falls back to straight
  // ahead.
  mEnv.mWindow = false;
  EXPECT_EQ(mCamera->WorldPosToViewportPos(Vector3(0, 0, 5)), Vector3());
  EXPECT_EQ(mCamera->ScreenPosToWorldPos(1, 1, 2.0f, false), Vector3());
  EXPECT_EQ(mCamera->ScreenPosToWorldDir(1, 1), Vector3(0, 0, 1));
  EXPECT_EQ(Camera::WindowPosToViewportPos(Vector2(15, 115)), Vector2());
}

TEST_F(CameraMath, DegenerateViewsKeepTheLastProjectionAndTheFrameStamp) {
  // The camera has equal near and far clips, so no projection can be built. The matrix stays the
  // identity and the frame stamp stays at -1, meaning never built.
  Camera fresh;
  fresh.SetNearClip(1);
  fresh.SetFarClip(1);
  fresh.SetFieldOfView(60);
  const Matrix4 identity;
  EXPECT_EQ(std::memcmp(&fresh.GetProjectionMatrix(), &identity, sizeof identity), 0);
  EXPECT_EQ(fresh.mProjectionFrame, -1);
  fresh.SetFarClip(10);
  // An angle of zero is refused as well, even with a valid far clip.
  fresh.SetFieldOfView(0);
  EXPECT_EQ(std::memcmp(&fresh.GetProjectionMatrix(), &identity, sizeof identity), 0);
  fresh.SetFieldOfView(60);
  const Matrix4 good = fresh.GetProjectionMatrix();
  // The first good projection is stamped with the frame it was built in.
  EXPECT_EQ(fresh.mProjectionFrame, mEnv.mFrame);
  // A change within the frame shows from the next frame on.
  fresh.SetFieldOfView(90);
  // Within one frame the cached matrix is returned even after the angle changes.
  EXPECT_EQ(std::memcmp(&fresh.GetProjectionMatrix(), &good, sizeof good), 0);
  ++mEnv.mFrame;
  EXPECT_NE(std::memcmp(&fresh.GetProjectionMatrix(), &good, sizeof good), 0);
  // Without a window the recompute is skipped, so the stamp still names the earlier frame.
  mEnv.mWindow = false;
  ++mEnv.mFrame;
  fresh.GetProjectionMatrix();
  EXPECT_EQ(fresh.mProjectionFrame, mEnv.mFrame - 1);
}

// Only a view that would put an infinity or NaN in the matrix keeps the
// last one; a negative angle is the mirror image of the positive one.
TEST_F(CameraMath, OnlyNonFiniteProjectionsKeepTheLastMatrix) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (bool letterbox : {false, true}) {
    mEnv.mLetterbox = letterbox;
    struct Case {
      float fov, n;
      // kept means the bad configuration must leave the last good matrix and frame stamp in place.
      bool kept;
    } const cases[] = {{0.0f, 0.5f, true}, {nan, 0.5f, true},         {inf, 0.5f, true},
                       {-inf, 0.5f, true}, {60.0f, 0.0f, !letterbox}, {-60.0f, 0.5f, false}};
    for (const Case& c : cases) {
      // Building the good matrix and the bad one in separate frames makes each configuration get
      // its own recompute.
      ++mEnv.mFrame;
      Configure(60.0f, 0.5f, 150.0f);
      Matrix4 last = mCamera->GetProjectionMatrix();
      ++mEnv.mFrame;
      Configure(c.fov, c.n, 150.0f);
      const Matrix4 got = mCamera->GetProjectionMatrix();
      SCOPED_TRACE(testing::Message() << "letterbox " << letterbox << " fov " << c.fov << " near " << c.n);
      EXPECT_EQ(mCamera->mProjectionFrame == mEnv.mFrame, !c.kept);
      if (c.kept) {
        EXPECT_EQ(std::memcmp(&got, &last, sizeof last), 0);
        continue;
      }
      for (const auto& row : got.m)
        for (float x : row) EXPECT_TRUE(std::isfinite(x));
      // A negative angle gives the same matrix with its x and y scale terms negated.
      if (c.fov < 0.0f) {
        last.m[0][0] = -last.m[0][0];
        last.m[1][1] = -last.m[1][1];
        EXPECT_EQ(std::memcmp(&got, &last, sizeof last), 0);
      }
    }
  }
}

// Planes of glm's view-projection product (rows combined), normalised: left,
// right, bottom, top, near (depth 0 to 1).
std::vector<glm::vec4> GlmPlanes(const glm::mat4& m) {
  // These are the rows of the column-major glm matrix. Each plane is the w row plus or minus one
  // of the others. The near plane is the z row alone, because depth runs from 0. There is no far
  // plane; placements stay well within the far clip of 400.
  const glm::vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]), r1(m[0][1], m[1][1], m[2][1], m[3][1]),
      r2(m[0][2], m[1][2], m[2][2], m[3][2]), r3(m[0][3], m[1][3], m[2][3], m[3][3]);
  std::vector<glm::vec4> planes{r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2};
  // Dividing by the normal's length makes each plane value a true distance, so the 1e-3 ambiguity
  // margin is a distance too.
  for (glm::vec4& p : planes) p /= glm::length(glm::vec3(p));
  return planes;
}

// The box oracle: culled when one plane has all eight placed corners
// behind it; ambiguous when a corner lies within 1e-3 of a plane.
bool BoxCulled(const std::vector<glm::vec4>& planes, const BoundingBox& box, const Transform& placed,
               const glm::vec3& scale, bool& ambiguous) {
  bool culled = false;
  for (const glm::vec4& p : planes) {
    bool allOut = true;
    for (int i = 0; i < 8; ++i) {
      // Bits 0, 1 and 2 of the corner index choose min or max on x, y and z.
      const glm::vec3 c(i & 1 ? box.mMax.x : box.mMin.x, i & 2 ? box.mMax.y : box.mMin.y,
                        i & 4 ? box.mMax.z : box.mMin.z);
      // The corner is scaled, then rotated, then translated.
      const float d = glm::dot(glm::vec3(p), G(placed.mRot) * (c * scale) + G(placed.mTrans)) + p.w;
      ambiguous |= std::fabs(d) < 1e-3f;
      // A corner exactly on a plane counts as outside, which is why a flat box lying on the near
      // plane is culled.
      allOut &= d <= 0;
    }
    culled |= allOut;
  }
  return culled;
}

// The sphere oracle: culled when its placed centre lies more than the
// radius behind one plane.
bool SphereCulled(const std::vector<glm::vec4>& planes, const glm::vec3& centre, float r, bool& ambiguous) {
  bool culled = false;
  for (const glm::vec4& p : planes) {
    const float d = glm::dot(glm::vec3(p), centre) + p.w;
    // The sphere is ambiguous when its far side lies within 1e-3 of a plane.
    ambiguous |= std::fabs(d + r) < 1e-3f;
    culled |= d < -r;
  }
  return culled;
}

Transform CameraMath::NextRound(bool newCamera, std::vector<glm::vec4>& planes) {
  // A fresh camera is made only when asked. The planes are rebuilt every round, since the camera
  // may have changed.
  if (newCamera) {
    Configure(Uniform(40.0f, 100.0f), Uniform(0.1f, 1.0f), 400.0f);
    Place(Vector3(Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)), RandomRotation());
  }
  planes = GlmPlanes(GlmViewProjection(true));
  // The object's position is drawn in the camera's own space: up to 30 to either side, and from 10
  // behind to 40 ahead. This gives both culled and kept cases.
  return Transform(RandomRotation(),
                   mCamera->GetWorldTransform().ToWorld(Vector3(Uniform(-30, 30), Uniform(-30, 30), Uniform(-10, 40))));
}

TEST_F(CameraMath, CullingAgreesWithBruteForceOverGlmPlanes) {
  int culledBoxes = 0, keptBoxes = 0, culledSpheres = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<glm::vec4> planes;
    // A new camera every 30 rounds, so each camera is tested against 30 placements.
    const Transform placed = NextRound(round % 30 == 0, planes);
    const Vector3 scale(Uniform(0.5f, 2), Uniform(0.5f, 2), Uniform(0.5f, 2));
    const Vector3 a(Uniform(-3, 3), Uniform(-3, 3), Uniform(-3, 3));
    const BoundingBox box(a, a + Vector3(Uniform(0.1f, 4), Uniform(0.1f, 4), Uniform(0.1f, 4)));
    bool ambiguous = false;
    const bool culled = BoxCulled(planes, box, placed, G(scale), ambiguous);
    // Cases within the margin of a plane are skipped, since rounding can decide them either way.
    if (!ambiguous) {
      EXPECT_EQ(mCamera->IsBoxInFrustum(box, placed, scale), !culled) << round;
      (culled ? culledBoxes : keptBoxes)++;
      // The local tests read planes moved into the object's space, so they must be transformed
      // first for this placement.
      mCamera->TransformFrustumPlanesToLocal(placed);
      EXPECT_EQ(mCamera->IsScaledLocalBoxInFrustum(box, scale), !culled) << round;
    }
    // Unscaled: the local test through its far-corner shortcut.
    mCamera->TransformFrustumPlanesToLocal(placed);
    EXPECT_EQ(mCamera->IsLocalBoxInFrustum(box), mCamera->IsBoxInFrustum(box, placed, Vector3(1, 1, 1))) << round;

    const Sphere sphere(a, Uniform(0.1f, 5));
    const glm::vec3 centre = G(placed.mRot) * G(sphere.mCenter) + G(placed.mTrans);
    // Non-uniform scale is covered by scaling the radius by the largest axis.
    const float r = sphere.mRadius * std::max(scale.x, std::max(scale.y, scale.z));
    bool sphereAmbiguous = false;
    const bool sphereCulled = SphereCulled(planes, centre, r, sphereAmbiguous);
    if (!sphereAmbiguous) {
      EXPECT_EQ(mCamera->IsSphereInFrustum(sphere, placed, scale), !sphereCulled) << round;
      culledSpheres += sphereCulled;
      // The two halves together see what the whole frustum sees.
      if (mCamera->GetWorldTransform().ToLocal(Vector3(centre.x, centre.y, centre.z)).z > 0) {
        EXPECT_EQ(mCamera->IsSphereInHalfFrustum(sphere, placed, scale, true) ||
                      mCamera->IsSphereInHalfFrustum(sphere, placed, scale, false),
                  !sphereCulled)
            << round;
      }
    }
  }
  // These lower bounds make sure the random rounds exercised both outcomes, not just one.
  EXPECT_GT(culledBoxes, 30);
  EXPECT_GT(keptBoxes, 30);
  EXPECT_GT(culledSpheres, 30);
}

TEST_F(CameraMath, PlanesTouchedExactlyAndCullObjectsOff) {
  // At the origin with the identity rotation, the near plane is z = 0.5 from the set-up.
  Place(Vector3(), Quaternion::Identity);
  // Eight corners on the near plane (z = n) are culled; a sphere touching
  // it from outside is kept.
  const BoundingBox flat(Vector3(-0.1f, -0.1f, 0.5f), Vector3(0.1f, 0.1f, 0.5f));
  EXPECT_FALSE(mCamera->IsBoxInFrustum(flat, Transform(), Vector3(1, 1, 1)));
  // A sphere whose far side just touches the near plane from behind is kept, while the
  // all-corners-on-the-plane box above is culled.
  EXPECT_TRUE(mCamera->IsSphereInFrustum(Sphere(Vector3(0, 0, 0.25f), 0.25f), Transform(), Vector3(1, 1, 1)));
  EXPECT_FALSE(mCamera->IsSphereInFrustum(Sphere(Vector3(0, 0, -1), 0.25f), Transform(), Vector3(1, 1, 1)));
  // With culling off, every box test passes even for a box behind the camera. The sphere test
  // below still culls.
  mCamera->mbCullObjects = false;
  const BoundingBox behind(Vector3(-1, -1, -5), Vector3(1, 1, -4));
  EXPECT_TRUE(mCamera->IsBoxInFrustum(behind, Transform(), Vector3(1, 1, 1)));
  EXPECT_TRUE(mCamera->IsBoxInHalfFrustum(behind, Transform(), Vector3(1, 1, 1), true));
  mCamera->TransformFrustumPlanesToLocal(Transform());
  EXPECT_TRUE(mCamera->IsLocalBoxInFrustum(behind));
  EXPECT_TRUE(mCamera->IsLocalBoxInsideFrustum(behind));
  EXPECT_FALSE(mCamera->IsSphereInFrustum(Sphere(Vector3(0, 0, -5), 0.5f), Transform(), Vector3(1, 1, 1)));
  // Containment: a small box ahead is inside, one across the left plane not.
  const BoundingBox small(Vector3(-0.5f, -0.5f, 10), Vector3(0.5f, 0.5f, 11));
  EXPECT_TRUE(mCamera->IsBoxInsideFrustumUncached(small, Transform(), Vector3(1, 1, 1)));
  // Scaled 40 times in x, the box is wider than the view at depth 10, so it no longer fits inside.
  EXPECT_FALSE(mCamera->IsBoxInsideFrustumUncached(small, Transform(), Vector3(40, 1, 1)));
  EXPECT_TRUE(mCamera->IsPointInViewFrustum(Vector3(0, 0, 10)));
  // Depth 151 is beyond the far clip of 150.
  EXPECT_FALSE(mCamera->IsPointInViewFrustum(Vector3(0, 0, 151)));
}

// A render object with bounds and scales of its own.
struct CullObject : RenderObjectInterface {
  // No notify target is passed. The bounds and scales are plain fields that each round sets.
  CullObject() : RenderObjectInterface(nullptr) {}
  void Notify(void*) override {}
  const BoundingBox* GetBoundingBox() override { return &mBox; }
  float GetObjectScale() override { return mScale; }
  Vector3 GetAxisScale() override { return mAxis; }
  BoundingBox mBox;
  float mScale = 1.0f;
  Vector3 mAxis{1.0f, 1.0f, 1.0f};
};

// The frustum culling mode places objects by their agent, scales them by
// object times axis scale and places mesh parts by their local transform:
// checked against glm's planes over random placements.
TEST_F(CameraMath, DefaultCullingModeAgainstGlmPlanes) {
  // Only modes 0 to 2 exist; anything else gives null.
  ASSERT_EQ(GetCullingMode(3), nullptr);
  ASSERT_EQ(GetCullingMode(-1), nullptr);
  Z7CullingModeInterface* cull = GetCullingMode(0);
  ASSERT_NE(cull, nullptr);
  Ptr<Agent> placedAgent = Agent::Create("object", nullptr);
  CullObject object;
  object.SetAgent(placedAgent.Get());
  D3DMesh::TriangleSet part;
  int culledBoxes = 0, keptBoxes = 0, culledParts = 0, keptParts = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<glm::vec4> planes;
    const Transform placed = NextRound(round % 40 == 0, planes);
    placedAgent->GetNode()->SetLocalPosition(placed.mTrans);
    placedAgent->GetNode()->SetLocalQuaternion(placed.mRot);
    // The object scale is exactly 1 on every third round and the axis scale is unit on even
    // rounds, so both the unit and the scaled paths run.
    object.mScale = round % 3 == 0 ? 1.0f : Uniform(0.5f, 2);
    object.mAxis = round % 2 == 0 ? Vector3(1, 1, 1) : Vector3(Uniform(0.5f, 2), Uniform(0.5f, 2), Uniform(0.5f, 2));
    const glm::vec3 scale = object.mScale * G(object.mAxis);
    const Vector3 a(Uniform(-3, 3), Uniform(-3, 3), Uniform(-3, 3));
    object.mBox = BoundingBox(a, a + Vector3(Uniform(0.1f, 4), Uniform(0.1f, 4), Uniform(0.1f, 4)));
    bool ambiguous = false;
    const bool culled = BoxCulled(planes, object.mBox, placed, scale, ambiguous);
    if (!ambiguous) {
      EXPECT_EQ(cull->IsObjectVisible(&object, mCamera), !culled) << round;
      (culled ? culledBoxes : keptBoxes)++;
    }

    // A part: its sphere (moved to the scaled box's middle unless the scale
    // is unit), placed through the part's own transform when it has one.
    part.mBoundingSphere = Sphere(Vector3(Uniform(-3, 3), Uniform(-3, 3), Uniform(-3, 3)), Uniform(0.1f, 5));
    part.mBoundingBox = object.mBox;
    part.mbHasLocalTransform = round % 4 < 2;
    part.mLocalTransform = Transform(RandomRotation(), Vector3(Uniform(-5, 5), Uniform(-5, 5), Uniform(-5, 5)));
    // Unit scale keeps the part sphere's stored centre. Any other scale moves the centre to the
    // middle of the scaled box.
    const bool unit = object.mScale == 1.0f && round % 2 == 0;
    const glm::vec3 centre =
        unit ? G(part.mBoundingSphere.mCenter) : (G(object.mBox.mMin) * scale + G(object.mBox.mMax) * scale) * 0.5f;
    glm::vec3 world =
        part.mbHasLocalTransform ? G(part.mLocalTransform.mRot) * centre + G(part.mLocalTransform.mTrans) : centre;
    world = G(placed.mRot) * world + G(placed.mTrans);
    const float r = part.mBoundingSphere.mRadius * std::max(scale.x, std::max(scale.y, scale.z));
    bool partAmbiguous = false;
    const bool partCulled = SphereCulled(planes, world, r, partAmbiguous);
    if (!partAmbiguous) {
      EXPECT_EQ(cull->IsPartVisible(&object, &part, mCamera), !partCulled) << round;
      (partCulled ? culledParts : keptParts)++;
    }
  }
  EXPECT_GT(culledBoxes, 30);
  EXPECT_GT(keptBoxes, 30);
  EXPECT_GT(culledParts, 30);
  EXPECT_GT(keptParts, 30);

  // Without a camera everything is visible; a box of no size never is.
  object.mBox = BoundingBox(Vector3(0, 0, 10), Vector3(0, 0, 10));
  EXPECT_TRUE(cull->IsObjectVisible(&object, nullptr));
  EXPECT_TRUE(cull->IsPartVisible(&object, &part, nullptr));
  Place(Vector3(), Quaternion::Identity);
  placedAgent->GetNode()->SetLocalPosition(Vector3());
  placedAgent->GetNode()->SetLocalQuaternion(Quaternion::Identity);
  object.mScale = 1.0f;
  object.mAxis = Vector3(1, 1, 1);
  EXPECT_FALSE(cull->IsObjectVisible(&object, mCamera));
  object.mBox.mMax = Vector3(0.001f, 0, 10); // squared size 1e-6
  EXPECT_TRUE(cull->IsObjectVisible(&object, mCamera));
  // The everything mode, and the shadow mode before any light casts.
  EXPECT_TRUE(GetCullingMode(1)->IsObjectVisible(&object, mCamera));
  EXPECT_TRUE(GetCullingMode(1)->IsPartVisible(&object, &part, mCamera));
  EXPECT_FALSE(GetCullingMode(2)->IsObjectVisible(&object, mCamera));

  // A skeleton's root places a deformable mesh in place of the node: here
  // it moves the box behind the camera.
  object.mBox = BoundingBox(Vector3(-1, -1, 9), Vector3(1, 1, 11));
  // When the hook returns true, its transform places the object instead of the agent's node. Here
  // it moves the box, which spans depths 9 to 11, to depths -21 to -19, behind the camera.
  GetCullingHooks().mSkeletonRootTransform = [&](RenderObjectInterface& o, Transform& out) {
    if (&o != &object) return false;
    out = Transform(Quaternion::Identity, Vector3(0, 0, -30));
    return true;
  };
  EXPECT_FALSE(cull->IsObjectVisible(&object, mCamera));
  // Assigning default hooks removes the override, so the box is seen again at its own place.
  GetCullingHooks() = CullingHooks();
  EXPECT_TRUE(cull->IsObjectVisible(&object, mCamera));
  Agent::Delete(placedAgent);
}

// Unit scale is a squared distance to (1, 1, 1) below 1e-8.
TEST(CullingPartSphere, UnitScaleThreshold) {
  D3DMesh::TriangleSet part;
  // The sphere's radius is never scaled here; scaling the radius is left to the callers, as the
  // culling mode test shows.
  part.mBoundingSphere = Sphere(Vector3(5, 5, 5), 2.0f);
  part.mBoundingBox = BoundingBox(Vector3(0, 0, 0), Vector3(2, 4, 6));
  const struct {
    Vector3 scale;
    Vector3 centre;
  } cases[] = {
      {Vector3(1, 1, 1), Vector3(5, 5, 5)},
      {Vector3(1, 1, 1.00001f), Vector3(5, 5, 5)},
      {Vector3(1, 1, 1.001f), Vector3(1, 2, 3.003f)},
      {Vector3(2, 1, 1), Vector3(2, 2, 3)},
  };
  for (const auto& c : cases) {
    const Sphere s = GetCullingPartSphere(part, c.scale);
    EXPECT_NEAR(s.mCenter.x, c.centre.x, 1e-5f) << c.scale.z;
    EXPECT_NEAR(s.mCenter.y, c.centre.y, 1e-5f) << c.scale.z;
    EXPECT_NEAR(s.mCenter.z, c.centre.z, 1e-5f) << c.scale.z;
    EXPECT_EQ(s.mRadius, 2.0f);
  }
}

} // namespace
