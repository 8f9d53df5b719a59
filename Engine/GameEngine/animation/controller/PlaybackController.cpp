/*
 * Runs the playback controllers, which form a tree of timed players. Each controller keeps its
 * flags, reference count and time line in a shared, dense walk order of records, found through its
 * slot. Links, contribution, fades and callback lists stay on the object itself. The constructor
 * appends a record and the destructor leaves a hole; AdvanceAll walks the order each frame, takes
 * a short path on a plain root's record, calls Advance, end handling and deletion on the rest, and
 * closes holes in the outermost walk. Playing state, activity and contribution flow from a root
 * down through its children, and listeners hear each real change as (old, new).
 */
#include "animation/controller/PlaybackController.h"

#include "core/ConsoleHook.h"
#include "core/Heap.h"
#include "core/String.h"
#include "core/runtime/Callbacks.h"
#include "resource/HandleObjectInfo.h"

#include <algorithm>
#include <cmath>

namespace {

using ParentLeave = Method1<PlaybackController, PlaybackController>;

// A callback that calls RemoveFromParent of the child it is bound to.
ParentLeave* MakeParentLeave(PlaybackController* child) {
  // RemoveFromParent drops this callback again by matching an equal ParentLeave built on the same
  // child and method, so a child leaves its parent's completion list when it leaves the parent.
  return new ParentLeave(child, &PlaybackController::RemoveFromParent);
}

} // namespace

// ---------------------------------------------------------------- description

void PlaybackController::InitMetaClassDescription(MetaClassDescription& d) {
  // The flag word, the count and the time line live in the frame pass's
  // records, apart from the object (FrameState): only the members the
  // object holds are described.
  static constinit MetaMemberDescription sMembers[5]{};
  // The five entries fill sMembers[5]; a member added to this list needs a larger array.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(PlaybackController, mName), META_MEMBER(PlaybackController, mContribution),
                  META_MEMBER(PlaybackController, mAdditiveMix), META_MEMBER(PlaybackController, mLoops),
                  META_MEMBER(PlaybackController, mPriority)});
  static constinit MetaOperationDescription sOps[3]{};
  // Attach sets the referenced mark, detach runs the leak check only while that mark is still set,
  // and the name query writes a fixed name only when the caller passes a String.
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_AttachScriptObject, MetaOperation_ScriptLock},
       {eMetaOperation_DetachScriptObject, MetaOperation_ScriptUnlock},
       {eMetaOperation_GetObjectName, [](void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
          if (userData) *static_cast<String*>(userData) = "Controller";
          return int(eMetaOpDone);
        }}});
}

// ---------------------------------------------------------------- life

Pool& PlaybackController::GetPool() { return DeclareClassPool<PlaybackController>("PlaybackController", 1024, 512); }

// Never destroyed, so a controller deleted late in shutdown can still read the hooks.
PlaybackControllerHooks& PlaybackController::Hooks() {
  static NeverDestroyed<PlaybackControllerHooks> hooks;
  return *hooks;
}

LinkedList<PlaybackController, 0>& PlaybackController::All() {
  static constinit LinkedList<PlaybackController, 0> list;
  return list;
}

// Appends the controller to All() and its record to the walk order at the same tail, so both stay
// in creation order.
PlaybackController::PlaybackController() {
  All().PushBack(this);
  WalkOrder& w = Walk();
  if (w.mCount == w.mCapacity) {
    // Doubles, with a floor of 1024: 0 becomes 1024, 1024 becomes 2048. Both arrays may move, so a
    // FrameState reference held across a construction can dangle.
    const int32_t capacity = std::max(1024, w.mCapacity * 2);
    w.mpSlots = static_cast<PlaybackController**>(Heap::Realloc(w.mpSlots, sizeof(void*) * size_t(capacity)));
    w.mpFrames = static_cast<FrameState*>(Heap::Realloc(w.mpFrames, sizeof(FrameState) * size_t(capacity)));
    w.mCapacity = capacity;
  }
  mWalkSlot = w.mCount;
  w.mpSlots[w.mCount] = this;
  // A fresh record has no flags and a reference count of 0: unless a Ptr is taken before the next
  // frame pass, that pass deletes the controller.
  w.mpFrames[w.mCount++] = FrameState();
}

