/*
 * Fills effect parameters for three kinds of lighting: slot, point, directional and ambient
 * lights; directional shadow maps; and spot-light projections. Each interface works in three
 * steps. A set call reads the render hooks and stores plain values in its members.
 * ComputeStateHash folds those members into mStateHash and derives mVarianceBits, so it has to run
 * after the set call to see that call's state. ApplyToEffect writes the stored values into an
 * effect, using parameter indices that Index looks up by name once and shares across all three
 * interfaces.
 */
#include "render/device/Z7EffectLightsInterface.h"

#include "render/device/RenderDevice.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/ShaderParams.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMaterialInterface.h"
#include "render/device/Z7EffectParameterHelpers.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7Texture.h"

#include <algorithm>
#include <cmath>
#include <string>

using effectparams::SetVector;
using effectparams::Uses;
using effectparams::ViewOf;

namespace {

// Registry indices for every parameter this file writes. An array slot k holds the k-th numbered
// name of its family.
struct Indices {
  int minDistance, invDelta, intensity, wrapA, wrapB, occlusion, colorCorrection, positionX, positionY, positionZ;
  int position[2], color[4], specularColor[4];
  int halfVec[3], shColor[3], shParam0, shParam, ambientParam, lightmapParams;
  int shadowMatrix[8], shadowView[8], shadowIntensity[8], shadowMap[8], shadowDirection[8];
  int spotMatrix[4], spotView[4], spotRowA[4], spotRowB[4], spotIntensity[4], spotMap[4], spotMask;
};

// The table is a function-local static, so the name lookups run once, on the first call, and each
// later call returns the same table.
const Indices& Index() {
  static const Indices indices = [] {
    auto f = [](const std::string& name) { return Z7EffectParameterRegistry::FindParameter(name.c_str()); };
    Indices i{};
    i.minDistance = f("sLightMinDistance");
    i.invDelta = f("sLightInvDeltaDistance");
    i.intensity = f("sLightIntensity");
    i.wrapA = f("sLightWrapAroundA");
    i.wrapB = f("sLightWrapAroundB");
    i.occlusion = f("sLightAmbientOcclusion");
    i.colorCorrection = f("sLightColorCorrection");
    i.positionX = f("sLightPositionX");
    i.positionY = f("sLightPositionY");
    i.positionZ = f("sLightPositionZ");
    i.position[0] = f("sLight0Position");
    i.position[1] = f("sLight1Position");
    for (int k = 0; k < 4; ++k) {
      i.color[k] = f("sLight" + std::to_string(k) + "Color");
      i.specularColor[k] = f("sLight" + std::to_string(k) + "SpecularColor");
      i.spotMatrix[k] = f("sLightSpot" + std::to_string(k) + "Matrix");
      i.spotView[k] = f("sLightSpot" + std::to_string(k) + "ViewMatrix");
      i.spotRowA[k] = f("sSpotTextureMatrix0_" + std::to_string(k));
      i.spotRowB[k] = f("sSpotTextureMatrix1_" + std::to_string(k));
      i.spotIntensity[k] = f("sLightSpot" + std::to_string(k) + "Intensity");
      // Spot map names start at 1, so spotMap[0] is "sSpotLight1Map".
      i.spotMap[k] = f("sSpotLight" + std::to_string(k + 1) + "Map");
    }
    i.halfVec[0] = f("sSHSpecularHalfVecX");
    i.halfVec[1] = f("sSHSpecularHalfVecY");
    i.halfVec[2] = f("sSHSpecularHalfVecZ");
    i.shColor[0] = f("sSHSpecularColorR");
    i.shColor[1] = f("sSHSpecularColorG");
    i.shColor[2] = f("sSHSpecularColorB");
    i.shParam0 = f("sSHParam0");
    i.shParam = f("sSHParam");
    i.ambientParam = f("sLightAmbientParam");
    i.lightmapParams = f("sLightmapParams");
    for (int k = 0; k < 8; ++k) {
      const std::string n = std::to_string(k);
      i.shadowMatrix[k] = f("sLightDirShadow" + n + "Matrix");
      i.shadowIntensity[k] = f("sLightDirShadow" + n + "Intensity");
      i.shadowDirection[k] = f("sLightDirShadow" + n + "Direction");
      // Only the first shadow map has no number: k = 0 gives "sShadowMap", and k = 3 gives
      // "sShadowMap3".
      i.shadowMap[k] = f(k == 0 ? std::string("sShadowMap") : "sShadowMap" + n);
    }
    // The registry names the eighth view matrix as the seventh: it follows
    // it in the table.
    for (int k = 0; k < 7; ++k) i.shadowView[k] = f("sLightDirShadow" + std::to_string(k) + "ViewMatrix");
    // A negative index means the name was not found. If the seventh view matrix is missing, the
    // eighth stays -1 rather than becoming -1 + 1 = 0. Example: a seventh index of 40 gives 41.
    i.shadowView[7] = i.shadowView[6] >= 0 ? i.shadowView[6] + 1 : -1;
    i.spotMask = f("sSpotMaskTexture");
    return i;
  }();
  return indices;
}

// Returns false when the light is null, the hook is unset or the hook fails. The callers here
// ignore the result and read the view as it was constructed.
bool LightView(LightInstance* light, LightRenderView& view) {
  const auto& hook = RenderDevice::Hooks().mLightView;
  return light && hook && hook(light, view);
}

// The weights sum to 1, so white (1, 1, 1) has luminance 1.0.
float Luminance(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Scaled, Times and Plus work on each channel, alpha included.
Color Scaled(const Color& c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }
Color Times(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a); }
Color Plus(const Color& a, const Color& b) { return Color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a); }

