// The material, textures, lights, shadows and spot-light blocks: what they
// compute and write, against numpy where there is arithmetic, and the
// hashes and variance bits that decide which effect variant draws them.
#include "ParameterTestKit.h"
#include "RenderDeviceTestKit.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/RenderViews.h"
#include "render/device/ShaderParams.h"
#include "render/device/Z7EffectLightsInterface.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMaterialInterface.h"
#include "render/device/Z7Texture.h"
#include "support/TestSupport.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace rendertest;
using namespace paramtest;

// A triangle set's material as the queries answer it.
struct FakeSet : ShaderParams {
  // Defaults that the queries below return. Tests change single fields between calls, so each
  // value feeds a known expectation: the material test expects eccentricity 0.25 to give exponent
  // 16, and bump 0.5 to give a height of 0.5 × 2.6.
  float mReflectivity = 0.5f, mEccentricity = 0.25f, mBump = 0.5f, mDetailBump = 0.25f, mGlow = 0.0f;
  // The material test treats -1 here as "take the render object's default receive intensity".
  float mReceive = 0.75f;
  Color mSpecular{1.0f, 1.0f, 1.0f, 1.0f}, mAmbient{0.0f, 0.0f, 0.0f, 1.0f};
  bool mbLightMap = false, mbSpecularMap = false, mbToon = false, mbSelfLit = false;
  Z7Texture* mpSpecularMap = nullptr;
  float GetReflectivity() const override { return mReflectivity; }
  float GetEccentricity() const override { return mEccentricity; }
  float GetBumpHeight() const override { return mBump; }
  float GetDetailBumpHeight() const override { return mDetailBump; }
  float GetGlowIntensity() const override { return mGlow; }
  float GetReceiveShadowIntensity() const override { return mReceive; }
  Color GetSpecularColor() const override { return mSpecular; }
  Color GetAmbientColor() const override { return mAmbient; }
  bool HasLightMap() override { return mbLightMap; }
  // The map pointer is returned only while mbSpecularMap is set, so a test can leave mpSpecularMap
  // assigned and switch it off with the flag alone.
  Z7Texture* GetSpecularColorMap() override { return mbSpecularMap ? mpSpecularMap : nullptr; }
  bool IsToonRendering() const override { return mbToon; }
  bool IsSelfIlluminated() const override { return mbSelfLit; }
  // The silhouette tests treat a zero minimum or maximum as no bound on that side of the depth
  // clamp.
  float mOutlineSize = 1.0f, mMinZ = 0.0f, mMaxZ = 0.0f;
  float GetToonOutlineSize() const override { return mOutlineSize; }
  float GetToonMinZConstOutlineSize() const override { return mMinZ; }
  float GetToonMaxZConstOutlineSize() const override { return mMaxZ; }
};

// Nine significant digits are enough to write any float so that it reads back exactly. The
// trailing space after each value keeps the tokens apart for Python's split().
std::string Numbers(std::initializer_list<float> values) {
  std::ostringstream s;
  s.precision(9);
  for (float v : values) s << v << ' ';
  return s.str();
}

// Python's floats, one line each.
std::vector<Values> RunNumpy(const std::string& code, const std::string& input) {
  // The script gets the input text on standard input. A nonzero exit fails the test and prints
  // what the script wrote, but parsing still goes on over whatever output there is.
  auto py = testsupport::RunPython({"-c", code}, {}, input);
  EXPECT_EQ(py.exitCode, 0) << py.out;
  std::vector<Values> out;
  std::istringstream lines(py.out);
  std::string line;
  // Each output line becomes one row. Extraction stops at the first token that does not read as a
  // float, so a row's size shows how many numbers came through, and an empty line gives an empty
  // row.
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    Values v;
    float f;
    while (row >> f) v.push_back(f);
    out.push_back(v);
  }
  return out;
}

// Builds a device at effect quality 0 and installs render hooks that answer every view query from
// the fixture's members. A test shapes the camera, scene, lights and light group by editing
// mCamera, mScene, mLights and mGroup directly, before it calls the interface under test.
class SurfaceParameters : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    RenderingSettings(); // there before the device looks, so tests may change it
    ASSERT_TRUE(Create());
    Registry::Initialize();
    // Quality 0 is the baseline here. The material test raises it itself and expects a different
    // pixel reflectivity from quality 2 upward.
    Z7EffectManagerTesting::SetQuality(0, 0);
    RenderHooks& h = RenderDevice::Hooks();
    // Only the fixture's own camera identity gets an answer. The view is copied at call time, so
    // edits made to mCamera after SetUp still reach later calls.
    h.mCameraView = [this](Camera* c, CameraRenderView& out) {
      if (c != mpCamera) return false;
      out = mCamera;
      return true;
    };
    h.mSceneView = [this](Scene* s, SceneRenderView& out) {
      if (s != mpScene) return false;
      out = mScene;
      return true;
    };
    // Every agent resolves to the fixture's scene, whatever pointer is asked about.
    h.mAgentScene = [this](Agent*) { return mpScene; };
    // Lights are found by the key that AddLight returned. An unknown key answers false.
    h.mLightView = [this](LightInstance* l, LightRenderView& out) {
      auto it = mLights.find(l);
      if (it == mLights.end()) return false;
      out = it->second;
      return true;
    };
    // Any group asked about gets mGroup, so tests fill mGroup rather than registering groups.
    h.mLightGroupView = [this](LightGroupInstance*, LightGroupRenderView& out) {
      out = mGroup;
      return true;
    };
  }
  void TearDown() override {
    // The device shuts down before the base fixture tears down, the reverse of the order in SetUp.
    RenderDevice::Shutdown();
    RenderDeviceTest::TearDown();
  }
  // A light view under a stand-in identity.
  LightInstance* AddLight(const LightRenderView& view) {
    // Each call gives a new key because the map grows by one each time: 0x1000 for the first
    // light, 0x1010 for the second, and so on.
    auto* id = reinterpret_cast<LightInstance*>(uintptr_t(0x1000 + 0x10 * mLights.size()));
    mLights[id] = view;
    return id;
  }
  // Unit intensities, a range of 100, and the one colour used both with and without intensity. The
  // position is copied into the world translation too, so lookups through either field agree.
  static LightRenderView Light(int type, const Vector3& position, const Color& color) {
    LightRenderView l;
    l.mType = type;
    l.mbHasAgent = true;
    l.mPosition = position;
    l.mWorld.mTrans = position;
    l.mColor = l.mColorNoIntensity = color;
    l.mIntensity = l.mIntensityDiffuse = l.mIntensitySpecular = 1.0f;
    l.mMaxDistance = 100.0f;
    return l;
  }
  // Passes diffuse intensity 1 and a white diffuse colour, so the diffuse scale stays white. The
  // state hash is computed straight after, so the variance bits a test reads match the lights just
  // set.
  void Fill(Z7EffectLightsInterface& lights, FakeSet& set, bool lightMapFlag = false) {
    lights.SetLights(mpAgent, Transform(), mpGroup, Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, Color(1.0f, 1.0f, 1.0f, 1.0f),
                     1.0f, lightMapFlag, set);
    lights.ComputeStateHash();
  }

  CameraRenderView mCamera;
  SceneRenderView mScene;
  LightGroupRenderView mGroup;
  std::map<LightInstance*, LightRenderView> mLights;
  // The hook identifies the camera only by comparing against this address. Nothing in this file
  // reads the camera through it.
  Camera* const mpCamera = reinterpret_cast<Camera*>(&mCamera);
  Scene* const mpScene = reinterpret_cast<Scene*>(&mScene);
  // The agent, scene and group hooks ignore these arguments, so any distinct values serve.
  Agent* const mpAgent = reinterpret_cast<Agent*>(uintptr_t(0x500));
  LightGroupInstance* const mpGroup = reinterpret_cast<LightGroupInstance*>(uintptr_t(0x600));
  // Collects what ApplyToEffect writes: tests read values with Get, check presence with Has, and
  // read bound textures through mTextures.
  CaptureEffect mEffect;
};