PlaybackController::~PlaybackController() {
  // Leaving the parent first runs its activity and contribution updates while this controller's
  // record is still valid.
  if (PlaybackController* parent = mpParent.Get()) RemoveFromParent(parent);
  All().Remove(this);
  // Out of the walk at once (a walk run from here must not delete us
  // again); the record stays readable, at its place, until the end.
  WalkOrder& w = Walk();
  w.mpSlots[mWalkSlot] = nullptr;
  Frame().mWalkBits |= kWalkHole;
  // Counts only holes that outlive the current walk: those made outside any walk, or below mKept
  // in the outermost walk's closed-up part. The walk itself drops a hole at or beyond mKept when
  // it reaches it.
  if (w.mDepth == 0 || mWalkSlot < w.mKept) ++w.mHoles;
  // Letting the script object go reports a controller nothing would have
  // ended, but deletion fires nothing: the mark goes with the report, so
  // the release does not stop and complete us (their callbacks could take
  // a reference to the dying controller).
  if (HasFlag(kScriptReferenced)) {
    ReportIfLeaked();
    if (Hooks().mForgetScriptObject) Hooks().mForgetScriptObject(*this);
  }
  // Gives back each lock and handle count taken by LockResource before the storage is freed below.
  UnlockResources();
  DeleteAllObjData();
  mFadeEndCallbacks.Clear();
  mStateChangeCallbacks.Clear();
  mCompletionCallbacks.Clear();
  mEndCallbacks.Clear();
  // Clearing these links drops the Ptr counts on the next sibling, first child and parent; any
  // left at zero are deleted by a later walk, which is why AdvanceAll repeats walks.
  mpNextSibling = nullptr;
  mpFirstChild = nullptr;
  mpParent = nullptr;
  mpScene.Clear();
  Heap::Free(mpLockedResources);
  mpLockedResources = nullptr;
  mLockedResourceCapacity = 0;
  // Outside the frame pass (controllers owned elsewhere, shutdown) the
  // holes close once they are half the order.
  if (w.mDepth == 0 && w.mHoles > w.mCount / 2) {
    // Compaction keeps creation order, moves each record with its controller and rewrites
    // mWalkSlot. Example: [A, null, B, null, null] with 3 holes, more than 5/2, closes to [A, B]
    // with count 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < w.mCount; ++i) {
      if (PlaybackController* c = w.mpSlots[i]) {
        w.mpSlots[kept] = c;
        w.mpFrames[kept] = w.mpFrames[i];
        c->mWalkSlot = kept++;
      }
    }
    w.mCount = kept;
    w.mHoles = 0;
  }
  // The old slot is a hole or was compacted away; -1 marks the controller as outside the order.
  mWalkSlot = -1;
}

void PlaybackController::UpdateWalkBits() {
  uint32_t& bits = Frame().mWalkBits;
  // Keeps only the hole bit and recomputes the rest; any bit set keeps the controller off the
  // frame pass's short path, which ignores links and scene.
  bits &= kWalkHole;
  if (mpParent) bits |= kWalkParent;
  if (mpFirstChild) bits |= kWalkChildren;
  if (mpScene.mpSlot) bits |= kWalkScene;
}

// Each listener hears (old, new); one may leave the list while it hears.
template <class Value>
void PlaybackController::Notify(void (PlaybackControllerListener::*hear)(Value, Value), Value oldValue,
                                Value newValue) {
  for (PlaybackControllerListener* l = mListeners.GetHead(); l;) {
    // next is read before the call, so a listener that removes itself does not end the loop.
    PlaybackControllerListener* next = l->mpNext;
    (l->*hear)(oldValue, newValue);
    l = next;
  }
}

void PlaybackController::CallList(CallbackList& list) {
  list.CallAll(this, GetMetaClassDescription<PlaybackController>());
}

// ---------------------------------------------------------------- playing state

void PlaybackController::Start() {
  // A child under an active root counts as active already, so nothing changes and no state
  // callback runs.
  if (IsActive()) return;
  SetFlag(kPlaying);
  // Only a root activates by itself; a child gets kPlaying but stays inactive until its root
  // activates the subtree.
  if (!mpParent) {
    SetFlag(kActive);
    for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) c->SetActive(true, false);
    SetActiveContribution(mEffectiveContribution);
  }
  CallList(mStateChangeCallbacks);
}