// Unit length, unless the vector is too short to tell a direction.
Vector3 UnitOrSame(Vector3 v) {
  // The 1e-20 floor keeps the division finite. A zero vector comes back unchanged.
  const float length = v.Length();
  if (length >= 1e-20f) v = v * (1.0f / length);
  return v;
}

using effectparams::AddColor;

// Adds the seven floats in a fixed order: rotation x, y, z, w, then position.
void AddTransform(uint32_t& h, const Quaternion& q, const Vector3& p) {
  const float v[7] = {q.x, q.y, q.z, q.w, p.x, p.y, p.z};
  FnvHash::AddFloats(h, v, 7);
}

// Every color write in this file goes through here with the flag set to true.
void SetLinear(Z7Effect& effect, int index, const Color& c) { effect.SetColor(index, c, true); }

} // namespace

// ------------------------------------------------------------------ lights

Z7EffectLightsInterface::Z7EffectLightsInterface() {
  // All nine coefficients start black with alpha 1. SetLights resets them the same way on each
  // call.
  for (Color& c : mSH) c = Color(0.0f, 0.0f, 0.0f, 1.0f);
}

void Z7EffectLightsInterface::AddToCoefficients(const Vector3& d, const Color& c, float w) {
  // The terms are 1, y, z, x, xy, yz, 3z²−1, xz and x²−y², weighted by the wrap-around w. With w =
  // 0, the constant factor is kSH0, a = 2/3 and b = 1/4. With w = 1, the constant factor is
  // 1.5·kSH0, a = 0.5 and b = 0, so the five quadratic terms drop out.
  const float a = 2.0f / 3.0f - w / 6.0f, b = (1.0f - w) / 4.0f;
  const float x = d.x, y = d.y, z = d.z;
  const float factors[9] = {kSH0 * (w / 2.0f + 1.0f),
                            kSH1 * a * y,
                            kSH1 * a * z,
                            kSH1 * a * x,
                            kSH2 * b * x * y,
                            kSH2 * b * y * z,
                            kSH3 * b * (3.0f * z * z - 1.0f),
                            kSH2 * b * x * z,
                            kSH4 * b * (x * x - y * y)};
  // Alpha is scaled and added too, so the coefficients' alpha changes along with the color.
  for (int k = 0; k < 9; ++k) mSH[k] = Plus(mSH[k], Scaled(c, factors[k]));
}