// ------------------------------------------------------------------ specular fit

TEST(SpecularPowerFit, MeetsItsDefiningPropertyOnADenseGrid) {
  // Exponent 1, NaN and infinity all give the identity fit: scale 1 and bias 0.
  EXPECT_EQ(SpecularPowerFit(1.0f, 2.0f), Vector2(1.0f, 0.0f));
  EXPECT_EQ(SpecularPowerFit(NAN, 2.0f), Vector2(1.0f, 0.0f));
  EXPECT_EQ(SpecularPowerFit(INFINITY, 2.0f), Vector2(1.0f, 0.0f));
  // For these exponents, scale plus bias of 1 means the squared fit passes through (1, 1). A scale
  // above 1 with a negative bias puts the fit's zero at -bias/scale, inside (0, 1).
  const float exponents[] = {3.0f, 8.0f, 16.0f, 64.0f, 400.0f};
  std::string input;
  for (float n : exponents) {
    const Vector2 fit = SpecularPowerFit(n, 2.0f);
    EXPECT_NEAR(fit.x + fit.y, 1.0f, 1e-5f) << n;
    EXPECT_GT(fit.x, 1.0f) << n;
    EXPECT_LT(fit.y, 0.0f) << n;
    input += Numbers({n, fit.x, fit.y}) + "\n";
  }
  // The fit meets x^n inside (0, 1) and its largest errors on both sides of
  // that point agree.
  const std::string code = R"(import sys
import numpy as np
x = np.linspace(0.0, 1.0, 2000001)
for line in sys.stdin.read().strip().split('\n'):
    n, s, b = (float(t) for t in line.split())
    base = s * x + b
    fit = np.where(base < 0, 0.0, base) ** 2
    e = fit - x ** n
    inner = np.where((e[:-1] < 0) & (e[1:] >= 0) & (x[1:] < 0.999))[0]
    c = x[inner[0]] if len(inner) else -1.0
    left = np.max(np.abs(e[x <= c])) if c > 0 else -1.0
    right = np.max(np.abs(e[x >= c])) if c > 0 else -1.0
    print(c, left, right)
)";
  // The script samples [0, 1] at 2,000,001 points and clamps the base at zero before squaring. It
  // takes the first step where the error goes from negative to non-negative below 0.999 as the
  // crossing c, then prints c and the largest absolute error on each side. It prints -1 for all
  // three when there is no crossing.
  const std::vector<Values> rows = RunNumpy(code, input);
  // One row per exponent, in the order the input was written.
  ASSERT_EQ(rows.size(), std::size(exponents));
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(input);
    ASSERT_EQ(rows[k].size(), 3u);
    // A crossing was found strictly inside the range, not at the ends.
    EXPECT_GT(rows[k][0], 0.0f);
    EXPECT_NEAR(rows[k][1], rows[k][2], 1.2e-4f);
  }
}

// ------------------------------------------------------------------ material

