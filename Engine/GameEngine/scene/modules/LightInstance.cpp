// The light module: the light's key bindings, its groups, its queries and
// its light cameras.
#include "scene/modules/LightInstance.h"

#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderViews.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/Camera.h"
#include "scene/modules/LightGroup.h"

#include <cstdio>

namespace {

using Light = LightInstance;

// One key and the bound setter that takes its value.
struct LightKeyRow {
  // Key text, turned into a Symbol when the light binds its callbacks.
  const char* mpName;
  // Makes a new bound setter for the given light; each row's function differs only in its template
  // arguments.
  FunctionBase* (*mpMake)(Light* light);
};

// The setter is a template argument, so each instantiation is a plain function with no captured
// state and its address fits the constant table below.
template <class T, void (Light::*Setter)(T)>
FunctionBase* Bind(Light* light) {
  return new Method1<Light, T, Ptr<Light>>(light, Setter);
}

// The type must be exactly the setter's parameter type, or the pointer-to-member template argument
// fails to match and the row does not compile.
#define LIGHT_KEY(name, type, setter) \
  LightKeyRow { name, &Bind<type, &Light::setter> }

// In the order the light binds them.
const LightKeyRow kLightKeys[] = {
    LIGHT_KEY("Light Color", Color, SetColor),
    LIGHT_KEY("Light Key Light", bool, SetKeyLight),
    LIGHT_KEY("Light Intensity", float, SetIntensity),
    LIGHT_KEY("Light Intensity Diffuse", float, SetDiffuseIntensity),
    LIGHT_KEY("Light Intensity Specular", float, SetSpecularIntensity),
    LIGHT_KEY("Light Max Distance", float, SetMaxDistance),
    LIGHT_KEY("Light Min Distance", float, SetMinDistance),
    LIGHT_KEY("Light Dimmer", float, SetDimmer),
    LIGHT_KEY("Light Color Correction", float, SetColorCorrection),
    LIGHT_KEY("Light Type", LightType, SetLightType),
    LIGHT_KEY("Light Groups", Set<String>, SetGroups),
    LIGHT_KEY("Light Turned On", bool, SetTurnedOn),
    LIGHT_KEY("Light Wrap Around", float, SetWrapAround),
    LIGHT_KEY("Dynamic on LightMap", bool, SetDynamicOnLightMap),
    LIGHT_KEY("Light Spot Inner Radius", float, SetSpotInnerRadius),
    LIGHT_KEY("Light Spot Outer Radius", float, SetSpotOuterRadius),
    LIGHT_KEY("Light Ambient Occlusion", float, SetAmbientOcclusion),
    LIGHT_KEY("Light Spot Texture", Handle<Z7Texture>, SetSpotTexture),
    LIGHT_KEY("Light Spot Texture Translate", Vector2, SetSpotTextureTranslate),
    LIGHT_KEY("Light Spot Texture Scale", Vector2, SetSpotTextureScale),
    LIGHT_KEY("Light Spot Texture Shear", Vector2, SetSpotTextureShear),
    LIGHT_KEY("Light Spot Texture Shear Origin", Vector2, SetSpotTextureShearOrigin),
    LIGHT_KEY("Light Spot Texture Rotate", float, SetSpotTextureRotate),
    LIGHT_KEY("Light Spot Texture Rotate Origin", Vector2, SetSpotTextureRotateOrigin),
};
#undef LIGHT_KEY

// The nearest single-precision value to -0.999999.
constexpr float kMinWrapAround = -0.999999f;

// The key Symbol is built from the text on each call; the value is passed by address.
template <class T>
void PutLightKey(PropertySet& props, const char* key, const T& value) {
  props.SetKeyValue(Symbol(key), &value, true);
}

// Stores a differing value and tells the groups; != so that NaN always
// counts as a change.
template <class T>
void StoreAndNotify(Light& light, T& member, const T& value, int kind) {
  // Equal values return before any store, so feeding a light the value it already holds marks no
  // group dirty.
  if (!(member != value)) return;
  member = value;
  // The store comes first, so anything the notification reaches sees the new value.
  light.NotifyGroups(kind);
}

} // namespace

// ------------------------------------------------------------- module

void LightInstance::SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  // Both checks must pass: a missing agent, or an agent whose props do not descend from the
  // template, gets no light.
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  auto* light = new LightInstance(agent.Get());
  // Without a node the light is deleted at once; its destructor undoes the scene entry and the key
  // callbacks that the constructor already made.
  if (Node* node = agent->GetNode()) node->AddObjData(light, Symbol());
  else delete light;
}