void PlaybackController::Play() {
  Start();
  // The next frame pass only clears this bit instead of advancing, so the frame that starts
  // playback does not move the time.
  SetFlag(kSkipNextAdvance);
  ClearFlag(kPaused);
}

void PlaybackController::Pause() {
  Start();
  SetFlag(kPaused | kSkipNextAdvance);
}

void PlaybackController::Deactivate() {
  // kPlaying clears on a child too, but only a root clears activity for its subtree and drops its
  // active contribution to 0.
  ClearFlag(kPlaying);
  if (!mpParent) {
    ClearFlag(kActive);
    for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) c->SetActive(false, false);
    SetActiveContribution(0.0f);
  }
  CallList(mStateChangeCallbacks);
}

void PlaybackController::Stop() {
  // On an inactive controller only the pause and skip bits clear, and no state callbacks run.
  ClearFlag(kSkipNextAdvance | kPaused);
  if (IsActive()) Deactivate();
}

void PlaybackController::Complete() {
  if (IsActive()) Deactivate();
  // Completion callbacks run after deactivation and before kCompleted is set; they include each
  // child's ParentLeave added by SetParent, so a completing parent detaches its children.
  CallList(mCompletionCallbacks);
  SetFlag(kCompleted);
}

void PlaybackController::Kill() {
  // End callbacks come first; Complete itself runs only completion callbacks.
  CallList(mEndCallbacks);
  Complete();
}

// Unlike Start, this runs even when nothing changes and always fires the state callbacks.
void PlaybackController::SetPlaying(bool on) {
  if (on) SetFlag(kPlaying);
  else ClearFlag(kPlaying);
  if (!mpParent) SetActive(on, false);
  CallList(mStateChangeCallbacks);
}

void PlaybackController::SetPlayingIfChanged(bool on) {
  // Compares with activity, not kPlaying: a child under an active root already counts as on.
  if (on != IsActive()) SetPlaying(on);
}

bool PlaybackController::IsPaused() const {
  const PlaybackController* root = this;
  while (root->mpParent) root = root->mpParent.Get();
  return root->HasFlag(kPaused);
}

Ptr<PlaybackController> PlaybackController::GetRoot() const {
  PlaybackController* root = const_cast<PlaybackController*>(this);
  while (root->mpParent) root = root->mpParent.Get();
  return Ptr<PlaybackController>(root);
}

// ---------------------------------------------------------------- time

void PlaybackController::SetTime(float t) {
  // Example with length 10: 12 without looping gives 10; 12 looping gives 2; -3 gives fmod -3,
  // plus 10, so 7. With length 0, fmod yields NaN, the clamp is skipped and the finite check sets
  // 0.
  const bool looping = HasFlag(kLooping);
  const float length = GetLength();
  if (t > length && !looping) t = length;
  if ((t > length && looping) || t < 0.0f) {
    t = std::fmod(t, length);
    if (t < 0.0f) t += length;
  }
  if (length > 0.0f) t = std::clamp(t, 0.0f, length);
  if (!std::isfinite(t) || std::fabs(t) >= 1e30f) {
    ConsoleHookPrint(0, nullptr, "Bad time in PlaybackController\n");
    t = 0.0f;
  }
  Frame().mTime = t;
  // Under time sync the effective time follows the parent through PropagateTime, so only the own
  // time is set here.
  if (!HasFlag(kTimeSync)) PropagateTime(t);
}

float PlaybackController::GetEffectiveTimeScale() const {
  // Reads only the scene this controller itself names; Advance reads the root's scene instead.
  if (!mpScene.mpSlot || !Hooks().mSceneTimeScale) return GetTimeScale();
  return GetTimeScale() * Hooks().mSceneTimeScale(mpScene);
}

