#pragma once
#include "core/Color.h"
#include "core/Geometry.h"
#include "core/LinkedList.h"
#include "core/Matrix4.h"
#include "core/Ptr.h"
#include "core/Rect.h"
#include "core/WeakPtr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"
#include "scene/agent/Node.h"

struct CameraRenderView;

#include <cstdint>
#include <limits>

class Agent;
class Scene;
struct MetaClassDescription;

// What cameras read of the screen: whether the game window exists, its
// display rectangle, the render viewport and the letterbox switch with its
// aspect, the target viewport and the frame number. The default has no game
// window (start-up installs one that reads the window and the device);
// tests inject their own.
class CameraEnvironment {
public:
  virtual ~CameraEnvironment() = default;
  virtual bool HasGameWindow() { return false; }
  virtual Rect GetGameWindowRect() { return Rect(); }
  virtual Rect GetRenderViewport() { return GetGameWindowRect(); }
  virtual bool IsLetterboxed() { return false; }
  virtual float GetRenderAspect() { return 1.7777778f; }
  virtual Rect GetTargetViewport() { return GetRenderViewport(); }
  // The frame clock's frame counter.
  virtual int32_t GetFrameNumber();
};

// The camera module's object on a camera agent's node (object data under
// the empty Symbol), and the agent-less cameras made for a given
// projection. Its fields mirror the 35 camera keys of the agent's property
// set; the view data goes out of date whenever the agent's node moves.
// Matrices are row-vector, right-handed, depth 0 to 1; camera space looks
// along +Z with +Y up and +X on the screen's left. Every live camera is on
// one global list. Main thread only.
class Camera : public WeakPointerID, public NodeListener, public ListNode<Camera, 0>, public ListNode<Camera, 1> {
public:
  static constexpr char kMetaTypeName[] = "class Camera";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // mViewPlanes, camera space.
  enum ViewPlane { eNear, eFar, eLeft, eRight, eTop, eBottom, eUpperHalf, eLowerHalf, kViewPlaneCount };
  // mWorldPlanes and mLocalPlanes.
  enum FrustumPlane { eFrustumNear, eFrustumLeft, eFrustumRight, eFrustumTop, eFrustumBottom, kFrustumPlaneCount };

  Camera();
  // Settings, matrices and planes of the source; the copy joins the camera
  // list at the tail with its own weak slot, without agent, listener link,
  // push or projection-list link.
  Camera(const Camera& other);
  Camera& operator=(const Camera&) = delete;
  ~Camera() override;

  static void SetEnvironment(CameraEnvironment* environment); // null: the default
  static CameraEnvironment& Environment();

  static const LinkedList<Camera, 0>& GetAllCameras();
  static const LinkedList<Camera, 1>& GetProjectionCameras();

  // ---- binding (the module hook, keys, push)
  void SetAgent(const Ptr<Agent>& agent);
  void SetAgentWithoutKeys(const Ptr<Agent>& agent);
  Agent* GetAgent() const { return mpAgent.Get(); }
  Scene* GetScene() const { return mpScene.Get(); }
  void NodeChanged() override { mbViewDirty = true; }
  void MakeSoleBottomLayerCamera();
  // "FX Delay Motion Blur" back to false through the agent's key.
  void ClearDelayMotionBlur();
  static void DeleteProjectionCameras();

