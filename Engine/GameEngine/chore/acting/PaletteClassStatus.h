#pragma once
// A palette class status: one request to show an acting mood on an agent
// (a group's idle of a palette class, or one explicit animation or chore).
// It owns the controller that plays the idle, cross-fades from the status
// it replaces at one priority above it and ends by fading out. The
// registry (ActingPaletteClass's statics) makes, finds and deletes them;
// each steps itself once per frame. Main thread only.
#include "animation/controller/AnimOrChore.h"
#include "chore/acting/ActingPaletteClass.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/runtime/Callbacks.h"

class PlaybackController;
class StyleGuide;

class ActingPaletteClass::PaletteClassStatus : public Periodic {
public:
  static constexpr char kMetaTypeName[] = "class ActingPaletteClass::PaletteClassStatus";
  enum {
    eStatusStart = 1,
    eStatusTransitionIn = 2,
    eStatusActive = 3,
    eStatusTransitionOut = 4,
    eStatusFinished = 5,
  };
  enum { eStatusModePaletteClass = 1, eStatusModeAnimOrChore = 2 };
  static constexpr int32_t kFirstPriority = -600;

  // The flag is kept; it changes nothing of the playback.
  explicit PaletteClassStatus(bool flag);
  // Tells the successors, detaches; the controller keeps playing.
  ~PaletteClassStatus() override;

  void PeriodicCall() override { Update(); }
  void Update();
  void TransitionIn();
  // -1 for the group's (or the preference's) time.
  void TransitionOut(float seconds);
  void Finish();
  void Detach();
  void OnPrevStatusFinished(Ptr<PaletteClassStatus> prev);
  void OnControllerCompleted(PlaybackController* controller);
  // The one game-specific transition time (ActingTransitionRule).
  bool GetGameSpecificTransitionTime(float& t) const;
  // The transition time from one group to another (either may be null).
  static float GetIdleTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to);
  // The shown group of the class; null without a class.
  ActingPaletteGroup* GetGroup() const;

  String mAgentName;
  ActingPaletteClass* mpPaletteClass = nullptr; // not owned
  int32_t mPaletteGroupID = -1;
  Ptr<PlaybackController> mpController;
  Ptr<PaletteClassStatus> mpPrevStatus; // not counted
  int32_t mDialogID = -1;
  int32_t mState = eStatusStart;
  int32_t mPriority = kFirstPriority;
  Handle<StyleGuide> mhStyleGuide;
  AnimOrChore mAnimOrChore;
  int32_t mMode = eStatusModePaletteClass;
  // Bindings of the successors; each is called with this status when it
  // finishes or is deleted.
  CallbackList mStatusListeners;
  bool mbFlag = false;

private:
  void RemoveControllerBinding();
};

class ActingPaletteClass::PaletteClassMonitor : public Periodic {
public:
  void PeriodicCall() override { ActingPaletteClass::DeleteFinishedStatus(); }
  // The one monitor, made on first use and kept for the run.
  static PaletteClassMonitor& Get();
};

// The game-specific transition rule: for the named agent of a game whose
// name starts with the prefix, a change between a class whose name starts
// with "b" and one that does not takes mTime seconds. An empty agent name
// leaves the rule off.
struct ActingTransitionRule {
  String mGamePrefix = "Harrowfen1";
  String mAgentName;
  float mTime = 0.05f;
};
ActingTransitionRule& GetActingTransitionRule();

// The registry's state for tests: every status deleted.
void ResetActingStatusesForTest();