void PlaybackController::Advance(float delta, float unscaledDelta) {
  // Stopped, paused or never-advancing controllers keep their time.
  if (!HasFlag(kPlaying) || HasFlag(kPaused | kNeverAdvance)) return;
  // A length under 0.0001 cannot be stepped through: the controller is killed, which runs end and
  // completion callbacks.
  if (GetLength() < 0.0001f) {
    ConsoleHookPrint(0, nullptr, "Playback Controller has zero length!\n");
    Kill();
    return;
  }
  float sceneScale = 1.0f;
  const PlaybackController* root = this;
  while (root->mpParent) root = root->mpParent.Get();
  if (root->mpScene.mpSlot && Hooks().mSceneTimeScale) sceneScale = Hooks().mSceneTimeScale(root->mpScene);
  const float step = HasFlag(kUnscaledTime) ? unscaledDelta : delta;
  // Steps from the effective time, so a time-synced child advances from its parent's time.
  float time = GetEffectiveTime() + step * GetTimeScale() * sceneScale;
  // The fade's callbacks may change anything: what follows reads afresh.
  UpdateFade(time, delta);
  // Inside [0, length] the time is simply set; the rest handles leaving that range.
  if (time >= 0.0f && time <= GetLength()) {
    SetTime(time);
    return;
  }
  // Without looping the time stops at the end it crossed, and kEndReached makes the next frame
  // pass run end callbacks and complete the controller, or only mark it completed if it is paused.
  if (!HasFlag(kLooping)) {
    if (time > GetLength()) {
      SetTime(GetLength());
      SetFlag(kEndReached);
      if (HasFlag(kPauseAtEnd)) SetFlag(kPaused);
    } else if (time < 0.0f) {
      SetTime(0.0f);
      SetFlag(kEndReached);
    }
    return;
  }
  const float before = time;
  const float length = GetLength();
  bool wrapped = false;
  // A time so far out that one length no longer changes it (or an endless
  // one) would never come back into range: SetTime folds what is left.
  if (GetTimeScale() > 0.0f) {
    // Example with length 4 and time 9: two passes leave 1 and add 2 to mLoops.
    while (time > length && time - length < time) {
      time -= length;
      ++mLoops;
      wrapped = true;
    }
  } else {
    // A time scale of 0 or below wraps negative times upward.
    while (time < 0.0f && time + length > time) {
      time += length;
      ++mLoops;
      wrapped = true;
    }
  }
  // Moves the fade start by the same amount as the time, so an eased fade keeps its progress
  // across the wrap: 9 to 1 moves the start by -8.
  if (wrapped) mFadeStartTime += time - before;
  SetTime(time);
}

// ---------------------------------------------------------------- frame pass

