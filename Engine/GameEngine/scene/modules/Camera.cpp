// The camera: its life on the global lists, its keys, its push onto the
// scene's bottom camera layer, the module hook and the template.
#include "scene/modules/Camera.h"

#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySetFile.h"
#include "render/device/RenderViews.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/ModuleObject.h"

#include <cstring>
#include <iterator>

namespace {

// Index 0 holds every live camera; Camera derives from both list nodes, so a camera can also sit
// on the projection list at the same time.
LinkedList<Camera, 0>& AllCameras() {
  static LinkedList<Camera, 0> list;
  return list;
}
// Index 1 holds only the agent-less cameras that FindOrCreateForProjection makes.
LinkedList<Camera, 1>& ProjectionCameras() {
  static LinkedList<Camera, 1> list;
  return list;
}

// Set through SetEnvironment. While it is null, Environment() returns a default-constructed static
// instance that reports no game window.
CameraEnvironment* gEnvironment = nullptr;

// Limits v to the range 0..high. For example, Clamp(-0.5, 1) gives 0 and Clamp(3, 2) gives 2. A
// NaN fails v > 0, so it also gives 0.
float Clamp(float v, float high) { return v > 0.0f ? (v >= high ? high : v) : 0.0f; }

// One key of the table: its name, its type and default, and the setter it
// drives (none for "Exclude from Auto Director").
enum class KeyType { eFloat, eBool, eColor };
// At most one setter pointer is set per row. mpBoolRef exists because SetCullObjects takes bool&
// and so cannot fit the plain bool slot.
struct KeyRow {
  const char* mpName;
  KeyType mType;
  float mFloat;
  bool mBool;
  Color mColor;
  void (Camera::*mpFloat)(float);
  void (Camera::*mpBool)(bool);
  void (Camera::*mpBoolRef)(bool&);
  void (Camera::*mpColor)(const Color&);
};

// F, B and C fill the default and the setter slot that match the key type and leave the other
// slots empty.
constexpr KeyRow F(const char* name, float value, void (Camera::*setter)(float)) {
  return {name, KeyType::eFloat, value, false, Color(), setter, nullptr, nullptr, nullptr};
}
constexpr KeyRow B(const char* name, bool value, void (Camera::*setter)(bool)) {
  return {name, KeyType::eBool, 0.0f, value, Color(), nullptr, setter, nullptr, nullptr};
}
constexpr KeyRow C(const char* name, const Color& value, void (Camera::*setter)(const Color&)) {
  return {name, KeyType::eColor, 0.0f, false, value, nullptr, nullptr, nullptr, setter};
}

using Cam = Camera;
// The single source for both BindKeys and CreateModuleProps, so a row added here gets both a
// template default and a callback. "Cull Objects" is written out in full because its setter takes
// bool&, which B does not accept.
const KeyRow kKeys[] = {
    F("Field of View", 60.0f, &Cam::SetFieldOfView),
    F("Clip Plane - Near", 0.01f, &Cam::SetNearClip),
    F("Clip Plane - Far", 200.0f, &Cam::SetFarClip),
    B("Camera Push", false, &Cam::SetPushed),
    {"Cull Objects", KeyType::eBool, 0.0f, true, Color(), nullptr, nullptr, &Cam::SetCullObjects, nullptr},
    B("Depth Of Field Enabled", false, &Cam::SetDOFEnabled),
    F("Depth Of Field - Near", 2.0f, &Cam::SetDOFNear),
    F("Depth Of Field - Far", 4.0f, &Cam::SetDOFFar),
    F("Depth Of Field Fall Off - Near", 1.0f, &Cam::SetDOFNearRamp),
    F("Depth Of Field Fall Off - Far", 4.0f, &Cam::SetDOFFarRamp),
    B("Exclude from Auto Director", false, nullptr),
    B("FX Color Enabled", false, &Cam::SetFXColorActive),
    C("FX Color Tint", Color::Red, &Cam::SetFXColor),
    F("FX Color Opacity", 0.5f, &Cam::SetFXColorOpacity),
    B("FX Levels Enabled", false, &Cam::SetFXLevelsActive),
    F("FX Levels Black Point", 0.0f, &Cam::SetFXLevelsBlack),
    F("FX Levels White Point", 1.0f, &Cam::SetFXLevelsWhite),
    F("FX Levels Intensity", 1.0f, &Cam::SetFXLevelsIntensity),
    F("FX Levels Saturation R", 1.0f, &Cam::SetFXLevelsSaturationR),
    F("FX Levels Saturation G", 1.0f, &Cam::SetFXLevelsSaturationG),
    F("FX Levels Saturation B", 1.0f, &Cam::SetFXLevelsSaturationB),
    F("FX Levels Saturation RGB", 1.0f, &Cam::SetFXLevelsSaturationRGB),
    B("FX Radial Blur Enabled", false, &Cam::SetFXRadialBlurActive),
    F("FX Radial Blur Intensity", 1.0f, &Cam::SetFXRadialBlurIntensity),
    F("FX Radial Blur In Radius", 0.0f, &Cam::SetFXRadialBlurInnerRadius),
    F("FX Radial Blur Out Radius", 1.0f, &Cam::SetFXRadialBlurOuterRadius),
    C("FX Radial Blur Tint", Color::Red, &Cam::SetFXRadialBlurTint),
    F("FX Radial Blur Tint Intensity", 0.0f, &Cam::SetFXRadialBlurTintIntensity),
    F("FX Radial Blur Scale", 1.0f, &Cam::SetFXRadialBlurScale),
    B("FX Motion Blur Enabled", false, &Cam::SetFXMotionBlurEnabled),
    F("FX Motion Blur Intensity", 1.0f, &Cam::SetFXMotionBlurIntensity),
    B("FX Motion Blur Movement Threshold Enabled", true, &Cam::SetFXMotionBlurMovementThresholdEnabled),
    F("FX Motion Blur Movement Threshold", 8.0f, &Cam::SetFXMotionBlurMovementThreshold),
    B("FX Motion Blur Rotation Threshold Enabled", true, &Cam::SetFXMotionBlurRotationThresholdEnabled),
    F("FX Motion Blur Rotation Threshold", 12.0f, &Cam::SetFXMotionBlurRotationThreshold),
    B("FX Delay Motion Blur", false, &Cam::SetFXDelayMotionBlur),
};
// Guards the key count that the header comments rely on; adding or removing a row means updating
// this check too.
static_assert(std::size(kKeys) == 36);

// Every creation path below goes through a Camera constructor, so each object the meta system
// makes joins the all-cameras list.
void* NewCamera() { return new Camera(); }
void DeleteCamera(void* object) { delete static_cast<Camera*>(object); }
void ConstructCamera(void* memory) { new (memory) Camera(); }
void CopyCamera(void* memory, const void* source) { new (memory) Camera(*static_cast<const Camera*>(source)); }
void DestroyCamera(void* object) { static_cast<Camera*>(object)->~Camera(); }

} // namespace