void Z7EffectLightsInterface::SetLights(Agent* agent, const Transform& object, LightGroupInstance* group,
                                        const Color& extraAmbient, float diffuseIntensity, const Color& diffuseColor,
                                        float specularIntensity, bool lightMapFlag, ShaderParams& set) {
  const RenderHooks& hooks = RenderDevice::Hooks();
  LightGroupRenderView gv;
  // With no group or no hook, gv stays default-constructed, so the slot, point and directional
  // loops see its defaults.
  if (group && hooks.mLightGroupView) hooks.mLightGroupView(group, gv);
  SceneRenderView sv;
  // ViewOf is given null when there is no agent or no scene hook.
  ViewOf(hooks.mAgentScene && agent ? hooks.mAgentScene(agent) : nullptr, sv);

  // 1-3: the specular scale and the light-map intensity.
  const bool specularMap = set.GetSpecularColorMap() != nullptr;
  const bool lightMapped = set.HasLightMap();
  const bool toon = set.IsToonRendering();
  const float n = set.GetReflectivity() * specularIntensity * diffuseIntensity;
  const Color specular = set.GetSpecularColor();
  // With a specular color map, the material's specular color is left out. Example: reflectivity
  // 0.5, specular intensity 2 and diffuse intensity 1 give n = 1. A specular color (0.2, 0.4, 0.6)
  // then gives (0.2, 0.4, 0.6, 1) without a map and (1, 1, 1, 1) with one.
  mSpecularScale = specularMap ? Color(n, n, n, 1.0f) : Color(specular.r * n, specular.g * n, specular.b * n, 1.0f);
  if (sv.mbSpecularMultiplierEnabled) {
    const float m = sv.mSpecularIntensityMultiplier;
    mSpecularScale.r *= m;
    mSpecularScale.g *= m;
    mSpecularScale.b *= m;
    if (!specularMap) {
      mSpecularScale.r *= sv.mSpecularColorMultiplier.r;
      mSpecularScale.g *= sv.mSpecularColorMultiplier.g;
      mSpecularScale.b *= sv.mSpecularColorMultiplier.b;
    }
  }
  // Zero unless the scene enables HDR light maps.
  mLightmapIntensity = sv.mbHDRLightmaps ? sv.mHDRLightmapsIntensity : 0.0f;
  // 4-5.
  const int separate = Z7EffectManager::GetCurQualityIndex() == 0 ? 4 : 1;
  mbLightMapped = lightMapped ? 1 : 0;
  mbToon = toon ? 1 : 0;
  mbLightMapFlag = lightMapFlag ? 1 : 0;
  mObjectRotation = object.mRot;
  mObjectPosition = object.mTrans;
  mDiffuseScale = Scaled(diffuseColor, diffuseIntensity);
  // Any channel above 1e-6 turns specular on. Below that, no specular flag or specular list entry
  // is set.
  const bool specularOn = mSpecularScale.r > 1e-6f || mSpecularScale.g > 1e-6f || mSpecularScale.b > 1e-6f;
  mbSeparateDiffuse = mbSeparateSpecular = mbSHLights = mbSpecularHalfVectors = mbAmbientOcclusion = 0;
  for (Color& c : mSH) c = Color(0.0f, 0.0f, 0.0f, 1.0f);
  const bool extended = RenderDevice::GetExtendedSpecular();
  // The conjugate rotates world-space vectors into the object's frame.
  const Quaternion toObject = object.mRot.Conjugate();

  float luminance = 0.0f, occlusion = 0.0f;
  bool slotOcclusion = false;
  struct SpecularLight {
    Vector3 mDirection;
    Color mColor;
  };
  // Holds at most four entries. Later lights are dropped in this order: slots first, then point
  // lights, then directional lights.
  SpecularLight specularList[4];
  int specularCount = 0;
  auto appendSpecular = [&](const Vector3& direction, const Color& color) {
    if (specularCount < 4) specularList[specularCount++] = {direction, color};
  };
  // Sums the luminance, and the luminance weighted by each light's occlusion. Step 13 turns the
  // two sums into a ratio.
  auto addDiffuse = [&](const Vector3& direction, const Color& color, const LightRenderView& light) {
    AddToCoefficients(direction, color, light.mWrapAround);
    const float l = Luminance(color);
    luminance += l;
    occlusion += l * light.mAmbientOcclusion;
    mbSHLights = 1;
  };
  // 6: attenuation over the bounding sphere and the direction to the light.
  auto attenuate = [&](const LightRenderView& light, Vector3& direction) {
    // The light's position in the object frame, relative to the group's bounding-sphere center.
    const Vector3 v = toObject.Rotate(light.mPosition - object.mTrans) - gv.mSphereCenter;
    const float d = v.Length();
    // The 0.001 floor keeps the falloff finite when the max distance is at or below the min
    // distance.
    const float range = std::max(light.mMaxDistance - light.mMinDistance, 0.001f);
    const float r = gv.mSphereRadius;
    // Falloff is 1 up to mMinDistance and falls linearly to 0 at mMaxDistance.
    auto a = [&](float e) { return std::max(1.0f - std::max(e - light.mMinDistance, 0.0f) / range, 0.0f); };
    // Samples the falloff at the near and far edges of the sphere and averages the squares.
    // Example: min 0, max 10, d = 4, r = 2 give a(3) = 0.7 and a(5) = 0.5, so the result is (0.49
    // + 0.25) / 2 = 0.37.
    const float near = a(d - r * 0.5f), far = a(d + r * 0.5f);
    // When the light sits at the sphere center, the direction is zero.
    direction = d > 0.0f ? v * (1.0f / d) : Vector3();
    return (near * near + far * far) * 0.5f;
  };

  // 7: the four slots.
  for (int i = 0; i < 4; ++i) {
    LightInstance* light = gv.mpSlots[i];
    const float w = gv.mWeights[i];
    // Null slots are stored too, so ComputeStateHash and ApplyToEffect see all four.
    mpLights[i] = light;
    mWeights[i] = w;
    if (!light) continue;
    LightRenderView lv;
    LightView(light, lv);
    // On a light-mapped object, only lights marked dynamic on the light map add diffuse.
    const bool diffuseCapable = !lightMapped || lv.mbDynamicOnLightMap;
    if (diffuseCapable && (lv.mIntensityDiffuse > 1e-6f || lv.mColorCorrection > 1e-6f)) {
      mbSeparateDiffuse = 1;
      if (lv.mAmbientOcclusion > 0.0f) slotOcclusion = true;
    }
    // A slot overflows when its index is at or above separate on an object without a light map.
    const bool overflow = i >= separate && !lightMapped;
    if (specularOn && lv.mIntensitySpecular > 1e-6f && i < separate) mbSeparateSpecular = 1;
    // A slot with full weight that does not overflow is left entirely to the per-slot parameters
    // written in ApplyToEffect.
    if (!(w < 1.0f || overflow)) continue;
    Vector3 direction;
    const float attenuation = attenuate(lv, direction);
    if (!(attenuation > 0.0f)) continue;
    const Color lc = Scaled(toon ? lv.mColorNoIntensity : lv.mColor, attenuation);
    // Only the 1 − w share goes into the coefficients. ApplyToEffect scales the slot color by w,
    // so the two shares add up to the whole light.
    if (w < 1.0f && diffuseCapable && lv.mIntensityDiffuse > 1e-6f)
      addDiffuse(direction, Times(Scaled(lc, (1.0f - w) * lv.mIntensityDiffuse), mDiffuseScale), lv);
    // Example: w = 0.25 with extended specular on an overflowing slot gives q = 0.75 + 0.25 = 1.
    // With extended specular off and no overflow, q = 0 and the slot adds no specular.
    const float q = ((w < 1.0f && extended) ? 1.0f - w : 0.0f) + (overflow ? w : 0.0f);
    if (specularOn && q > 1e-6f)
      appendSpecular(direction, Times(Scaled(lc, lv.mIntensitySpecular * q), mSpecularScale));
  }
  // 8-9: the point and directional sets.
  auto addLight = [&](const LightRenderView& lv, const Vector3& direction, float attenuation) {
    // Point and directional lights go fully into the coefficients. Unlike slots, they always use
    // mColor, even for toon.
    const bool diffuseCapable = !lightMapped || lv.mbDynamicOnLightMap;
    const Color lc = Scaled(lv.mColor, attenuation);
    if (lv.mIntensityDiffuse > 1e-6f && diffuseCapable)
      addDiffuse(direction, Times(Scaled(lc, lv.mIntensityDiffuse), mDiffuseScale), lv);
    if (specularOn && extended && lv.mIntensitySpecular > 1e-6f)
      appendSpecular(direction, Times(Scaled(lc, lv.mIntensitySpecular), mSpecularScale));
  };
  // Point lights use the same sphere falloff as slots; a light whose attenuation is not positive
  // is skipped.
  for (LightInstance* light : gv.mPointLights) {
    LightRenderView lv;
    LightView(light, lv);
    Vector3 direction;
    const float attenuation = attenuate(lv, direction);
    if (attenuation > 0.0f) addLight(lv, direction, attenuation);
  }
  for (LightInstance* light : gv.mDirectionalLights) {
    LightRenderView lv;
    LightView(light, lv);
    // Directional lights are not attenuated; only their direction is rotated into the object
    // frame.
    addLight(lv, toObject.Rotate(lv.mDirection), 1.0f);
  }
  // 10-11: the ambient terms.
  Color candidate(0.0f, 0.0f, 0.0f, 0.0f);
  float candidateWeight = 1.0f;
  LightRenderView ambient;
  // An ambient light supplies the color, and its occlusion becomes the weight. Without one, the
  // material's ambient color is used with alpha 0 and weight 1.
  const bool hasAmbient = gv.mpAmbient != nullptr;
  if (hasAmbient) {
    LightView(gv.mpAmbient, ambient);
    candidate = ambient.mColor;
    candidateWeight = ambient.mAmbientOcclusion;
  } else {
    const Color c = set.GetAmbientColor();
    candidate = Color(c.r, c.g, c.b, 0.0f);
  }
  Color a(0.0f, 0.0f, 0.0f, 0.0f), scene(0.0f, 0.0f, 0.0f, 0.0f);
  float weight = 0.0f;
  const Color sceneAmbient(sv.mAmbientColor.r * mDiffuseScale.r, sv.mAmbientColor.g * mDiffuseScale.g,
                           sv.mAmbientColor.b * mDiffuseScale.b, 0.0f);
  // Self-illuminated objects take white, with no scene ambient and weight 0. Light-mapped non-toon
  // objects take the candidate only from an ambient light that is dynamic on the light map. Other
  // non-toon objects take the candidate plus the scene ambient. Toon objects take only the scene
  // ambient.
  if (set.IsSelfIlluminated()) {
    a = Color(1.0f, 1.0f, 1.0f, 0.0f);
  } else if (!toon && lightMapped) {
    if (hasAmbient && ambient.mbDynamicOnLightMap) {
      a = candidate;
      weight = candidateWeight;
    }
  } else if (!toon) {
    a = candidate;
    weight = candidateWeight;
    scene = sceneAmbient;
  } else {
    scene = sceneAmbient;
  }
  // For self-illuminated objects, this makes the ambient term equal to the diffuse scale.
  a = Times(a, mDiffuseScale);
  // All constant terms go into coefficient 0.
  mSH[0] = Plus(Plus(Plus(mSH[0], a), scene), extraAmbient);
  luminance += Luminance(a) + Luminance(scene) + Luminance(extraAmbient);
  // Scene ambient counts fully toward occlusion, the candidate only by its weight, and
  // extraAmbient not at all.
  occlusion += Luminance(scene) + Luminance(a) * weight;
  // 12: the specular half-vector lights.
  for (int k = 0; k < 4; ++k) {
    const bool used = k < specularCount;
    mSpecularDirections[k] = used ? specularList[k].mDirection : Vector3();
    mSpecularColors[0][k] = used ? specularList[k].mColor.r : 0.0f;
    mSpecularColors[1][k] = used ? specularList[k].mColor.g : 0.0f;
    mSpecularColors[2][k] = used ? specularList[k].mColor.b : 0.0f;
  }
  mbSpecularHalfVectors = specularCount > 0 ? 1 : 0;
  // 13.
  if (lightMapFlag && (slotOcclusion || occlusion > 1e-6f)) {
    // Example: a light of luminance 0.5 with occlusion 0.4 plus scene ambient of luminance 0.3
    // give 0.5 / 0.8 = 0.625. The 1e-6 floor avoids division by zero.
    mAmbientOcclusion = occlusion / std::max(luminance, 1e-6f);
    mbAmbientOcclusion = 1;
  } else {
    mAmbientOcclusion = 0.0f;
  }
}

