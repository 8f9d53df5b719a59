#pragma once
// The lighting of a draw. The lights block (interface slot 4): up to four
// separately shaded lights, every other light and the ambient light folded
// into nine spherical-harmonics coefficients, up to four specular lights
// seen through half vectors. The shadows block (slot 5): up to eight shadow
// maps of the shadow-casting lights. The spot-light block (slot 6): up to
// four projected spot lights. Lights, light groups and the shadow-light
// manager are read through their views (RenderViews.h).
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "render/device/Z7EffectParameterInterface.h"

#include <cstdint>

class Agent;
class Camera;
class LightInstance;
class LightGroupInstance;
class ShaderParams;
class Z7Texture;
struct LightGroupRenderView;
struct LightRenderView;

class Z7EffectLightsInterface : public Z7EffectParameterInterface {
public:
  // The coefficients' constants (single-precision values).
  static constexpr float kSH0 = 0.235294089f, kSH1 = 0.705882311f, kSH2 = 3.52941132f, kSH3 = 0.294117659f,
                         kSH4 = 0.882352829f;

  Z7EffectLightsInterface();
  // The caller stores the viewer camera first and hashes afterwards.
  void SetLights(Agent* agent, const Transform& object, LightGroupInstance* group, const Color& extraAmbient,
                 float diffuseIntensity, const Color& diffuseColor, float specularIntensity, bool lightMapFlag,
                 ShaderParams& set);
  // Adds a light from direction (x, y, z) of colour c with wrap-around w.
  void AddToCoefficients(const Vector3& direction, const Color& c, float wrap);

  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  Quaternion mObjectRotation;
  Vector3 mObjectPosition;
  LightInstance* mpLights[4] = {};
  float mWeights[4] = {};
  Color mSH[9];
  Vector3 mSpecularDirections[4];
  float mSpecularColors[3][4] = {}; // red, green, blue of lights 0 to 3
  Color mDiffuseScale{0.0f, 0.0f, 0.0f, 1.0f};
  Color mSpecularScale{0.0f, 0.0f, 0.0f, 1.0f};
  float mAmbientOcclusion = 0.0f, mLightmapIntensity = 0.0f;
  Camera* mpCamera = nullptr;
  uint8_t mbLightMapped = 0, mbToon = 0, mbLightMapFlag = 0, mbSeparateDiffuse = 0, mbSeparateSpecular = 0,
          mbSHLights = 0, mbSpecularHalfVectors = 0, mbAmbientOcclusion = 0;
};

class Z7EffectShadowsInterface : public Z7EffectParameterInterface {
public:
  static constexpr int kMaxEntries = 8, kMaxMaps = 8;
  static constexpr uint32_t kQualityVariance = 0x8000;

  // False when no shadow-casting light reaches the agent (the caller then
  // drops the block).
  bool SetShadowCasters(Agent* agent, const Transform& object, Camera* camera, bool allLayers);

  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  struct Entry {
    LightInstance* mpLight = nullptr;
    Z7Texture* mpMaps[kMaxMaps] = {};
    int32_t mMapCount = 0;
    uint8_t mEnabled[kMaxMaps] = {};
  };
  Agent* mpAgent = nullptr;
  Camera* mpCamera = nullptr;
  Quaternion mObjectRotation{0.0f, 0.0f, 0.0f, 0.0f};
  Vector3 mObjectPosition;
  Entry mEntries[kMaxEntries];
  int32_t mEntryCount = 0;
};

class Z7EffectSpotLightInterface : public Z7EffectParameterInterface {
public:
  static constexpr int kMaxSpots = 4;
  static constexpr uint32_t kMultiplyVariance = 0x1000000;

  // From the light group's spot lights; false when it has none.
  bool SetSpotLights(const LightGroupRenderView& group);
  // The spot texture's transform: rows A (m00, m01, m10, m11) and B (m30,
  // m31, 1, 1).
  static void ComputeSpotTextureRows(const LightRenderView& light, float rowA[4], float rowB[4]);

  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  LightInstance* mpLights[kMaxSpots] = {};
  Matrix4 mViewProjection[kMaxSpots];
  Matrix4 mView[kMaxSpots];
  float mIntensity[kMaxSpots] = {};
  Z7Texture* mpTextures[kMaxSpots] = {};
  float mRowA[kMaxSpots][4] = {};
  float mRowB[kMaxSpots][4] = {};
  int32_t mCount = 0;
  uint8_t mbMultiply = 0;
};