  // ---- key setters
  void SetFieldOfView(float degrees);
  void SetNearClip(float n);
  void SetFarClip(float f);
  void SetPushed(bool pushed);
  void SetCullObjects(bool& cull) { mbCullObjects = cull; }
  void SetDOFEnabled(bool on) { mbDOFEnabled = on; }
  void SetDOFNear(float v) { mDOFNear = v; }
  void SetDOFFar(float v) { mDOFFar = v; }
  void SetDOFNearRamp(float v) { mDOFNearRamp = v; }
  void SetDOFFarRamp(float v) { mDOFFarRamp = v; }
  void SetFXColorActive(bool on);
  void SetFXColor(const Color& c);
  void SetFXColorOpacity(float v);
  void SetFXLevelsActive(bool on) { mFXLevelsActive = on; }
  void SetFXLevelsBlack(float v) { mFXLevelsBlack = v; }
  void SetFXLevelsWhite(float v) { mFXLevelsWhite = v; }
  void SetFXLevelsIntensity(float v) { mFXLevelsIntensity = v; }
  void SetFXLevelsSaturationR(float v) { mFXLevelsSaturationR = v; }
  void SetFXLevelsSaturationG(float v) { mFXLevelsSaturationG = v; }
  void SetFXLevelsSaturationB(float v) { mFXLevelsSaturationB = v; }
  void SetFXLevelsSaturationRGB(float v) { mFXLevelsSaturationRGB = v; }
  void SetFXRadialBlurActive(bool on) { mFXRadialBlurActive = on; }
  void SetFXRadialBlurIntensity(float v);
  void SetFXRadialBlurInnerRadius(float v);
  void SetFXRadialBlurOuterRadius(float v);
  void SetFXRadialBlurTint(const Color& c) { mFXRadialBlurTint = c; }
  void SetFXRadialBlurTintIntensity(float v);
  void SetFXRadialBlurScale(float v) { mFXRadialBlurScale = v > 0.0f ? v : 0.0f; }
  void SetFXMotionBlurEnabled(bool on) { mbFXMotionBlurEnabled = on; }
  void SetFXMotionBlurIntensity(float v) { mFXMotionBlurIntensity = v; }
  void SetFXMotionBlurMovementThresholdEnabled(bool on) { mbFXMotionBlurMovementThresholdEnabled = on; }
  void SetFXMotionBlurMovementThreshold(float v) { mFXMotionBlurMovementThreshold = v; }
  void SetFXMotionBlurRotationThresholdEnabled(bool on) { mbFXMotionBlurRotationThresholdEnabled = on; }
  void SetFXMotionBlurRotationThreshold(float v) { mFXMotionBlurRotationThreshold = v; }
  void SetFXDelayMotionBlur(bool on) { mbFXDelayMotionBlur = on; }

  // ---- reads for the render side
  void GetDepthOfField(float& far, float& near, float& farRamp, float& nearRamp) const;
  void SetDepthOfField(float far, float near, float farRamp, float nearRamp);
  float GetHFOV() const { return mHFOV; }
  float GetNearClip() const { return mNearClip; }
  float GetFarClip() const { return mFarClip; }
  bool GetCullObjects() const { return mbCullObjects; }
  bool IsPushed() const { return mbPushed; }
  bool IsFixedProjection() const { return mbFixedProjection; }
  bool IsDOFEnabled() const { return mbDOFEnabled; }
  float GetShadowScale() const { return mShadowScale; }
  void SetShadowScale(float s) { mShadowScale = s; }
  bool GetFXColorActive() const { return mFXColorActive; }
  const Color& GetFXColor() const { return mFXColor; }
  float GetFXColorOpacity() const { return mFXColorOpacity; }
  bool GetFXLevelsActive() const { return mFXLevelsActive; }
  float GetFXLevelsBlack() const { return mFXLevelsBlack; }
  float GetFXLevelsWhite() const { return mFXLevelsWhite; }
  float GetFXLevelsIntensity() const { return mFXLevelsIntensity; }
  float GetFXLevelsSaturationR() const { return mFXLevelsSaturationR; }
  float GetFXLevelsSaturationG() const { return mFXLevelsSaturationG; }
  float GetFXLevelsSaturationB() const { return mFXLevelsSaturationB; }
  float GetFXLevelsSaturationRGB() const { return mFXLevelsSaturationRGB; }
  bool GetFXRadialBlurActive() const { return mFXRadialBlurActive; }
  float GetFXRadialBlurInnerRadius() const { return mFXRadialBlurInnerRadius; }
  float GetFXRadialBlurOuterRadius() const { return mFXRadialBlurOuterRadius; }
  float GetFXRadialBlurIntensity() const { return mFXRadialBlurIntensity; }
  const Color& GetFXRadialBlurTint() const { return mFXRadialBlurTint; }
  float GetFXRadialBlurTintIntensity() const { return mFXRadialBlurTintIntensity; }
  float GetFXRadialBlurScale() const { return mFXRadialBlurScale; }
  bool GetFXMotionBlurEnabled() const { return mbFXMotionBlurEnabled; }
  float GetFXMotionBlurIntensity() const { return mFXMotionBlurIntensity; }
  bool GetFXMotionBlurMovementThresholdEnabled() const { return mbFXMotionBlurMovementThresholdEnabled; }
  float GetFXMotionBlurMovementThreshold() const { return mFXMotionBlurMovementThreshold; }
  bool GetFXMotionBlurRotationThresholdEnabled() const { return mbFXMotionBlurRotationThresholdEnabled; }
  float GetFXMotionBlurRotationThreshold() const { return mFXMotionBlurRotationThreshold; }
  bool GetFXDelayMotionBlur() const { return mbFXDelayMotionBlur; }
  // The agent's world transform (identity without an agent).
  Transform GetWorldTransform() const;
  // What the draw pipeline reads of the camera (RenderHooks::mCameraView);
  // false for a null camera.
  static bool FillRenderView(Camera* camera, CameraRenderView& view);

