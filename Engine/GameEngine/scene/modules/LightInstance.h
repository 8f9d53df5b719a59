#pragma once
// The light module: an agent whose property set descends from
// "module_light.prop" gets a LightInstance on its node. The light mirrors
// the 24 light keys through key callbacks, follows its node, belongs to its
// scene's light list and to the light groups its "Light Groups" key names,
// and tells those groups when anything that light selection reads changes.
// It also places its light cameras, camera agents of its scene that look
// from the light. Main thread only.
#include "core/Color.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/Z7Texture.h"
#include "render/objects/LightType.h"
#include "resource/Handle.h"
#include "scene/agent/Node.h"

#include <cstdint>

class Agent;
class Camera;
struct LightRenderView;

class LightInstance : public NodeListener, public ListNode<LightInstance, 0> {
public:
  static constexpr char kMetaTypeName[] = "class LightInstance";
  static void InitMetaClassDescription(MetaClassDescription& d);
  static constexpr const char* kTemplateName = "module_light.prop";

  static Pool& GetPool() { return DeclareClassPool<LightInstance>("LightInstance", 32, 64); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // The module hook: a light on the agent's node when the agent descends
  // from the template.
  static void SetupModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The template's 24 keys and values, in order.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();

  // Binds the 24 keys, takes their values (joining the named groups),
  // joins the scene's light list and listens to the agent's node.
  explicit LightInstance(Agent* agent);
  LightInstance(const LightInstance&) = delete;
  LightInstance& operator=(const LightInstance&) = delete;
  // Leaves the scene and its groups and drops the key callbacks; the light
  // cameras stay in the scene.
  ~LightInstance() override;

  void NodeChanged() override;

  // ---- queries
  Transform GetWorldTransform();
  Vector3 GetPosition();
  Vector3 GetDirection() const;
  Color GetFinalColor(bool withoutIntensity) const;
  Camera* GetLightCamera(uint32_t index) const { return index < 8 ? mLightCameras[index] : nullptr; }
  int32_t GetLightCameraCount() const { return mLightCameraCount; }
  void SetLightCameraFlag(uint32_t index, uint8_t value) {
    if (index < 8) mLightCameraFlags[index] = value;
  }
  uint8_t GetLightCameraFlag(uint32_t index) const { return index < 8 ? mLightCameraFlags[index] : 0; }
  void ResetLightCameraFlags() {
    for (uint8_t& flag : mLightCameraFlags) flag = 1;
  }
  // Makes (or finds) count light cameras, at most 8, or the single one for
  // a count below 1, and places them on the light; false when a camera is
  // missing.
  bool UpdateLightCameras(int32_t count);
  Camera* CreateLightCamera(const String& suffix);

  // The render device's view of the light (RenderHooks::mLightView).
  static bool FillRenderView(LightInstance* light, LightRenderView& view);

  // ---- key callbacks
  void SetColor(Color value);
  void SetKeyLight(bool value);
  void SetIntensity(float value);
  void SetDiffuseIntensity(float value);
  void SetSpecularIntensity(float value);
  void SetMaxDistance(float value);
  void SetMinDistance(float value);
  void SetDimmer(float value);
  void SetColorCorrection(float value);
  void SetLightType(LightType value);
  void SetGroups(Set<String> names);
  void SetTurnedOn(bool value);
  void SetWrapAround(float value);
  void SetDynamicOnLightMap(bool value);
  void SetSpotInnerRadius(float value);
  void SetSpotOuterRadius(float value);
  void SetAmbientOcclusion(float value);
  void SetSpotTexture(Handle<Z7Texture> value);
  void SetSpotTextureTranslate(Vector2 value) { mSpotTextureTranslate = value; }
  void SetSpotTextureScale(Vector2 value) { mSpotTextureScale = value; }
  void SetSpotTextureShear(Vector2 value) { mSpotTextureShear = value; }
  void SetSpotTextureShearOrigin(Vector2 value) { mSpotTextureShearOrigin = value; }
  void SetSpotTextureRotate(float value) { mSpotTextureRotate = value; }
  void SetSpotTextureRotateOrigin(Vector2 value) { mSpotTextureRotateOrigin = value; }

  // Kind 1: appearance; kind 2: reach, type or on/off. Marks every bound
  // instance of each named group that exists.
  void NotifyGroups(int kind);

  Transform mWorldTransform;
  LightType mLightType;
  float mIntensity = 1.0f;
  // The keys below without a value anywhere leave these at zero (and the
  // light switched off): such a light is never selected.
  float mDimmer = 0.0f;
  float mColorCorrection = 0.0f;
  float mDiffuseIntensity = 1.0f;
  float mSpecularIntensity = 1.0f;
  float mAmbientOcclusion = 0.0f;
  float mSpotInnerRadius = 0.2f;
  float mSpotOuterRadius = 0.9f;
  Handle<Z7Texture> mhSpotTexture;
  Vector2 mSpotTextureTranslate;
  Vector2 mSpotTextureScale;
  Vector2 mSpotTextureShear;
  Vector2 mSpotTextureShearOrigin;
  float mSpotTextureRotate = 0.0f;
  Vector2 mSpotTextureRotateOrigin;
  bool mbTurnedOn = false;
  bool mbDynamicOnLightMap = false;
  bool mbKeyLight = false;
  bool mbWorldTransformDirty = true;
  Agent* mpAgent = nullptr; // uncounted
  Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mMaxDistance = 2.0f;
  float mMinDistance = 1.0f;
  float mWrapAround = 0.0f;
  Set<Symbol> mGroups;
  Camera* mpLightCamera = nullptr;
  Camera* mLightCameras[8] = {};
  uint8_t mLightCameraFlags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int32_t mLightCameraCount = 0;

private:
  bool EnsureLightCameras(int32_t count);
  void PlaceCamera(Camera* camera);
  Handle<PropertySet> mhKeyProps; // the set the callbacks are on
};

// The light binding area: LightAddGroup and LightRemoveGroup, which edit
// the "Light Groups" of an agent's first runtime parent.
void RegisterLightScriptFunctions();
