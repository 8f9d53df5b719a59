/*
 * Fills and applies the per-draw material and texture parameter blocks. SetFromTriangleSet copies
 * triangle-set, scene and per-object values into fields and caches a fitted specular curve for
 * each eccentricity. The texture setters store textures with black or white fallbacks, plus either
 * two UV transforms or a screen-space projection. ComputeStateHash folds the fields into
 * mStateHash and mVarianceBits. ApplyToEffect writes them to the effect through registry indices
 * looked up once by name, and most writes happen only for parameters the pass uses.
 * SpecularPowerFit finds the scale and bias that make pow(s*x+b, m) approximate x^n on [0, 1].
 */
#include "render/device/Z7EffectMaterialInterface.h"

#include "render/device/RenderDevice.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/ShaderParams.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectParameterHelpers.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7Texture.h"

#include <algorithm>
#include <cmath>

using effectparams::SetVector;
using effectparams::Uses;
using effectparams::ViewOf;

namespace {

// Registry indices of every parameter the two blocks write, filled together on first use.
struct MaterialIndices {
  int vertexParams, pixelParams, specular0, specular1, alphaParams, silhouetteColor, silhouetteSize, shadowIntensity,
      glow, diffuseColor, bumpScale, bumpOffset, detailBumpScale, detailBumpOffset, sphericalNormals, pivot, subsurface,
      shadowColor, colorPlane, aoParams;
  int depthScaling, uvScaling, uvTranslation, aspect, texture0, texture1, texture2, lightmapMatrix, movie[3],
      diffuseMap, cartoon, specularMap, reflectionMap, lightMap, detailMap, detailNormalMap, bumpLightmapLookup,
      normalMap, outlineMap, beckmann, subsurfaceMap, textureSize0;
};

// The lambda runs once, on the first call. The registry must already hold these names by then, or
// the stored indices stay whatever FindParameter returned for unknown names.
const MaterialIndices& MaterialIndex() {
  static const MaterialIndices indices = [] {
    auto f = [](const char* name) { return Z7EffectParameterRegistry::FindParameter(name); };
    MaterialIndices i{};
    i.vertexParams = f("sMaterialVertexParams");
    i.pixelParams = f("sMaterialPixelParams");
    i.specular0 = f("sMaterialSpecularParams0");
    i.specular1 = f("sMaterialSpecularParams1");
    i.alphaParams = f("sAlphaParams");
    i.silhouetteColor = f("sMaterialSilhouetteColor");
    i.silhouetteSize = f("sMaterialSilhouetteSize");
    i.shadowIntensity = f("sMaterialShadowIntensity");
    i.glow = f("sGlowIntensity");
    i.diffuseColor = f("sMaterialDiffuseColor");
    i.bumpScale = f("sMaterialBumpScale");
    i.bumpOffset = f("sMaterialBumpOffset");
    i.detailBumpScale = f("sMaterialDetailBumpScale");
    i.detailBumpOffset = f("sMaterialDetailBumpOffset");
    i.sphericalNormals = f("sEnvLightUseSphericalNormals");
    i.pivot = f("sEnvLightPivotPoint");
    i.subsurface = f("sSubsurfaceScatteringParameters");
    i.shadowColor = f("sShadowColor");
    i.colorPlane = f("sColorPlaneColor");
    i.aoParams = f("sAmbientOcclusionParams");
    i.depthScaling = f("sScreenSpaceUVDepthScaling");
    i.uvScaling = f("sScreenSpaceUVScaling");
    i.uvTranslation = f("sScreenSpaceUVTranslation");
    i.aspect = f("sScreenAspectRatio");
    i.texture0 = f("sTextureMatrix0");
    i.texture1 = f("sTextureMatrix1");
    i.texture2 = f("sTextureMatrix2");
    i.lightmapMatrix = f("sLightmapMatrix");
    i.movie[0] = f("sMovieTex0");
    i.movie[1] = f("sMovieTex1");
    i.movie[2] = f("sMovieTex2");
    i.diffuseMap = f("sDiffuseMap");
    i.cartoon = f("sCartoonLightingMap");
    i.specularMap = f("sSpecularMap");
    i.reflectionMap = f("sReflectionMap");
    i.lightMap = f("sLightMap");
    i.detailMap = f("sDetailMap");
    i.detailNormalMap = f("sDetailNormalMap");
    i.bumpLightmapLookup = f("sBumpLightmapLookup");
    i.normalMap = f("sNormalMap");
    i.outlineMap = f("sOutlineDiscontinuityMap");
    i.beckmann = f("sBeckmannLookup");
    i.subsurfaceMap = f("sSubsurfaceScatteringMap");
    i.textureSize0 = f("sTextureSize0");
    return i;
  }();
  return indices;
}

using effectparams::AddColor;

// ---- the specular fit

float FitValue(float s, float b, float m, float x) {
  // The fitted curve, with negative bases clamped to 0 so pow never sees a negative base.
  const float base = s * x + b;
  return base < 0.0f ? 0.0f : std::pow(base, m);
}

// Derivative of the error fit(x) - x^n. Where the base is negative only the -n*x^(n-1) term
// remains.
float FitSlope(float s, float b, float m, float n, float x) {
  const float base = s * x + b;
  const float fit = base < 0.0f ? 0.0f : s * m * std::pow(base, m - 1.0f);
  return fit - n * std::pow(x, n - 1.0f);
}

// The error at the turning point of the error on [low, high], found by
// bisecting its slope: on the left of the meeting point the error falls
// then rises, on the right it rises then falls. Far left, x^(n-1) of a
// large exponent underflows to a slope of 0, where the error is flat and
// the turn still lies to the right.
float LargestError(float s, float b, float m, float n, float low, float high, bool left) {
  // Stops after 100 halvings or once the interval is narrower than 0.0001.
  for (int i = 0; i < 100 && high - low > 0.0001f; ++i) {
    const float mid = (low + high) * 0.5f;
    const float slope = FitSlope(s, b, m, n, mid);
    if (left ? slope <= 0.0f : slope > 0.0f) low = mid;
    else high = mid;
  }
  const float x = (low + high) * 0.5f;
  // The error is measured at the bracket's midpoint against x^n.
  return std::fabs(FitValue(s, b, m, x) - std::pow(x, n));
}

// A texture counts only when it has a device texture behind it.
bool Valid(Z7Texture* texture) { return texture && texture->mpD3DTexture; }

} // namespace