  // ---- projection, frustum and picking (scene/modules/CameraMath.cpp)
  // Both outputs untouched without a game window.
  void GetFieldOfView(float& horizontal, float& vertical) const;
  const Matrix4& GetProjectionMatrix();
  const Matrix4& GetViewMatrix();
  // Null for a fixed-projection camera without agent.
  const Plane* GetWorldFrustumPlanes();
  const Plane* GetViewPlanes() const { return mViewPlanes; }
  const Plane* GetLocalPlanes() const { return mLocalPlanes; }
  void SetOrthographic(float left, float right, float top, float bottom, float near, float far);
  void SetFixedProjection(bool fixed);
  static Camera* FindOrCreateForProjection(const Matrix4& projection);
  static void UpdateAllProjections();
  void UpdateSidePlanes(bool fixed, float horizontal, float vertical);
  void UpdateWorldFrustum();

  bool IsPointInViewFrustum(const Vector3& p) const;
  bool IsSphereInFrustum(const Sphere& sphere, const Transform& transform, const Vector3& scale);
  bool IsBoxInFrustum(const BoundingBox& box, const Transform& transform, const Vector3& scale);
  bool IsBoxInsideFrustumUncached(const BoundingBox& box, const Transform& transform, const Vector3& scale);
  bool IsSphereInHalfFrustum(const Sphere& sphere, const Transform& transform, const Vector3& scale, bool upper);
  bool IsBoxInHalfFrustum(const BoundingBox& box, const Transform& transform, const Vector3& scale, bool upper);
  void TransformFrustumPlanesToLocal(const Transform& transform);
  bool IsLocalBoxInFrustum(const BoundingBox& box) const;
  bool IsScaledLocalBoxInFrustum(const BoundingBox& box, const Vector3& scale) const;
  bool IsLocalBoxInsideFrustum(const BoundingBox& box) const;
  bool IsScaledLocalBoxInsideFrustum(const BoundingBox& box, const Vector3& scale) const;

  Vector3 WorldPosToViewportPos(const Vector3& world);
  Vector3 ScreenPosToWorldPos(int32_t x, int32_t y, float depth, bool relative);
  Vector3 ScreenPosToNearPlanePos(int32_t x, int32_t y, bool relative) {
    return ScreenPosToWorldPos(x, y, mNearClip, relative);
  }
  Vector3 ViewportPosToWorldDir(int32_t x, int32_t y);
  Vector3 ScreenPosToWorldDir(int32_t x, int32_t y);
  static Vector2 WindowPosToViewportPos(const Vector2& pos);
  static Vector2 ViewportFractionToPixels(const Vector2& fraction);
  float GetPixelScale(const Vector3& world);
  float GetPixelScaleClamped(const Vector3& world, float maximum, float minimum);
  float GetDistanceForPixelWidth(int32_t pixels);
  bool FitOrthographicToSphere(const Sphere& sphere, const Vector3& direction);