TEST_F(SurfaceParameters, MaterialFillsFromTheSetObjectAndScene) {
  // Object, scene and set together decide the block. Later steps re-run the same call after
  // changing one input, so each expectation follows from a single change.
  FakeSet set;
  Z7EffectMaterialInterface m;
  MaterialObjectValues object;
  object.mSpecularParamW = 0.25f;
  // With these arguments, the alpha reference comes out as 127/255. The exponent 16 comes from
  // eccentricity 0.25, and the fit is the one SpecularPowerFit gives for 16 at power 2.
  m.SetFromTriangleSet(set, 0.5f, 0.5f, false, object, mpScene);
  EXPECT_FLOAT_EQ(m.mAlphaRef, 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(m.mBumpHeight, 0.5f * 2.6f);
  EXPECT_FLOAT_EQ(m.mSpecularExponent, 16.0f);
  EXPECT_EQ(Vector2(m.mFitScale, m.mFitBias), SpecularPowerFit(16.0f, 2.0f));
  EXPECT_FLOAT_EQ(m.mShadowIntensity, 0.75f);
  // -1 takes the render object's default.
  set.mReceive = -1.0f;
  object.mDefaultReceiveShadowIntensity = 0.3f;
  m.SetFromTriangleSet(set, 0.5f, 0.5f, false, object, mpScene);
  EXPECT_FLOAT_EQ(m.mShadowIntensity, 0.3f);
  // The same eccentricity keeps the exponent and the fit as they are.
  m.mSpecularExponent = 99.0f;
  m.mFitScale = 7.0f;
  m.SetFromTriangleSet(set, 0.5f, 0.5f, false, object, mpScene);
  EXPECT_EQ(m.mSpecularExponent, 99.0f);
  EXPECT_EQ(m.mFitScale, 7.0f);
  // The scene's exponent multiplier changes the eccentricity and so the fit.
  mScene.mbSpecularMultiplierEnabled = true;
  mScene.mSpecularExponentMultiplier = 4.0f;
  m.SetFromTriangleSet(set, 0.5f, 0.5f, false, object, mpScene);
  EXPECT_FLOAT_EQ(m.mEccentricity, 0.125f);
  EXPECT_FLOAT_EQ(m.mSpecularExponent, 64.0f);

  // Writes: bump scale and offset, reflectivity, specular parameters.
  m.ApplyToEffect(mEffect, Using({"sMaterialPixelParams", "sMaterialSpecularParams1", "sAlphaParams"}), nullptr);
  // The bump scale and offset map a stored 0 to 1 onto -h to h in x and y, and onto -1 to 1 in z.
  // For example, with h = 1.3 the scale is 2.6 and the offset is -1.3, so 0 maps to -1.3 and 1 to
  // 1.3.
  const float h = 0.5f * 2.6f;
  ExpectNear(mEffect.Get("sMaterialBumpScale"), {2 * h, 2 * h, 2, 1}, "bump scale");
  ExpectNear(mEffect.Get("sMaterialBumpOffset"), {-h, -h, -1, 0}, "bump offset");
  ExpectNear(mEffect.Get("sMaterialPixelParams"), {0.5f, 0.5f, 0.5f, 1}, "pixel");
  ExpectNear(mEffect.Get("sMaterialSpecularParams0"), {m.mFitScale, m.mFitBias, 0.125f, 64.0f}, "specular 0");
  ExpectNear(mEffect.Get("sAlphaParams"), {0, 0, 0, 127.0f / 255.0f}, "alpha");
  EXPECT_FALSE(mEffect.Has("sMaterialVertexParams"));
  // The pixel reflectivity is 0.5 at qualities 0 and 1, and 0.3 at qualities 2 and 3. Each pass
  // sets the quality anew; the last one, 3, stays in force until teardown.
  for (int quality : {1, 2, 3}) {
    Z7EffectManagerTesting::SetQuality(quality, 0);
    m.ApplyToEffect(mEffect, Using({"sMaterialPixelParams"}), nullptr);
    const float r = quality >= 2 ? 0.3f : 0.5f;
    ExpectNear(mEffect.Get("sMaterialPixelParams"), {r, r, r, 1}, "pixel at quality");
  }
}

TEST_F(SurfaceParameters, SilhouetteSizeClampsTheDepthsSizeAndKeepsItsSign) {
  // tan(fov / 2) = 1 and outline size 2: size = 1 - 0.006 x depth.
  mCamera.mFovVertical = 2.0f * std::atan(1.0f);
  FakeSet set;
  set.mOutlineSize = 2.0f;
  // Each depth is z with its magnitude clamped into [minZ, maxZ], a zero bound meaning none, and
  // its sign kept. For example, z -10 with maxZ 4 gives -4, so the size is 1 + 0.024 = 1.024. z -1
  // with minZ 3 gives -3. z 5 with the bounds 3 to 4 gives 4.
  const struct {
    float z, minZ, maxZ, depth;
  } cases[] = {{-10, 0, 0, -10}, {-10, 0, 4, -4}, {-1, 3, 0, -3}, {5, 3, 4, 4}, {1, 3, 4, 3}, {2, 3, 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    set.mMinZ = c.minZ;
    set.mMaxZ = c.maxZ;
    Z7EffectMaterialInterface m;
    m.SetSilhouetteSize(set, Vector3(0.0f, 0.0f, c.z), mpCamera);
    EXPECT_NEAR(m.mSilhouetteSize, 1.0f - 0.006f * c.depth, 1e-6f);
  }
}

TEST_F(SurfaceParameters, SilhouetteDepthIsMeasuredAlongTheCamerasForwardAxis) {
  // The camera agent stands at (3, 0, 0) turned a quarter about Y, so it
  // looks along +X; its view matrix is built as the camera builds it.
  mCamera.mFovVertical = 2.0f * std::atan(1.0f);
  // (0, √½, 0, √½) is a quarter turn about Y.
  const float half = std::sqrt(0.5f);
  mCamera.mAgentWorld.mRot = Quaternion(0.0f, half, 0.0f, half);
  mCamera.mAgentWorld.mTrans = Vector3(3.0f, 0.0f, 0.0f);
  const Vector3 eye = mCamera.mAgentWorld.mTrans;
  // The forward axis is +Z turned by the agent, giving +X. The up vector, +Y turned the same way,
  // stays +Y.
  const Vector3 forward = mCamera.mAgentWorld.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
  mCamera.mView.SetLookAtRH(eye, eye + forward, mCamera.mAgentWorld.mRot.Rotate(Vector3(0.0f, 1.0f, 0.0f)));
  FakeSet set;
  set.mOutlineSize = 2.0f;
  // Ten units in front is a depth of +10 (a pixel scale of +2), ten behind
  // one of -10.
  const struct { float x, depth; } cases[] = {{13.0f, 10.0f}, {-7.0f, -10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Z7EffectMaterialInterface m;
    m.SetSilhouetteSize(set, Vector3(c.x, 0.0f, 0.0f), mpCamera);
    // The tolerance is wider than in the axis-aligned test, since the rounded √½ rotation leaves
    // small errors in the view matrix.
    EXPECT_NEAR(m.mSilhouetteSize, 1.0f - 0.006f * c.depth, 1e-5f);
  }
}

TEST_F(SurfaceParameters, MaterialHashAndVarianceBits) {
  FakeSet set;
  set.mbLightMap = true;
  MaterialObjectValues object;
  object.mAOFactors[0] = 0.5f;
  object.mAOFactors[1] = 2.0f;
  object.mAOFactors[2] = 0.25f;
  mScene.mAOIntensity = 2.0f;
  mScene.mAOFalloff = 4.0f;
  mScene.mAOLightmap = 0.5f;
  Z7EffectMaterialInterface m;
  // With a light map present and the fourth argument true, all three AO values come out as 1. The
  // only variance bit is the AO light-map bit.
  m.SetFromTriangleSet(set, 0.0f, 1.0f, true, object, mpScene);
  EXPECT_FLOAT_EQ(m.mAOIntensity, 1.0f);
  EXPECT_FLOAT_EQ(m.mAOFalloff, 1.0f);
  EXPECT_FLOAT_EQ(m.mAOLightmap, 1.0f);
  m.ComputeStateHash();
  EXPECT_EQ(m.mVarianceBits, Z7EffectMaterialInterface::kAOLightmapVariance);
  // The colour plane: the camera's override first, else the scene's tint.
  object.mbColorPlane = true;
  mScene.mpViewCamera = mpCamera;
  mScene.mbFXColor = true;
  mScene.mFXColorTint = Color(0.1f, 0.2f, 0.3f, 1.0f);
  mScene.mFXColorOpacity = 0.5f;
  // With the fourth argument false and the colour plane on, the colour-plane bit replaces the AO
  // light-map bit. The plane colour is the scene tint with its opacity, 0.5, in alpha.
  m.SetFromTriangleSet(set, 0.0f, 1.0f, false, object, mpScene);
  m.ComputeStateHash();
  EXPECT_EQ(m.mVarianceBits, Z7EffectMaterialInterface::kColorPlaneVariance);
  EXPECT_TRUE(m.mColorPlaneColor.IsEquivalent(Color(0.1f, 0.2f, 0.3f, 0.5f)));
  // An active camera override wins over the scene tint, and its opacity, 0.75, goes into alpha.
  mCamera.mbFXColorActive = true;
  mCamera.mFXColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
  mCamera.mFXColorOpacity = 0.75f;
  m.SetFromTriangleSet(set, 0.0f, 1.0f, false, object, mpScene);
  EXPECT_TRUE(m.mColorPlaneColor.IsEquivalent(Color(1.0f, 0.0f, 0.0f, 0.75f)));
  // The shadow colour and the fit are not hashed; the diffuse colour is.
  m.ComputeStateHash();
  const uint32_t hash = m.mStateHash;
  // Both fields change in one step, so an unchanged hash shows that neither is hashed.
  m.mShadowColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
  m.mFitScale = 3.0f;
  m.ComputeStateHash();
  EXPECT_EQ(m.mStateHash, hash);
  m.mDiffuseColor.r = 0.5f;
  m.ComputeStateHash();
  EXPECT_NE(m.mStateHash, hash);
}

// ------------------------------------------------------------------ textures

TEST_F(SurfaceParameters, TextureSettersFallBackToTheStaticTextures) {
  Z7EffectTexturesInterface t;
  Z7Texture* black = StaticTextures::GetBlack();
  Z7Texture* white = StaticTextures::GetWhite();
  ASSERT_TRUE(black && white);
  Z7Texture bare; // no device texture: not valid
  // Pointers to each setter and field let one loop check all eight slots.
  struct Case {
    const char* name;
    void (Z7EffectTexturesInterface::*set)(Z7Texture*);
    Z7Texture* Z7EffectTexturesInterface::*field;
    Z7Texture* fallback;
  } cases[] = {
      {"diffuse", &Z7EffectTexturesInterface::SetDiffuseTexture, &Z7EffectTexturesInterface::mpDiffuse, black},
      {"light map", &Z7EffectTexturesInterface::SetLightMap, &Z7EffectTexturesInterface::mpLightMap, black},
      {"detail", &Z7EffectTexturesInterface::SetDetailMap, &Z7EffectTexturesInterface::mpDetail, black},
      {"reflection", &Z7EffectTexturesInterface::SetReflectionMap, &Z7EffectTexturesInterface::mpReflection, black},
      {"specular", &Z7EffectTexturesInterface::SetSpecularMap, &Z7EffectTexturesInterface::mpSpecular, white},
      {"subsurface", &Z7EffectTexturesInterface::SetSubsurfaceMap, &Z7EffectTexturesInterface::mpSubsurface, white},
      {"normal", &Z7EffectTexturesInterface::SetNormalMap, &Z7EffectTexturesInterface::mpNormal, black},
      {"detail normal", &Z7EffectTexturesInterface::SetDetailNormalMap, &Z7EffectTexturesInterface::mpDetailNormal,
       black},
  };
  // Both a null texture and an invalid one fall back. Specular and subsurface fall back to white;
  // the other six fall back to black.
  for (const Case& c : cases) {
    (t.*c.set)(nullptr);
    EXPECT_EQ(t.*c.field, c.fallback) << c.name;
    (t.*c.set)(&bare);
    EXPECT_EQ(t.*c.field, c.fallback) << c.name;
  }
  // A valid map is kept; a normal map gives its secondary texture.
  t.SetSpecularMap(black);
  EXPECT_EQ(t.mpSpecular, black);
  // Once bare has a secondary texture, the normal slot stores that secondary texture, even though
  // bare itself has no device texture.
  bare.mpSecondaryTexture = white;
  t.SetNormalMap(&bare);
  EXPECT_EQ(t.mpNormal, white);
  bare.mpSecondaryTexture = nullptr;
}

TEST_F(SurfaceParameters, AMovieAndTheDiffuseMapExcludeEachOther) {
  Z7EffectTexturesInterface t;
  Z7Texture* white = StaticTextures::GetWhite();
  t.SetDiffuseTexture(white);
  // The movie hook below recognises the movie only by this address.
  auto* movie = reinterpret_cast<MoviePlayer*>(uintptr_t(0x700));
  t.SetMovie(movie);
  // Setting a movie clears the diffuse map. Setting the diffuse map again, further down, clears
  // the movie.
  EXPECT_EQ(t.mpDiffuse, nullptr);
  EXPECT_EQ(t.mpMovie, movie);
  Z7Texture planes[3];
  // The hook hands out three planes. The test checks that plane 1 is bound as sMovieTex1.
  RenderDevice::Hooks().mMovieView = [&](MoviePlayer* m, MovieRenderView& out) {
    if (m != movie) return false;
    for (int k = 0; k < 3; ++k) out.mpPlanes[k] = &planes[k];
    return true;
  };
  t.ApplyToEffect(mEffect, Using({"sDiffuseMap"}), nullptr);
  // While a movie is set, the first texture size is all zeros.
  EXPECT_EQ(mEffect.Get("sTextureSize0"), (Values{0, 0, 0, 0}));
  EXPECT_EQ(mEffect.mTextures[Registry::FindParameter("sMovieTex1")], &planes[1]);
  t.SetDiffuseTexture(white);
  EXPECT_EQ(t.mpMovie, nullptr);
  t.ApplyToEffect(mEffect, Using({"sDiffuseMap"}), nullptr);
  // With a diffuse map, the size is that texture's width and height, with z and w zero.
  EXPECT_EQ(mEffect.Get("sTextureSize0"), (Values{float(white->mWidth), float(white->mHeight), 0, 0}));
  EXPECT_EQ(mEffect.mTextures[Registry::FindParameter("sDiffuseMap")], white);
}

TEST_F(SurfaceParameters, UVTransformMatchesNumpy) {
  const Vector2 offset(0.1f, -0.2f), scale(2.0f, 0.5f), pivot(0.5f, 0.25f), shear(0.3f, -0.1f), origin(0.2f, 0.4f),
      rotationPivot(0.5f, 0.5f);
  const float degrees = 30.0f;
  // The script composes T(-pivot) S T(pivot), then the shear with its origin terms, then
  // T(-rotation pivot) R T(rotation pivot). Finally it adds the offset to the translation row,
  // using row vectors with the translation in row 3.
  const Matrix4 m =
      Z7EffectTexturesInterface::ComputeUVTransform(offset, scale, pivot, shear, origin, degrees, rotationPivot);
  const std::string code = R"(import sys
import numpy as np
o, s, p, sh, so, deg, rp = [np.array(v, dtype=np.float64) for v in eval(sys.stdin.read())]
def T(x, y):
    m = np.eye(4); m[3, 0] = x; m[3, 1] = y; return m
S = np.diag([s[0], s[1], 1.0, 1.0])
H = np.eye(4); H[1, 0] = sh[0]; H[0, 1] = sh[1]; H[3, 0] = -so[1] * sh[0]; H[3, 1] = -so[0] * sh[1]
a = float(deg) * np.pi / 180.0
R = np.eye(4); R[0, 0] = np.cos(a); R[0, 1] = np.sin(a); R[1, 0] = -np.sin(a); R[1, 1] = np.cos(a)
M = T(-p[0], -p[1]) @ S @ T(p[0], p[1]) @ H @ T(-rp[0], -rp[1]) @ R @ T(rp[0], rp[1])
M[3, 0] += o[0]; M[3, 1] += o[1]
print(' '.join(repr(float(x)) for x in M.ravel()))
)";
  const std::vector<Values> rows = RunNumpy(code, "[[0.1,-0.2],[2,0.5],[0.5,0.25],[0.3,-0.1],[0.2,0.4],30,[0.5,0.5]]");
  ASSERT_EQ(rows.size(), 1u);
  // The comparison covers all sixteen entries.
  ExpectNear(Flat(m), rows[0], "uv transform", 1e-5f);
  Z7EffectTexturesInterface t;
  t.SetUVTransform1(offset, scale, pivot, shear, origin, degrees, rotationPivot);
  // mUV1 holds the upper-left 2×2 block row by row. mTranslation puts the translation in z and w,
  // leaving x and y zero.
  EXPECT_EQ(Values(t.mUV1, t.mUV1 + 4), (Values{m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]}));
  EXPECT_EQ(Values(t.mTranslation, t.mTranslation + 4), (Values{0, 0, m.m[3][0], m.m[3][1]}));
}

TEST_F(SurfaceParameters, ScreenSpaceModeWithoutDepthScalingScalesByOne) {
  // A vertical field of view of 1 radian gives ys = 1/tan(0.5), about 1.8305.
  mCamera.mProjection.SetPerspectiveFovLH(1.0f, 1.0f, 0.1f, 100.0f);
  Z7EffectTexturesInterface t;
  // The 2.0 here is the aspect that v is divided by, and 0.25 is the scaling. The position (1, 2,
  // 5) gives w = 5.
  t.SetScreenSpaceProjection(mpCamera, nullptr, 2.0f, 0.25f, Vector3(1.0f, 2.0f, 5.0f), false);
  t.ComputeStateHash();
  t.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  EXPECT_EQ(mEffect.Get("sScreenSpaceUVDepthScaling")[0], 1.0f);
  // u = x / w, v = (y / w) / aspect, both times (1 - scaling).
  const float ys = 1.0f / std::tan(0.5f);
  // Worked numbers: u = 0.75 × 1.8305 × 1 / 5 ≈ 0.2746, and v = 0.75 × 1.8305 × 2 / 5 / 2 gives
  // the same value.
  ExpectNear(mEffect.Get("sScreenSpaceUVTranslation"), {0.75f * ys / 5.0f, 0.75f * 2.0f * ys / 5.0f / 2.0f, 0, 0},
             "translation");
  EXPECT_EQ(mEffect.Get("sTextureMatrix0"), (Values{1, 1, 1, 1}));
  // With depth scaling on, the factor becomes the point's w, which is 5.
  t.mbDepthScaling = 1;
  t.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  EXPECT_FLOAT_EQ(mEffect.Get("sScreenSpaceUVDepthScaling")[0], 5.0f);
}

// ------------------------------------------------------------------ lights

TEST_F(SurfaceParameters, OneDirectionalLightsCoefficientsMatchNumpy) {
  LightRenderView sun = Light(LightRenderView::kDirectional, Vector3(), Color(0.8f, 0.6f, 0.4f, 0.0f));
  // The direction is (1, 2, 3) normalised, each component divided by √14.
  sun.mDirection = Vector3(0.267261f, 0.534522f, 0.801784f);
  sun.mWrapAround = 0.5f;
  mGroup.mDirectionalLights = {AddLight(sun)};
  FakeSet set;
  // A reflectivity of 0 keeps this light out of the specular path, so only the coefficients are
  // tested.
  set.mReflectivity = 0.0f;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  EXPECT_EQ(lights.mbSHLights, 1);
  const std::string code = R"(import sys
import numpy as np
x, y, z, r, g, b, w = (float(t) for t in sys.stdin.read().split())
k0, k1, k2, k3, k4 = 0.235294089, 0.705882311, 3.52941132, 0.294117659, 0.882352829
a = 2.0 / 3.0 - w / 6.0; bb = (1.0 - w) / 4.0
f = [k0 * (w / 2 + 1), k1 * a * y, k1 * a * z, k1 * a * x, k2 * bb * x * y, k2 * bb * y * z,
     k3 * bb * (3 * z * z - 1), k2 * bb * x * z, k4 * bb * (x * x - y * y)]
for v in f: print(v * r, v * g, v * b)
)";
  // Input order: direction x, y, z, then the colour r, g, b, then the wrap. Each of the nine
  // output rows is one coefficient times the colour.
  const std::vector<Values> rows = RunNumpy(code, Numbers({0.267261f, 0.534522f, 0.801784f, 0.8f, 0.6f, 0.4f, 0.5f}));
  ASSERT_EQ(rows.size(), 9u);
  for (int k = 0; k < 9; ++k) {
    const Color& c = lights.mSH[k];
    // Only r, g and b are compared; alpha is not checked here.
    ExpectNear({c.r, c.g, c.b}, rows[size_t(k)], "coefficient", 1e-5f);
  }
  // Coefficients but no specular light.
  EXPECT_EQ(lights.mVarianceBits, 2u | 8u);
}

