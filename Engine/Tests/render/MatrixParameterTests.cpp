// The matrices and after-effect screen-space blocks: what they write into
// an effect, against numpy for the products and inverses, and the hashes
// and variance bits that decide when they are written.
#include "ParameterTestKit.h"
#include "RenderDeviceTestKit.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7Texture.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace rendertest;
using namespace paramtest;

class MatrixParameters : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_TRUE(Create());
    Registry::Initialize();
    // The hook answers only for mpCamera and copies mCamera at call time, so a test can change
    // mCamera fields just before the code under test asks for the view and the new values are
    // seen; any other camera pointer gets false.
    RenderDevice::Hooks().mCameraView = [this](Camera* c, CameraRenderView& out) {
      if (c != mpCamera) return false;
      out = mCamera;
      return true;
    };
    // Same scheme for the scene: only mpScene resolves, to a copy of mScene as it stands when
    // asked.
    RenderDevice::Hooks().mSceneView = [this](Scene* s, SceneRenderView& out) {
      if (s != mpScene) return false;
      out = mScene;
      return true;
    };
  }
  // The device is shut down before the base fixture's teardown runs, so the device's own teardown
  // comes first.
  void TearDown() override {
    RenderDevice::Shutdown();
    RenderDeviceTest::TearDown();
  }

  CameraRenderView mCamera;
  SceneRenderView mScene;
  // These pointers are only identity keys that the hooks compare against; each points at the
  // matching view struct, which keeps them distinct and stable for the fixture's life.
  Camera* const mpCamera = reinterpret_cast<Camera*>(&mCamera);
  Scene* const mpScene = reinterpret_cast<Scene*>(&mScene);
  // Receives whatever ApplyToEffect writes; tests read it back through Get, Has, mTextures and
  // mBlocks.
  CaptureEffect mEffect;
};

TEST_F(MatrixParameters, IdentityWorldGivesTheFixedForms) {
  Z7EffectMatricesInterface m;
  m.mpCamera = mpCamera;
  // Using names the parameters the pass reads; only these and the 2D-shadow range should show up
  // in the effect.
  m.ApplyToEffect(mEffect, Using({"sTransposeWorldViewZ", "sEnvMapMatrix0", "sEnvMapMatrix1"}), nullptr);
  EXPECT_EQ(mEffect.Get("sTransposeWorldViewZ"), (Values{0, 0, 1, 0}));
  EXPECT_EQ(mEffect.Get("sEnvMapMatrix0"), (Values{0.5f, 0, 0, -0.5f}));
  EXPECT_EQ(mEffect.Get("sEnvMapMatrix1"), (Values{0, 0, 0.5f, 0.5f}));
  // The 2D-shadow range is always written; nothing the pass does not read
  // is.
  EXPECT_TRUE(mEffect.Has("s2DShadowNear"));
  EXPECT_FALSE(mEffect.Has("sWorldMatrix"));
  EXPECT_FALSE(mEffect.Has("sFogParams"));
}