void Z7EffectLightsInterface::ComputeStateHash() {
  uint32_t h = FnvHash::Begin();
  AddTransform(h, mObjectRotation, mObjectPosition);
  FnvHash::AddFloat(h, mLightmapIntensity);
  AddColor(h, mDiffuseScale);
  // Without coefficient lights, only coefficient 0 can change, because coefficients 1–8 keep their
  // reset value. Hashing coefficient 0 alone is then enough.
  for (int k = 0; k < (mbSHLights ? 9 : 1); ++k) AddColor(h, mSH[k]);
  // The occlusion value and the specular data are hashed only when their flags are on.
  if (mbAmbientOcclusion) FnvHash::AddFloat(h, mAmbientOcclusion);
  if (mbSpecularHalfVectors) {
    for (const Vector3& d : mSpecularDirections) FnvHash::AddVector3(h, d.x, d.y, d.z);
    FnvHash::AddFloats(h, &mSpecularColors[0][0], 12);
  }
  if (mbSeparateSpecular) AddColor(h, mSpecularScale);
  for (int i = 0; i < 4; ++i) {
    FnvHash::AddPointer(h, mpLights[i]);
    FnvHash::AddFloat(h, mWeights[i]);
  }
  mStateHash = h;
  uint32_t bits = 0;
  // Each bit is set when its feature is absent, except 0x10, which is set when ambient occlusion
  // is on. Bit 1 needs both no separate diffuse and no coefficient lights. Bit 2 needs both no
  // separate specular and no half vectors.
  if (!mbSHLights) bits |= 4;
  if (mbAmbientOcclusion) bits |= 0x10;
  if (!mbSeparateDiffuse && !mbSHLights) bits |= 1;
  if (!mbSpecularHalfVectors) bits |= 8;
  if (!mbSeparateSpecular && !mbSpecularHalfVectors) bits |= 2;
  mVarianceBits = bits;
}