TEST_F(SurfaceParameters, SlotsFillPerLightVectorsFromWToX) {
  for (int i = 0; i < 4; ++i) {
    LightRenderView l = Light(LightRenderView::kPoint, Vector3(float(i + 1), 0.0f, 0.0f), Color(1, 1, 1, 0));
    l.mMinDistance = float(i);
    mGroup.mpSlots[i] = AddLight(l);
    mGroup.mWeights[i] = 1.0f;
  }
  FakeSet set;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  lights.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  // Slot i lands in component 3 - i: slot 0 in w, slot 3 in x. The min distances 0 to 3 therefore
  // read as (3, 2, 1, 0), and the x positions 1 to 4 as (4, 3, 2, 1).
  EXPECT_EQ(mEffect.Get("sLightMinDistance"), (Values{3, 2, 1, 0}));
  EXPECT_EQ(mEffect.Get("sLightPositionX"), (Values{4, 3, 2, 1}));
  // Slot 1's position (2, 0, 0), with w set to 1.
  EXPECT_EQ(mEffect.Get("sLight1Position"), (Values{2, 0, 0, 1}));
  // Every slot shaded whole and separately: no coefficients but the
  // ambient, separate diffuse and specular.
  EXPECT_EQ(lights.mbSeparateDiffuse, 1);
  EXPECT_EQ(lights.mbSeparateSpecular, 1);
  EXPECT_EQ(lights.mVarianceBits, 4u | 8u);
  // The diffuse intensity scales the whole diffuse colour, alpha too, and
  // the slot colours carry it with the colour correction in alpha.
  mLights[mGroup.mpSlots[0]].mColor.a = 0.5f;
  // Diffuse intensity 2 times the colour (0.5, 0.25, 1, 0.5) gives (1, 0.5, 2, 1). Alpha is scaled
  // as well.
  lights.SetLights(mpAgent, Transform(), mpGroup, Color(0.0f, 0.0f, 0.0f, 0.0f), 2.0f, Color(0.5f, 0.25f, 1.0f, 0.5f),
                   1.0f, false, set);
  EXPECT_EQ(lights.mDiffuseScale, Color(1.0f, 0.5f, 2.0f, 1.0f));
  lights.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  // The white slot light takes the scale's r, g and b. Alpha is the light's own 0.5, not the
  // scale's 1.
  EXPECT_EQ(mEffect.Get("sLight0Color"), (Values{1.0f, 0.5f, 2.0f, 0.5f}));
}