TEST_F(MatrixParameters, ProductsAndInversesMatchNumpy) {
  // A camera at (1, 2, -5) turned about Y, with a perspective projection.
  mCamera.mbHasAgent = true;
  // The agent sits at the same point as the look-at eye, (1, 2, -5), which is also the camera
  // position fed to the script as cam.
  mCamera.mAgentWorld = Transform(Quaternion(0.0f, 0.2588190f, 0.0f, 0.9659258f), Vector3(1.0f, 2.0f, -5.0f));
  mCamera.mView.SetLookAtLH(Vector3(1.0f, 2.0f, -5.0f), Vector3(0.5f, 1.0f, 3.0f), Vector3(0.0f, 1.0f, 0.0f));
  mCamera.mProjection.SetPerspectiveFovLH(0.9f, 16.0f / 9.0f, 0.1f, 100.0f);
  mCamera.mpScene = mpScene;
  // The 2D-shadow range reaches the interface through mCamera.mpScene and the scene hook; the
  // check after ApplyToEffect expects 2 and 9 to land in m2DShadowNear and m2DShadowFar.
  mScene.m2DShadowMinZ = 2.0f;
  mScene.m2DShadowMaxZ = 9.0f;
  Z7EffectMatricesInterface m;
  const Transform agent(Quaternion(0.1f, 0.3f, -0.2f, 0.927362f), Vector3(3.0f, -1.0f, 4.0f));
  const Transform local(Quaternion(0.0f, 0.0f, 0.3826834f, 0.9238795f), Vector3(0.5f, 0.25f, -1.0f));
  // Arguments are agent, camera, per-axis scale (1, 2, 0.5), uniform scale 1.5, local, false, type
  // 0. The script rebuilds this as diag(scale * 1.5) times the rotation of agent-rot times
  // local-rot, with translation agent + local translation turned by the agent rotation.
  m.SetWorld(agent, mpCamera, Vector3(1.0f, 2.0f, 0.5f), 1.5f, local, false, 0);
  Matrix4 previousViewProjection;
  previousViewProjection.SetPerspectiveFovLH(1.1f, 1.5f, 0.5f, 50.0f);
  // Only the translation differs from the current world, (2, -1, 4), which is the last three
  // numbers fed to the script as prevta.
  m.SetPrevious(Transform(agent.mRot, Vector3(2.0f, -1.0f, 4.0f)), mpCamera, Vector3(1.0f, 2.0f, 0.5f), 1.5f, local,
                false, 0, previousViewProjection);
  m.ApplyToEffect(mEffect,
                  Using({"sWorldViewMatrix", "sWorldViewProjectionMatrix", "sWorldViewProjectionMatrixPrev ",
                         "sWorldMatrix", "sInvWorldMatrix", "sCameraPosition", "sViewMatrix", "sInvViewMatrix",
                         "sProjectionMatrix", "sEnvMapX", "sEnvMapY"}),
                  nullptr);
  EXPECT_EQ(std::make_pair(m.m2DShadowNear, m.m2DShadowFar), std::make_pair(2.0f, 9.0f));
  // The script reads three row-major 4x4 matrices, then the quaternions and translations, then the
  // literal tail (scale, uniform scale, camera, previous translation). It normalises quaternions,
  // uses row vectors, and prints one line per expected value in the same order the checks below
  // read them.
  const std::string code = R"(import sys
import numpy as np
v = [float(x) for x in sys.stdin.read().split()]
def mat(k): return np.array(v[16*k:16*k+16], dtype=np.float64).reshape(4, 4)
def quat(q):
    x, y, z, w = q / np.linalg.norm(q)
    # Row-vector convention: p' = p R.
    return np.array([[1-2*(y*y+z*z), 2*(x*y+z*w), 2*(x*z-y*w)],
                     [2*(x*y-z*w), 1-2*(x*x+z*z), 2*(y*z+x*w)],
                     [2*(x*z+y*w), 2*(y*z-x*w), 1-2*(x*x+y*y)]])
def qmul(a, b):
    ax, ay, az, aw = a; bx, by, bz, bw = b
    return np.array([aw*bx+ax*bw+ay*bz-az*by, aw*by+ay*bw+az*bx-ax*bz, aw*bz+az*bw+ax*by-ay*bx, aw*bw-ax*bx-ay*by-az*bz])
V, P, PVP = mat(0), mat(1), mat(2)
rest = v[48:]
qa, ta, ql, tl, scale, us, cam, prevta = (np.array(rest[0:4]), np.array(rest[4:7]), np.array(rest[7:11]),
    np.array(rest[11:14]), np.array(rest[14:17]), rest[17], np.array(rest[18:21]), np.array(rest[21:24]))
def world(ta):
    R = quat(qmul(qa, ql))
    pos = ta + tl @ quat(qa)
    W = np.eye(4)
    W[:3, :3] = np.diag(scale * us) @ R
    W[3, :3] = pos
    return W
W, PW = world(ta), world(prevta)
inv = np.linalg.inv(W)
out = [W @ V, W @ V @ P, PW @ PVP, W, inv, np.append(np.append(cam, 1.0) @ inv, [])[:3], V, np.linalg.inv(V), P,
       np.array([1, 0, 0]) @ quat(qa).T, np.array([0, 1, 0]) @ quat(qa).T]
for o in out: print(' '.join(repr(float(x)) for x in np.ravel(o)))
)";
  std::ostringstream in;
  // Nine significant digits round-trip a float, so numpy starts from the exact values the device
  // used.
  in.precision(9);
  in << Row(Flat(mCamera.mView)) << Row(Flat(mCamera.mProjection)) << Row(Flat(previousViewProjection));
  in << agent.mRot.x << ' ' << agent.mRot.y << ' ' << agent.mRot.z << ' ' << agent.mRot.w << ' ';
  in << agent.mTrans.x << ' ' << agent.mTrans.y << ' ' << agent.mTrans.z << ' ';
  in << local.mRot.x << ' ' << local.mRot.y << ' ' << local.mRot.z << ' ' << local.mRot.w << ' ';
  in << local.mTrans.x << ' ' << local.mTrans.y << ' ' << local.mTrans.z << " 1 2 0.5 1.5 1 2 -5 2 -1 4\n";
  // A failing script stops the test and prints its output, rather than comparing against empty
  // rows.
  auto py = testsupport::RunPython({"-c", code}, {}, in.str());
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream lines(py.out);
  // Each call consumes one printed line; a missing line yields an empty Values, so the calls must
  // stay in the script's output order.
  auto next = [&lines] {
    std::string line;
    std::getline(lines, line);
    std::istringstream row(line);
    Values v;
    for (double d; row >> d;) v.push_back(float(d));
    return v;
  };
  ExpectNear(mEffect.Get("sWorldViewMatrix"), next(), "world-view");
  ExpectNear(mEffect.Get("sWorldViewProjectionMatrix"), next(), "world-view-projection");
  ExpectNear(mEffect.Get("sWorldViewProjectionMatrixPrev "), next(), "previous");
  ExpectNear(mEffect.Get("sWorldMatrix"), next(), "world");
  ExpectNear(mEffect.Get("sInvWorldMatrix"), next(), "inverse world");
  // numpy gives the camera in object space as three numbers; the effect stores it with w = 1.
  Values position = next();
  position.push_back(1.0f);
  ExpectNear(mEffect.Get("sCameraPosition"), position, "camera position");
  ExpectNear(mEffect.Get("sViewMatrix"), next(), "view");
  ExpectNear(mEffect.Get("sInvViewMatrix"), next(), "inverse view");
  ExpectNear(mEffect.Get("sProjectionMatrix"), next(), "projection");
  // The two declarators are initialised in order, so x takes the env-X line and y the next; both
  // are stored as directions with w = 0.
  Values x = next(), y = next();
  x.push_back(0.0f);
  y.push_back(0.0f);
  ExpectNear(mEffect.Get("sEnvMapX"), x, "env X");
  ExpectNear(mEffect.Get("sEnvMapY"), y, "env Y");
}