// Several of these values differ from the member initialisers (colour white against black, dimmer
// 1 against 0, min distance 0.01 against 1, turned on). A key missing from an agent's chain
// therefore leaves the header's values in place.
void LightInstance::CreateModuleProps(PropertySet& props) {
  Set<String> groups;
  groups.insert(String("default"));
  LightType point;
  // The variable named point carries type 1, one of the types whose position is the node position.
  point.mLightType = 1;
  PutLightKey(props, "Light Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
  PutLightKey(props, "Light Intensity", 1.0f);
  PutLightKey(props, "Light Intensity Diffuse", 1.0f);
  PutLightKey(props, "Light Intensity Specular", 1.0f);
  PutLightKey(props, "Light Max Distance", 2.0f);
  PutLightKey(props, "Light Min Distance", 0.01f);
  PutLightKey(props, "Light Dimmer", 1.0f);
  PutLightKey(props, "Light Color Correction", 0.0f);
  PutLightKey(props, "Light Type", point);
  PutLightKey(props, "Light Key Light", false);
  PutLightKey(props, "Light Groups", groups);
  PutLightKey(props, "Dynamic on LightMap", false);
  PutLightKey(props, "Light Turned On", true);
  PutLightKey(props, "Light Wrap Around", 0.0f);
  PutLightKey(props, "Light Spot Inner Radius", 0.2f);
  PutLightKey(props, "Light Spot Outer Radius", 0.9f);
  PutLightKey(props, "Light Spot Texture", Handle<Z7Texture>());
  PutLightKey(props, "Light Spot Texture Translate", Vector2(0.0f, 0.0f));
  PutLightKey(props, "Light Spot Texture Scale", Vector2(1.0f, 1.0f));
  PutLightKey(props, "Light Spot Texture Shear", Vector2(0.0f, 0.0f));
  PutLightKey(props, "Light Spot Texture Shear Origin", Vector2(1.0f, 1.0f));
  PutLightKey(props, "Light Spot Texture Rotate", 0.0f);
  PutLightKey(props, "Light Spot Texture Rotate Origin", Vector2(1.0f, 1.0f));
  PutLightKey(props, "Light Ambient Occlusion", 0.0f);
}

// Forwards to the overload above, which fills the set that gets written.
bool LightInstance::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

// Identity rotation at the origin until the first GetWorldTransform reads the node.
LightInstance::LightInstance(Agent* agent) : mpAgent(agent) {
  mWorldTransform = Transform(Quaternion::Identity, Vector3());
  // A light with no agent binds no keys, joins no scene and listens to nothing.
  if (!agent) return;
  mhKeyProps = agent->GetAgentProps();
  if (PropertySet* props = mhKeyProps.GetObject()) {
    // Each callback is added before CallAllCallbacks pushes the current values, so the setters run
    // here. Their comparisons start from the member initialisers: a Max Distance of 2.0 equals the
    // initialiser and notifies nothing. SetGroups joins the named groups during this call, because
    // mpAgent is already set.
    for (const LightKeyRow& row : kLightKeys) props->AddKeyCallback(Symbol(row.mpName), row.mpMake(this));
    props->CallAllCallbacks(this);
  }
  if (Scene* scene = agent->GetScene()) scene->AddLight(this);
  for (Camera*& camera : mLightCameras) camera = nullptr;
  // Registering as listener is what makes NodeChanged run when the node moves.
  if (Node* node = agent->GetNode()) node->AddListener(this);
}

LightInstance::~LightInstance() {
  // Leaving the scene and dropping the callbacks both need the agent, so both sit under this
  // check.
  if (mpAgent) {
    if (Scene* scene = mpAgent->GetScene()) scene->RemoveLight(this);
    if (PropertySet* props = mhKeyProps.GetObject()) props->RemoveAllCallbacks(this);
  }
  mGroups.clear();
  mpAgent = nullptr;
  mhSpotTexture.Clear();
  mhKeyProps.Clear();
}

void LightInstance::NodeChanged() {
  // Only the flag is set; the global transform is read lazily on the next GetWorldTransform.
  mbWorldTransformDirty = true;
  // Kind 2 because a moved light can change which lights selection ranks first.
  NotifyGroups(2);
}

void LightInstance::NotifyGroups(int kind) {
  // A light whose agent has no scene notifies nobody.
  Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
  if (!scene) return;
  // Lookup passes false, so a named group that does not exist is skipped rather than created.
  for (const Symbol& name : mGroups)
    if (LightGroup* group = scene->GetLightGroup(name, false)) group->NotifyChanged(kind);
}

// ------------------------------------------------------------ queries

Transform LightInstance::GetWorldTransform() {
  // With no node the old transform is kept, but the flag is still cleared.
  if (mbWorldTransformDirty) {
    if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr) mWorldTransform = node->GetGlobalTransform();
    mbWorldTransformDirty = false;
  }
  return mWorldTransform;
}