TEST_F(SurfaceParameters, AttenuationOverTheBoundingSphereMatchesNumpy) {
  LightRenderView l = Light(LightRenderView::kPoint, Vector3(0.0f, 3.0f, 4.0f), Color(1, 1, 1, 0));
  l.mMinDistance = 1.0f;
  l.mMaxDistance = 9.0f;
  mGroup.mPointLights = {AddLight(l)};
  mGroup.mSphereRadius = 2.0f;
  FakeSet set;
  set.mReflectivity = 0.0f;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  // The light is 5 from the origin, with range 8 and radius 2, so the script samples at 4 and 6.
  // That gives (1 - 3/8)² + (1 - 5/8)² = 0.390625 + 0.140625, halved to 0.265625, then multiplied
  // by k0.
  const std::vector<Values> rows = RunNumpy(R"(import numpy as np
d = np.linalg.norm([0.0, 3.0, 4.0]); rng = 8.0; r = 2.0
a = lambda e: max(1 - max(e - 1.0, 0) / rng, 0)
att = (a(d - r / 2) ** 2 + a(d + r / 2) ** 2) / 2
print(att * 0.235294089)
)",
                                            "");
  ASSERT_EQ(rows.size(), 1u);
  // Wrap 0: coefficient 0 gets k0 (w/2 + 1) = k0 times the colour.
  EXPECT_NEAR(lights.mSH[0].r, rows[0][0], 1e-6f);
}

