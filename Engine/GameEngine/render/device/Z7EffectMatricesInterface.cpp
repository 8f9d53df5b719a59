/*
 * Fills shader parameters for two blocks: the per-draw matrices block (world, view and projection
 * products, the previous frame's world-view-projection, environment-map axes, fog and the 2D
 * shadow depth range) and the after-effect screen-space block. Both look up their registry indices
 * through one table built by name on first use. The matrices block is filled by SetWorld,
 * SetPrevious, SetWorldMatrix and SetFog, hashed by ComputeStateHash (or by Z7MatricesHashCache,
 * which reuses the last hash while the fields match bit for bit), and ApplyToEffect derives most
 * products only for parameters the effect uses. The after-effect block keeps no fields; it reads
 * the current after-effect frame, render targets, camera and backbuffer when applied.
 */
#include "render/device/Z7EffectMatricesInterface.h"

#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/RenderTargetTable.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectParameterHelpers.h"
#include "render/device/Z7EffectParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using effectparams::SetVector;
using effectparams::Uses;
using effectparams::ViewOf;

// The registry indices the two blocks write, looked up once by name.
struct MatrixIndices {
  // Indices written by the matrices block's ApplyToEffect.
  int worldView, worldViewProjection, transposeWorldViewZ, worldViewProjectionPrev, envMap0, envMap1, world, invWorld,
      cameraPosition, view, invView, projection, backbuffer, cameraParams, viewport, fogParams, fogColor, envMapX,
      envMapY, shadowNear, shadowFar;
  // Indices written by the after-effect screen-space block's ApplyToEffect.
  int dim, deltaU, deltaV, background, contour, outlineDistFader, outlineDistFaderColors, outlineAlpha, cartoonNear,
      cartoonFar, tempTexture, colorPlane, levelsWhite, levelsBlack, levelsIntensity, dynamicLightMap, dofFar, dofNear,
      dofFarRamp, dofNearRamp, radialIntensity, radialIn, radialOut, radialTint, radialTintIntensity, radialScale,
      motionScale, motionIntensity, fxCamera, aoParams, fxaa1, fxaa2, fxaa3, fxaa4, mlaaLookup;
  // Texture parameters read straight from a target id.
  struct Target {
    // Registry index of the texture parameter, or -1 for a table slot with no name, which the
    // apply loop skips.
    int parameter;
    // Render target id handed unchanged to RenderTargetTable::GetInputTexture.
    int32_t id;
  };
  // 24 slots; the last three are filled with null names and so always hold -1.
  Target targets[24];
};