Vector3 LightInstance::GetPosition() {
  switch (mLightType.mLightType) {
    // A type-0 light sits 1000 units back along its direction: direction (0,0,1) from (0,0,0)
    // gives (0,0,-1000).
    case 0: return GetWorldTransform().mTrans - GetDirection() * 1000.0f;
    case 1:
    case 2:
    case 7: return GetWorldTransform().mTrans;
    // Every other type reports the zero vector.
    default: return Vector3();
  }
}

Vector3 LightInstance::GetDirection() const {
  // Only type 0 has a direction; every other type returns zero.
  if (mLightType.mLightType != 0) return Vector3();
  Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
  // Reads the node's rotation directly rather than the cached world transform.
  const Quaternion rotation = node ? node->GetGlobalQuaternion() : Quaternion::Identity;
  // The light points along local +Z after the node's global rotation.
  return rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f));
}

Color LightInstance::GetFinalColor(bool withoutIntensity) const {
  Color c = mColor;
  // Conversion happens before scaling, so dimmer and intensity act on linear values.
  if (RenderDevice::IsSRGBInUse()) c.GammaToLinear();
  Color out(c.r * mDimmer, c.g * mDimmer, c.b * mDimmer, c.a * mDimmer);
  // Example without sRGB: colour (1, 0.5, 0), dimmer 0.5 and intensity 2 give (1, 0.5, 0).
  if (!withoutIntensity) out = Color(out.r * mIntensity, out.g * mIntensity, out.b * mIntensity, out.a * mIntensity);
  // Alpha is replaced, so the colour's own alpha and the scaling of it never reach the result.
  out.a = mColorCorrection;
  return out;
}

// ------------------------------------------------------- light cameras

Camera* LightInstance::CreateLightCamera(const String& suffix) {
  if (!mpAgent) return nullptr;
  // Agent "lamp" with suffix "0" gives "lampLIGHT_CAM_0".
  const String name = mpAgent->GetName() + String("LIGHT_CAM_") + suffix;
  // An existing agent of that name is reused, so repeated calls make no duplicates.
  Agent* agent = Agent::FindAgent(Symbol(name));
  if (!agent) {
    Scene* scene = mpAgent->GetScene();
    if (!scene) return nullptr;
    // A new agent gets the camera module template at the origin with identity rotation.
    const Ptr<Agent> made = scene->CreateAgent(name, AgentModules::GetTemplate(AgentModules::eSlotCamera), Vector3(),
                                               Quaternion::Identity, false);
    agent = made.Get();
  }
  Node* node = agent ? agent->GetNode() : nullptr;
  Camera* camera = node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
  // An agent without camera object data yields no camera.
  if (!camera) return nullptr;
  const int32_t type = mLightType.mLightType;
  // Types 3 and 4 get a fixed projection; every type gets a 180-degree field of view.
  if (type == 3 || type == 4) camera->SetFixedProjection(true);
  camera->SetFieldOfView(180.0f);
  return camera;
}

bool LightInstance::EnsureLightCameras(int32_t count) {
  // A count below 1 selects the single camera and sets the count to 0.
  if (count < 1) {
    mLightCameraCount = 0;
    if (!mpLightCamera) mpLightCamera = CreateLightCamera(String());
    return mpLightCamera != nullptr;
  }
  mLightCameraCount = count;
  // The caller must keep count at 8 or less, since slots index an 8-entry array; only empty slots
  // are filled.
  for (int32_t i = 0; i < count; ++i) {
    if (mLightCameras[i]) continue;
    // Twelve bytes hold any int, including "-2147483648" and its terminator.
    char digits[12];
    std::snprintf(digits, sizeof digits, "%d", int(i));
    mLightCameras[i] = CreateLightCamera(String(digits));
  }
  // True even if a creation failed; UpdateLightCameras checks each slot afterwards.
  return true;
}