void Z7EffectLightsInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& p,
                                            const Z7EffectParameterInterface*) const {
  const Indices& ix = Index();
  // Lanes left empty keep neutral values: 1 for invDelta and wrapA, 0 for the rest.
  float minDistance[4] = {}, invDelta[4] = {1.0f, 1.0f, 1.0f, 1.0f}, intensity[4] = {},
        wrapA[4] = {1.0f, 1.0f, 1.0f, 1.0f}, wrapB[4] = {}, occlusion[4] = {}, correction[4] = {}, px[4] = {},
        py[4] = {}, pz[4] = {};
  const Quaternion toObject = mObjectRotation.Conjugate();
  for (int i = 0; i < 4; ++i) {
    // Slots fill the vector lanes in reverse: slot 0 goes to lane 3 and slot 3 to lane 0.
    const int j = 3 - i;
    Color diffuse(0.0f, 0.0f, 0.0f, 0.0f), specular(0.0f, 0.0f, 0.0f, 0.0f);
    if (mpLights[i]) {
      LightRenderView lv;
      LightView(mpLights[i], lv);
      const Vector3 position = toObject.Rotate(lv.mPosition - mObjectPosition);
      px[j] = position.x;
      py[j] = position.y;
      pz[j] = position.z;
      // Only the first two slots also get a position vector of their own.
      if (i < 2) effect.SetVector3(ix.position[i], position, 1.0f);
      minDistance[j] = lv.mMinDistance;
      invDelta[j] = 1.0f / std::max(lv.mMaxDistance - lv.mMinDistance, 0.001f);
      intensity[j] = lv.mIntensity;
      // wrapA + wrapB = 1. A wrap-around of 1 gives 0.5 and 0.5; a wrap-around of 0 gives 1 and 0.
      wrapA[j] = 1.0f / (lv.mWrapAround + 1.0f);
      wrapB[j] = lv.mWrapAround / (lv.mWrapAround + 1.0f);
      occlusion[j] = lv.mAmbientOcclusion;
      correction[j] = lv.mColorCorrection;
      // Here the slot color is scaled by w, the share that SetLights did not fold into the
      // coefficients.
      const Color lc = Scaled(mbToon ? lv.mColorNoIntensity : lv.mColor, mWeights[i]);
      if (!mbLightMapped || lv.mbDynamicOnLightMap) diffuse = Times(Scaled(lc, lv.mIntensityDiffuse), mDiffuseScale);
      specular = Times(Scaled(lc, lv.mIntensitySpecular), mSpecularScale);
    }
    SetLinear(effect, ix.color[i], diffuse);
    SetLinear(effect, ix.specularColor[i], specular);
  }
  effect.SetVector(ix.minDistance, minDistance);
  effect.SetVector(ix.invDelta, invDelta);
  effect.SetVector(ix.intensity, intensity);
  effect.SetVector(ix.wrapA, wrapA);
  effect.SetVector(ix.wrapB, wrapB);
  effect.SetVector(ix.occlusion, occlusion);
  effect.SetVector(ix.colorCorrection, correction);
  effect.SetVector(ix.positionX, px);
  effect.SetVector(ix.positionY, py);
  effect.SetVector(ix.positionZ, pz);
  // The half vectors are written only when the effect uses the first half-vector parameter.
  if (Uses(p, ix.halfVec[0])) {
    CameraRenderView cv;
    ViewOf(mpCamera, cv);
    const Vector3 view = UnitOrSame(toObject.Rotate(cv.mAgentWorld.mTrans - mObjectPosition));
    float halves[3][4] = {};
    for (int k = 0; k < 4; ++k) {
      // Each half vector is the normalized sum of a light direction and the view direction. For an
      // unused, zero direction, it equals the view direction.
      const Vector3 half = UnitOrSame(mSpecularDirections[k] + view);
      halves[0][k] = half.x;
      halves[1][k] = half.y;
      halves[2][k] = half.z;
    }
    for (int c = 0; c < 3; ++c) {
      effect.SetVector(ix.halfVec[c], halves[c]);
      effect.SetVector(ix.shColor[c], mSpecularColors[c]);
    }
  }
  if (Uses(p, ix.shParam)) {
    Color sh[9];
    std::copy(std::begin(mSH), std::end(mSH), sh);
    // Rewrites c0 + c6·(3z²−1) as (c0 − c6) + 3c6·z². This matches the shape of the term added in
    // AddToCoefficients.
    sh[0] = Color(sh[0].r - sh[6].r, sh[0].g - sh[6].g, sh[0].b - sh[6].b, sh[0].a - sh[6].a);
    sh[6] = Scaled(sh[6], 3.0f);
    SetLinear(effect, ix.shParam0, sh[0]);
    float rows[8][4];
    for (int k = 0; k < 8; ++k) {
      rows[k][0] = sh[k + 1].r;
      rows[k][1] = sh[k + 1].g;
      rows[k][2] = sh[k + 1].b;
      rows[k][3] = sh[k + 1].a;
    }
    // Coefficients 1–8 are sent as eight RGBA rows.
    effect.SetVectorArray(ix.shParam, 8, &rows[0][0]);
  } else if (Uses(p, ix.shParam0)) {
    SetLinear(effect, ix.shParam0, mSH[0]);
  }
  if (Uses(p, ix.ambientParam)) SetVector(effect, ix.ambientParam, 0.0f, 0.0f, 0.0f, mAmbientOcclusion);
  if (Uses(p, ix.lightmapParams)) {
    // Quality index 3 scales the diffuse by 1; every other quality scales it by 2.
    const float s = Z7EffectManager::GetCurQualityIndex() == 3 ? 1.0f : 2.0f;
    SetVector(effect, ix.lightmapParams, s * mDiffuseScale.r, s * mDiffuseScale.g, s * mDiffuseScale.b,
              2.0f * mLightmapIntensity);
  }
}