TEST_F(MatrixParameters, CameraFacingTypes) {
  // The camera turned 90 degrees about Y looks along +X.
  const float h = std::sqrt(0.5f);
  // With h = sqrt(0.5), (0, h, 0, h) is a unit quaternion for a 90-degree turn about Y.
  mCamera.mAgentWorld = Transform(Quaternion(0.0f, h, 0.0f, h), Vector3());
  const Transform agent(Quaternion::Identity, Vector3(5.0f, 6.0f, 7.0f));
  const Transform local(Quaternion::Identity, Vector3(1.0f, 0.0f, 0.0f));
  Z7EffectMatricesInterface m;
  // Type 1: turns about world Y only; right = forward x up.
  m.SetWorld(agent, mpCamera, Vector3(1.0f, 1.0f, 1.0f), 2.0f, local, true, 1);
  // forward (1, 0, 0), up (0, 1, 0): right = (0, 0, 1), g = (-1, 0, 0);
  // then T moves by (1, 0, 0) and A scales by 2 and moves to the agent.
  ExpectNear(Flat(m.mWorld), {0, 0, 2, 0, 0, 2, 0, 0, -2, 0, 0, 0, 7, 6, 7, 1}, "type 1");
  // Type 0: the camera's rotation turned half about Y.
  m.SetWorld(agent, mpCamera, Vector3(1.0f, 1.0f, 1.0f), 1.0f, Transform(), true, 0);
  // Expected type-0 world: scale 1 and an empty local leave only the rotation plus the agent's
  // translation in row 3.
  Matrix4 r;
  r.SetRotation(mCamera.mAgentWorld.mRot * Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
  r.m[3][0] = 5.0f;
  r.m[3][1] = 6.0f;
  r.m[3][2] = 7.0f;
  ExpectNear(Flat(m.mWorld), Flat(r), "type 0");
  // Another type keeps the world matrix.
  const Matrix4 before = m.mWorld;
  // Type 5 is not one of the facing types, so the matrix from the type-0 call stays, even with a
  // new scale and local.
  m.SetWorld(agent, mpCamera, Vector3(3.0f, 3.0f, 3.0f), 1.0f, local, true, 5);
  EXPECT_EQ(Flat(m.mWorld), Flat(before));
}

TEST_F(MatrixParameters, ScreenAndFogParameters) {
  DeviceState().mBackbufferWidth = 1280;
  DeviceState().mBackbufferHeight = 720;
  RenderViewport viewport;
  viewport.mX = 64;
  viewport.mY = 36;
  viewport.mWidth = 640;
  viewport.mHeight = 360;
  viewport.mMaxZ = 1.0f;
  // The viewport is a quarter of the 1280x720 back buffer: 64/1280 = 36/720 = 0.05 for the offset
  // and 640/1280 = 360/720 = 0.5 for the size, as sViewport expects.
  RenderDevice::SetD3DViewport(viewport);
  mCamera.mFovVertical = 1.0f;
  mCamera.mFovHorizontal = 1.5f;
  mCamera.mFarClip = 200.0f;
  Z7EffectMatricesInterface m;
  m.mpCamera = mpCamera;
  // With fog off the hash carries no variance bits.
  m.ComputeStateHash();
  EXPECT_EQ(m.mVarianceBits, 0u);
  m.mFogNear = 10.0f;
  m.mFogFar = 30.0f;
  const auto fog = Using({"sFogParams", "sBackbufferParams", "sCameraParams", "sViewport"});
  m.ApplyToEffect(mEffect, fog, nullptr);
  // Fog off: the stored range still reaches the shader.
  EXPECT_EQ(mEffect.Get("sFogParams"), (Values{10.0f, 1.0f / 20.0f, 0, 0}));
  EXPECT_EQ(mEffect.Get("sBackbufferParams"), (Values{1.0f / 1280, 1.0f / 720, 0, 0}));
  // Each field of view becomes 2 tan(fov/2); then the far clip, 200, and its reciprocal.
  ExpectNear(mEffect.Get("sCameraParams"), {2 * std::tan(0.5f), 2 * std::tan(0.75f), 200.0f, 1.0f / 200}, "camera");
  EXPECT_EQ(mEffect.Get("sViewport"), (Values{0.05f, 0.05f, 0.5f, 0.5f}));
  m.SetFog(5.0f, 5.0f, Color(1.0f, 0.5f, 0.25f, 1.0f));
  // The test expects SetFog to leave mStateHash as the unfogged value until ComputeStateHash runs
  // again.
  const uint32_t unfogged = m.mStateHash;
  m.ComputeStateHash();
  EXPECT_EQ(m.mVarianceBits, Z7EffectMatricesInterface::kFogVariance);
  EXPECT_NE(m.mStateHash, unfogged);
  m.ApplyToEffect(mEffect, fog, nullptr);
  // A zero range divides by 1e-6.
  EXPECT_EQ(mEffect.Get("sFogParams")[1], 1.0f / 1e-6f);
  Z7EffectMatricesInterface copy;
  // CopyFog carries the enabled flag, so the copy hashes with the fog variance bit.
  copy.CopyFog(m);
  copy.ComputeStateHash();
  EXPECT_EQ(copy.mVarianceBits, Z7EffectMatricesInterface::kFogVariance);
  // The discriminator alone tells two draws apart.
  Z7EffectMatricesInterface other = m;
  other.mDiscriminator = 1;
  other.ComputeStateHash();
  EXPECT_NE(other.mStateHash, m.mStateHash);
}

// An object's cache hands a block the last block's hash only while every
// hashed field is the same bit for bit: a change to any one of them (minus
// zero included) hashes anew, and the fog switch brings its variance bit.
TEST_F(MatrixParameters, HashCacheFollowsEveryHashedField) {
  using M = Z7EffectMatricesInterface;
  // Each entry changes one hashed field of an otherwise identical base.
  const std::vector<std::pair<const char*, std::function<void(M&)>>> changes = {
      {"world", [](M& m) { m.mWorld.m[3][1] = 2.0f; }},
      {"world minus zero", [](M& m) { m.mWorld.m[3][0] = -0.0f; }},
      {"camera", [this](M& m) { m.mpCamera = mpCamera; }},
      {"environment x", [](M& m) { m.mEnvMapX.y = 1.0f; }},
      {"environment y", [](M& m) { m.mEnvMapY.z = 1.0f; }},
      {"2D shadow near", [](M& m) { m.m2DShadowNear = 1.0f; }},
      {"2D shadow far", [](M& m) { m.m2DShadowFar = 1.0f; }},
      {"discriminator", [](M& m) { m.mDiscriminator = 3; }},
      {"fog", [](M& m) { m.mbFogEnabled = 1; }},
      {"fog colour", [](M& m) { m.mFogColor.g = 0.5f; }},
      {"fog near", [](M& m) { m.mFogNear = 1.0f; }},
      {"fog far", [](M& m) { m.mFogFar = 1.0f; }},
      {"previous camera", [this](M& m) { m.mpPreviousCamera = mpCamera; }},
      {"previous world", [](M& m) { m.mPreviousWorld.m[0][1] = 0.5f; }},
      {"previous view-projection", [](M& m) { m.mPreviousViewProjection.m[2][2] = 4.0f; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A new cache per case, so one case's stored hash cannot answer for the next.
    Z7MatricesHashCache cache;
    M base;
    // Setting +0 explicitly makes the minus-zero case differ from the base only in the sign bit.
    base.mWorld.m[3][0] = 0.0f;
    cache.ComputeStateHash(base);
    M fresh = base;
    fresh.ComputeStateHash();
    EXPECT_EQ(base.mStateHash, fresh.mStateHash);
    // The same fields again take the cached hash.
    M again = base;
    // Zeroing the hash first shows the cache itself wrote the value.
    again.mStateHash = 0;
    cache.ComputeStateHash(again);
    EXPECT_EQ(again.mStateHash, fresh.mStateHash);
    M changed = base;
    change(changed);
    // The cached result must match a full recompute in hash and variance bits, and must differ
    // from the base.
    cache.ComputeStateHash(changed);
    M expected = changed;
    expected.ComputeStateHash();
    EXPECT_EQ(changed.mStateHash, expected.mStateHash);
    EXPECT_EQ(changed.mVarianceBits, expected.mVarianceBits);
    EXPECT_NE(changed.mStateHash, fresh.mStateHash);
  }
}

TEST_F(MatrixParameters, AfterEffectScreenSpace) {
  DeviceState().mBackbufferWidth = 1280;
  DeviceState().mBackbufferHeight = 720;
  Z7EffectAEScreenSpaceInterface ae;
  // Qualities 0 to 2 each give one variance bit and 3 gives none; the hash stays the same
  // constant, so quality reaches the draw only through the variance bits.
  for (auto [quality, bits] : {std::pair{0, 0x1000u}, {1, 0x2000u}, {2, 0x4000u}, {3, 0u}}) {
    Z7EffectManagerTesting::SetQuality(0, quality);
    ae.ComputeStateHash();
    EXPECT_EQ(ae.mVarianceBits, bits) << quality;
    EXPECT_EQ(ae.mStateHash, 0x811c9dc5u);
  }
  AfterEffectFrame().mEffectType = AfterEffectPass::kDepthOfField;
  ae.ComputeStateHash();
  EXPECT_EQ(ae.mVarianceBits, 0x2000000u);
  // The effect type and quality are put back so the writes below are not affected by them.
  AfterEffectFrame().mEffectType = -1;
  Z7EffectManagerTesting::SetQuality(0, 0);

  SetDimAmount(0.25f);
  AfterEffectFrame().mMotionBlurIntensity = 0.5f;
  AfterEffectFrame().mFrameTime = 0.02f;
  ae.ApplyToEffect(
      mEffect,
      Using({"sFxaaConsoleRcpFrameOpt", "sMotionBlurScale", "sMotionBlurIntensity", "sFXAmbientOcclusionParams"}),
      nullptr);
  // sDimSelectionIntensity and the two 360 FXAA blocks are not in the Using list yet are written,
  // so they are set whatever the pass reads.
  EXPECT_EQ(mEffect.Get("sDimSelectionIntensity")[0], 0.25f);
  // Half a pixel each way in reciprocal back-buffer units: -0.5/1280, -0.5/720, then +0.5/1280,
  // +0.5/720.
  EXPECT_EQ(mEffect.Get("sFxaaConsoleRcpFrameOpt"), (Values{-0.5f / 1280, -0.5f / 720, 0.5f / 1280, 0.5f / 720}));
  EXPECT_EQ(mEffect.Get("sFxaaConsole360RcpFrameOpt2"), (Values{8.0f / 1280, 8.0f / 720, -4.0f / 1280, -4.0f / 720}));
  EXPECT_EQ(mEffect.Get("sFxaaConsole360ConstDir"), (Values{1, -1, 0.25f, -0.25f}));
  // With a 0.02 s frame the scale is 1/(0.02 x 60) = 1/1.2, about 0.833.
  EXPECT_FLOAT_EQ(mEffect.Get("sMotionBlurScale")[0], 1.0f / (0.02f * 60.0f));
  EXPECT_FLOAT_EQ(mEffect.Get("sMotionBlurIntensity")[0], 0.45f);
  // The dim amount and frame values go back to their defaults so the steps below see none of them.
  SetDimAmount(0.0f);
  AfterEffectFrame() = AfterEffectFrameValues();

  // The anti-aliasing lookup is the device's static texture, set only when
  // the pass uses it and the resource can be had.
  const int lookup = Registry::FindParameter("sMLAALookup");
  // No texture is cached yet, so the lookup fails and nothing is bound.
  ae.ApplyToEffect(mEffect, Using({"sMLAALookup"}), nullptr);
  EXPECT_EQ(mEffect.mTextures.count(lookup), 0u);
  mCache.RemoveCachedObject(Handle<Z7Texture>(String("mlaa_lookup.d3dtx"))); // the failed look-up's record
  auto* texture = new Z7Texture;
  mCache.AddCachedObject("mlaa_lookup.d3dtx", texture, GetMetaClassDescription<Z7Texture>());
  // An empty parameter set binds nothing, even with the texture now available.
  ae.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  EXPECT_EQ(mEffect.mTextures.count(lookup), 0u);
  ae.ApplyToEffect(mEffect, Using({"sMLAALookup"}), nullptr);
  EXPECT_EQ(mEffect.mTextures[lookup], texture);

  // Two after-effect draws in one pass: the block is written once.
  Z7EffectAEScreenSpaceInterface first, second;
  first.ComputeStateHash();
  second.ComputeStateHash();
  Z7RenderInst a, b;
  a.mpInterfaces[7] = &first;
  b.mpInterfaces[7] = &second;
  // Clearing the applied-slot record keeps a hash left by the earlier applies from suppressing the
  // first write.
  Z7Effect::Applied() = Z7Effect::AppliedSlots();
  Z7EffectParameters none;
  // Bit 7 selects interface slot 7; both instances were hashed from the same state, so the second
  // finds its hash already applied and returns false.
  EXPECT_TRUE(mEffect.ApplyParameterInterfaces(a, none, 1u << 7));
  EXPECT_FALSE(mEffect.ApplyParameterInterfaces(b, none, 1u << 7));
  EXPECT_EQ(mEffect.mBlocks[7], 1);
  // The pass is ended so the applied-slot record does not carry past this test.
  mEffect.EndPass();
}

} // namespace
