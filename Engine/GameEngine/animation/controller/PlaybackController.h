#pragma once
// The playback controller: the time line of everything that plays. It sits
// below the script host, which waits for controllers (a count on the
// controller, a wake callback on its end list) and whose script objects
// lock them, and whose descriptions therefore make and destroy them. The
// two things a controller needs from above (the time scale of its scene,
// the script object that refers to it) come through PlaybackControllerHooks,
// which the animation target fills at start-up (InstallPlaybackControllerHooks,
// animation/PlaybackControllerSetup.h).
#include "core/FunctionBase.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "core/runtime/ObjOwner.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"

#include <cstdint>
#include <functional>

class HandleObjectInfo;
class PlaybackController;
class Scene;

// What a controller tells the mixers' value records that play under it:
// every real change of its contribution in effect, priority and additive
// mix, as (old, new). The records carry their own links of the controller's
// listener list.
class PlaybackControllerListener : public ListNode<PlaybackControllerListener, 0> {
public:
  virtual void OnContributionChanged(float oldValue, float newValue) = 0;
  virtual void OnPriorityChanged(int oldValue, int newValue) = 0;
  virtual void OnAdditiveMixChanged(float oldValue, float newValue) = 0;

protected:
  ~PlaybackControllerListener() = default;
};

// The calls a controller makes upward; an empty slot answers the headless
// default (scale 1, no script object).
struct PlaybackControllerHooks {
  // The time scale of the scene that scene names; 1 when it is gone.
  std::function<float(const WeakPtr<Scene>& scene)> mSceneTimeScale;
  // Unbinds and invalidates the script object that refers to the controller
  // (flag 0x800 is already clear, so the unbind runs no leak check).
  std::function<void(PlaybackController& controller)> mForgetScriptObject;
};

class PlaybackController : public ObjOwner, public ListNode<PlaybackController, 0> {
public:
  static constexpr char kMetaTypeName[] = "class PlaybackController";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // ---- mFlags
  static constexpr int32_t kNeverAdvance = 0x2;
  static constexpr int32_t kSkipNextAdvance = 0x4;
  static constexpr int32_t kEndReached = 0x8;
  static constexpr int32_t kPlaying = 0x10;
  static constexpr int32_t kPaused = 0x20;
  static constexpr int32_t kLooping = 0x40;
  static constexpr int32_t kTimeSync = 0x80;
  static constexpr int32_t kFadingIn = 0x100;
  static constexpr int32_t kFadingOut = 0x200;
  static constexpr int32_t kFading = 0x400;
  static constexpr int32_t kScriptReferenced = 0x800;
  static constexpr int32_t kCompleted = 0x1000;
  static constexpr int32_t kSoundVoice = 0x2000;
  static constexpr int32_t kUnscaledTime = 0x8000;
  static constexpr int32_t kSoundMusic = 0x10000;
  static constexpr int32_t kPauseAtEnd = 0x20000;
  static constexpr int32_t kNoLeakCheck = 0x40000;
  static constexpr int32_t kSoundAmbient = 0x80000;
  static constexpr int32_t kTimeChanged = 0x100000;
  static constexpr int32_t kMuted = 0x200000;
  static constexpr int32_t kPauseWhenFadeEnds = 0x800000;
  static constexpr int32_t kActive = 0x1000000;

  // Fade curves.
  enum { eFadeLinear = 0, eFadeEased = 1 };

  // Joins the tail of the global list, unreferenced: whoever makes one
  // takes a Ptr at once, or the next frame pass deletes it.
  PlaybackController();
  // Only the frame pass deletes controllers (tests that own one on the
  // stack aside). Deletion calls none of the callbacks.
  ~PlaybackController() override;
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;

  // Blocks of the pool "PlaybackController".
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  static PlaybackControllerHooks& Hooks();
  // Every controller, in creation order.
  static LinkedList<PlaybackController, 0>& All();

  // Ptr<PlaybackController> counts here; reaching 0 deletes nothing (the
  // frame pass purges unreferenced controllers).
  void ModifyRefCount(int delta) { Frame().mRefCount += delta; }
  int32_t GetRefCount() const { return Frame().mRefCount; }

  // ---- the flag word (mFlags)
  int32_t GetFlags() const { return Frame().mFlags; }
  bool HasFlag(int32_t f) const { return (Frame().mFlags & f) != 0; }
  void SetFlag(int32_t f) { Frame().mFlags |= f; }
  void ClearFlag(int32_t f) { Frame().mFlags &= ~f; }