void LightInstance::PlaceCamera(Camera* camera) {
  Node* lightNode = mpAgent ? mpAgent->GetNode() : nullptr;
  Node* node = camera->GetAgent() ? camera->GetAgent()->GetNode() : nullptr;
  // Nothing moves unless both the light and the camera have nodes.
  if (!lightNode || !node) return;
  const Transform world = lightNode->GetGlobalTransform();
  if (Node* parent = node->GetParent()) {
    // The conjugate serves as the inverse rotation, which holds for unit quaternions.
    const Quaternion inverse = parent->GetGlobalQuaternion().Conjugate();
    node->mLocalQuat = inverse * world.mRot;
    // Expresses the light's world pose in the parent's frame, so the camera's global pose equals
    // the light's. Parent scale is not taken into account.
    node->mLocalPos = inverse.Rotate(world.mTrans - parent->GetGlobalPosition());
  } else {
    node->mLocalQuat = world.mRot;
    node->mLocalPos = world.mTrans;
  }
  // Marks the global transform stale so it is recomputed from the new local values.
  node->InvalidateGlobalTransform();
}

bool LightInstance::UpdateLightCameras(int32_t count) {
  // A count of 12 becomes 8.
  if (count > 8) count = 8;
  if (!EnsureLightCameras(count)) return false;
  if (count < 1) {
    PlaceCamera(mpLightCamera);
    return true;
  }
  for (int32_t i = 0; i < count; ++i) {
    // The first missing camera stops the loop, leaving later cameras unplaced.
    if (!mLightCameras[i]) return false;
    PlaceCamera(mLightCameras[i]);
  }
  return true;
}

// -------------------------------------------------------- key setters

void LightInstance::SetColor(Color value) {
  const Color& c = mColor;
  // Channel-wise !=, so a NaN channel always counts as a change.
  if (!(c.r != value.r || c.g != value.g || c.b != value.b || c.a != value.a)) return;
  mColor = value;
  NotifyGroups(1);
}
// Kind 2 (reach, type or on/off) goes with key light, distances, type and on/off; kind 1 goes with
// appearance values.
void LightInstance::SetKeyLight(bool value) { StoreAndNotify(*this, mbKeyLight, value, 2); }
void LightInstance::SetIntensity(float value) { StoreAndNotify(*this, mIntensity, value, 1); }
void LightInstance::SetDiffuseIntensity(float value) { StoreAndNotify(*this, mDiffuseIntensity, value, 1); }
void LightInstance::SetSpecularIntensity(float value) { StoreAndNotify(*this, mSpecularIntensity, value, 1); }
void LightInstance::SetMaxDistance(float value) { StoreAndNotify(*this, mMaxDistance, value, 2); }
void LightInstance::SetMinDistance(float value) { StoreAndNotify(*this, mMinDistance, value, 2); }
void LightInstance::SetDimmer(float value) { StoreAndNotify(*this, mDimmer, value, 1); }
void LightInstance::SetColorCorrection(float value) { StoreAndNotify(*this, mColorCorrection, value, 1); }
// Only the integer type field is compared and stored.
void LightInstance::SetLightType(LightType value) { StoreAndNotify(*this, mLightType.mLightType, value.mLightType, 2); }
void LightInstance::SetTurnedOn(bool value) { StoreAndNotify(*this, mbTurnedOn, value, 2); }
void LightInstance::SetWrapAround(float value) {
  // Written as !(>) so NaN is clamped too: NaN or -2 both become -0.999999.
  if (!(value > kMinWrapAround)) value = kMinWrapAround;
  StoreAndNotify(*this, mWrapAround, value, 1);
}
void LightInstance::SetDynamicOnLightMap(bool value) { StoreAndNotify(*this, mbDynamicOnLightMap, value, 1); }
void LightInstance::SetSpotInnerRadius(float value) { StoreAndNotify(*this, mSpotInnerRadius, value, 1); }
void LightInstance::SetSpotOuterRadius(float value) { StoreAndNotify(*this, mSpotOuterRadius, value, 1); }
void LightInstance::SetAmbientOcclusion(float value) { StoreAndNotify(*this, mAmbientOcclusion, value, 1); }
// The spot texture and its transform setters notify no group.
void LightInstance::SetSpotTexture(Handle<Z7Texture> value) { mhSpotTexture = value; }