// ------------------------------------------------------------------ shadows

bool Z7EffectShadowsInterface::SetShadowCasters(Agent* agent, const Transform& object, Camera* camera, bool allLayers) {
  const auto& hook = RenderDevice::Hooks().mShadowCasters;
  ShadowCastersRenderView casters;
  if (!hook || !hook(agent, casters)) return false;
  mpAgent = agent;
  mpCamera = camera;
  mObjectRotation = object.mRot;
  mObjectPosition = object.mTrans;
  mEntryCount = 0;
  for (Entry& e : mEntries) e = Entry();
  // Casters with no maps take no entry. Once kMaxEntries is reached, later casters are dropped.
  for (int32_t c = 0; c < std::min(casters.mCount, ShadowCastersRenderView::kMaxCasters); ++c) {
    const ShadowCastersRenderView::Caster& caster = casters.mCasters[c];
    if (mEntryCount >= kMaxEntries) break;
    if (caster.mMapCount <= 0) continue;
    LightRenderView lv;
    LightView(caster.mpLight, lv);
    Entry& e = mEntries[mEntryCount++];
    e.mpLight = caster.mpLight;
    // The map count is capped by both this interface's and the view's map limits.
    e.mMapCount = std::min({caster.mMapCount, int32_t(kMaxMaps), ShadowCastersRenderView::kMaxMaps});
    for (int k = 0; k < e.mMapCount; ++k) {
      e.mpMaps[k] = caster.mpMaps[k];
      // A map is enabled when allLayers is set or the light enables that layer index.
      e.mEnabled[k] = (allLayers || lv.mbShadowLayers[k]) ? 1 : 0;
    }
  }
  return true;
}