  // ---- frame pass and bulk operations
  // Advances every playing controller (those flagged 0x8000 by the
  // unscaled delta), ends and completes those that reached their end, and
  // deletes the unreferenced; runs every frame.
  static void AdvanceAll(float delta, float unscaledDelta);
  // Deletes the unreferenced, advancing nothing.
  static void PurgeUnreferenced();
  // End callbacks and Complete on every controller, then the purge.
  static void KillAll();
  // Sets a flag on the root of every controller (the game's resume after
  // the window was inactive: 0x100000, time changed from outside).
  static void SetRootFlags(uint32_t flag);

  // ---- playing state
  void Play();
  void Pause();
  void Stop();
  void Complete();
  void Kill();
  void SetPlaying(bool on);
  void SetPlayingIfChanged(bool on);
  // The paused bit of the root of the parent chain.
  bool IsPaused() const;
  bool IsActive() const { return HasFlag(kActive); }
  bool IsPlaying() const { return HasFlag(kPlaying); }

  // ---- time
  // The time users sample (mEffectiveTime): the own time (mTime), or the
  // parent's while the controller follows it.
  float GetEffectiveTime() const { return Frame().mEffectiveTime; }
  float GetTime() const { return Frame().mTime; }
  float GetLength() const { return Frame().mLength; }
  void SetLength(float length) { Frame().mLength = length; }
  // The speed factor of the time step (mTimeScale); may be negative.
  float GetTimeScale() const { return Frame().mTimeScale; }
  void SetTimeScale(float scale) { Frame().mTimeScale = scale; }
  void SetName(Symbol name) { mName = name; }
  void SetTime(float t);
  void SetTimePercent(float f) { SetTime(f * GetLength()); }
  void Advance(float delta, float unscaledDelta);
  // The scene is kept (weakly) on the root; the bodies are the animation
  // target's (animation/PlaybackControllerSetup.cpp).
  void SetScene(Scene* scene);
  Scene* GetScene() const;
  // mTimeScale times the scale of the scene this controller itself names.
  float GetEffectiveTimeScale() const;

  // ---- contribution, listeners, priority
  void SetContribution(float c);
  void SetEffectiveContribution(float e, bool apply);
  void SetActiveContribution(float a);
  void SetActive(bool on, bool forced);
  void SetMuted(bool on);
  void SetAdditiveMix(float m);
  void SetPriority(int p);
  void AddListener(PlaybackControllerListener* listener) { mListeners.PushBack(listener); }
  void RemoveListener(PlaybackControllerListener* listener) { mListeners.Remove(listener); }

  // ---- fades
  void FadeTo(float duration, float from, float to, bool pauseWhenDone, int curve);
  void FadeIn(float duration, int curve);
  void FadeOut(float duration, int curve);
  // target -1 stands for the outgoing controller's effective contribution
  // (1 without one); fifth is the outgoing fade's curve and, as yes/no, the
  // incoming fade's pause when done.
  static void CrossFade(Ptr<PlaybackController> outgoing, Ptr<PlaybackController> incoming, float time, float target,
                        int fifth);
  void UpdateFade(float time, float delta);

  // ---- hierarchy
  // A parent that is this controller or one of its descendants is refused
  // with a console line, changing nothing.
  void SetParent(Ptr<PlaybackController> parent);
  void RemoveFromParent(PlaybackController* parent);
  Ptr<PlaybackController> GetParent() const { return mpParent; }
  Ptr<PlaybackController> GetRoot() const;
  // Adds every controller whose parent is this one.
  template <class SetOfPtr>
  void GetChildren(SetOfPtr& children) const {
    for (PlaybackController* c = All().GetHead(); c; c = c->mpNext)
      if (c->mpParent.Get() == this) children.insert(Ptr<PlaybackController>(c));
  }
  void PropagateTime(float t);
  void EnableTimeSync();

  // ---- resources kept loaded while the controller lives
  void LockResource(HandleObjectInfo* info);
  void UnlockResources();

  // A script object let go of the controller (meta operation 19): one that
  // nothing will ever end is reported, stopped and completed.
  void CheckLeaked();
  // The check's mark and report alone: clears the mark and prints the line
  // for a controller nothing will ever end; true when it printed.
  bool ReportIfLeaked();