// Leaving every old group before joining the new ones means setting the same names again moves the
// light to the end of each group's join order.
void LightInstance::SetGroups(Set<String> names) {
  Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
  if (scene)
    for (const Symbol& name : mGroups)
      if (LightGroup* group = scene->GetLightGroup(name, false)) group->RemoveLight(this);
  mGroups.clear();
  for (const String& name : names) {
    const Symbol symbol(name);
    if (scene)
      if (LightGroup* group = scene->GetLightGroup(symbol, true)) group->AddLight(this);
    // Names are recorded even without a scene, but then no group is joined.
    mGroups.insert(symbol);
  }
}

// -------------------------------------------------------- render view

bool LightInstance::FillRenderView(LightInstance* light, LightRenderView& view) {
  // A null light fills nothing and returns false.
  if (!light) return false;
  view.mType = light->mLightType.mLightType;
  view.mbHasAgent = light->mpAgent != nullptr;
  view.mWorld = light->GetWorldTransform();
  view.mPosition = light->GetPosition();
  view.mDirection = light->GetDirection();
  view.mColor = light->GetFinalColor(false);
  view.mColorNoIntensity = light->GetFinalColor(true);
  view.mIntensity = light->mIntensity;
  view.mIntensityDiffuse = light->mDiffuseIntensity;
  view.mIntensitySpecular = light->mSpecularIntensity;
  view.mMaxDistance = light->mMaxDistance;
  view.mMinDistance = light->mMinDistance;
  view.mColorCorrection = light->mColorCorrection;
  view.mWrapAround = light->mWrapAround;
  view.mbDynamicOnLightMap = light->mbDynamicOnLightMap;
  view.mAmbientOcclusion = light->mAmbientOcclusion;
  view.mSpotOuterRadius = light->mSpotOuterRadius;
  view.mShadowCameraCount = light->mLightCameraCount;
  // Slots beyond the count or empty slots leave their view entries untouched.
  for (int32_t i = 0; i < light->mLightCameraCount && i < 8; ++i)
    if (Camera* camera = light->mLightCameras[i]) Camera::FillRenderView(camera, view.mShadowCameras[i]);
  view.mpSpotTexture = light->mhSpotTexture.GetObject();
  view.mSpotScale = light->mSpotTextureScale;
  view.mSpotShear = light->mSpotTextureShear;
  view.mSpotShearOrigin = light->mSpotTextureShearOrigin;
  view.mSpotRotateOrigin = light->mSpotTextureRotateOrigin;
  view.mSpotTranslate = light->mSpotTextureTranslate;
  view.mSpotRotate = light->mSpotTextureRotate;
  return true;
}

// -------------------------------------------------------- description

namespace {
// Goes through the pool's operator delete; DestroyLight below runs only the destructor.
void DeleteLight(void* object) { delete static_cast<Light*>(object); }
void DestroyLight(void* object) { static_cast<Light*>(object)->~Light(); }

// A light's text is its agent's name: a map keyed by lights names its
// entries with it.
int LightToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Fails when there is no light or no output string.
  if (!object || !userData) return eMetaOpFailed;
  const Agent* agent = static_cast<Light*>(object)->mpAgent;
  *static_cast<String*>(userData) = agent ? agent->GetName() : String();
  return eMetaOpDone;
}
} // namespace

// Made only by the light module, for its agent: the description makes
// none.
void LightInstance::InitMetaClassDescription(MetaClassDescription& d) {
  // The construct and copy entries do nothing.
  static constexpr MetaClassFunctionTable kFunctions{nullptr,          &DeleteLight,  &MetaConstructNothing,
                                                     &MetaCopyNothing, &DestroyLight, nullptr};
  d.mpFunctions = &kFunctions;
  // Sized for the 11 member rows listed below; the two counts must agree.
  static constinit MetaMemberDescription sMembers[11]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mpAgent", int32_t(offsetof(Light, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
                  META_MEMBER(Light, mColor), META_MEMBER(Light, mIntensity), META_MEMBER(Light, mDiffuseIntensity),
                  META_MEMBER(Light, mSpecularIntensity), META_MEMBER(Light, mMaxDistance), META_MEMBER(Light, mDimmer),
                  META_MEMBER(Light, mColorCorrection), META_MEMBER(Light, mLightType), META_MEMBER(Light, mGroups),
                  META_MEMBER(Light, mbDynamicOnLightMap)});
  // ToString is the only operation installed, matching sOps' single entry.
  InstallMetaOperations(d, sOps, {{eMetaOperation_ToString, LightToText}});
}