template <bool kAdvance>
int PlaybackController::AdvanceWalk(float delta, float unscaledDelta) {
  WalkOrder& w = Walk();
  // Only the outermost walk closes holes up (to kept), in order.
  const bool outermost = w.mDepth++ == 0;
  // A nested walk leaves mHoles and mKept to the outermost one.
  if (outermost) w.mHoles = w.mKept = 0;
  int32_t kept = 0;
  int deleted = 0;
  // The records move when a callback makes a controller (the arrays grow)
  // and the order grows: both are read afresh after anything that calls
  // out, and kept in locals between, so the loop over plain controllers
  // runs on registers and their records alone.
  FrameState* frames = w.mpFrames;
  int32_t count = w.mCount;
  for (int32_t i = 0; i < count; ++i) {
    FrameState& f = frames[i];
    const int32_t flags = f.mFlags;
    const float step = (flags & kUnscaledTime) ? unscaledDelta : delta;
    // The purge walks pass no step, so they advance nothing and only handle reference counts and
    // holes.
    if (kAdvance && step > 0.0f) {
      constexpr int32_t kPlainBits =
          kPlaying | kPaused | kNeverAdvance | kSkipNextAdvance | kEndReached | kFading | kTimeSync;
      // An advance that runs no callbacks (no end, fade or zero length)
      // needs no hold on the controller; a plain root that stays inside
      // its length (most of them, most frames) is Advance and SetTime
      // reduced to what they do for it, on its record alone.
      bool done = false;
      // The short path needs exactly kPlaying among these bits, no link, scene or hole bit, and a
      // usable length. Example: effective time 2, step 0.5, scale 2 gives 3 if the length is at
      // least 3; it sets both own and effective time.
      if ((flags & kPlainBits) == kPlaying && f.mWalkBits == 0 && f.mLength >= 0.0001f) {
        const float time = f.mEffectiveTime + step * f.mTimeScale;
        if (time >= 0.0f && time <= f.mLength && time < 1e30f) {
          f.mTime = f.mEffectiveTime = time;
          done = true;
        }
      }
      if (!done) {
        PlaybackController* c = w.mpSlots[i];
        // A hole is skipped without being kept, so the outermost walk drops it.
        if (!c) continue;
        if (outermost) w.mKept = kept;
        if (!(flags & (kSkipNextAdvance | kEndReached | kFading)) && f.mLength >= 0.0001f) {
          c->Advance(delta, unscaledDelta);
        } else {
          // Held while its callbacks run: one of them may purge (a scene
          // closing), which must not delete the controller under us.
          Ptr<PlaybackController> keep(c);
          // Skip wins over end, and end over fade: a just-started controller waits one frame, and
          // one at its end runs end callbacks, then completes unless paused.
          if (c->HasFlag(kSkipNextAdvance)) {
            c->ClearFlag(kSkipNextAdvance);
          } else if (c->HasFlag(kEndReached)) {
            c->CallList(c->mEndCallbacks);
            c->ClearFlag(kEndReached);
            if (c->HasFlag(kPaused)) c->SetFlag(kCompleted);
            else c->Complete();
          } else {
            c->Advance(delta, unscaledDelta);
          }
        }
        frames = w.mpFrames;
        count = w.mCount;
      }
    } else if (f.mWalkBits & kWalkHole) {
      continue;
    }
    // Read through frames, not f: the array may have moved during the calls above.
    if (frames[i].mRefCount == 0) {
      if (PlaybackController* c = w.mpSlots[i]) {
        if (outermost) w.mKept = kept;
        // Slot i becomes a hole and is not kept; links the deleted controller dropped may leave
        // others unreferenced, which AdvanceAll's repeat walks catch.
        delete c;
        ++deleted;
        frames = w.mpFrames;
        count = w.mCount;
      }
      continue;
    }
    if (outermost) {
      // Only the outermost walk moves a controller and its record down to kept and marks slot i a
      // hole, so a nested walk meets a hole there, not a duplicate.
      if (kept != i) {
        PlaybackController* c = w.mpSlots[i];
        w.mpSlots[kept] = c;
        frames[kept] = frames[i];
        w.mpSlots[i] = nullptr;
        frames[i].mWalkBits = kWalkHole;
        c->mWalkSlot = kept;
      }
      ++kept;
    }
  }
  if (outermost) {
    // count is reread after every call, so controllers made during the walk are visited too;
    // everything from kept on is holes now.
    w.mCount = kept;
    w.mKept = 0;
  }
  --w.mDepth;
  return deleted;
}

void PlaybackController::AdvanceAll(float delta, float unscaledDelta) {
  // A deletion can leave other controllers unreferenced, so walks without advancing repeat until
  // one deletes nothing.
  if (AdvanceWalk<true>(delta, unscaledDelta) == 0) return;
  while (AdvanceWalk<false>(0.0f, 0.0f) > 0) {
  }
}

void PlaybackController::PurgeUnreferenced() { AdvanceAll(0.0f, 0.0f); }

void PlaybackController::KillAll() {
  PlaybackController* c = All().GetHead();
  while (c) {
    // Held across the calls, so a callback dropping the last reference of
    // the one being killed cannot make the walk read a deleted successor.
    Ptr<PlaybackController> keep(c);
    c->CallList(c->mEndCallbacks);
    c->Complete();
    // Read after the callbacks: controllers they make join All() at the tail and are killed too.
    c = c->mpNext;
  }
  PurgeUnreferenced();
}

void PlaybackController::SetRootFlags(uint32_t flag) {
  for (PlaybackController* c = All().GetHead(); c; c = c->mpNext) {
    PlaybackController* root = c;
    while (root->mpParent) root = root->mpParent.Get();
    // Setting a bit twice changes nothing, so a root reached from many descendants needs no check.
    root->SetFlag(int32_t(flag));
  }
}

// ---------------------------------------------------------------- contribution

void PlaybackController::SetContribution(float c) {
  // mContribution keeps the given value even while muted; unmuting applies it.
  mContribution = c;
  if (!HasFlag(kMuted)) SetEffectiveContribution(UnderParent(c), true);
}