// A light at the sphere's centre has no direction: it shades as direction
// 0 and leaves no not-a-number in the coefficients.
TEST_F(SurfaceParameters, ALightAtTheSphereCentreHasDirectionZero) {
  // The centre is set to the light's own position, so the vector from centre to light is zero.
  mGroup.mSphereCenter = Vector3(1.0f, 2.0f, 3.0f);
  mGroup.mPointLights = {AddLight(Light(LightRenderView::kPoint, Vector3(1.0f, 2.0f, 3.0f), Color(1, 1, 1, 0)))};
  FakeSet set;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  for (const Color& c : lights.mSH)
    for (float v : {c.r, c.g, c.b, c.a}) EXPECT_TRUE(std::isfinite(v));
  EXPECT_GT(lights.mSH[0].r, 0.0f);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(lights.mSH[i].r, 0.0f) << i; // the terms linear in the direction
}

TEST_F(SurfaceParameters, OneSeparateLightPutsTheOthersSpecularIntoHalfVectors) {
  Z7EffectManagerTesting::SetQuality(1, 0);
  for (int i = 0; i < 4; ++i) {
    LightRenderView l = Light(LightRenderView::kPoint, Vector3(0.0f, 0.0f, float(i + 1)), Color(1, 1, 1, 0));
    l.mMinDistance = 50.0f; // inside the full-strength range: attenuation 1
    mGroup.mpSlots[i] = AddLight(l);
    // The weights are 0.5, 0.6, 0.7 and 0.8 for slots 0 to 3.
    mGroup.mWeights[i] = 0.5f + 0.1f * float(i);
  }
  FakeSet set;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  // Slot 0 is separate; 1 to 3 overflow with their weight as specular.
  EXPECT_EQ(lights.mbSpecularHalfVectors, 1);
  EXPECT_EQ(lights.mbSeparateSpecular, 1);
  EXPECT_NEAR(lights.mSpecularColors[0][0], 0.6f * 0.5f, 1e-6f); // slot 1 (weight 0.6) x reflectivity 0.5
  // Slot 3, weight 0.8, times reflectivity 0.5.
  EXPECT_NEAR(lights.mSpecularColors[0][2], 0.8f * 0.5f, 1e-6f);
  // Only three slots overflow, so x, y and z are filled and w stays zero.
  EXPECT_EQ(lights.mSpecularColors[0][3], 0.0f);
  // Their diffuse stays in the per-slot colours.
  lights.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  // Slot 3's diffuse is its weight times white, with alpha 0.
  ExpectNear(mEffect.Get("sLight3Color"), {0.8f, 0.8f, 0.8f, 0.0f}, "slot 3 colour");
}