// The table is a function-local static built once by the lambda on the first call from either
// ApplyToEffect; later calls return the same object.
const MatrixIndices& MatrixIndex() {
  static const MatrixIndices indices = [] {
    auto f = [](const char* name) { return Z7EffectParameterRegistry::FindParameter(name); };
    MatrixIndices i{};
    i.worldView = f("sWorldViewMatrix");
    i.worldViewProjection = f("sWorldViewProjectionMatrix");
    i.transposeWorldViewZ = f("sTransposeWorldViewZ");
    i.worldViewProjectionPrev = f("sWorldViewProjectionMatrixPrev "); // the registry's name ends in a blank
    i.envMap0 = f("sEnvMapMatrix0");
    i.envMap1 = f("sEnvMapMatrix1");
    i.world = f("sWorldMatrix");
    i.invWorld = f("sInvWorldMatrix");
    i.cameraPosition = f("sCameraPosition");
    i.view = f("sViewMatrix");
    i.invView = f("sInvViewMatrix");
    i.projection = f("sProjectionMatrix");
    i.backbuffer = f("sBackbufferParams");
    i.cameraParams = f("sCameraParams");
    i.viewport = f("sViewport");
    i.fogParams = f("sFogParams");
    i.fogColor = f("sFogColor");
    i.envMapX = f("sEnvMapX");
    i.envMapY = f("sEnvMapY");
    i.shadowNear = f("s2DShadowNear");
    i.shadowFar = f("s2DShadowFar");
    i.dim = f("sDimSelectionIntensity");
    i.deltaU = f("sDeltaU");
    i.deltaV = f("sDeltaV");
    i.background = f("sBackgroundStrenght");
    i.contour = f("sContourStrenght");
    i.outlineDistFader = f("sOutlineDistFader");
    i.outlineDistFaderColors = f("sOutlineDistFaderColors");
    i.outlineAlpha = f("sOutlineAlpha");
    i.cartoonNear = f("sCartoonNearZ");
    i.cartoonFar = f("sCartoonFarZ");
    i.tempTexture = f("sTempTextureMap");
    i.colorPlane = f("sFXColorPlaneColor");
    i.levelsWhite = f("levelsWhite");
    i.levelsBlack = f("levelsBlack");
    i.levelsIntensity = f("levelsIntensity");
    i.dynamicLightMap = f("sDynamicLightMap");
    i.mlaaLookup = f("sMLAALookup");
    i.dofFar = f("sDepthOfFieldFar");
    i.dofNear = f("sDepthOfFieldNear");
    i.dofFarRamp = f("sDepthOfFieldFarRamp");
    i.dofNearRamp = f("sDepthOfFieldNearRamp");
    i.radialIntensity = f("sRadialBlurIntensity");
    i.radialIn = f("sRadialBlurInRadius");
    i.radialOut = f("sRadialBlurOutRadius");
    i.radialTint = f("sRadialBlurTint");
    i.radialTintIntensity = f("sRadialBlurTintIntensity");
    i.radialScale = f("sRadialBlurScale");
    i.motionScale = f("sMotionBlurScale");
    i.motionIntensity = f("sMotionBlurIntensity");
    i.fxCamera = f("sFXCameraParameters");
    i.aoParams = f("sFXAmbientOcclusionParams");
    i.fxaa1 = f("sFxaaConsoleRcpFrameOpt");
    i.fxaa2 = f("sFxaaConsoleRcpFrameOpt2");
    i.fxaa3 = f("sFxaaConsole360RcpFrameOpt2");
    i.fxaa4 = f("sFxaaConsole360ConstDir");
    // Pairs of registry name and render target id; the ids are neither consecutive nor in table
    // order, so each is kept beside its name rather than derived from the position.
    const std::pair<const char*, int32_t> targets[24] = {{"sRenderTargetMap", 0},
                                                         {"sGaussX1Map", 1},
                                                         {"sGaussX2Map", 2},
                                                         {"sGaussX3Map", 3},
                                                         {"sGaussX4Map", 4},
                                                         {"sGlowMap", 6},
                                                         {"s2DShadowTexture", 7},
                                                         {"s2DShadowMaskTexture", 8},
                                                         {"sDepthtTargetMap", 21},
                                                         {"sOutlineTargetMap", 20},
                                                         {"sNormalTargetMap", 19},
                                                         {"sSortedAlphaMap", 22},
                                                         {"sLinearDepthMap", 23},
                                                         {"sLinearDepthQuarterMap", 24},
                                                         {"sBlurredLinearDepthMap", 25},
                                                         {"sEdgesMap", 26},
                                                         {"sEdgeLengthMap", 27},
                                                         {"sOcclusionMap", 30},
                                                         {"sOcclusionQuarterMap", 31},
                                                         {"sVelocityMap", 32},
                                                         {"sVelocityMapPrev", 33},
                                                         {nullptr, 0},
                                                         {nullptr, 0},
                                                         {nullptr, 0}};
    // A null name yields parameter -1 instead of a registry lookup.
    for (int k = 0; k < 24; ++k) i.targets[k] = {targets[k].first ? f(targets[k].first) : -1, targets[k].second};
    return i;
  }();
  return indices;
}

// Feeds all 16 floats of the matrix to the hash in memory order.
void HashMatrix(uint32_t& hash, const Matrix4& m) { FnvHash::AddFloats(hash, &m.m[0][0], 16); }

} // namespace

// ------------------------------------------------------------------ matrices

