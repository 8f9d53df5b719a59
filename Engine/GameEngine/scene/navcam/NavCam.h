#pragma once
#include "animation/AnimationTypes.h"
#include "animation/controller/AnimOrChore.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValue.h"
#include "animation/values/SingleValue.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Vector.h"
#include "core/WeakPtr.h"
#include "core/runtime/ComputedValue.h"
#include "core/runtime/ObjOwner.h"
#include "meta/EnumWrapper.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>
#include <memory>

class Agent;
class Camera;
class Scene;

// A float value that carries its own weight: the navigation camera's
// "Field of View", whose weight is 0 until a camera animation brings a
// field-of-view track.
template <class T>
class SingleContributionValue : public AnimationValueInterfaceBase {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
  }
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<SingleContributionValue>();
  }
  bool IsConstant() const override { return true; }
  // The time is not read; out is a ComputedValue<T>.
  void ComputeValue(void* out, float, const float* contribution) override {
    if (mFlags & kFlagMixerDirty) SortMixerValues();
    auto& result = *static_cast<ComputedValue<T>*>(out);
    const float weight = mContribution * (contribution ? *contribution : 1.0f);
    if (mFlags & kFlagAdditive) {
      result.mAdditiveValue = weight < 0.99999f ? mValue * weight : mValue;
      result.mContribution = 0.0f;
    } else {
      result.mValue = mValue;
      result.mContribution = weight;
    }
  }

  T mValue{};
  float mContribution = 1.0f;
};

template <class T>
struct MetaTypeName<SingleContributionValue<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class SingleContributionValue", MetaTypeName<T>::value);
};

// The navigation-camera module's object on a camera agent's node (object
// data under the empty Symbol). It is itself an animation of two values,
// "absoluteNode" and "Field of View", played on its agent by an internal
// controller at priority -1000: the per-frame solve writes the wanted
// camera transform and field of view into them and the animation side
// applies them, so the camera's node is never written here. Every live
// navigation camera is on one list in creation order. Main thread only.
class NavCam : public Animation, public ObjOwner, public ListNode<NavCam, 0> {
public:
  static constexpr char kMetaTypeName[] = "class NavCam";
  static void InitMetaClassDescription(MetaClassDescription& d);

  struct EnumMode : EnumBase {
    static constexpr char kMetaTypeName[] = "class NavCam::EnumMode";
    static constexpr char kEnumShortName[] = "EnumMode";
    static constexpr MetaEnumRow kEnumValues[] = {{"eNone", 1},           {"eLookAt", 2},
                                                  {"eOrbit", 3},          {"eAnimation_Track", 4},
                                                  {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
                                                  {"eScenePosition", 7},  {"eDynamicConversationCamera", 8}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumMode>(d); }
    int32_t mVal;
  };
  enum Mode : int32_t {
    eNone = 1,
    eLookAt = 2,
    eOrbit = 3,
    eAnimation_Track = 4,
    eAnimation_Time = 5,
    eAnimation_Pos_ProceduralLookAt = 6,
    eScenePosition = 7,
    eDynamicConversationCamera = 8
  };
  // mOrbitFlags
  static constexpr uint32_t kOrbitMinKnown = 0x1;
  static constexpr uint32_t kOrbitMaxKnown = 0x2;
  static constexpr uint32_t kOrbitPosSet = 0x4;
  // The "Field of View" value's flag from construction (its meaning is the
  // animation side's).
  static constexpr uint32_t kFovValueFlag = 0x80000;
  // Both the time search's "nothing found" distance and time.
  static constexpr float kNotFound = 9999999.0f;

  static constexpr char kTemplateName[] = "module_nav_cam.prop";

  NavCam();
  // A fresh, unbound navigation camera with the source's settings.
  NavCam(const NavCam& other);
  NavCam& operator=(const NavCam&) = delete;
  ~NavCam() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }
  static void* operator new(size_t, void* place) { return place; }

  static LinkedList<NavCam, 0>& GetList();