TEST_F(SurfaceParameters, LightMappedSetsIgnoreLightsNotDynamicOnTheLightMap) {
  LightRenderView l = Light(LightRenderView::kPoint, Vector3(0.0f, 0.0f, 1.0f), Color(1, 1, 1, 0));
  mGroup.mpSlots[0] = AddLight(l);
  mGroup.mWeights[0] = 0.5f;
  // The same view sits both in slot 0 and in the point list, so both paths are checked for
  // exclusion.
  mGroup.mPointLights = {AddLight(l)};
  mScene.mAmbientColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
  FakeSet set;
  set.mbLightMap = true;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  EXPECT_EQ(lights.mbSHLights, 0);
  // The scene ambient of 0.5 does not reach a light-mapped set. Coefficient 0 stays black, with
  // alpha 1.
  EXPECT_TRUE(lights.mSH[0].IsEquivalent(Color(0.0f, 0.0f, 0.0f, 1.0f))) << "no scene ambient";
  lights.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  EXPECT_EQ(mEffect.Get("sLight0Color"), (Values{0, 0, 0, 0}));
  // Dynamic on the light map: back in.
  for (auto& [id, view] : mLights) view.mbDynamicOnLightMap = true;
  Fill(lights, set);
  EXPECT_EQ(lights.mbSHLights, 1);
}

TEST_F(SurfaceParameters, OnlyTheFirstFourSpecularLightsCount) {
  for (int i = 0; i < 5; ++i) {
    // The red channel runs 1 to 5, so each light's place in the specular list can be read off its
    // colour. A diffuse intensity of 0 leaves only the specular contribution.
    LightRenderView l = Light(LightRenderView::kDirectional, Vector3(), Color(float(i + 1), 0, 0, 0));
    l.mDirection = Vector3(0.0f, 0.0f, 1.0f);
    l.mIntensityDiffuse = 0.0f;
    mGroup.mDirectionalLights.push_back(AddLight(l));
  }
  const bool on = true;
  // The setting is stored first. The device is then shut down, its state reset and the device
  // created again, and only after that is the flag read back as on.
  RenderingSettings()->SetKeyValue<bool>(Symbol("Extended Specular"), &on, true);
  RenderDevice::Shutdown();
  RenderDeviceTesting::ResetState();
  ASSERT_TRUE(Create());
  ASSERT_TRUE(RenderDevice::GetExtendedSpecular());
  FakeSet set;
  set.mReflectivity = 1.0f;
  Z7EffectLightsInterface lights;
  Fill(lights, set);
  // The first four lights' red values fill the four components. The fifth light's 5 is dropped.
  EXPECT_EQ(Values(lights.mSpecularColors[0], lights.mSpecularColors[0] + 4), (Values{1, 2, 3, 4}));
  EXPECT_EQ(lights.mVarianceBits & 8u, 0u);
  // No specular list: bit 8, and the half vectors hash nothing.
  set.mReflectivity = 0.0f;
  Fill(lights, set);
  EXPECT_EQ(lights.mVarianceBits & 8u, 8u);
}

// ------------------------------------------------------------------ shadows

TEST_F(SurfaceParameters, ShadowMapsCountIntoVarianceBitsAndMatrices) {
  Z7Texture maps[8];
  LightRenderView l = Light(LightRenderView::kDirectionalShadows, Vector3(), Color(1, 1, 1, 0));
  l.mIntensity = 2.0f;
  // Light intensity 2 times each camera intensity 0.5 gives the intensity of 1 checked for map 7.
  l.mShadowCameraCount = 8;
  for (int k = 0; k < 8; ++k) {
    l.mShadowCameras[k].mView.SetTranslation(Vector3(float(k), 0.0f, 0.0f));
    l.mShadowCameras[k].mProjection.SetOrthoLH(10.0f, 10.0f, 0.0f, 50.0f);
    l.mShadowCameraIntensity[k] = 0.5f;
    l.mbShadowLayers[k] = k < 3;
  }
  LightInstance* caster = AddLight(l);
  int mapCount = 8;
  // The hook reads mapCount by reference, so changing it before a call changes how many maps the
  // single caster gets.
  RenderDevice::Hooks().mShadowCasters = [&](Agent*, ShadowCastersRenderView& out) {
    ShadowCastersRenderView::Caster& c = out.mCasters[out.mCount++];
    c.mpLight = caster;
    for (int k = 0; k < mapCount; ++k) c.mpMaps[c.mMapCount++] = &maps[k];
    return true;
  };
  mCamera.mView.SetTranslation(Vector3(0.0f, 0.0f, 5.0f));
  Z7EffectShadowsInterface s;
  RenderDevice::SetShadowQuality(0);
  // Three layers switched on; all eight with the all-layers flag.
  ASSERT_TRUE(s.SetShadowCasters(mpAgent, Transform(), mpCamera, false));
  s.ComputeStateHash();
  EXPECT_EQ(s.mVarianceBits, 512u);
  ASSERT_TRUE(s.SetShadowCasters(mpAgent, Transform(), mpCamera, true));
  s.ComputeStateHash();
  EXPECT_EQ(s.mVarianceBits, 0u);
  // Changing the quality alone, without setting the casters again, switches the bits to the
  // quality variance bit on the next hash.
  RenderDevice::SetShadowQuality(1);
  s.ComputeStateHash();
  EXPECT_EQ(s.mVarianceBits, Z7EffectShadowsInterface::kQualityVariance);
  s.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  // Map 2: inverse(viewer view) x its view x its projection.
  Matrix4 inverse;
  mCamera.mView.Inverse(inverse);
  // Map 2's matrix: the inverse of the viewer's view, times map 2's view, times its projection.
  const Matrix4 want = inverse * l.mShadowCameras[2].mView * l.mShadowCameras[2].mProjection;
  ExpectNear(mEffect.Get("sLightDirShadow2Matrix"), Flat(want), "shadow matrix");
  EXPECT_EQ(mEffect.Get("sLightDirShadow7Intensity")[0], 1.0f);
  EXPECT_EQ(mEffect.mTextures[Registry::FindParameter("sShadowMap7")], &maps[7]);
  EXPECT_EQ(mEffect.Get("sLightDirShadow0Direction"), (Values{0, 0, 1, 1}));
  // No caster: the block is dropped.
  RenderDevice::Hooks().mShadowCasters = [](Agent*, ShadowCastersRenderView&) { return false; };
  // When the hook finds no caster, SetShadowCasters reports false.
  EXPECT_FALSE(s.SetShadowCasters(mpAgent, Transform(), mpCamera, true));
}