// Fits (s*x+b)^m to x^n so the two meet at x = 1 and at a point c. Bisection moves c until the
// largest errors left and right of c agree within 0.0001. Example: n = 4, m = 2, c = 0.5 gives s =
// (0.25 - 1)/(0.5 - 1) = 1.5 and b = -0.5, and (1.5*0.5 - 0.5)^2 = 0.0625 = 0.5^4.
Vector2 SpecularPowerFit(float n, float m) {
  // Non-finite inputs, m above n or m not positive return s = 1, b = 0, which turns the curve into
  // plain x^m.
  if (!std::isfinite(n) || !std::isfinite(m) || m > n || m <= 0.0f) return Vector2(1.0f, 0.0f);
  float low = 0.0f, high = 1.0f, s = 1.0f, b = 0.0f;
  for (int i = 0; i < 100; ++i) {
    const float c = (low + high) * 0.5f;
    // Chosen so that s*c + b = c^(n/m), which raised to m equals c^n. b = 1 - s makes the curve
    // pass through 1 at x = 1.
    s = (std::pow(c, n / m) - 1.0f) / (c - 1.0f);
    b = 1.0f - s;
    const float left = LargestError(s, b, m, n, 0.0f, c, true);
    const float right = LargestError(s, b, m, n, c, 1.0f, false);
    if (std::fabs(left - right) <= 0.0001f) break;
    // A larger right error moves c up, shrinking the right side. The last s and b are returned
    // even if 100 steps end without a balance.
    if (right > left) low = c;
    else high = c;
  }
  return Vector2(s, b);
}