void Z7EffectShadowsInterface::ComputeStateHash() {
  // Indexed by the number of enabled maps, capped at 8. Zero and eight both give 0; three maps
  // give 512.
  static constexpr uint32_t kCountBits[9] = {0, 2048, 1024, 512, 256, 128, 64, 32, 0};
  int enabled = 0;
  for (int e = 0; e < mEntryCount; ++e)
    for (int k = 0; k < mEntries[e].mMapCount; ++k) enabled += mEntries[e].mEnabled[k] ? 1 : 0;
  mVarianceBits = kCountBits[std::min(enabled, 8)] | (RenderDevice::GetShadowQuality() == 1 ? kQualityVariance : 0u);
  uint32_t h = FnvHash::Begin();
  FnvHash::AddPointer(h, mpAgent);
  FnvHash::AddPointer(h, mpCamera);
  FnvHash::AddWord(h, uint32_t(mEntryCount));
  AddTransform(h, mObjectRotation, mObjectPosition);
  // All entries are hashed, not just the used ones. Unused entries were reset to default values in
  // SetShadowCasters, so they add fixed words.
  for (const Entry& e : mEntries) {
    FnvHash::AddWord(h, uint32_t(e.mMapCount));
    for (int k = 0; k < e.mMapCount; ++k) {
      FnvHash::AddPointer(h, e.mpMaps[k]);
      FnvHash::AddByte(h, e.mEnabled[k]);
    }
  }
  mStateHash = h;
}

void Z7EffectShadowsInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters&,
                                             const Z7EffectParameterInterface*) const {
  // With no agent or no entries, nothing is written, and the effect keeps its earlier shadow
  // values.
  if (!mpAgent || mEntryCount <= 0) return;
  const Indices& ix = Index();
  CameraRenderView viewer;
  ViewOf(mpCamera, viewer);
  Matrix4 inverseView;
  viewer.mView.Inverse(inverseView);
  const Quaternion toObject = mObjectRotation.Conjugate();
  int n = 0;
  // n packs the written maps into consecutive shadow slots across entries, up to eight. It skips
  // disabled maps and maps beyond the light's shadow-camera count.
  for (int e = 0; e < mEntryCount && n < 8; ++e) {
    const Entry& entry = mEntries[e];
    LightRenderView lv;
    LightView(entry.mpLight, lv);
    for (int k = 0; k < entry.mMapCount && n < 8; ++k) {
      if (!entry.mEnabled[k] || k >= lv.mShadowCameraCount) continue;
      const CameraRenderView& shadow = lv.mShadowCameras[k];
      // Chains the inverse of the viewing camera's view with the shadow camera's view and
      // projection, in that order.
      const Matrix4 matrix = inverseView * shadow.mView * shadow.mProjection;
      effect.SetMatrix(ix.shadowMatrix[n], &matrix.m[0][0]);
      effect.SetMatrix(ix.shadowView[n], &shadow.mView.m[0][0]);
      effect.SetFloat(ix.shadowIntensity[n], lv.mIntensity * lv.mShadowCameraIntensity[k]);
      effect.SetTextureIfAny(ix.shadowMap[n], entry.mpMaps[k]);
      // The shadow camera's +Z axis, rotated into the object frame.
      const Vector3 direction = toObject.Rotate(shadow.mAgentWorld.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f)));
      effect.SetVector3(ix.shadowDirection[n], direction, 1.0f);
      ++n;
    }
  }
}