void PlaybackController::SetEffectiveContribution(float e, bool apply) {
  if (e == mEffectiveContribution) return;
  mEffectiveContribution = e;
  // Each unmuted child gets its own contribution times e. Example: e 0.5 and a child contribution
  // of 0.4 give the child 0.2.
  for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get())
    if (!c->HasFlag(kMuted)) c->SetEffectiveContribution(e * c->mContribution, apply);
  // Listeners hear only through the active contribution; an inactive controller stores e, and
  // SetActive applies it later.
  if (apply && IsActive()) SetActiveContribution(e);
}

void PlaybackController::SetActiveContribution(float a) {
  if (a == mActiveContribution) return;
  const float old = mActiveContribution;
  mActiveContribution = a;
  Notify(&PlaybackControllerListener::OnContributionChanged, old, a);
}

void PlaybackController::SetActive(bool on, bool forced) {
  // forced pushes the state down even where the controller already has it; SetParent and
  // RemoveFromParent force it on children.
  if (!forced && IsActive() == on) return;
  if (on) SetFlag(kActive);
  else ClearFlag(kActive);
  for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) c->SetActive(on, forced);
  SetActiveContribution(on ? mEffectiveContribution : 0.0f);
}

void PlaybackController::SetMuted(bool on) {
  if (HasFlag(kMuted) == on) return;
  if (on) {
    SetFlag(kMuted);
    // Zero cascades through every unmuted child, since each gets 0 times its own contribution.
    SetEffectiveContribution(0.0f, true);
  } else {
    ClearFlag(kMuted);
    SetEffectiveContribution(UnderParent(mContribution), true);
  }
}

void PlaybackController::SetAdditiveMix(float m) {
  if (m == mAdditiveMix) return;
  const float old = mAdditiveMix;
  mAdditiveMix = m;
  Notify(&PlaybackControllerListener::OnAdditiveMixChanged, old, m);
}

void PlaybackController::SetPriority(int p) {
  if (p == mPriority) return;
  const int old = mPriority;
  mPriority = p;
  Notify(&PlaybackControllerListener::OnPriorityChanged, old, p);
}

// ---------------------------------------------------------------- fades

void PlaybackController::FadeTo(float duration, float from, float to, bool pauseWhenDone, int curve) {
  // A real fade needs different ends and a positive duration; otherwise the target applies at once
  // and every fade flag clears.
  if (from != to && duration > 0.0f) {
    mFadeStartTime = GetEffectiveTime();
    mFadeDuration = duration;
    mFadeCurve = curve;
    mFadeFrom = from;
    mFadeTo = to;
    // The own contribution jumps to from, and UpdateFade moves it on from here.
    mContribution = from;
    if (!HasFlag(kMuted)) SetEffectiveContribution(UnderParent(from), true);
    SetFlag(kFading);
    if (pauseWhenDone) SetFlag(kPauseWhenFadeEnds);
    return;
  }
  mContribution = to;
  if (!HasFlag(kMuted)) SetEffectiveContribution(UnderParent(to), true);
  ClearFlag(kFadingIn | kFadingOut | kFading | kPauseWhenFadeEnds);
  if (pauseWhenDone) Pause();
}

void PlaybackController::FadeIn(float duration, int curve) {
  if (duration > 0.0f) {
    ClearFlag(kFadingOut | kFading | kPauseWhenFadeEnds);
    SetFlag(kFadingIn);
    // Fades up from 0 to the current effective contribution, restoring the present level; Play
    // runs even with no duration.
    FadeTo(duration, 0.0f, mEffectiveContribution, false, curve);
  }
  Play();
}

void PlaybackController::FadeOut(float duration, int curve) {
  // A silent controller or a zero duration ends at once: it is stopped and completed.
  if (mEffectiveContribution > 0.0f && duration > 0.0f) {
    ClearFlag(kFadingIn | kFading | kPauseWhenFadeEnds);
    SetFlag(kFadingOut);
    FadeTo(duration, mEffectiveContribution, 0.0f, false, curve);
    return;
  }
  Stop();
  Complete();
}