// ------------------------------------------------------------------ material

void Z7EffectMaterialInterface::SetFromTriangleSet(ShaderParams& set, float vertexW, float alpha, bool ambientOcclusion,
                                                   const MaterialObjectValues& object, Scene* scene) {
  SceneRenderView sv;
  ViewOf(scene, sv);
  const bool lightMapped = set.HasLightMap();
  float f1 = 1.0f, f2 = 1.0f, t = 0.0f;
  if (ambientOcclusion) {
    f1 = object.mAOFactors[0];
    f2 = object.mAOFactors[2];
    // The lightmap occlusion term stays 0 unless the draw has a lightmap, and the AO variance bit
    // follows it.
    if (lightMapped) t = object.mAOFactors[1] * sv.mAOLightmap;
  }
  float e = set.GetEccentricity();
  // An enabled multiplier divides the eccentricity by its square root, floored at 1e-6. Example:
  // multiplier 4 halves the eccentricity, which quadruples the exponent below.
  if (sv.mbSpecularMultiplierEnabled) e = e / std::max(std::sqrt(sv.mSpecularExponentMultiplier), 1e-6f);
  // The fit is rerun only when the eccentricity changes. Example: e = 0.25 gives exponent 1/0.0625
  // = 16, fitted with m = 2.
  if (e != mEccentricity) {
    mEccentricity = e;
    mSpecularExponent = 1.0f / std::max(e * e, 1e-6f);
    const Vector2 fit = SpecularPowerFit(mSpecularExponent, 2.0f);
    mFitScale = fit.x;
    mFitBias = fit.y;
  }
  // Rounds alpha down to a 1/255 step. Example: 0.5 becomes 127/255, about 0.498.
  mAlphaRef = std::floor(alpha * 255.0f) / 255.0f;
  mAOIntensity = sv.mAOIntensity * f1;
  mAOFalloff = sv.mAOFalloff * f2;
  mAOLightmap = t;
  mReflectivity = set.GetReflectivity();
  mSpecularParamW = object.mSpecularParamW;
  mSilhouetteColor = set.GetToonOutlineColor();
  mBumpHeight = set.GetBumpHeight() * 2.6f;
  mDetailBumpHeight = set.GetDetailBumpHeight() * 2.6f;
  mGlowIntensity = set.GetGlowIntensity();
  const float receive = set.GetReceiveShadowIntensity();
  // -1 from the set means the object's default receive intensity is used instead.
  mShadowIntensity = receive == -1.0f ? object.mDefaultReceiveShadowIntensity : receive;
  mSphericalNormals = set.GetToonSphericalNormals() ? 1.0f : 0.0f;
  mPivot = set.GetToonSphericalNormalCenter();
  mSpecularOnAlpha = set.GetSpecularOnAlpha();
  mbColorPlane = 0;
  // The camera's active FX colour takes precedence over the scene's. With neither, the flag stays
  // 0 and the colour plane variance bit is not set.
  if (object.mbColorPlane) {
    CameraRenderView cv;
    if (ViewOf(sv.mpViewCamera, cv) && cv.mbFXColorActive) {
      mColorPlaneColor = cv.mFXColor;
      mColorPlaneColor.a = cv.mFXColorOpacity;
      mbColorPlane = 1;
    } else if (sv.mbFXColor) {
      mColorPlaneColor = sv.mFXColorTint;
      mColorPlaneColor.a = sv.mFXColorOpacity;
      mbColorPlane = 1;
    }
  }
  mSubsurfaceRadius = set.GetSubsurfaceScateringRadius();
  mShadowColor = sv.mShadowColor;
  mVertexW = vertexW;
}

