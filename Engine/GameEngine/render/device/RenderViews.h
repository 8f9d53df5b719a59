#pragma once
// What the draw pipeline reads of a camera and of a scene, filled by their
// owners through RenderHooks (mCameraView, mSceneView): the render device
// sits below both and sees them only through these views.
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

class Agent;
class Camera;
class LightInstance;
class LightGroupInstance;
class Scene;
class Z7Texture;

struct CameraRenderView {
  Matrix4 mView, mProjection;
  float mFovHorizontal = 0.0f, mFovVertical = 0.0f; // radians
  float mFarClip = 1.0f;
  bool mbHasAgent = false;
  Transform mAgentWorld; // of the camera's agent, when it has one
  Scene* mpScene = nullptr;
  bool mbDOFEnabled = false;
  float mDOFFar = 0.0f, mDOFNear = 0.0f, mDOFFarRamp = 0.0f, mDOFNearRamp = 0.0f;
  bool mbFXColorActive = false;
  bool mbFXLevelsActive = false;
  bool mbFXRadialBlurActive = false;
  bool mbFXMotionBlurEnabled = false;
  // The camera's colour override of materials' colour planes.
  Color mFXColor{1.0f, 1.0f, 1.0f, 1.0f};
  float mFXColorOpacity = 0.0f;
};

struct SceneRenderView {
  Camera* mpViewCamera = nullptr;
  bool mbHidden = false;
  bool mbSortedAlpha = false;      // "Sorted Alpha Enable"
  bool mbAmbientOcclusion = false; // "FX Ambient Occlusion Enabled"
  float mAmbientOcclusionRadius = 0.0f;
  bool mb2DShadow = false; // "2D Shadow Enabled"
  bool mbFXColor = false;  // "FX Color Enabled"
  bool mbFXLevels = false; // "FX Levels Enabled"
  bool mbOutline = false;  // the frame's outline switch
  float m2DShadowMinZ = 0.0f, m2DShadowMaxZ = 0.0f;
  // What materials and lights read of the scene.
  bool mbSpecularMultiplierEnabled = false; // "Specular Multiplier Enabled"
  float mSpecularExponentMultiplier = 1.0f;
  float mSpecularIntensityMultiplier = 1.0f;
  Color mSpecularColorMultiplier{1.0f, 1.0f, 1.0f, 1.0f};
  float mAOIntensity = 1.0f, mAOFalloff = 1.0f, mAOLightmap = 0.0f; // "FX Ambient Occlusion ..."
  Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};                       // "Shadow Color"
  Color mFXColorTint{1.0f, 1.0f, 1.0f, 1.0f};                       // "FX Color Tint"
  float mFXColorOpacity = 0.0f;                                     // "FX Color Opacity"
  bool mbHDRLightmaps = false;                                      // "HDR lightmaps Enabled"
  float mHDRLightmapsIntensity = 0.0f;
  Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f}; // "Ambient Color"
};

// A movie's current frame as three plane textures (its MoviePlayer, filled
// by the movie player's owner; "no movie" until then).
struct MovieRenderView {
  Z7Texture* mpPlanes[3] = {};
};

// What the light blocks read of a LightInstance, filled by its owner
// (RenderHooks::mLightView).
struct LightRenderView {
  enum Type : int32_t {
    kDirectional = 0,
    kPoint = 1,
    kLocalAmbient = 2,
    kDirectionalShadows = 3,
    kPointShadows = 4,
    kSpot = 5,
    kSpotMultiply = 6,
    kPointSimple = 7,
  };
  int32_t mType = kDirectional; // "Light Type"
  bool mbHasAgent = false;
  Transform mWorld;   // the light node's world rotation and position
  Vector3 mPosition;  // type 0: world position - 1000 x direction; 1, 2, 7: world position; else 0
  Vector3 mDirection; // the world rotation applied to (0, 0, 1)
  // "Light Color" (gamma to linear in gamma-correct mode) x "Light Dimmer",
  // with and without "Light Intensity"; alpha "Light Color Correction".
  Color mColor{0.0f, 0.0f, 0.0f, 0.0f};
  Color mColorNoIntensity{0.0f, 0.0f, 0.0f, 0.0f};
  float mIntensity = 0.0f, mIntensityDiffuse = 0.0f, mIntensitySpecular = 0.0f;
  float mMaxDistance = 0.0f, mMinDistance = 0.0f;
  float mColorCorrection = 0.0f;
  float mWrapAround = 0.0f; // kept above -0.999999
  bool mbDynamicOnLightMap = false;
  float mAmbientOcclusion = 0.0f;
  float mSpotOuterRadius = 0.0f; // radians
  // The per-layer shadow switches and the shadow cameras with their
  // intensity values.
  bool mbShadowLayers[8] = {};
  int32_t mShadowCameraCount = 0;
  CameraRenderView mShadowCameras[8];
  float mShadowCameraIntensity[8] = {};
  // "Light Spot Texture", resolved, and its transform keys.
  Z7Texture* mpSpotTexture = nullptr;
  Vector2 mSpotScale{1.0f, 1.0f}, mSpotShear, mSpotShearOrigin, mSpotRotateOrigin, mSpotTranslate;
  float mSpotRotate = 0.0f; // degrees
};

// What the light blocks read of a LightGroupInstance
// (RenderHooks::mLightGroupView).
struct LightGroupRenderView {
  LightInstance* mpSlots[4] = {};
  float mWeights[4] = {};
  std::vector<LightInstance*> mPointLights, mDirectionalLights, mSpotLights;
  LightInstance* mpAmbient = nullptr;
  Vector3 mSphereCenter; // object space
  float mSphereRadius = 0.0f;
};

// The scene's shadow-casting lights that reach an agent, in the shadow-light
// manager's order, with their shadow maps (RenderHooks::mShadowCasters).
// Fixed arrays: the view is filled for every receiving triangle set of
// every frame, so it takes nothing from the heap.
struct ShadowCastersRenderView {
  static constexpr int32_t kMaxCasters = 8, kMaxMaps = 8;
  struct Caster {
    LightInstance* mpLight = nullptr;
    Z7Texture* mpMaps[kMaxMaps] = {};
    int32_t mMapCount = 0;
  };
  Caster mCasters[kMaxCasters];
  int32_t mCount = 0;
};