void PlaybackController::CrossFade(Ptr<PlaybackController> outgoing, Ptr<PlaybackController> incoming, float time,
                                   float target, int fifth) {
  // Compares with a small tolerance instead of exactly -1.
  if (target >= -1.000001f && target <= -0.999999f) target = outgoing ? outgoing->mEffectiveContribution : 1.0f;
  if (outgoing) outgoing->FadeOut(time, fifth);
  // The incoming fade always uses the linear curve; fifth decides only whether it pauses when
  // done.
  if (incoming) incoming->FadeTo(time, incoming->mEffectiveContribution, target, fifth != 0, eFadeLinear);
}

void PlaybackController::UpdateFade(float time, float delta) {
  if (!HasFlag(kFading)) return;
  const bool up = mFadeFrom < mFadeTo;
  float c = 0.0f;
  if (mFadeCurve == eFadeEased) {
    float u = (time - mFadeStartTime) / mFadeDuration;
    if (u <= 0.0f) u = 0.0f;
    else if (u >= 1.0f) u = 1.0f;
    // s = -u³ + 1.5u² + 0.5u, so 0 at u 0 and 1 at u 1; at u 0.5, s = -0.125 + 0.375 + 0.25 = 0.5.
    const float s = ((-1.0f * u + 1.5f) * u + 0.5f) * u + 0.0f;
    c = mFadeFrom + (mFadeTo - mFadeFrom) * s;
  } else if (mFadeCurve == eFadeLinear) {
    // Steps from the own contribution: stepping from the effective one
    // would fold the parent's factor into a child's own contribution.
    c = mContribution + (mFadeTo - mFadeFrom) / mFadeDuration * delta;
  }
  // Linear example: 0 to 1 over a duration of 2 with delta 0.5 adds 0.25 per call, reaching 1
  // after four calls.
  c = std::clamp(c, 0.0f, 1.0f);
  mContribution = c;
  if (!HasFlag(kMuted)) SetEffectiveContribution(UnderParent(c), true);
  if (up) {
    // The end test compares the target with the effective contribution just applied.
    if (!(mFadeTo <= mEffectiveContribution)) return;
    ClearFlag(kFadingIn | kFadingOut | kFading);
    SetContribution(mFadeTo);
    if (HasFlag(kPauseWhenFadeEnds)) {
      ClearFlag(kPauseWhenFadeEnds);
      Pause();
    }
  } else {
    if (!(mFadeTo >= mEffectiveContribution)) return;
    SetContribution(mFadeTo);
    ClearFlag(kFading);
    if (HasFlag(kFadingOut)) {
      ClearFlag(kFadingOut);
      // A finished fade-out sets kEndReached, so the next frame pass runs end callbacks and
      // completes the controller.
      SetFlag(kEndReached);
    } else if (HasFlag(kPauseWhenFadeEnds)) {
      Pause();
    }
    ClearFlag(kPauseWhenFadeEnds);
  }
  CallList(mFadeEndCallbacks);
  // Fade end callbacks run before the fade values reset to 0.
  mFadeStartTime = mFadeDuration = mFadeFrom = mFadeTo = 0.0f;
}

// ---------------------------------------------------------------- hierarchy

void PlaybackController::SetParent(Ptr<PlaybackController> parent) {
  // Walks up from the new parent; meeting this controller would make a cycle.
  for (PlaybackController* p = parent.Get(); p; p = p->mpParent.Get()) {
    if (p == this) {
      ConsoleHookPrint(0, nullptr,
                       "PlaybackController::SetParent: the parent is the controller or one of its children\n");
      return;
    }
  }
  if (PlaybackController* old = mpParent.Get()) RemoveFromParent(old);
  mpParent = parent;
  UpdateWalkBits();
  PlaybackController* p = parent.Get();
  if (!p) return;
  // When the parent completes, this callback detaches the child.
  p->mCompletionCallbacks.PushBack(MakeParentLeave(this));
  // Pushed at the head, so the newest child comes first.
  mpNextSibling = p->mpFirstChild;
  p->mpFirstChild = this;
  p->UpdateWalkBits();
  if (HasFlag(kTimeSync)) PropagateTime(p->GetEffectiveTime());
  // apply is false: the active contribution is set below from the new activity.
  if (!HasFlag(kMuted)) SetEffectiveContribution(mContribution * p->mEffectiveContribution, false);
  const bool active = p->IsActive();
  if (active) SetFlag(kActive);
  else ClearFlag(kActive);
  // Activity follows the parent, and children are forced so the whole subtree matches.
  for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) c->SetActive(active, true);
  SetActiveContribution(active ? mEffectiveContribution : 0.0f);
}