void Z7EffectMaterialInterface::SetSilhouetteSize(const ShaderParams& set, const Vector3& position, Camera* camera) {
  CameraRenderView cv;
  ViewOf(camera, cv);
  // The camera's pixel scale: the depth along the camera's own forward
  // axis (positive in front, where the view matrix's z is negative), its
  // size clamped and its sign kept.
  const Quaternion toCamera = cv.mAgentWorld.mRot.Conjugate();
  float depth = toCamera.Rotate(position - cv.mAgentWorld.mTrans).z;
  const float sign = depth < 0.0f ? -1.0f : 1.0f, size = std::fabs(depth);
  // A zero bound disables that side. High is applied first and low second, each against the
  // original size. Example: size 12, high 8, low 20 ends at ±20, so low wins when the bounds
  // cross.
  const float low = set.GetToonMinZConstOutlineSize(), high = set.GetToonMaxZConstOutlineSize();
  if (high != 0.0f && high < size) depth = sign * high;
  if (low != 0.0f && low > size) depth = sign * low;
  const float scale = depth * std::tan(cv.mFovVertical * 0.5f) * 0.2f;
  // Example: depth 8, a vertical field of view with tan 0.5 and outline size 2 give scale 0.8 and
  // a size of 1 - 0.03*0.8*1 = 0.976.
  mSilhouetteSize = 1.0f - 0.006f * 5.0f * scale * (set.GetToonOutlineSize() * 0.5f);
}

void Z7EffectMaterialInterface::CopyParams(const Z7EffectMaterialInterface& other) {
  // The hash and variance bits survive the copy, so they describe this object's state before the
  // copy until ComputeStateHash runs again.
  const uint32_t hash = mStateHash, variance = mVarianceBits;
  *this = other;
  mStateHash = hash;
  mVarianceBits = variance;
}

void Z7EffectMaterialInterface::ComputeStateHash() {
  uint32_t h = FnvHash::Begin();
  // The fit scale, bias and exponent are not hashed; they follow from the hashed eccentricity.
  for (float v : {mVertexW, mPixelW, mEccentricity, mSpecularParamW}) FnvHash::AddFloat(h, v);
  AddColor(h, mDiffuseColor);
  for (float v : {mReflectivity, mBumpHeight, mDetailBumpHeight, mShadowIntensity, mGlowIntensity})
    FnvHash::AddFloat(h, v);
  AddColor(h, mSilhouetteColor);
  for (float v : {mSilhouetteSize, mSpecularOnAlpha, mSphericalNormals}) FnvHash::AddFloat(h, v);
  FnvHash::AddVector3(h, mPivot.x, mPivot.y, mPivot.z);
  FnvHash::AddFloat(h, mSubsurfaceRadius);
  FnvHash::AddByte(h, mbColorPlane);
  AddColor(h, mColorPlaneColor);
  for (float v : {mAOIntensity, mAOFalloff, mAOLightmap, mAlphaRef}) FnvHash::AddFloat(h, v);
  mStateHash = h;
  // Variance bits come from the colour plane flag and from a lightmap occlusion term above 1e-6.
  mVarianceBits = (mbColorPlane ? kColorPlaneVariance : 0u) | (mAOLightmap > 1e-6f ? kAOLightmapVariance : 0u);
}