Matrix4 Z7EffectMatricesInterface::ComputeWorld(const Transform& agent, const Quaternion& c, const Vector3& objectScale,
                                                float uniformScale, const Transform& local, bool cameraFacing,
                                                int32_t type, const Matrix4& unchanged) {
  // Without camera facing, agent and local transforms combine as one rigid transform; with it, the
  // camera rotation replaces the agent's.
  Matrix4 world;
  if (!cameraFacing) {
    // Position is the agent translation plus the local offset turned by the agent's rotation;
    // scale is objectScale times uniformScale.
    const Quaternion rotation = agent.mRot * local.mRot;
    const Vector3 position = agent.mTrans + agent.mRot.Rotate(local.mTrans);
    world.Compose(objectScale * uniformScale, rotation, position);
    return world;
  }
  Matrix4 r;
  // Type 0 takes the whole camera rotation turned around Y, so the object faces the camera on
  // every axis.
  if (type == 0) {
    r.SetRotation(c * Quaternion::TurnAroundY());
  } else if (type == 1) {
    // Type 1 keeps the object's Y axis at world up: right is built from the camera's forward and
    // up, g lies in the horizontal plane perpendicular to right, and the rows are right, world up,
    // g.
    const Vector3 up = c.Rotate(Vector3(0.0f, 1.0f, 0.0f)), forward = c.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    Vector3 right = Cross(forward, up);
    Vector3 g(-right.z, 0.0f, right.x);
    // g vanishes when right is vertical, for example with the camera rolled a quarter turn; the
    // length guard leaves such a vector at zero instead of dividing by zero.
    for (Vector3* v : {&right, &g})
      if (v->Length() >= 1e-20f) v->Normalize();
    const float rows[4][4] = {
        {right.x, right.y, right.z, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {g.x, g.y, g.z, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    std::copy(&rows[0][0], &rows[0][0] + 16, &r.m[0][0]);
  } else {
    // Any other type returns the caller's matrix; SetWorld and SetPrevious pass their current
    // value, so an unknown type leaves the stored matrix as it was.
    return unchanged;
  }
  // Row-vector order: object scale, then facing rotation, then the agent-rotated local offset,
  // then uniformScale with the agent translation in row 3. The local offset is therefore scaled by
  // uniformScale while the agent translation is not.
  Matrix4 s, t, a;
  s.SetScale(objectScale.x, objectScale.y, objectScale.z);
  t.SetTranslation(agent.mRot.Rotate(local.mTrans));
  a.SetUniformScale(uniformScale);
  a.m[3][0] = agent.mTrans.x;
  a.m[3][1] = agent.mTrans.y;
  a.m[3][2] = agent.mTrans.z;
  return s * r * t * a;
}

// Stores the camera for ApplyToEffect and builds the world matrix using the camera agent's
// rotation for facing.
void Z7EffectMatricesInterface::SetWorld(const Transform& agentWorld, Camera* camera, const Vector3& objectScale,
                                         float uniformScale, const Transform& local, bool cameraFacing,
                                         int32_t cameraFacingType) {
  mpCamera = camera;
  CameraRenderView view;
  ViewOf(camera, view);
  mWorld = ComputeWorld(agentWorld, view.mAgentWorld.mRot, objectScale, uniformScale, local, cameraFacing,
                        cameraFacingType, mWorld);
  // The environment-map axes are world X and Y expressed in the agent's frame; the local rotation
  // does not enter them.
  const Quaternion inverse = agentWorld.mRot.Conjugate();
  mEnvMapX = inverse.Rotate(Vector3(1.0f, 0.0f, 0.0f));
  mEnvMapY = inverse.Rotate(Vector3(0.0f, 1.0f, 0.0f));
  SceneRenderView scene;
  const auto& sceneHook = RenderDevice::Hooks().mSceneView;
  // Without a scene or a scene hook the shadow range takes SceneRenderView's initial values.
  if (view.mpScene && sceneHook) sceneHook(view.mpScene, scene);
  m2DShadowNear = scene.m2DShadowMinZ;
  m2DShadowFar = scene.m2DShadowMaxZ;
}

// Same world computation for the previous frame, stored with that frame's view-projection so
// ApplyToEffect can form the previous world-view-projection.
void Z7EffectMatricesInterface::SetPrevious(const Transform& agentWorld, Camera* camera, const Vector3& objectScale,
                                            float uniformScale, const Transform& local, bool cameraFacing,
                                            int32_t cameraFacingType, const Matrix4& previousViewProjection) {
  mPreviousViewProjection = previousViewProjection;
  mpPreviousCamera = camera;
  CameraRenderView view;
  ViewOf(camera, view);
  mPreviousWorld = ComputeWorld(agentWorld, view.mAgentWorld.mRot, objectScale, uniformScale, local, cameraFacing,
                                cameraFacingType, mPreviousWorld);
}

// Sets the world matrix directly; the camera, environment-map axes and shadow range are left as
// they were.
void Z7EffectMatricesInterface::SetWorldMatrix(const Vector3& position, const Quaternion& rotation,
                                               const Vector3& scale) {
  mWorld.Compose(scale, rotation, position);
}

// Fog can only be switched on here; only CopyFog can carry a disabled state over from another
// block.
void Z7EffectMatricesInterface::SetFog(float nearDistance, float farDistance, const Color& color) {
  mbFogEnabled = 1;
  mFogNear = nearDistance;
  mFogFar = farDistance;
  mFogColor = color;
}

void Z7EffectMatricesInterface::CopyFog(const Z7EffectMatricesInterface& other) {
  mbFogEnabled = other.mbFogEnabled;
  mFogNear = other.mFogNear;
  mFogFar = other.mFogFar;
  mFogColor = other.mFogColor;
}

// Covers the fields ApplyToEffect reads plus mDiscriminator; HashedFieldsEqual must compare the
// same set, or the cache will reuse a hash for a block that differs.
void Z7EffectMatricesInterface::ComputeStateHash() {
  uint32_t h = FnvHash::Begin();
  HashMatrix(h, mWorld);
  FnvHash::AddPointer(h, mpCamera);
  FnvHash::AddVector3(h, mEnvMapX.x, mEnvMapX.y, mEnvMapX.z);
  FnvHash::AddVector3(h, mEnvMapY.x, mEnvMapY.y, mEnvMapY.z);
  FnvHash::AddFloat(h, m2DShadowNear);
  FnvHash::AddFloat(h, m2DShadowFar);
  FnvHash::AddWord(h, uint32_t(mDiscriminator));
  FnvHash::AddByte(h, mbFogEnabled);
  const float fogColor[4] = {mFogColor.r, mFogColor.g, mFogColor.b, mFogColor.a};
  FnvHash::AddFloats(h, fogColor, 4);
  FnvHash::AddFloat(h, mFogNear);
  FnvHash::AddFloat(h, mFogFar);
  HashMatrix(h, mPreviousWorld);
  FnvHash::AddPointer(h, mpPreviousCamera);
  HashMatrix(h, mPreviousViewProjection);
  mStateHash = h;
  // Fog alone picks a shader variance bit in this block.
  mVarianceBits = mbFogEnabled ? kFogVariance : 0u;
}

namespace {

// Byte-for-byte equality, so two floats compare equal only when their bit patterns match.
template <class T>
bool MatricesSameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

// Mirrors every field hashed in ComputeStateHash; a field added to one must be added to the other.
bool Z7EffectMatricesInterface::HashedFieldsEqual(const Z7EffectMatricesInterface& o) const {
  return MatricesSameBits(mWorld, o.mWorld) && mpCamera == o.mpCamera && MatricesSameBits(mEnvMapX, o.mEnvMapX) &&
         MatricesSameBits(mEnvMapY, o.mEnvMapY) && MatricesSameBits(m2DShadowNear, o.m2DShadowNear) &&
         MatricesSameBits(m2DShadowFar, o.m2DShadowFar) && mDiscriminator == o.mDiscriminator &&
         mbFogEnabled == o.mbFogEnabled && MatricesSameBits(mFogColor, o.mFogColor) &&
         MatricesSameBits(mFogNear, o.mFogNear) && MatricesSameBits(mFogFar, o.mFogFar) &&
         mpPreviousCamera == o.mpPreviousCamera && MatricesSameBits(mPreviousWorld, o.mPreviousWorld) &&
         MatricesSameBits(mPreviousViewProjection, o.mPreviousViewProjection);
}

// One-entry cache: when the block matches the last hashed block, the stored hash and variance bits
// are copied; otherwise the block is hashed and copied whole into mLast.
void Z7MatricesHashCache::ComputeStateHash(Z7EffectMatricesInterface& block) {
  if (mbValid && block.HashedFieldsEqual(mLast)) {
    block.mStateHash = mLast.mStateHash;
    block.mVarianceBits = mLast.mVarianceBits;
    return;
  }
  block.ComputeStateHash();
  mLast = block;
  mbValid = true;
}

// The previous-block argument is ignored; every used parameter is written on each apply.
void Z7EffectMatricesInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& p,
                                              const Z7EffectParameterInterface*) const {
  const MatrixIndices& i = MatrixIndex();
  CameraRenderView camera;
  ViewOf(mpCamera, camera);
  const Matrix4& w = mWorld;
  // World-view and world-view-projection are computed and set together when any of the three is
  // used.
  if (Uses(p, i.worldView) || Uses(p, i.worldViewProjection) || Uses(p, i.transposeWorldViewZ)) {
    const Matrix4 wv = w * camera.mView;
    effect.SetMatrix(i.worldView, &wv.m[0][0]);
    // The Z column of world-view, so a shader can get view-space depth as one dot product with the
    // homogeneous position.
    SetVector(effect, i.transposeWorldViewZ, wv.m[0][2], wv.m[1][2], wv.m[2][2], wv.m[3][2]);
    const Matrix4 wvp = wv * camera.mProjection;
    effect.SetMatrix(i.worldViewProjection, &wvp.m[0][0]);
    if (Uses(p, i.worldViewProjectionPrev)) {
      // Previous world times previous view-projection, both from SetPrevious.
      const Matrix4 previous = mPreviousWorld * mPreviousViewProjection;
      effect.SetMatrix(i.worldViewProjectionPrev, &previous.m[0][0]);
    }
  }
  // Drops the world translation, then maps x and y from [-1, 1] to [0, 1] with y flipped and z
  // discarded. With an identity world, direction (1, 0, 0) gives x = 1 * 0.5 + 0.5 = 1 and y =
  // 0.5. Only the first two columns are sent, packed into two float4s; sEnvMapMatrix1 is written
  // only under the sEnvMapMatrix0 check.
  if (Uses(p, i.envMap0)) {
    Matrix4 e = w, b;
    e.m[3][0] = e.m[3][1] = e.m[3][2] = 0.0f;
    b.SetScale(0.5f, -0.5f, 0.0f);
    b.m[3][0] = b.m[3][1] = 0.5f;
    e = e * b;
    SetVector(effect, i.envMap0, e.m[0][0], e.m[0][1], e.m[1][0], e.m[1][1]);
    SetVector(effect, i.envMap1, e.m[2][0], e.m[2][1], e.m[3][0], e.m[3][1]);
  }
  if (Uses(p, i.world)) effect.SetMatrix(i.world, &w.m[0][0]);
  // The inverse world serves both parameters; the camera position in object space is set only when
  // the camera has an agent.
  if (Uses(p, i.invWorld) || Uses(p, i.cameraPosition)) {
    Matrix4 inverse;
    w.Inverse(inverse);
    effect.SetMatrix(i.invWorld, &inverse.m[0][0]);
    if (camera.mbHasAgent) {
      const Vector3 position = inverse.TransformPoint(camera.mAgentWorld.mTrans);
      SetVector(effect, i.cameraPosition, position.x, position.y, position.z, 1.0f);
    }
  }
  if (Uses(p, i.view)) effect.SetMatrix(i.view, &camera.mView.m[0][0]);
  if (Uses(p, i.invView)) {
    Matrix4 inverse;
    camera.mView.Inverse(inverse);
    effect.SetMatrix(i.invView, &inverse.m[0][0]);
  }
  if (Uses(p, i.projection)) effect.SetMatrix(i.projection, &camera.mProjection.m[0][0]);
  if (Uses(p, i.backbuffer) || Uses(p, i.cameraParams) || Uses(p, i.viewport)) {
    int32_t bw = 0, bh = 0;
    RenderDevice::GetBackbufferSize(bw, bh);
    const float fw = float(bw), fh = float(bh);
    // Full view width and height at unit distance, far clip and its reciprocal; a 90-degree
    // vertical field gives 2 * tan(45 degrees) = 2.
    SetVector(effect, i.cameraParams, 2.0f * std::tan(camera.mFovVertical / 2.0f),
              2.0f * std::tan(camera.mFovHorizontal / 2.0f), camera.mFarClip, 1.0f / camera.mFarClip);
    RenderViewport viewport;
    RenderDevice::GetD3DViewport(viewport);
    // Viewport as fractions of the backbuffer: a 640-wide viewport at x 640 on a 1280-wide
    // backbuffer gives 0.5 and 0.5.
    SetVector(effect, i.viewport, float(viewport.mX) / fw, float(viewport.mY) / fh, float(viewport.mWidth) / fw,
              float(viewport.mHeight) / fh);
    SetVector(effect, i.backbuffer, 1.0f / fw, 1.0f / fh, 0.0f, 0.0f);
  }
  if (Uses(p, i.fogParams))
    SetVector(effect, i.fogParams, mFogNear, 1.0f / std::max(mFogFar - mFogNear, 1e-6f), 0.0f, 0.0f);
  if (Uses(p, i.fogColor)) effect.SetColor(i.fogColor, mFogColor, false);
  if (Uses(p, i.envMapX) || Uses(p, i.envMapY)) {
    effect.SetVector3(i.envMapX, mEnvMapX, 0.0f);
    effect.SetVector3(i.envMapY, mEnvMapY, 0.0f);
  }
  // The 2D shadow range is written on every apply, whether or not the effect uses it.
  effect.SetFloat(i.shadowNear, m2DShadowNear);
  effect.SetFloat(i.shadowFar, m2DShadowFar);
}

// ------------------------------------------------------------------ after-effect screen space

void Z7EffectAEScreenSpaceInterface::ComputeStateHash() {
  // The hash is a constant, so every instance of this block hashes the same; only the variance
  // bits vary. Quality 0, 1 and 2 map to 0x1000, 0x2000 and 0x4000; 3 and out-of-range values give
  // 0. A depth-of-field pass replaces these with its own bit.
  mStateHash = FnvHash::Begin();
  static constexpr uint32_t kByQuality[4] = {0x1000, 0x2000, 0x4000, 0};
  const int32_t quality = Z7EffectManager::GetAfterEffectQuality();
  mVarianceBits = quality >= 0 && quality < 4 ? kByQuality[quality] : 0u;
  if (AfterEffectFrame().mEffectType == AfterEffectPass::kDepthOfField) mVarianceBits = 0x2000000;
}

void Z7EffectAEScreenSpaceInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& p,
                                                   const Z7EffectParameterInterface*) const {
  const MatrixIndices& i = MatrixIndex();
  const AfterEffectFrameValues& f = AfterEffectFrame();
  float u = 0.0f, v = 0.0f;
  RenderTargetTable::GetTexelSize(u, v);
  effect.SetFloat(i.dim, AfterEffects().mDimAmount);
  effect.SetFloat(i.deltaU, u);
  effect.SetFloat(i.deltaV, v);
  effect.SetFloat(i.background, f.m2DShadowBackgroundStrength);
  effect.SetFloat(i.contour, f.m2DShadowContourStrength);
  // Sets a float only for a parameter the effect uses.
  auto value = [&](int index, float x) {
    if (Uses(p, index)) effect.SetFloat(index, x);
  };
  // Binds a target only when used and present; a missing target leaves the parameter's earlier
  // binding in place.
  auto texture = [&](int index, int32_t id) {
    if (!Uses(p, index)) return;
    if (Z7Texture* t = RenderTargetTable::GetInputTexture(id)) effect.SetTexture(index, t);
  };
  value(i.outlineDistFader, f.mOutlineDistFader);
  value(i.outlineDistFaderColors, f.mOutlineDistFaderColors);
  value(i.outlineAlpha, f.mOutlineAlpha);
  value(i.cartoonNear, f.mCartoonNearZ);
  value(i.cartoonFar, f.mCartoonFarZ);
  // Entries with -1 are the unnamed slots of the table.
  for (const MatrixIndices::Target& target : i.targets)
    if (target.parameter >= 0) texture(target.parameter, target.id);
  texture(i.tempTexture, f.mTempTargetId);
  if (Uses(p, i.colorPlane)) {
    Color color = f.mFXColor;
    color.a = f.mFXColorOpacity;
    effect.SetColor(i.colorPlane, color, false);
  }
  value(i.levelsWhite, f.mLevelsWhite);
  value(i.levelsBlack, f.mLevelsBlack);
  value(i.levelsIntensity, f.mLevelsIntensity);
  if (Uses(p, i.dynamicLightMap)) {
    // Target 28 falls back to the static white texture when absent.
    Z7Texture* t = RenderTargetTable::GetInputTexture(28);
    effect.SetTextureIfAny(i.dynamicLightMap, t ? t : StaticTextures::GetWhite());
  }
  if (Uses(p, i.mlaaLookup)) effect.SetTextureIfAny(i.mlaaLookup, RenderDevice::GetMlaaLookupTexture());
  CameraRenderView camera;
  // haveCamera gates only sFXCameraParameters; the depth-of-field values below are written from
  // the view even when it is false, and then take CameraRenderView's initial values.
  const bool haveCamera = GetAfterEffectCameraView(camera);
  if (Uses(p, i.dofFar) || Uses(p, i.dofNear) || Uses(p, i.dofFarRamp) || Uses(p, i.dofNearRamp)) {
    effect.SetFloat(i.dofFar, camera.mDOFFar);
    effect.SetFloat(i.dofNear, camera.mDOFNear);
    // Ramps are sent as reciprocals with a floor of 0.1, so a ramp of 0.1 or less gives 10.
    effect.SetFloat(i.dofFarRamp, 1.0f / std::max(camera.mDOFFarRamp, 0.1f));
    effect.SetFloat(i.dofNearRamp, 1.0f / std::max(camera.mDOFNearRamp, 0.1f));
  }
  value(i.radialIntensity, f.mRadialBlurIntensity);
  value(i.radialIn, f.mRadialBlurInRadius);
  value(i.radialOut, f.mRadialBlurOutRadius);
  if (Uses(p, i.radialTint)) effect.SetColor(i.radialTint, f.mRadialBlurTint, false);
  value(i.radialTintIntensity, f.mRadialBlurTintIntensity);
  value(i.radialScale, f.mRadialBlurScale);
  // 1 / (frame time * 60): a 1/60 s frame gives 1, a 1/30 s frame gives 0.5.
  value(i.motionScale, 1.0f / (f.mFrameTime * 60.0f));
  // The frame's motion-blur intensity is scaled to 90 percent.
  value(i.motionIntensity, f.mMotionBlurIntensity * 0.9f);
  if (Uses(p, i.fxCamera) && haveCamera)
    SetVector(effect, i.fxCamera, 2.0f * std::tan(camera.mFovVertical / 2.0f),
              2.0f * std::tan(camera.mFovHorizontal / 2.0f), 0.0f, 0.0f);
  if (Uses(p, i.aoParams)) SetVector(effect, i.aoParams, GetAfterEffectAmbientOcclusionRadius(), 0.0f, 0.0f, 0.0f);
  if (Uses(p, i.fxaa1) || Uses(p, i.fxaa2) || Uses(p, i.fxaa3) || Uses(p, i.fxaa4)) {
    int32_t bw = 0, bh = 0;
    RenderDevice::GetBackbufferSize(bw, bh);
    const float w = float(bw), h = float(bh);
    // FXAA offsets in backbuffer texels: half a texel, two texels, then eight and minus four; at
    // 1280 wide, -0.5 / 1280 = -0.000390625.
    SetVector(effect, i.fxaa1, -0.5f / w, -0.5f / h, 0.5f / w, 0.5f / h);
    SetVector(effect, i.fxaa2, -2.0f / w, -2.0f / h, 2.0f / w, 2.0f / h);
    SetVector(effect, i.fxaa3, 8.0f / w, 8.0f / h, -4.0f / w, -4.0f / h);
    SetVector(effect, i.fxaa4, 1.0f, -1.0f, 0.25f, -0.25f);
  }
}