  // The screen rectangle: the render viewport while letterboxed, else the
  // game window's display rectangle.
  static Rect GetScreenRect();
  static float GetAspectRatio();

  Matrix4 mViewMatrix;
  Matrix4 mProjectionMatrix;
  int32_t mProjectionFrame = -1; // no frame has it yet
  Ptr<Agent> mpAgent;
  Ptr<Scene> mpScene;
  float mHFOV = -1.0f;
  float mNearClip = -1.0f;
  float mFarClip = -1.0f;
  bool mbCullObjects = false;
  bool mbFixedProjection = false;
  bool mbProjectionLocked = false;
  float mOrthoLeft = 0.0f, mOrthoRight = 1.0f, mOrthoBottom = 0.0f, mOrthoTop = 1.0f, mOrthoNear = 0.0f,
        mOrthoFar = 1.0f;
  bool mFXColorActive = false;
  Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mFXColorOpacity = 0.0f;
  bool mFXLevelsActive = false;
  float mFXLevelsBlack = 0.0f, mFXLevelsWhite = 0.0f, mFXLevelsIntensity = 0.0f;
  float mFXLevelsSaturationR = 0.0f, mFXLevelsSaturationG = 0.0f, mFXLevelsSaturationB = 0.0f,
        mFXLevelsSaturationRGB = 0.0f;
  bool mFXRadialBlurActive = false;
  float mFXRadialBlurInnerRadius = 0.0f;
  float mFXRadialBlurOuterRadius = 1.0f;
  float mFXRadialBlurIntensity = 0.0f;
  Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
  float mFXRadialBlurTintIntensity = 0.0f, mFXRadialBlurScale = 0.0f;
  bool mbFXMotionBlurEnabled = false;
  float mFXMotionBlurIntensity = 0.0f;
  bool mbFXMotionBlurMovementThresholdEnabled = false;
  float mFXMotionBlurMovementThreshold = 0.0f;
  bool mbFXMotionBlurRotationThresholdEnabled = false;
  float mFXMotionBlurRotationThreshold = 0.0f;
  bool mbFXDelayMotionBlur = false;
  Plane mViewPlanes[kViewPlaneCount];
  bool mbPushed = false;
  bool mbViewDirty = true;
  Plane mWorldPlanes[kFrustumPlaneCount];
  Plane mLocalPlanes[kFrustumPlaneCount];
  float mDOFNear = 2.0f, mDOFFar = 4.0f, mDOFNearRamp = 1.0f, mDOFFarRamp = 4.0f;
  bool mbDOFEnabled = false;
  float mShadowScale = 1.0f;

private:
  // The vertical angle GetFieldOfView gives while a game window exists.
  float VerticalFieldOfView() const { return float(double(mHFOV) / 1.3333333730697632 * 0.01745329238474369); }
  // tan(vertical / 2), remembered for the last angle: the screen mappings
  // run once per point and the angle rarely changes.
  float TanHalfVertical(float vertical);

  float mTanAngle = std::numeric_limits<float>::quiet_NaN();
  float mTanHalf = 0.0f;
  void BindKeys(PropertySet* props);
  void UpdateFixedProjection();
  // The five planes of a half frustum (upper or lower) in world space.
  void HalfFrustumWorldPlanes(bool upper, Plane (&out)[kFrustumPlaneCount]);
  // The five camera-space planes near, left, right, top, bottom.
  void FrustumViewPlanes(Plane (&out)[kFrustumPlaneCount]) const;
};

// The camera module: its dispatcher hook and its template.
class CameraModule {
public:
  // Makes and binds a camera for an agent that descends from the template.
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The 36 keys of "module_camera.prop" with their defaults, in table
  // order, into an empty set.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  static constexpr const char* kTemplateName = "module_camera.prop";
};

// With the world positions of the three agents: |reference - A| < |reference - B|.
bool CameraDistanceLess(Agent* reference, Camera* a, Camera* b);