void Z7EffectMaterialInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& p,
                                              const Z7EffectParameterInterface*) const {
  const MaterialIndices& i = MaterialIndex();
  if (Uses(p, i.vertexParams)) SetVector(effect, i.vertexParams, 0.0f, 0.0f, 0.0f, mVertexW);
  if (Uses(p, i.pixelParams)) {
    const int32_t quality = Z7EffectManager::GetCurQualityIndex();
    // Quality indices 2 and 3 scale reflectivity by 0.6.
    const float r = (quality == 2 || quality == 3) ? mReflectivity * 0.6f : mReflectivity;
    SetVector(effect, i.pixelParams, r, r, r, mPixelW);
  }
  // Both specular vectors are written whenever either is used, since they come from the same fit.
  if (Uses(p, i.specular0) || Uses(p, i.specular1)) {
    SetVector(effect, i.specular0, mFitScale, mFitBias, mEccentricity, mSpecularExponent);
    SetVector(effect, i.specular1, mSpecularOnAlpha * 0.45f, mSpecularOnAlpha * 0.885f, mSpecularOnAlpha * 0.165f,
              mSpecularParamW);
  }
  if (Uses(p, i.alphaParams)) SetVector(effect, i.alphaParams, 0.0f, 0.0f, 0.0f, mAlphaRef);
  if (Uses(p, i.silhouetteColor)) effect.SetColor(i.silhouetteColor, mSilhouetteColor, false);
  if (Uses(p, i.silhouetteSize)) effect.SetFloat(i.silhouetteSize, mSilhouetteSize);
  effect.SetFloat(i.shadowIntensity, mShadowIntensity);
  effect.SetFloat(i.glow, mGlowIntensity);
  effect.SetColor(i.diffuseColor, mDiffuseColor, false);
  const float h = mBumpHeight, d = mDetailBumpHeight;
  // Scale and offset map a stored texel x to 2h*x - h in x and y and to 2x - 1 in z. Example: bump
  // height 0.5 gives h = 1.3, so texels 0 to 1 span -1.3 to 1.3.
  SetVector(effect, i.bumpScale, 2.0f * h, 2.0f * h, 2.0f, 1.0f);
  SetVector(effect, i.bumpOffset, -h, -h, -1.0f, 0.0f);
  SetVector(effect, i.detailBumpScale, 2.0f * d, 2.0f * d, 2.0f, 1.0f);
  SetVector(effect, i.detailBumpOffset, -d, -d, -1.0f, 0.0f);
  if (Uses(p, i.sphericalNormals)) effect.SetFloat(i.sphericalNormals, mSphericalNormals);
  if (Uses(p, i.pivot)) effect.SetVector3(i.pivot, mPivot, 1.0f);
  if (Uses(p, i.subsurface)) {
    const float r = mSubsurfaceRadius;
    // The radius is split per channel as 0.55, 0.35 and 0.3 of r, with r itself in w.
    SetVector(effect, i.subsurface, 0.55f * r, 0.35f * r, 0.3f * r, r);
  }
  effect.SetColor(i.shadowColor, mShadowColor, false);
  // The colour plane parameter is written only when the flag is set; otherwise the effect keeps
  // whatever value it held.
  if (mbColorPlane) effect.SetColor(i.colorPlane, mColorPlaneColor, false);
  if (Uses(p, i.aoParams)) SetVector(effect, i.aoParams, mAOIntensity, mAOLightmap, 0.0f, mAOFalloff);
}

// ------------------------------------------------------------------ textures

void Z7EffectTexturesInterface::SetDiffuseTexture(Z7Texture* texture) {
  // A diffuse texture and a movie exclude each other: setting one clears the other.
  mpDiffuse = Valid(texture) ? texture : StaticTextures::GetBlack();
  mpMovie = nullptr;
}

void Z7EffectTexturesInterface::SetMovie(MoviePlayer* movie) {
  mpMovie = movie;
  mpDiffuse = nullptr;
}

void Z7EffectTexturesInterface::SetLightMap(Z7Texture* texture) {
  if (Valid(texture)) {
    // The texture's ApplyAlphaHDR runs before it is stored. The fallback black texture skips it.
    texture->ApplyAlphaHDR();
    mpLightMap = texture;
  } else {
    mpLightMap = StaticTextures::GetBlack();
  }
}

void Z7EffectTexturesInterface::SetDetailMap(Z7Texture* texture) {
  mpDetail = Valid(texture) ? texture : StaticTextures::GetBlack();
}

void Z7EffectTexturesInterface::SetReflectionMap(Z7Texture* texture) {
  mpReflection = Valid(texture) ? texture : StaticTextures::GetBlack();
}