void PlaybackController::RemoveFromParent(PlaybackController* parent) {
  if (!parent) return;
  // Held: the parent's links may be our last references.
  Ptr<PlaybackController> self(this);
  parent->mCompletionCallbacks.RemoveFirstEqual(ParentLeave(this, &PlaybackController::RemoveFromParent));
  if (parent->mpFirstChild.Get() == this) {
    parent->mpFirstChild = mpNextSibling;
  } else {
    for (PlaybackController* c = parent->mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) {
      if (c->mpNextSibling.Get() == this) {
        c->mpNextSibling = mpNextSibling;
        break;
      }
    }
  }
  // mpParent clears only when it points at the given parent.
  if (mpParent.Get() == parent) mpParent = nullptr;
  mpNextSibling = nullptr;
  parent->UpdateWalkBits();
  UpdateWalkBits();
  // Under time sync the effective time returns to the own time.
  if (HasFlag(kTimeSync)) PropagateTime(GetTime());
  if (!HasFlag(kMuted)) SetEffectiveContribution(mContribution, false);
  // After leaving, activity follows the own kPlaying: a playing child becomes an active root.
  const bool playing = HasFlag(kPlaying);
  if (playing) SetFlag(kActive);
  else ClearFlag(kActive);
  for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get()) c->SetActive(playing, true);
  SetActiveContribution(playing ? mEffectiveContribution : 0.0f);
}

void PlaybackController::PropagateTime(float t) {
  // Stops at an unchanged value, so a subtree already at t is not walked.
  if (t == GetEffectiveTime()) return;
  Frame().mEffectiveTime = t;
  for (PlaybackController* c = mpFirstChild.Get(); c; c = c->mpNextSibling.Get())
    if (c->HasFlag(kTimeSync)) c->PropagateTime(t);
}

void PlaybackController::EnableTimeSync() {
  SetFlag(kTimeSync);
  if (mpParent) PropagateTime(mpParent->GetEffectiveTime());
}

// ---------------------------------------------------------------- resources and leaks

void PlaybackController::LockResource(HandleObjectInfo* info) {
  if (!info) return;
  if (mLockedResourceCount == mLockedResourceCapacity) {
    // Grows by at least 10: 0 becomes 10, 10 becomes 20, 20 becomes 40. If the allocation fails,
    // the resource is not locked.
    const int32_t capacity = mLockedResourceCapacity + std::max(10, mLockedResourceCapacity);
    auto* grown = static_cast<HandleObjectInfo**>(Heap::Alloc(sizeof(HandleObjectInfo*) * size_t(capacity)));
    if (!grown) return;
    std::copy_n(mpLockedResources, mLockedResourceCount, grown);
    Heap::Free(mpLockedResources);
    mpLockedResources = grown;
    mLockedResourceCapacity = capacity;
  }
  // The handle count keeps the record alive while it is locked.
  info->ModifyHandleCount(1);
  info->ModifyLockCount(1);
  mpLockedResources[mLockedResourceCount++] = info;
}

void PlaybackController::UnlockResources() {
  const int32_t count = mLockedResourceCount;
  // Zeroed before unlocking, so a second call does nothing; the storage is kept for reuse.
  mLockedResourceCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    HandleObjectInfo* info = mpLockedResources[i];
    info->ModifyLockCount(-1);
    info->ModifyHandleCount(-1);
  }
}

bool PlaybackController::ReportIfLeaked() {
  // The mark clears whatever the outcome.
  ClearFlag(kScriptReferenced);
  // Reported only when playing, not completed, paused or looping so it would never end by itself,
  // not fading out, and not exempt.
  if (HasFlag(kCompleted) || !HasFlag(kPlaying) || !HasFlag(kPaused | kLooping) || HasFlag(kFadingOut) ||
      HasFlag(kNoLeakCheck))
    return false;
  ConsoleHookPrint(2, nullptr, "Possibly leaked playback controller\n");
  return true;
}

void PlaybackController::CheckLeaked() {
  if (!ReportIfLeaked()) return;
  // A reported controller is stopped and completed, which runs its state and completion callbacks.
  Stop();
  Complete();
}