  // The dispatcher's hook: a navigation camera for an agent whose
  // properties descend from this template and from "module_camera.prop".
  static void SetupNavCamModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The template's keys with their standard values.
  static void WriteModuleDefaults(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool WriteModuleDefaults();

  // Null unbinds: the controller is ended and the key callbacks removed.
  void SetAgent(const Ptr<Agent>& agent);
  Agent* GetAgent() const { return mpAgent.Get(); }

  // Every navigation camera snaps on its next solve; the next frame is not
  // drawn.
  static void ResetAll();
  // Stores the reset flag; true solves at once.
  void Settle(bool settle);

  // The frame loop's step of every navigation camera, in list order.
  static void PeriodicCall();
  // The solve (scene/navcam/NavCamSolve.cpp).
  void Update();

  // The camera-animation time that frames world point p best; 0 without a
  // live target or an animation (or a transform track).
  float FindClosestAnimationTime(const Vector3& p);

  // ---- key hooks
  void SetMode(const EnumMode& mode) { mMode = mode.mVal; }
  void SetHomePos(const Vector3& v) { mHomePos = v; }
  void SetHorizontalTriggerPercentage(float v) { mHorizontalTriggerPercentage = v; }
  void SetVerticalTriggerPercentage(float v) { mVerticalTriggerPercentage = v; }
  void SetTargetAgentName(const String& name);
  void SetTargetNodeName(const String& name);
  void SetTargetOffset(const Vector3& v) { mTargetOffset = v; }
  void SetAnimation(AnimOrChore animation);
  void SetAnimationTime(float t);
  void SetDampenValue(float v) { mDampenValue = v; }
  void SetInterestingAgents(const DCArray<String>& agents) { mInterestingAgents = agents; }
  void SetResetOnActivate(bool on) { mbResetOnActivate = mbResetPending = on; }
  void SetOrbitRelative(bool on) { mbOrbitRelative = on; }
  void SetDynamicConversationReferenceAgent(const String& name) { mDynamicConversationReferenceAgent = name; }
  void SetDynamicConversationDistance(float d) { mDynamicConversationDistance = d; }
  void SetAlwaysActive(bool on) { mbAlwaysActive = on; }
  void SetOrbitOffset(const Polar& p);
  void SetOrbitMin(const Polar& p);
  void SetOrbitMax(const Polar& p);

  // mPendingOrbitPos clamped into the limits, once both are known.
  void FinishPendingOrbit();
  Polar ClampOrbit(const Polar& p) const;

  Ptr<Agent> mpAgent;
  int32_t mMode = eLookAt;
  Vector3 mHomePos;
  bool mbTargetResolved = false;
  String mTargetAgentName;
  String mTargetNodeName;
  WeakPtr<Agent> mpTarget;
  Vector3 mTargetOffset;
  Camera* mpCamera = nullptr;
  Ptr<PlaybackController> mpController;
  SingleValue<Transform>* mpTransformValue = nullptr;
  SingleContributionValue<float>* mpFovValue = nullptr;
  DCArray<String> mInterestingAgents;
  bool mbAlwaysActive = false;
  bool mbResetOnActivate = true;
  bool mbResetPending = true;
  bool mbMoving = false;
  AnimOrChore mhNavCamAnim;
  Ptr<Animation> mpAnimation;
  float mAnimationTime = 0.0f;
  AnimationValueInterfaceBase* mpTransformTrack = nullptr;
  AnimationValueInterfaceBase* mpFovTrack = nullptr;
  float mHorizontalTriggerPercentage = 0.25f;
  float mVerticalTriggerPercentage = 0.25f;
  float mDampenValue = 5.0f;
  float mMinMoveAmount = 0.1f;
  float mMinRotateAmount = 1.5f;
  Polar mOrbitPos{1.0f, 0.0f, 0.0f};
  Polar mOrbitMax{1.0f, 0.0f, 0.0f};
  Polar mOrbitMin{1.0f, 0.0f, 0.0f};
  bool mbOrbitRelative = false;
  String mDynamicConversationReferenceAgent;
  // The template's value until the key reaches the camera.
  float mDynamicConversationDistance = 2.0f;
  uint32_t mOrbitFlags = 0;
  Polar mPendingOrbitPos{1.0f, 0.0f, 0.0f};
  // The animation built from a chore for this camera's agent (the chore
  // work's instance), owned until the next SetAnimation.
  std::unique_ptr<Animation> mpChoreAnimation;
};