void Z7EffectTexturesInterface::SetSpecularMap(Z7Texture* texture) {
  mpSpecular = Valid(texture) ? texture : StaticTextures::GetWhite();
}

void Z7EffectTexturesInterface::SetSubsurfaceMap(Z7Texture* texture) {
  mpSubsurface = Valid(texture) ? texture : StaticTextures::GetWhite();
}

void Z7EffectTexturesInterface::SetNormalMap(Z7Texture* texture) {
  Z7Texture* secondary = texture ? texture->GetSecondaryTexture() : nullptr;
  // The normal map slot holds the texture's secondary texture, and without one it gets black.
  // Valid is not applied here.
  mpNormal = secondary ? secondary : StaticTextures::GetBlack();
}

void Z7EffectTexturesInterface::SetDetailNormalMap(Z7Texture* texture) {
  Z7Texture* secondary = texture ? texture->GetSecondaryTexture() : nullptr;
  mpDetailNormal = secondary ? secondary : StaticTextures::GetBlack();
}

void Z7EffectTexturesInterface::SetToonTextures(ShaderParams& set, int32_t shades) {
  if (set.IsToonRendering()) {
    // kNumToonShades7 (0) .. kNumToonShades2 (5), then the set's own ramp.
    Z7Texture* ramp = nullptr;
    // Shade values 0 to 5 pick device toon texture 7 - shades; for example, 2 picks texture 5.
    if (shades >= 0 && shades <= 5) {
      ramp = RenderDevice::GetToonTexture(7 - shades);
    } else if (shades == 6) {
      ramp = set.GetToonLightQuantizedMap();
      if (ramp) {
        // Forces clamp addressing on U and V in the ramp texture's own sampler state word, so it
        // applies to every other use of that texture.
        uint32_t word = ramp->mSamplerState.mData;
        Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressU, Z7SamplerStateBlock::kClamp);
        Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressV, Z7SamplerStateBlock::kClamp);
        ramp->mSamplerState.mData = word;
      }
    }
    mpToonRamp = ramp ? ramp : StaticTextures::GetWhite();
  }
  // The outline map is taken even when toon rendering is off.
  mpOutline = set.GetOutlineDiscontinuityMap();
}

Matrix4 Z7EffectTexturesInterface::ComputeUVTransform(const Vector2& offset, const Vector2& scale,
                                                      const Vector2& scalePivot, const Vector2& shear,
                                                      const Vector2& shearOrigin, float degrees,
                                                      const Vector2& rotationPivot) {
  Matrix4 toPivot, scaling, fromPivot, shearing, toRotation, rotation, fromRotation;
  toPivot.SetTranslation(Vector3(-scalePivot.x, -scalePivot.y, 0.0f));
  scaling.SetScale(scale.x, scale.y, 1.0f);
  fromPivot.SetTranslation(Vector3(scalePivot.x, scalePivot.y, 0.0f));
  shearing.m[1][0] = shear.x;
  shearing.m[0][1] = shear.y;
  shearing.m[3][0] = -shearOrigin.y * shear.x;
  shearing.m[3][1] = -shearOrigin.x * shear.y;
  toRotation.SetTranslation(Vector3(-rotationPivot.x, -rotationPivot.y, 0.0f));
  const float half = degrees * 0.017453292f * 0.5f;
  rotation.SetRotation(Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half)));
  fromRotation.SetTranslation(Vector3(rotationPivot.x, rotationPivot.y, 0.0f));
  // Row-vector order: scale about the scale pivot, then shear, then rotate about the rotation
  // pivot, with the offset added last. Shear example: shear.x 0.5 with shearOrigin.y 1 moves (0,
  // 3) to x = 0.5*(3 - 1) = 1.
  Matrix4 m = toPivot * scaling * fromPivot * shearing * toRotation * rotation * fromRotation;
  m.m[3][0] += offset.x;
  m.m[3][1] += offset.y;
  return m;
}

