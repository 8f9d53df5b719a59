#pragma once
// What the draw pipeline reads of a camera and of a scene, filled by their
// owners through RenderHooks (mCameraView, mSceneView): the render device
// sits below both and sees them only through these views.
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

class Camera;
class Scene;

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
};