  // A script object starts (18) or stops (19) referring to the controller.
  static int MetaOperation_ScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->SetFlag(kScriptReferenced);
    return eMetaOpDone;
  }
  // Only a controller still marked referenced is checked: the destructor
  // reports and clears the mark itself before it lets its script object go.
  static int MetaOperation_ScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    auto* controller = static_cast<PlaybackController*>(object);
    if (controller->HasFlag(kScriptReferenced)) controller->CheckLeaked();
    return eMetaOpDone;
  }

  // The links and the scene are read by the frame pass only through
  // FrameState::mWalkBits: change them only through SetParent,
  // RemoveFromParent and SetScene, which keep the bits.
  Ptr<PlaybackController> mpParent;
  Ptr<PlaybackController> mpFirstChild;
  WeakPtr<Scene> mpScene;
  float mEffectiveContribution = 1.0f;
  float mActiveContribution = 0.0f;
  int32_t mPriority = 0;
  int32_t mLoops = 0;
  Symbol mName;
  float mContribution = 1.0f;
  float mAdditiveMix = 1.0f;
  float mFadeStartTime = 0.0f;
  float mFadeDuration = 0.0f;
  float mFadeFrom = 0.0f;
  float mFadeTo = 0.0f;
  int32_t mFadeCurve = 0;
  // {count, capacity, storage}; each entry holds a handle count and a lock.
  int32_t mLockedResourceCount = 0;
  int32_t mLockedResourceCapacity = 0;
  HandleObjectInfo** mpLockedResources = nullptr;
  Ptr<PlaybackController> mpNextSibling;
  // Called, head first, with the controller (and its description) when it
  // reaches its end or is killed; callbacks are appended at the tail.
  CallbackList mEndCallbacks;
  CallbackList mCompletionCallbacks;
  CallbackList mStateChangeCallbacks;
  CallbackList mFadeEndCallbacks;
  LinkedList<PlaybackControllerListener, 0> mListeners;

private:
  // What the frame pass reads and writes of a controller: the flag word,
  // the count and the time line. These live apart from the controller, one
  // record per controller in a dense array in walk order, so that the pass
  // streams through small records as a loop over plain ones would, and
  // touches the controller itself only where it must call it.
  struct FrameState {
    int32_t mFlags = 0;
    // kWalk* bits: what keeps the controller off the pass's short path.
    uint32_t mWalkBits = 0;
    float mEffectiveTime = 0.0f;
    float mLength = 0.0f;
    float mTimeScale = 1.0f;
    float mTime = 0.0f;
    int32_t mRefCount = 0;
  };
  static constexpr uint32_t kWalkParent = 0x1;
  static constexpr uint32_t kWalkChildren = 0x2;
  static constexpr uint32_t kWalkScene = 0x4;
  // The record of a deleted controller, left until the order closes up.
  static constexpr uint32_t kWalkHole = 0x80000000u;

  // The frame pass's walk order: every controller in creation order (as
  // All()), with its record at the same index. Holes (deleted controllers)
  // stay until the next outermost walk closes them up; nested walks (a
  // callback purging) only skip and make holes, so the places of an outer
  // walk never move under it. A controller's record moves when the order
  // closes up or grows: hold no reference to one across anything that may
  // make or delete a controller.
  struct WalkOrder {
    PlaybackController** mpSlots = nullptr;
    FrameState* mpFrames = nullptr;
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    int32_t mHoles = 0;
    int32_t mDepth = 0;
    // The outermost walk's closed-up part (brought up to date before
    // anything that may delete a controller): a hole there outlives the walk.
    int32_t mKept = 0;
  };
  static WalkOrder& Walk() {
    static constinit WalkOrder order;
    return order;
  }
  FrameState& Frame() const { return Walk().mpFrames[mWalkSlot]; }
  // Brings mWalkBits up to date with the links and the scene.
  void UpdateWalkBits();

  // The controller's place in the walk order.
  int32_t mWalkSlot = -1;

  void CallList(CallbackList& list);
  template <class Value>
  void Notify(void (PlaybackControllerListener::*hear)(Value, Value), Value oldValue, Value newValue);
  // mEffectiveContribution from own contribution c and the parent's.
  float UnderParent(float c) const { return mpParent ? c * mpParent->mEffectiveContribution : c; }
  // The stop part of Stop and Complete for an active controller.
  void Deactivate();
  void Start();
  // One walk of the frame pass; answers how many it deleted.
  template <bool kAdvance>
  static int AdvanceWalk(float delta, float unscaledDelta);
};