// ------------------------------------------------------------------ spot lights

void Z7EffectSpotLightInterface::ComputeSpotTextureRows(const LightRenderView& light, float rowA[4], float rowB[4]) {
  // Keeps the 2×2 upper-left block of the UV transform in rowA and its translation row in rowB.
  // The last two lanes of rowB are set to 1.
  const Matrix4 m =
      Z7EffectTexturesInterface::ComputeUVTransform(light.mSpotTranslate, light.mSpotScale, Vector2(), light.mSpotShear,
                                                    light.mSpotShearOrigin, light.mSpotRotate, light.mSpotRotateOrigin);
  rowA[0] = m.m[0][0];
  rowA[1] = m.m[0][1];
  rowA[2] = m.m[1][0];
  rowA[3] = m.m[1][1];
  rowB[0] = m.m[3][0];
  rowB[1] = m.m[3][1];
  rowB[2] = 1.0f;
  rowB[3] = 1.0f;
}

bool Z7EffectSpotLightInterface::SetSpotLights(const LightGroupRenderView& group) {
  // State is cleared first, so an empty group leaves no lights and mCount of 0.
  std::fill(std::begin(mpLights), std::end(mpLights), nullptr);
  mCount = 0;
  mbMultiply = 0;
  // Returns true whenever the group has spot lights, even if every one is skipped below and mCount
  // stays 0.
  if (group.mSpotLights.empty()) return false;
  for (LightInstance* light : group.mSpotLights) {
    if (mCount >= kMaxSpots) break;
    LightRenderView lv;
    LightView(light, lv);
    // Skipped lights do not take a slot, so the kept lights stay packed from index 0.
    if (!lv.mbHasAgent || !(lv.mSpotOuterRadius > 0.0f)) continue;
    const int k = mCount++;
    mpLights[k] = light;
    Matrix4 world, projection;
    world.SetRotationTranslation(lv.mWorld.mRot, lv.mWorld.mTrans);
    // The view matrix is the inverse of the light's world rotation and translation.
    world.Inverse(mView[k]);
    projection.SetPerspectiveFovRH(lv.mSpotOuterRadius, 1.0f, 1.0f, 100.0f);
    mViewProjection[k] = mView[k] * projection;
    mIntensity[k] = lv.mIntensity;
    mpTextures[k] = lv.mpSpotTexture;
    ComputeSpotTextureRows(lv, mRowA[k], mRowB[k]);
    // One multiply-type spot light sets the flag for the whole set.
    if (lv.mType == LightRenderView::kSpotMultiply) mbMultiply = 1;
  }
  return true;
}

void Z7EffectSpotLightInterface::ComputeStateHash() {
  static constexpr uint32_t kCountBits[5] = {0, 0x200000, 0x400000, 0x800000, 0};
  // The clamp keeps the table index in range. A count of 0 or 4 gives no count bit.
  mVarianceBits = kCountBits[std::clamp(mCount, 0, 4)] | (mbMultiply ? kMultiplyVariance : 0u);
  uint32_t h = FnvHash::Begin();
  // Only the identities of the kept lights are hashed, in slot order.
  for (int k = 0; k < mCount; ++k) FnvHash::AddPointer(h, mpLights[k]);
  mStateHash = h;
}

void Z7EffectSpotLightInterface::ApplyToEffect(Z7Effect& effect, const Z7EffectParameters&,
                                               const Z7EffectParameterInterface*) const {
  const Indices& ix = Index();
  Z7Texture* white = StaticTextures::GetWhite();
  // Slots beyond mCount get zero intensity and the white texture, so values from an earlier draw
  // do not linger.
  for (int k = 0; k < kMaxSpots; ++k) {
    if (k < mCount) {
      effect.SetMatrix(ix.spotMatrix[k], &mViewProjection[k].m[0][0]);
      effect.SetMatrix(ix.spotView[k], &mView[k].m[0][0]);
      effect.SetVector(ix.spotRowA[k], mRowA[k]);
      effect.SetVector(ix.spotRowB[k], mRowB[k]);
      effect.SetFloat(ix.spotIntensity[k], mIntensity[k]);
      Z7Texture* texture = mpTextures[k];
      if (texture) {
        // Overwrites the texture's own sampler word: the device default with both address fields
        // set to 1.
        uint32_t word = Z7SamplerStateBlock::Default().mData;
        Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressU, 1);
        Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressV, 1);
        texture->mSamplerState.mData = word;
      }
      effect.SetTextureIfAny(ix.spotMap[k], texture ? texture : white);
    } else {
      effect.SetFloat(ix.spotIntensity[k], 0.0f);
      effect.SetTextureIfAny(ix.spotMap[k], white);
    }
  }
  // The mask texture is set on every call, whatever the count.
  effect.SetTextureIfAny(ix.spotMask, StaticTextures::GetSpotLightWhite());
}