namespace {

// One UV set's rotation-scale row and its half of the translation row.
void StoreUVTransform(const Matrix4& m, float row[4], float* translation) {
  // Keeps the 2x2 rotation-scale part and the x, y translation; z and w rows are dropped.
  row[0] = m.m[0][0];
  row[1] = m.m[0][1];
  row[2] = m.m[1][0];
  row[3] = m.m[1][1];
  translation[0] = m.m[3][0];
  translation[1] = m.m[3][1];
}

} // namespace

void Z7EffectTexturesInterface::SetUVTransform0(const Vector2& offset, const Vector2& scale, const Vector2& pivot,
                                                const Vector2& shear, const Vector2& shearOrigin, float degrees,
                                                const Vector2& rotationPivot) {
  StoreUVTransform(ComputeUVTransform(offset, scale, pivot, shear, shearOrigin, degrees, rotationPivot), mUV0,
                   mTranslation);
  mMode = kTransforms;
}

void Z7EffectTexturesInterface::SetUVTransform1(const Vector2& offset, const Vector2& scale, const Vector2& pivot,
                                                const Vector2& shear, const Vector2& shearOrigin, float degrees,
                                                const Vector2& rotationPivot) {
  // UV set 1 writes the upper half of the shared translation array; set 0 uses the first two
  // floats.
  StoreUVTransform(ComputeUVTransform(offset, scale, pivot, shear, shearOrigin, degrees, rotationPivot), mUV1,
                   mTranslation + 2);
  mMode = kTransforms;
}

void Z7EffectTexturesInterface::SetLightmapTransform(const Vector2& offset, const Vector2& scale) {
  mLightmap[0] = offset.x;
  mLightmap[1] = offset.y;
  mLightmap[2] = scale.x;
  mLightmap[3] = scale.y;
}

void Z7EffectTexturesInterface::SetScreenSpaceProjection(Camera* camera, Agent* object, float aspect, float uvScaling,
                                                         const Vector3& point, bool depthScaling) {
  mpCamera = camera;
  mpObject = object;
  mAspect = aspect;
  mUVScaling = uvScaling;
  mPoint[0] = point.x;
  mPoint[1] = point.y;
  mPoint[2] = point.z;
  mPoint[3] = 1.0f;
  mbDepthScaling = depthScaling ? 1 : 0;
  mMode = kScreenSpace;
}

void Z7EffectTexturesInterface::ComputeStateHash() {
  uint32_t h = FnvHash::Begin();
  for (Z7Texture* t : {mpDiffuse, mpNormal, mpSpecular, mpReflection, mpLightMap, mpDetail, mpDetailNormal})
    FnvHash::AddPointer(h, t);
  FnvHash::AddPointer(h, mpMovie);
  FnvHash::AddWord(h, uint32_t(mMode));
  for (Z7Texture* t : {mpToonRamp, mpOutline, mpSubsurface}) FnvHash::AddPointer(h, t);
  // Only the fields of the active mode are hashed. The variance bits are always 0 for this block.
  if (mMode == kTransforms) {
    FnvHash::AddFloats(h, mUV0, 4);
    FnvHash::AddFloats(h, mTranslation, 4);
    FnvHash::AddFloats(h, mUV1, 4);
    FnvHash::AddFloats(h, mLightmap, 4);
  } else {
    FnvHash::AddPointer(h, mpCamera);
    FnvHash::AddPointer(h, mpObject);
    FnvHash::AddFloat(h, mAspect);
    FnvHash::AddFloat(h, mUVScaling);
    FnvHash::AddByte(h, mbDepthScaling);
    FnvHash::AddFloats(h, mPoint, 4);
  }
  mStateHash = h;
  mVarianceBits = 0;
}

