#pragma once
// The walk animator: the agent module that keeps a character standing
// (idle, face idle and eyes, each looped under a controller of its own),
// talking (a cross-faded talking idle) and walking (the forward animation
// held under a paused controller that the per-frame step fades in and
// advances at the speed the agent really moves). It also makes the eye
// look-at and shadow companions and keeps the agent's walk boxes loaded.
// Object data of the agent's node under the empty Symbol; every walk
// animator is on one global list. Main thread only.
#include "animation/controller/AnimOrChore.h"
#include "animation/controller/PlaybackController.h"
#include "core/FunctionBase.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Range.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Vector.h"
#include "core/runtime/ComputedValue.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class WalkBoxes;
struct MetaClassDescription;

// A Transform value's record (absolute and additive parts, their weights)
// evaluated at a time with full mask weight. Callers read the fields they
// need straight from the record: the per-frame steps use a lane or two.
void EvaluateWalkTransform(AnimationValueInterfaceBase* value, float time, ComputedValue<Transform>& out);

class WalkAnimator : public ListNode<WalkAnimator, 0> {
public:
  static constexpr char kMetaTypeName[] = "class WalkAnimator";
  static constexpr const char* kTemplateName = "module_walk_animator.prop";
  static void InitMetaClassDescription(MetaClassDescription& d);

  WalkAnimator();
  WalkAnimator(const WalkAnimator&) = delete;
  WalkAnimator& operator=(const WalkAnimator&) = delete;
  ~WalkAnimator();

  // ---- the module
  static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  void SetAgent(const Ptr<Agent>& agent);
  void SetHidden(bool hidden);
  Ptr<Agent> FindShadowAgent() const;
  // The agent's walk animator (its object data of this type), or null.
  static WalkAnimator* FromAgent(Agent* agent);

  // ---- the per-frame step
  // Every walk animator in list order, with the frame clock's delta.
  static void UpdateAll();
  void Update();
  void SuppressNextMotion() { mbSkipNextMotion = true; }
  void ForceForwardActive(bool on);
  Vector3 GetForwardAnimVelocity();

  // ---- what the path mover and the engine functions read
  void SetPrevPos(const Vector3& position) { mPrevPos = position; }
  // Each with an added reference; null when absent.
  PlaybackController* GetIdleController() { return WithReference(mpIdleController.Get()); }
  PlaybackController* GetForwardController() { return WithReference(mpForwardController.Get()); }
  const Ptr<Animation>& GetForwardAnimation() const { return mpForwardAnimation; }
  float GetTurnDampen() const { return mTurnDampen; }

  // ---- the process-wide priority options (one-way)
  static void UseCurrentPriorities();
  static void UsePrioritiesVer2();
  static uint32_t GetGlobalOptions() { return sPriorityOptions; }
  static int32_t GetWalkPriority(int which) { return which == 0 ? sWalkPriority : which == 1 ? sEyeWalkPriority : 0; }
  // Tests: back to -599, -598 and no option bits.
  static void ResetPrioritiesForTesting();

  static LinkedList<WalkAnimator, 0>& GetList();

  // Called with the new Ptr<Animation> whenever the forward animation is
  // set up again (the path mover listens here).
  CallbackList mForwardAnimListeners;
  Ptr<Agent> mpAgent;
  Ptr<PlaybackController> mpIdleController;
  Ptr<PlaybackController> mpFaceIdleController;
  Ptr<PlaybackController> mpEyeController;
  Ptr<PlaybackController> mpTalkController;
  AnimOrChore mIdleAnim;
  AnimOrChore mFaceIdleAnim;
  AnimOrChore mForwardAnim;
  AnimOrChore mEyeAnim;
  AnimOrChore mTalkingIdleAnim;
  Ptr<Animation> mpForwardAnimation;
  Ptr<PlaybackController> mpForwardController;
  AnimationValueInterfaceBase* mpForwardVelocityValue = nullptr;
  HandleLock<WalkBoxes> mhWalkBoxes;
  bool mbSkipNextMotion = false;
  Vector3 mPrevPos;
  Quaternion mPrevQuat;
  bool mbBlendAnimations = true;
  bool mbSavedForwardActive = false;
  float mSavedForwardContribution = 0.0f;
  bool mbUseForwardScaleMinClamp = false;
  float mForwardScaleMinClamp = 1.0f;
  float mWalkSpeedScale = 1.0f;
  float mTurnDampen = 12.5f;
  TRange<float> mIdleScaleRange{0.0f, 0.0f};
  float mFadeInTime = 0.1f;
  float mFadeOutTime = 0.1f;
  float mIdleForceStart = -1.0f;

private:
  static PlaybackController* WithReference(PlaybackController* controller) {
    if (controller) controller->ModifyRefCount(1);
    return controller;
  }
  enum SlotKind { eSlotIdle, eSlotFaceIdle, eSlotEyes, eSlotForward };
  void StartSlot(SlotKind kind, const AnimOrChore& value);
  // Plays v under the controller on the agent: as an animation with the
  // route mask, else as a chore at the chore priority.
  void ApplyValue(const AnimOrChore& value, PlaybackController* controller, int mask, int32_t chorePriority);
  void StartTalkingIdle(const AnimOrChore& value);
  void KillControllers();
  void NotifyForwardListeners();

  // Key callbacks.
  void OnForward(const AnimOrChore& v) { StartSlot(eSlotForward, v); }
  void OnIdle(const AnimOrChore& v) { StartSlot(eSlotIdle, v); }
  void OnFaceIdle(const AnimOrChore& v) { StartSlot(eSlotFaceIdle, v); }
  void OnEyes(const AnimOrChore& v) { StartSlot(eSlotEyes, v); }
  void OnIdleScaleRange(const TRange<float>& v) { mIdleScaleRange = v; }
  void OnIdleForceStart(const float& v) { mIdleForceStart = v; }
  void OnEyeLookAtProperties(const Handle<PropertySet>& v);
  void OnShadowProperties(const Handle<PropertySet>& v);
  void OnAnimationSet(const Set<String>& v);
  void OnTalkingIdle(const AnimOrChore& v);
  void OnTalking(const bool& v);
  void OnBlendAnimations(const bool& v) { mbBlendAnimations = v; }
  void OnFadeInTime(const float& v) { mFadeInTime = v; }
  void OnFadeOutTime(const float& v) { mFadeOutTime = v; }
  void OnWalkBoxes(const Handle<WalkBoxes>& v);
  void OnLookAtTargetNodePosition(const Vector3& v);
  void OnTurnDampen(const float& v) { mTurnDampen = v; }
  void OnUseForwardScaleMinClamp(const bool& v) { mbUseForwardScaleMinClamp = v; }
  void OnForwardScaleMinClamp(const float& v) { mForwardScaleMinClamp = v; }
  void OnWalkSpeedScale(const float& v) { mWalkSpeedScale = v; }

  static inline int32_t sWalkPriority = -599;
  static inline int32_t sEyeWalkPriority = -598;
  static inline uint32_t sPriorityOptions = 0;
};

// Start-up wiring of the walking modules: the dispatcher rows of the path-to,
// footsteps and walk-animator templates, the scene's walk-animator hiding
// and the chores' motion suppression.
void InstallNavigationAgentHooks();
