#pragma once
// The surface of a draw: the material block (interface slot 2: colours,
// reflectivity and specular shape, bump heights, outline, glow, shadow and
// ambient-occlusion terms, the colour plane) and the textures block (slot
// 3: the maps, the movie planes and the texture-coordinate transforms or
// their screen-space projection). A mesh triangle-set instance embeds one
// of each and refills them when its owner marks them stale; one-off draws
// make them on the stack.
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Vector.h"
#include "render/device/Z7EffectParameterInterface.h"

#include <cstdint>

class Agent;
class Camera;
class MoviePlayer;
class Scene;
class ShaderParams;
class Z7Texture;

// The fit (scale, bias) for which (scale x + bias)^m follows x^n on [0, 1]
// with equal largest errors on both sides of the point where the two meet;
// (1, 0) when m > n or n is not finite.
Vector2 SpecularPowerFit(float n, float m);

// What the render object adds to a triangle set's material.
struct MaterialObjectValues {
  float mSpecularParamW = 0.0f;
  float mDefaultReceiveShadowIntensity = 1.0f;
  bool mbColorPlane = false;
  float mAOFactors[3] = {1.0f, 1.0f, 1.0f};
};

class Z7EffectMaterialInterface : public Z7EffectParameterInterface {
public:
  static constexpr uint32_t kColorPlaneVariance = 0x40000;
  static constexpr uint32_t kAOLightmapVariance = 0x10;

  // The triangle set's material in the light of its render object, its
  // scene's settings and the scene camera's colour override.
  void SetFromTriangleSet(ShaderParams& set, float vertexW, float alpha, bool ambientOcclusion,
                          const MaterialObjectValues& object, Scene* scene);
  // The outline's size for a toon-rendered set seen by the camera at the
  // world position.
  void SetSilhouetteSize(const ShaderParams& set, const Vector3& position, Camera* camera);
  void CopyParams(const Z7EffectMaterialInterface& other);

  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  float mVertexW = 0.0f, mPixelW = 1.0f, mEccentricity = 0.0f, mSpecularParamW = 0.0f;
  Color mDiffuseColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mReflectivity = 0.0f;
  float mBumpHeight = 0.0f, mDetailBumpHeight = 0.0f; // already times 2.6
  float mShadowIntensity = 0.0f, mGlowIntensity = 0.0f;
  Color mSilhouetteColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mSilhouetteSize = 0.0f;
  float mSpecularOnAlpha = 0.0f, mSphericalNormals = 0.0f;
  Vector3 mPivot;
  float mSubsurfaceRadius = 0.0f;
  Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
  Color mColorPlaneColor{0.0f, 0.0f, 0.0f, 1.0f};
  uint8_t mbColorPlane = 0;
  float mAOIntensity = 1.0f, mAOFalloff = 1.0f, mAOLightmap = 0.0f;
  float mAlphaRef = 0.5f;
  float mSpecularExponent = 0.0f, mFitScale = 0.0f, mFitBias = 0.0f;
};

class Z7EffectTexturesInterface : public Z7EffectParameterInterface {
public:
  enum Mode : int32_t { kTransforms = 0, kScreenSpace = 1 };

  // Each setter keeps one map; an invalid texture (null or without device
  // memory) takes the static black or white texture.
  void SetDiffuseTexture(Z7Texture* texture); // clears the movie
  void SetMovie(MoviePlayer* movie);          // clears the diffuse map
  void SetLightMap(Z7Texture* texture);
  void SetDetailMap(Z7Texture* texture);
  void SetReflectionMap(Z7Texture* texture);
  void SetSpecularMap(Z7Texture* texture);
  void SetSubsurfaceMap(Z7Texture* texture);
  void SetNormalMap(Z7Texture* texture);
  void SetDetailNormalMap(Z7Texture* texture);
  // The toon ramp of the set's shade count (D3DMesh::TriangleSet's
  // kNumToonShades7 .. kNumToonShadesUseTexture) and its outline map.
  void SetToonTextures(ShaderParams& set, int32_t shades);
  void SetUVTransform0(const Vector2& offset, const Vector2& scale, const Vector2& scalePivot, const Vector2& shear,
                       const Vector2& shearOrigin, float degrees, const Vector2& rotationPivot);
  void SetUVTransform1(const Vector2& offset, const Vector2& scale, const Vector2& scalePivot, const Vector2& shear,
                       const Vector2& shearOrigin, float degrees, const Vector2& rotationPivot);
  void SetLightmapTransform(const Vector2& offset, const Vector2& scale);
  void SetScreenSpaceProjection(Camera* camera, Agent* object, float aspect, float uvScaling, const Vector3& point,
                                bool depthScaling);
  // The UV transform (row-vector convention); the spot lights' texture
  // transform is the same without the scale pivot.
  static Matrix4 ComputeUVTransform(const Vector2& offset, const Vector2& scale, const Vector2& scalePivot,
                                    const Vector2& shear, const Vector2& shearOrigin, float degrees,
                                    const Vector2& rotationPivot);

  void ComputeStateHash() override;
  void ApplyToEffect(Z7Effect& effect, const Z7EffectParameters& parameters,
                     const Z7EffectParameterInterface* previous) const override;

  Z7Texture* mpDiffuse = nullptr;
  Z7Texture* mpNormal = nullptr;
  Z7Texture* mpSpecular = nullptr;
  Z7Texture* mpReflection = nullptr;
  Z7Texture* mpLightMap = nullptr;
  Z7Texture* mpDetail = nullptr;
  Z7Texture* mpDetailNormal = nullptr;
  Z7Texture* mpToonRamp = nullptr;
  Z7Texture* mpOutline = nullptr;
  Z7Texture* mpSubsurface = nullptr;
  MoviePlayer* mpMovie = nullptr;
  int32_t mMode = kTransforms;
  float mUV0[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  float mTranslation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float mUV1[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  float mLightmap[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  Camera* mpCamera = nullptr;
  Agent* mpObject = nullptr;
  float mAspect = 0.0f, mUVScaling = 0.0f;
  uint8_t mbDepthScaling = 0;
  float mPoint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