// ------------------------------------------------------------------ spot lights

TEST_F(SurfaceParameters, SpotLightsMatchNumpyAndCountIntoVarianceBits) {
  Z7Texture cookie;
  LightRenderView spot = Light(LightRenderView::kSpot, Vector3(1.0f, 2.0f, 3.0f), Color(1, 1, 1, 0));
  // (0, 0.3826834, 0, 0.9238795) is a turn of 45° about Y, the sine and cosine of 22.5°.
  spot.mWorld.mRot = Quaternion(0.0f, 0.3826834f, 0.0f, 0.9238795f);
  spot.mSpotOuterRadius = 0.8f;
  spot.mIntensity = 1.5f;
  spot.mpSpotTexture = &cookie;
  spot.mSpotScale = Vector2(2.0f, 3.0f);
  spot.mSpotRotate = 90.0f;
  spot.mSpotTranslate = Vector2(0.25f, 0.5f);
  mGroup.mSpotLights = {AddLight(spot)};
  Z7EffectSpotLightInterface s;
  ASSERT_TRUE(s.SetSpotLights(mGroup));
  s.ComputeStateHash();
  EXPECT_EQ(s.mCount, 1);
  EXPECT_EQ(s.mVarianceBits, 0x200000u);
  // The script builds the world matrix from the quaternion and the position (1, 2, 3), then
  // inverts it to get the view. It multiplies by a right-handed projection with near 1, far 100
  // and ys = 1/tan(0.4), half of the 0.8 radius.
  const std::vector<Values> rows = RunNumpy(R"(import numpy as np
x, y, z, w = 0.0, 0.3826834, 0.0, 0.9238795
R = np.array([[1-2*(y*y+z*z), 2*(x*y+z*w), 2*(x*z-y*w)], [2*(x*y-z*w), 1-2*(x*x+z*z), 2*(y*z+x*w)],
              [2*(x*z+y*w), 2*(y*z-x*w), 1-2*(x*x+y*y)]])
W = np.eye(4); W[:3, :3] = R; W[3, :3] = [1, 2, 3]
V = np.linalg.inv(W)
n, f, ys = 1.0, 100.0, 1.0 / np.tan(0.4)
P = np.zeros((4, 4)); P[0, 0] = ys; P[1, 1] = ys; P[2, 2] = f / (n - f); P[2, 3] = -1; P[3, 2] = n * f / (n - f)
print(' '.join(repr(float(v)) for v in (V @ P).ravel()))
)",
                                            "");
  ASSERT_EQ(rows.size(), 1u);
  ExpectNear(Flat(s.mViewProjection[0]), rows[0], "view projection", 1e-4f);
  // Scale (2, 3) turned a quarter: rows (0, 2, -3, 0) and the translation.
  ExpectNear(Values(s.mRowA[0], s.mRowA[0] + 4), {0, 2, -3, 0}, "row A", 1e-5f);
  // Row B holds the translation (0.25, 0.5), then 1 and 1.
  ExpectNear(Values(s.mRowB[0], s.mRowB[0] + 4), {0.25f, 0.5f, 1, 1}, "row B", 1e-5f);
  s.ApplyToEffect(mEffect, Z7EffectParameters(), nullptr);
  // The map names count from 1. The one light fills Map1; unused slots get white maps and zero
  // intensity.
  EXPECT_EQ(mEffect.mTextures[Registry::FindParameter("sSpotLight1Map")], &cookie);
  EXPECT_EQ(mEffect.mTextures[Registry::FindParameter("sSpotLight2Map")], StaticTextures::GetWhite());
  EXPECT_EQ(mEffect.Get("sLightSpot3Intensity")[0], 0.0f);
  EXPECT_EQ(mEffect.mTextures[Registry::FindParameter("sSpotMaskTexture")], StaticTextures::GetSpotLightWhite());
  // Four (one of them a multiply light) add no count bit; a light without
  // radius is skipped.
  LightRenderView multiply = spot;
  multiply.mType = LightRenderView::kSpotMultiply;
  LightRenderView flat = spot;
  flat.mSpotOuterRadius = 0.0f;
  // The flat light is skipped. Five usable lights follow, but the count stops at four, so the
  // fifth spot light is left out.
  mGroup.mSpotLights = {AddLight(flat),     AddLight(spot), AddLight(spot),
                        AddLight(multiply), AddLight(spot), AddLight(spot)};
  ASSERT_TRUE(s.SetSpotLights(mGroup));
  s.ComputeStateHash();
  EXPECT_EQ(s.mCount, 4);
  EXPECT_EQ(s.mVarianceBits, Z7EffectSpotLightInterface::kMultiplyVariance);
  mGroup.mSpotLights.clear();
  // An empty spot-light list makes SetSpotLights report false.
  EXPECT_FALSE(s.SetSpotLights(mGroup));
}

} // namespace