void Z7EffectTexturesInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& p,
                                              const Z7EffectParameterInterface*) const {
  const MaterialIndices& i = MaterialIndex();
  if (mMode == kScreenSpace) {
    Transform world;
    const auto& agentWorld = RenderDevice::Hooks().mAgentWorld;
    // Without an object or an agent-world hook, the default Transform is used as the world.
    if (mpObject && agentWorld) agentWorld(mpObject, world);
    Matrix4 w;
    w.Compose(Vector3(1.0f, 1.0f, 1.0f), world.mRot, world.mTrans);
    CameraRenderView cv;
    ViewOf(mpCamera, cv);
    const Matrix4 wv = w * cv.mView;
    const Vector3 point(mPoint[0], mPoint[1], mPoint[2]);
    // With depth scaling, d is the view-space z of the point; otherwise d is 1.
    const float d = mbDepthScaling ? wv.TransformPoint(point).z : 1.0f;
    const Matrix4 wvp = wv * cv.mProjection;
    float clip[4];
    for (int c = 0; c < 4; ++c)
      clip[c] = mPoint[0] * wvp.m[0][c] + mPoint[1] * wvp.m[1][c] + mPoint[2] * wvp.m[2][c] + mPoint[3] * wvp.m[3][c];
    const float u = clip[0] / clip[3], v = (clip[1] / clip[3]) / mAspect;
    // The translation scales the projected point by (1 - uvScaling)*d. Example: uvScaling 0.25, d
    // = 1, u = 0.4 gives 0.3.
    const float k = (1.0f - mUVScaling) * d;
    effect.SetFloat(i.depthScaling, d);
    effect.SetFloat(i.uvScaling, mUVScaling);
    SetVector(effect, i.uvTranslation, k * u, k * v, 0.0f, 0.0f);
    effect.SetFloat(i.aspect, mAspect);
    // Screen-space mode fills the first two texture matrices with ones.
    SetVector(effect, i.texture0, 1.0f, 1.0f, 1.0f, 1.0f);
    SetVector(effect, i.texture1, 1.0f, 1.0f, 1.0f, 1.0f);
  } else {
    effect.SetVector(i.texture0, mUV0);
    effect.SetVector(i.texture1, mTranslation);
    effect.SetVector(i.texture2, mUV1);
    effect.SetVector(i.lightmapMatrix, mLightmap);
  }
  if (mpMovie) {
    MovieRenderView movie;
    const auto& hook = RenderDevice::Hooks().mMovieView;
    if (hook && hook(mpMovie, movie))
      for (int k = 0; k < 3; ++k) effect.SetTexture(i.movie[k], movie.mpPlanes[k]);
  }
  // The texture size carries the diffuse width and height only when the pass reads the diffuse
  // map; otherwise it is sent as zeros.
  float size[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (Uses(p, i.diffuseMap)) {
    effect.SetTexture(i.diffuseMap, mpDiffuse);
    if (mpDiffuse) {
      size[0] = float(mpDiffuse->mWidth);
      size[1] = float(mpDiffuse->mHeight);
    }
  }
  auto map = [&](int index, Z7Texture* texture) {
    if (Uses(p, index)) effect.SetTexture(index, texture);
  };
  // The cartoon ramp is bound only when SetToonTextures stored one.
  if (mpToonRamp) map(i.cartoon, mpToonRamp);
  map(i.specularMap, mpSpecular);
  map(i.reflectionMap, mpReflection);
  map(i.lightMap, mpLightMap);
  map(i.detailMap, mpDetail);
  map(i.detailNormalMap, mpDetailNormal);
  if (Uses(p, i.bumpLightmapLookup)) effect.SetTexture(i.bumpLightmapLookup, StaticTextures::GetBumpmapLookup());
  map(i.normalMap, mpNormal);
  // Without an outline map the diffuse texture is bound in its place.
  map(i.outlineMap, mpOutline ? mpOutline : mpDiffuse);
  // The lookup texture loads on first use: only a pass that reads it asks.
  if (Uses(p, i.beckmann)) effect.SetTexture(i.beckmann, RenderDevice::GetBeckmannLookupTexture());
  map(i.subsurfaceMap, mpSubsurface);
  effect.SetVector(i.textureSize0, size);
}