int32_t CameraEnvironment::GetFrameNumber() { return int32_t(FrameClock::GetFrameCount()); }

void Camera::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{&NewCamera,  &DeleteCamera,  &ConstructCamera,
                                                     &CopyCamera, &DestroyCamera, nullptr};
  d.mpFunctions = &kFunctions;
  // Sized for the 23 rows passed below. Camera fields not listed here, such as saturation, motion
  // blur and ortho bounds, are not described to the meta system.
  static MetaMemberDescription members[23];
  SetMetaMembers(d, members,
                 {MetaMemberRow{"mpAgent", int32_t(offsetof(Camera, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
                  META_MEMBER(Camera, mHFOV),
                  META_MEMBER(Camera, mNearClip),
                  META_MEMBER(Camera, mFarClip),
                  META_MEMBER(Camera, mDOFNear),
                  META_MEMBER(Camera, mDOFFar),
                  META_MEMBER(Camera, mDOFNearRamp),
                  META_MEMBER(Camera, mDOFFarRamp),
                  META_MEMBER(Camera, mbDOFEnabled),
                  META_MEMBER(Camera, mFXColorActive),
                  META_MEMBER(Camera, mFXColor),
                  META_MEMBER(Camera, mFXColorOpacity),
                  META_MEMBER(Camera, mFXLevelsActive),
                  META_MEMBER(Camera, mFXLevelsBlack),
                  META_MEMBER(Camera, mFXLevelsWhite),
                  META_MEMBER(Camera, mFXLevelsIntensity),
                  META_MEMBER(Camera, mFXRadialBlurActive),
                  META_MEMBER(Camera, mFXRadialBlurInnerRadius),
                  META_MEMBER(Camera, mFXRadialBlurOuterRadius),
                  META_MEMBER(Camera, mFXRadialBlurIntensity),
                  META_MEMBER(Camera, mFXRadialBlurTint),
                  META_MEMBER(Camera, mFXRadialBlurTintIntensity),
                  META_MEMBER(Camera, mFXRadialBlurScale)});
}

// Joins only the all-cameras list. The projection list is joined only in
// FindOrCreateForProjection.
Camera::Camera() { AllCameras().PushBack(this); }

Camera::Camera(const Camera& other)
    : WeakPointerID(),
      NodeListener(),
      ListNode<Camera, 0>(),
      ListNode<Camera, 1>(),
      mViewMatrix(other.mViewMatrix),
      mProjectionMatrix(other.mProjectionMatrix),
      mProjectionFrame(other.mProjectionFrame),
      mHFOV(other.mHFOV),
      mNearClip(other.mNearClip),
      mFarClip(other.mFarClip),
      mbCullObjects(other.mbCullObjects),
      mbFixedProjection(other.mbFixedProjection),
      mbProjectionLocked(other.mbProjectionLocked),
      mOrthoLeft(other.mOrthoLeft),
      mOrthoRight(other.mOrthoRight),
      mOrthoBottom(other.mOrthoBottom),
      mOrthoTop(other.mOrthoTop),
      mOrthoNear(other.mOrthoNear),
      mOrthoFar(other.mOrthoFar),
      mFXColorActive(other.mFXColorActive),
      mFXColor(other.mFXColor),
      mFXColorOpacity(other.mFXColorOpacity),
      mFXLevelsActive(other.mFXLevelsActive),
      mFXLevelsBlack(other.mFXLevelsBlack),
      mFXLevelsWhite(other.mFXLevelsWhite),
      mFXLevelsIntensity(other.mFXLevelsIntensity),
      mFXLevelsSaturationR(other.mFXLevelsSaturationR),
      mFXLevelsSaturationG(other.mFXLevelsSaturationG),
      mFXLevelsSaturationB(other.mFXLevelsSaturationB),
      mFXLevelsSaturationRGB(other.mFXLevelsSaturationRGB),
      mFXRadialBlurActive(other.mFXRadialBlurActive),
      mFXRadialBlurInnerRadius(other.mFXRadialBlurInnerRadius),
      mFXRadialBlurOuterRadius(other.mFXRadialBlurOuterRadius),
      mFXRadialBlurIntensity(other.mFXRadialBlurIntensity),
      mFXRadialBlurTint(other.mFXRadialBlurTint),
      mFXRadialBlurTintIntensity(other.mFXRadialBlurTintIntensity),
      mFXRadialBlurScale(other.mFXRadialBlurScale),
      mbFXMotionBlurEnabled(other.mbFXMotionBlurEnabled),
      mFXMotionBlurIntensity(other.mFXMotionBlurIntensity),
      mbFXMotionBlurMovementThresholdEnabled(other.mbFXMotionBlurMovementThresholdEnabled),
      mFXMotionBlurMovementThreshold(other.mFXMotionBlurMovementThreshold),
      mbFXMotionBlurRotationThresholdEnabled(other.mbFXMotionBlurRotationThresholdEnabled),
      mFXMotionBlurRotationThreshold(other.mFXMotionBlurRotationThreshold),
      mbFXDelayMotionBlur(other.mbFXDelayMotionBlur),
      mbViewDirty(other.mbViewDirty),
      mDOFNear(other.mDOFNear),
      mDOFFar(other.mDOFFar),
      mDOFNearRamp(other.mDOFNearRamp),
      mDOFFarRamp(other.mDOFFarRamp),
      mbDOFEnabled(other.mbDOFEnabled),
      mShadowScale(other.mShadowScale) {
  // The plane arrays cannot be copied in the initializer list, so they are copied here.
  std::copy(std::begin(other.mViewPlanes), std::end(other.mViewPlanes), mViewPlanes);
  std::copy(std::begin(other.mWorldPlanes), std::end(other.mWorldPlanes), mWorldPlanes);
  std::copy(std::begin(other.mLocalPlanes), std::end(other.mLocalPlanes), mLocalPlanes);
  // Joins the list only after every field has been copied.
  AllCameras().PushBack(this);
}

Camera::~Camera() {
  // Pops from the scene while mpAgent is still set, because the scene is reached through the
  // agent. mbPushed is cleared even when no scene is found.
  if (mbPushed) {
    if (Agent* agent = mpAgent.Get())
      if (Scene* scene = agent->GetScene()) scene->PopCamera(this);
    mbPushed = false;
  }
  if (Agent* agent = mpAgent.Get())
    if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
  // Unlinks only from list 0. DeleteProjectionCameras removes its cameras from list 1 before
  // deleting them.
  AllCameras().Remove(this);
  mpScene = nullptr;
  mpAgent = nullptr;
}

void Camera::SetEnvironment(CameraEnvironment* environment) { gEnvironment = environment; }

CameraEnvironment& Camera::Environment() {
  static CameraEnvironment none;
  return gEnvironment ? *gEnvironment : none;
}

const LinkedList<Camera, 0>& Camera::GetAllCameras() { return AllCameras(); }
const LinkedList<Camera, 1>& Camera::GetProjectionCameras() { return ProjectionCameras(); }

void Camera::DeleteProjectionCameras() {
  // Takes the head again on each pass and unlinks it before the delete, so the list never holds a
  // destroyed node. The loop ends when the list is empty.
  while (Camera* camera = ProjectionCameras().GetHead()) {
    ProjectionCameras().Remove(camera);
    delete camera;
  }
}

// The match is bytewise, so -0.0 and 0.0 count as different entries while identical NaN bits count
// as equal.
Camera* Camera::FindOrCreateForProjection(const Matrix4& projection) {
  for (Camera* c = ProjectionCameras().GetHead(); c; c = LinkedList<Camera, 1>::Next(c))
    if (std::memcmp(c->mProjectionMatrix.m, projection.m, sizeof projection.m) == 0) return c;
  // A new camera is fixed and locked, with an identity view and no agent, and it sits on both
  // lists.
  auto* camera = new Camera();
  camera->mbFixedProjection = true;
  camera->mbProjectionLocked = true;
  camera->mProjectionMatrix = projection;
  camera->mViewMatrix.SetIdentity();
  ProjectionCameras().PushBack(camera);
  return camera;
}

// ------------------------------------------------------------ binding

void Camera::SetAgentWithoutKeys(const Ptr<Agent>& agent) {
  // Stops listening to the previous node first, so rebinding never leaves the camera attached to
  // two nodes.
  NodeListener::Detach();
  mpAgent = agent.Get();
  // Set the same way as in NodeChanged, because the view matrix depends on the agent's node.
  mbViewDirty = true;
  // A null agent leaves the camera detached with mpAgent null, while mpScene keeps its previous
  // value.
  if (!agent) return;
  if (Node* node = agent->GetNode()) node->AddListener(this);
  mpScene = agent->GetScene();
}

void Camera::SetAgent(const Ptr<Agent>& agent) {
  // Runs first so that mpAgent and mpScene are set before any callback fires; SetPushed and the FX
  // colour setters need the scene.
  SetAgentWithoutKeys(agent);
  if (!agent) return;
  PropertySet* props = agent->mhAgentProps.GetObject();
  if (!props) return;
  BindKeys(props);
  // Pushes every current key value through the new callbacks, which brings all mirrored fields in
  // line with the property set.
  props->CallAllCallbacks(this);
}

void Camera::BindKeys(PropertySet* props) {
  for (const KeyRow& row : kKeys) {
    FunctionBase* callback = nullptr;
    // The callback's value type follows the setter slot. "Exclude from Auto Director" has no
    // setter, so it gets no callback.
    if (row.mpFloat) callback = new Method1<Camera, float, Ptr<Camera>>(this, row.mpFloat);
    else if (row.mpBool) callback = new Method1<Camera, bool, Ptr<Camera>>(this, row.mpBool);
    else if (row.mpBoolRef) callback = new Method1<Camera, bool, Ptr<Camera>>(this, row.mpBoolRef);
    else if (row.mpColor) callback = new Method1<Camera, Color, Ptr<Camera>>(this, row.mpColor);
    if (callback) props->AddKeyCallback(Symbol(row.mpName), callback);
  }
}

void Camera::SetPushed(bool pushed) {
  // Repeated deliveries of the same value never push or pop twice. mbPushed changes even without a
  // scene, and no push happens in that case.
  if (pushed == mbPushed) return;
  mbPushed = pushed;
  Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
  if (!scene) return;
  if (pushed) scene->PushCamera(this);
  else scene->PopCamera(this);
}

void Camera::MakeSoleBottomLayerCamera() {
  Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
  if (!scene) return;
  // Gives the scene's bottom camera layer this camera. This does nothing without an agent, a scene
  // or a bottom layer.
  if (CameraLayer* layer = scene->GetBottomCameraLayer()) layer->SetCamera(this);
}

void Camera::ClearDelayMotionBlur() {
  if (!mbFXDelayMotionBlur || !mpAgent) return;
  PropertySet* props = mpAgent->mhAgentProps.GetObject();
  if (!props) return;
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  // Writes through the agent's key rather than the field, so the bound callback carries false back
  // into mbFXDelayMotionBlur. holder receives the set that holds the key.
  props->GetKeyInfo(Symbol("FX Delay Motion Blur"), &info, &holder, PropertySet::kFindOrCreate);
  if (!info || !holder) return;
  const bool off = false;
  info->SetValue(holder, &off, GetMetaClassDescription<bool>());
}

// ------------------------------------------------------------ key setters

void Camera::SetFXColorActive(bool on) {
  // A render update is posted only on a real change, and only once a scene is known.
  if (on == mFXColorActive) return;
  mFXColorActive = on;
  if (mpScene) mpScene->PostRenderUpdate(0x1);
}

void Camera::SetFXColor(const Color& c) {
  // Compares the colours bytewise, so any channel that differs counts as a change.
  if (std::memcmp(&c, &mFXColor, sizeof c) == 0) return;
  mFXColor = c;
  if (mpScene) mpScene->PostRenderUpdate(0x1);
}

void Camera::SetFXColorOpacity(float v) {
  if (v == mFXColorOpacity) return;
  mFXColorOpacity = v;
  if (mpScene) mpScene->PostRenderUpdate(0x1);
}

// Limited to 0..2. For example, 3.5 becomes 2 and -1 becomes 0.
void Camera::SetFXRadialBlurIntensity(float v) { mFXRadialBlurIntensity = Clamp(v, 2.0f); }
void Camera::SetFXRadialBlurTintIntensity(float v) { mFXRadialBlurTintIntensity = Clamp(v, 2.0f); }

// Keeps inner strictly below outer; an out-of-order value is dropped, not adjusted. With outer at
// 1, an input of 1.5 clamps to 1, which is not below 1, so inner is unchanged.
void Camera::SetFXRadialBlurInnerRadius(float v) {
  v = Clamp(v, 1.0f);
  if (v < mFXRadialBlurOuterRadius) mFXRadialBlurInnerRadius = v;
}

// Rows run in table order, with inner before outer. Starting from the defaults 0 and 1, keys of in
// 0.6 and out 0.4 give inner 0.6, then 0.4 > 0.6 fails, so outer stays 1.
void Camera::SetFXRadialBlurOuterRadius(float v) {
  v = Clamp(v, 1.0f);
  if (v > mFXRadialBlurInnerRadius) mFXRadialBlurOuterRadius = v;
}

// The argument order is far, near, farRamp, nearRamp in both this getter and SetDepthOfField.
void Camera::GetDepthOfField(float& far, float& near, float& farRamp, float& nearRamp) const {
  far = mDOFFar;
  near = mDOFNear;
  farRamp = mDOFFarRamp;
  nearRamp = mDOFNearRamp;
}

void Camera::SetDepthOfField(float far, float near, float farRamp, float nearRamp) {
  mDOFFar = far;
  mDOFNear = near;
  mDOFFarRamp = farRamp;
  mDOFNearRamp = nearRamp;
}

Transform Camera::GetWorldTransform() const {
  Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
  // Without an agent or node, this returns a default Transform.
  return node ? node->GetGlobalTransform() : Transform();
}

bool Camera::FillRenderView(Camera* camera, CameraRenderView& view) {
  if (!camera) return false;
  view.mView = camera->GetViewMatrix();
  view.mProjection = camera->GetProjectionMatrix();
  // Without a game window the camera leaves both angles untouched, so view keeps whatever values
  // it already had.
  camera->GetFieldOfView(view.mFovHorizontal, view.mFovVertical);
  view.mFarClip = camera->GetFarClip();
  // mbHasAgent is false for agent-less cameras such as projection cameras, whose mAgentWorld is
  // then the default transform.
  view.mbHasAgent = camera->GetAgent() != nullptr;
  view.mAgentWorld = camera->GetWorldTransform();
  view.mpScene = camera->GetScene();
  view.mbDOFEnabled = camera->IsDOFEnabled();
  camera->GetDepthOfField(view.mDOFFar, view.mDOFNear, view.mDOFFarRamp, view.mDOFNearRamp);
  view.mbFXColorActive = camera->GetFXColorActive();
  view.mbFXLevelsActive = camera->GetFXLevelsActive();
  view.mbFXRadialBlurActive = camera->GetFXRadialBlurActive();
  view.mbFXMotionBlurEnabled = camera->GetFXMotionBlurEnabled();
  view.mFXColor = camera->GetFXColor();
  view.mFXColorOpacity = camera->GetFXColorOpacity();
  return true;
}

// ------------------------------------------------------------ the module

void CameraModule::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  AddModuleObject<Camera>(agent, moduleTemplate);
}

void CameraModule::CreateModuleProps(PropertySet& props) {
  // Writes each row's default according to its type, in table order.
  for (const KeyRow& row : kKeys) {
    const Symbol key(row.mpName);
    switch (row.mType) {
      case KeyType::eFloat: props.SetKeyValue(key, &row.mFloat, true); break;
      case KeyType::eBool: props.SetKeyValue(key, &row.mBool, true); break;
      case KeyType::eColor: props.SetKeyValue(key, &row.mColor, true); break;
    }
  }
}

bool CameraModule::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

bool CameraDistanceLess(Agent* reference, Camera* a, Camera* b) {
  Agent* agentA = a ? a->GetAgent() : nullptr;
  Agent* agentB = b ? b->GetAgent() : nullptr;
  // Returns false whenever the reference agent or either camera's agent is missing.
  if (!reference || !agentA || !agentB) return false;
  const Vector3 r = reference->GetNode()->GetGlobalPosition();
  // Compares the distances from the reference agent's world position to each camera agent's world
  // position.
  return Distance(r, agentA->GetNode()->GetGlobalPosition()) < Distance(r, agentB->GetNode()->GetGlobalPosition());
}
