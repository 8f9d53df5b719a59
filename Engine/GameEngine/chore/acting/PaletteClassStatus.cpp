/*
 * Keeps each agent's acting statuses, one map per kind from 1 to 4, and steps each status through
 * start, transition in, active, transition out and finished. TransitionToPaletteClass and
 * TransitionToAnimOrChore append a new status through MakeStatus, link it to the agent's current
 * status and call Update at once; later Update calls come once per frame. A status plays its idle
 * or resource on its own PlaybackController at one priority above its predecessor, and fades the
 * predecessor out only once its own contribution reaches one. When a status finishes or is
 * deleted, its listeners tell the successor, which drops the link and returns to kFirstPriority.
 * The monitor deletes finished statuses once per frame.
 */
#include "chore/acting/PaletteClassStatus.h"

#include "animation/AnimationTypes.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/acting/StyleGuide.h"
#include "chore/acting/StyleModule.h"
#include "core/ConsoleHook.h"
#include "meta/propertyset/PropertySet.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <cstring>

using PaletteStatus = ActingPaletteClass::PaletteClassStatus;

namespace {

using StatusSuccessorBinding = Method1<PaletteStatus, Ptr<PaletteStatus>, Ptr<PaletteStatus>>;
using StatusControllerBinding = Method1<PaletteStatus, PlaybackController, Ptr<PaletteStatus>>;

// Float tests with a band of 0.000001 either side, so a contribution of 0.9999995 counts as
// reaching one and -0.0000004 counts as zero.
bool StatusIsMinusOne(float v) { return v >= -1.000001f && v <= -0.999999f; }
bool StatusReachesOne(float v) { return v >= 0.999999f && v <= 1.000001f; }
bool StatusReachesZero(float v) { return v >= -0.000001f && v <= 0.000001f; }

// Starts from the fallback, so the fallback is returned when there is no preference set.
float StatusPreference(const char* key, float fallback) {
  float value = fallback;
  if (PropertySet* prefs = GameEngine::GetPreferenceSet()) prefs->GetKeyValue<float>(Symbol(key), value, 1);
  return value;
}

// Null for a null status, or for a status without a class (the animation or chore mode).
ActingPaletteGroup* StatusGroupOf(const PaletteStatus* status) {
  return status && status->mpPaletteClass ? status->mpPaletteClass->FindPaletteGroup(status->mPaletteGroupID) : nullptr;
}

// The same range as the kinds of GetStatusMap.
bool IsStatusKind(int32_t kind) { return kind >= 1 && kind <= 4; }

} // namespace

// ---- the status

PaletteStatus::PaletteClassStatus(bool flag) : mbFlag(flag) {}

// Successors are told before the detach, so each drops its link to this status and returns to
// first priority.
PaletteStatus::~PaletteClassStatus() {
  Ptr<PaletteStatus> self(this);
  mStatusListeners.CallAll(&self, nullptr);
  Detach();
}

ActingPaletteGroup* PaletteStatus::GetGroup() const { return StatusGroupOf(this); }

float ActingPaletteGroup::GetIdleTransitionTime(bool& fromPreference) const {
  fromPreference = mIdleTransitionTimeOverride < 0.0f;
  return fromPreference ? StatusPreference("Style Idle Transition Time", 0.5f) : mIdleTransitionTimeOverride;
}

// The target group's own time wins; when it has none, the source group's time is used. For
// example, from 0.3 to unset gives 0.3, and both unset give the preference.
float PaletteStatus::GetIdleTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to) {
  bool fromPreference = false;
  if (from && to) {
    const float own = to->GetIdleTransitionTime(fromPreference);
    return fromPreference ? from->GetIdleTransitionTime(fromPreference) : own;
  }
  if (from) return from->GetIdleTransitionTime(fromPreference);
  if (to) return to->GetIdleTransitionTime(fromPreference);
  return StatusPreference("Style Idle Transition Time", 0.5f);
}

// One rule for the whole run; by default its agent name is empty, so the rule is off.
ActingTransitionRule& GetActingTransitionRule() {
  static ActingTransitionRule sRule;
  return sRule;
}

// The game name only has to start with the prefix, and the agent name is compared without case.
// For example, "bAngry" after "Calm" gives mTime (0.05), while "bAngry" after "bored" gives false.
// t is 0 whenever the result is false.
bool PaletteStatus::GetGameSpecificTransitionTime(float& t) const {
  t = 0.0f;
  const ActingTransitionRule& rule = GetActingTransitionRule();
  if (rule.mAgentName.empty()) return false;
  const auto& gameName = GetActingHooks().mGameName;
  const char* game = gameName ? gameName() : nullptr;
  if (!game || std::strncmp(game, rule.mGamePrefix.c_str(), rule.mGamePrefix.size()) != 0) return false;
  if (!mAgentName.EqualsNoCase(rule.mAgentName) || !mpPaletteClass) return false;
  if (!mpPrevStatus || !mpPrevStatus->mpPaletteClass) return false;
  const bool ownB = mpPaletteClass->mName.StartsWith("b");
  const bool prevB = mpPrevStatus->mpPaletteClass->mName.StartsWith("b");
  if (ownB == prevB) return false;
  t = rule.mTime;
  return true;
}

// One call can go from start to active when the new controller is already at full contribution.
// The predecessor fades out in 0.01 s only then, so the agent never shows a gap between the two.
void PaletteStatus::Update() {
  if (mState == eStatusStart) TransitionIn();
  if (mState == eStatusTransitionIn && mpController && StatusReachesOne(mpController->mEffectiveContribution)) {
    if (mpPrevStatus) mpPrevStatus->TransitionOut(0.01f);
    mState = eStatusActive;
  }
  if (mState == eStatusTransitionOut && mpController && StatusReachesZero(mpController->mEffectiveContribution))
    Finish();
}

// Also reached again when TransitionToPaletteClass restarts a fading status after setting its
// state back to start.
void PaletteStatus::TransitionIn() {
  if (mState != eStatusStart) return;
  // The controller that plays a resource on the agent, or null.
  struct local {
    // An animation takes precedence over a chore. An animation needs the agent to exist, while a
    // chore still plays without it, only without the remap.
    static Ptr<PlaybackController> Play(const AnimOrChore& resource, int32_t priority, const String& agentName,
                                        const Handle<StyleGuide>& styleGuide, float t) {
      Ptr<PlaybackController> out;
      Agent* agent = Agent::FindAgent(Symbol(agentName));
      if (Animation* animation = resource.mhAnim.IsEmpty() ? nullptr : resource.mhAnim.GetObject()) {
        if (!agent) {
          ConsoleHookPrint(0, nullptr,
                           ("ActingPaletteClass::PaletteClassStatus::TransitionIn::local::Play"
                            " Error, unable to find agent: " +
                            agentName + "\n")
                               .c_str());
          return out;
        }
        AnimationManager* manager = agent->GetNode()->GetAnimationManager(Symbol(), true);
        manager->mpAgent = agent;
        out = new PlaybackController;
        if (!styleGuide.IsEmpty()) out->LockResource(styleGuide.GetHandleObjectInfo());
        out->SetLength(animation->mLength);
        out->SetPriority(priority);
        manager->ApplyAnimation(out, Ptr<Animation>(animation), -1);
        out->SetName(Symbol(resource.mhAnim.GetObjectName()));
        out->Play();
        out->FadeIn(t, 0);
        out->SetFlag(PlaybackController::kLooping);
        return out;
      }
      Chore* chore = resource.mhChore.IsEmpty() ? nullptr : resource.mhChore.GetObject();
      if (!chore) return out;
      Map<String, String> remap;
      // The three spellings of the actor "default" in the chore are played on this agent.
      if (agent)
        for (const char* name : {"default", "Default", "DEFAULT"}) remap[String(name)] = agent->GetName();
      out = new PlaybackController;
      if (!styleGuide.IsEmpty()) out->LockResource(styleGuide.GetHandleObjectInfo());
      chore->CreateInstance(priority, &remap, out);
      out->Play();
      out->FadeIn(t, 0);
      out->SetFlag(PlaybackController::kLooping);
      return out;
    }
  };

  // The time is chosen in this order: a first status with no predecessor may use the preference
  // for the transition in; when the time is still -1, the group transition time is used; then the
  // game rule; then an instant change forces 0. For example, with no predecessor and the
  // preference at 2.0, t is 2 unless the rule or an instant change applies.
  float t = -1.0f;
  if (!mpPrevStatus) t = StatusPreference("Style Idle Transition In Time Override", -1.0f);
  if (StatusIsMinusOne(t)) t = GetIdleTransitionTime(StatusGroupOf(mpPrevStatus.Get()), GetGroup());
  float special = 0.0f;
  if (GetGameSpecificTransitionTime(special)) t = special;
  if (mpPaletteClass && mpPaletteClass->mInstantChange) t = 0.0f;
  // Removing before adding keeps a restarted status from being registered twice with its
  // predecessor.
  if (mpPrevStatus) {
    mpPrevStatus->mStatusListeners.RemoveFirstEqual(StatusSuccessorBinding(this, &PaletteStatus::OnPrevStatusFinished));
    mpPrevStatus->mStatusListeners.PushBack(new StatusSuccessorBinding(this, &PaletteStatus::OnPrevStatusFinished));
  }
  ActingPaletteGroup* group = GetGroup();
  // The fade is never zero: 0 becomes 0.00001.
  if (t < 0.00001f) t = 0.00001f;
  // On a restart, the old controller's completion binding is removed so that its completion no
  // longer detaches this status.
  if (mpController) {
    RemoveControllerBinding();
    mpController = nullptr;
  }
  static const AnimOrChore kNoResource;
  // An explicit resource wins over the group's idle; with neither, Play gets an empty resource and
  // returns null.
  const AnimOrChore& resource = !mAnimOrChore.GetName().empty() ? mAnimOrChore : group ? group->mIdle : kNoResource;
  mpController = local::Play(resource, mPriority, mAgentName, mhStyleGuide, t);
  PlaybackController* previous = mpPrevStatus ? mpPrevStatus->mpController.Get() : nullptr;
  if (mpController) {
    mpController->mCompletionCallbacks.PushBack(
        new StatusControllerBinding(this, &PaletteStatus::OnControllerCompleted));
    if (previous) mpController->SetTime(previous->GetEffectiveTime());
    mState = eStatusTransitionIn;
  }
  // Talking Idle is always written, and it is empty without a group. The mumble mouth key is only
  // written when the group's is valid, so any earlier value stays otherwise.
  if (Agent* agent = Agent::FindAgent(Symbol(mAgentName))) {
    if (PropertySet* props = agent->GetAgentProps().GetObject()) {
      const AnimOrChore talking = group ? group->mTalkingIdle : AnimOrChore();
      props->SetKeyValue(Symbol("Talking Idle"), &talking, true);
      if (group && group->mMumbleMouth.IsValid())
        props->SetKeyValue(Symbol("Mumble Mouth Animation"), &group->mMumbleMouth, true);
    }
  }
  // This overrides the time set above with the same fraction of the length, when the predecessor
  // has a length. For example, a predecessor at 1.5 s of 3 s starts the new controller at 50%.
  previous = mpPrevStatus ? mpPrevStatus->mpController.Get() : nullptr;
  if (mpController && previous && previous->GetLength() > 0.0f)
    mpController->SetTimePercent(previous->GetTime() / previous->GetLength());
  // Nothing was played, so the status is active at once and the predecessor fades out.
  if (mState != eStatusTransitionIn) {
    if (mpPrevStatus) mpPrevStatus->TransitionOut(0.01f);
    mState = eStatusActive;
  }
}

// Only a controller that is fading in or active is faded or stopped; any other state goes straight
// to Finish. A value of -1 resolves to this group's time.
void PaletteStatus::TransitionOut(float seconds) {
  if (mpController && (mState == eStatusTransitionIn || mState == eStatusActive)) {
    if (StatusIsMinusOne(seconds)) seconds = GetIdleTransitionTime(GetGroup(), nullptr);
    Ptr<PlaybackController> controller = mpController;
    if (seconds > 0.0f) {
      // A controller already at 0 stops and completes at once, which
      // detaches this status before the state is set.
      controller->FadeOut(seconds, 0);
      mState = eStatusTransitionOut;
      return;
    }
    // The binding is removed before Complete, so that the completion does not detach the status
    // before Finish tells the listeners.
    RemoveControllerBinding();
    controller->Stop();
    controller->Complete();
  }
  Finish();
}

// The listeners run before Detach, and Detach leaves eStatusFinished, so the monitor deletes the
// status on its next call.
void PaletteStatus::Finish() {
  if (mpPrevStatus) mpPrevStatus->TransitionOut(0.01f);
  mState = eStatusActive;
  Ptr<PaletteStatus> self(this);
  mStatusListeners.CallAll(&self, nullptr);
  Detach();
}

// Removes only the first matching binding.
void PaletteStatus::RemoveControllerBinding() {
  if (mpController)
    mpController->mCompletionCallbacks.RemoveFirstEqual(
        StatusControllerBinding(this, &PaletteStatus::OnControllerCompleted));
}

// The controller itself is not stopped, only let go. A second call finds both links null and only
// sets the state and the class again.
void PaletteStatus::Detach() {
  if (mpPrevStatus) {
    mpPrevStatus->mStatusListeners.RemoveFirstEqual(StatusSuccessorBinding(this, &PaletteStatus::OnPrevStatusFinished));
    mpPrevStatus = nullptr;
  }
  if (mpController) {
    RemoveControllerBinding();
    mpController = nullptr;
  }
  mState = eStatusFinished;
  mpPaletteClass = nullptr;
}

// The priority goes back to the base once the predecessor is done. For example, a chain of -600
// and -599 leaves the survivor at -600.
void PaletteStatus::OnPrevStatusFinished(Ptr<PaletteStatus> prev) {
  mPriority = kFirstPriority;
  if (mpController) mpController->SetPriority(kFirstPriority);
  if (prev) prev->mStatusListeners.RemoveFirstEqual(StatusSuccessorBinding(this, &PaletteStatus::OnPrevStatusFinished));
  mpPrevStatus = nullptr;
}

// Marks the status finished so that the monitor deletes it. The listeners are not called here.
void PaletteStatus::OnControllerCompleted(PlaybackController*) { Detach(); }

// ---- the monitor

ActingPaletteClass::PaletteClassMonitor& ActingPaletteClass::PaletteClassMonitor::Get() {
  // Never destroyed. It is first made in MakeStatus, which starts the per-frame deletion.
  static PaletteClassMonitor* const sMonitor = new PaletteClassMonitor;
  return *sMonitor;
}

void ActingPaletteClass::DeleteFinishedStatus() {
  for (int kind = 1; kind <= 4; ++kind) {
    for (auto& [agent, statuses] : GetStatusMap(kind)) {
      // The index only advances past kept entries, because erase shifts the next entry into slot
      // i.
      for (size_t i = 0; i < statuses.size();) {
        if (statuses[i]->mState != PaletteStatus::eStatusFinished) {
          ++i;
          continue;
        }
        PaletteStatus* finished = statuses[i];
        statuses.erase(statuses.begin() + ptrdiff_t(i));
        delete finished;
      }
    }
  }
}

// Each slot is set to null before its status is deleted. The agent keys stay in the maps.
void ActingPaletteClass::DeleteAllStatus() {
  for (int kind = 1; kind <= 4; ++kind) {
    for (auto& [agent, statuses] : GetStatusMap(kind)) {
      for (PaletteStatus*& status : statuses) {
        PaletteStatus* doomed = status;
        status = nullptr;
        delete doomed;
      }
      statuses.clear();
    }
  }
}

// Also removes the agent entries themselves.
void ResetActingStatusesForTest() {
  ActingPaletteClass::DeleteAllStatus();
  for (int kind = 1; kind <= 4; ++kind) ActingPaletteClass::GetStatusMap(kind).clear();
}

// ---- the registry

bool ActingPaletteClass::FindCurrentStatus(int32_t kind, const String& agentName, Ptr<PaletteStatus>& out) {
  // Null on every false return.
  out = nullptr;
  if (!IsStatusKind(kind)) return false;
  StatusMap& map = GetStatusMap(kind);
  auto found = map.find(agentName);
  if (found == map.end() || found->second.empty()) return false;
  // The newest status, which may be a finished one the monitor has not deleted yet.
  out = found->second.back();
  return true;
}

namespace {

// A preference of -1, or one that is unset, leaves the group's time; 0 stops the current status at
// once.
void EndCurrentStatus(PaletteStatus& current) {
  const float v = StatusPreference("Style Idle Transition Out Time Override", -1.0f);
  current.TransitionOut(StatusIsMinusOne(v) ? -1.0f : v);
}

// Appends a new status to the agent's list and sets what every status
// shares; the caller sets the rest, then starts it.
PaletteStatus* MakeStatus(int32_t kind, const String& agentName, bool flag, int32_t dialogID, PaletteStatus* current) {
  // Only makes sure that the monitor exists.
  ActingPaletteClass::PaletteClassMonitor::Get();
  auto* status = new PaletteStatus(flag);
  ActingPaletteClass::GetStatusMap(kind)[agentName].push_back(status);
  status->mAgentName = agentName;
  // A finished current status is not linked as a predecessor.
  status->mpPrevStatus = current && current->mState != PaletteStatus::eStatusFinished ? current : nullptr;
  status->mDialogID = dialogID;
  status->mState = PaletteStatus::eStatusStart;
  // For example, a predecessor at -600 gives -599, so the new idle plays over the old one while it
  // fades in.
  status->mPriority = status->mpPrevStatus ? status->mpPrevStatus->mPriority + 1 : PaletteStatus::kFirstPriority;
  return status;
}

} // namespace

bool ActingPaletteClass::TransitionToPaletteClass(int32_t kind, const String& agentName,
                                                  const Handle<StyleGuide>& guide, Ptr<ActingPaletteClass> paletteClass,
                                                  bool flag, int32_t groupID, int32_t dialogID) {
  Ptr<PaletteStatus> current;
  FindCurrentStatus(kind, agentName, current);
  ActingPaletteClass* shown = paletteClass.Get();
  if (current) {
    // -1 is resolved to the default group before the comparison, so asking for the default group
    // matches a status showing it.
    if (shown && groupID == -1) {
      ActingPaletteGroup* defaultGroup = shown->GetDefaultPaletteGroup();
      groupID = defaultGroup ? defaultGroup->miUniqueID : -1;
    }
    // The same class and group, still fading in or active, is refused. When that status is fading
    // out or finished, it is restarted, and a new status is still appended after it.
    if (current->mMode == PaletteStatus::eStatusModePaletteClass && current->mpPaletteClass == shown &&
        current->mPaletteGroupID == groupID) {
      if (current->mState != PaletteStatus::eStatusTransitionOut && current->mState != PaletteStatus::eStatusFinished)
        return false;
      current->mState = PaletteStatus::eStatusStart;
      current->TransitionIn();
    }
  }
  // A null class ends the current status, and this returns true even when there is no current
  // status.
  if (!shown) {
    if (current) EndCurrentStatus(*current);
    return true;
  }
  // A group id the class does not hold shows its default group.
  ActingPaletteGroup* group = shown->FindPaletteGroup(groupID);
  if (!group) group = shown->GetDefaultPaletteGroup();
  if (!IsStatusKind(kind) || !group) return false;
  PaletteStatus* status = MakeStatus(kind, agentName, flag, dialogID, current.Get());
  status->mpPaletteClass = shown;
  status->mPaletteGroupID = group->miUniqueID;
  status->mhStyleGuide = guide;
  status->mAnimOrChore.Clear();
  status->mMode = PaletteStatus::eStatusModePaletteClass;
  status->Update();
  return true;
}

// The request is refused when the current status shows a named resource whose validity differs
// from the new one's.
bool ActingPaletteClass::TransitionToAnimOrChore(int32_t kind, const String& agentName, AnimOrChore resource, bool flag,
                                                 int32_t dialogID) {
  Ptr<PaletteStatus> current;
  FindCurrentStatus(kind, agentName, current);
  if (current && current->mMode == PaletteStatus::eStatusModeAnimOrChore && !current->mAnimOrChore.GetName().empty() &&
      current->mAnimOrChore.IsValid() != resource.IsValid())
    return false;
  // An empty name only ends the current status.
  if (resource.GetName().empty()) {
    if (current) EndCurrentStatus(*current);
    return true;
  }
  if (!IsStatusKind(kind)) return false;
  PaletteStatus* status = MakeStatus(kind, agentName, flag, dialogID, current.Get());
  status->mpPaletteClass = nullptr;
  status->mPaletteGroupID = -1;
  status->mhStyleGuide.Clear();
  status->mAnimOrChore = resource;
  status->mMode = PaletteStatus::eStatusModeAnimOrChore;
  status->Update();
  return true;
}

void ActingPaletteClass::EndStatusesOfDialog(int32_t dialogID) {
  for (int kind = 1; kind <= 4; ++kind) {
    for (auto& [agentName, statuses] : GetStatusMap(kind)) {
      bool matched = false;
      // Ending a status may end its predecessor, never delete one: the
      // list stays as it is during the walk.
      for (size_t i = 0; i < statuses.size(); ++i) {
        PaletteStatus* status = statuses[i];
        if (status->mDialogID != dialogID) continue;
        matched = true;
        // The fade is started and the status is finished at once; the detached controller goes on
        // fading out by itself.
        status->TransitionOut(-1.0f);
        status->Finish();
      }
      if (!matched) continue;
      // The map keys are treated as actor names and mapped to agent names.
      const String agentForActor = ActorAgentMapper::GetAgentForActor(agentName);
      Agent* agent = Agent::FindAgent(Symbol(agentForActor));
      if (!agent) continue;
      Handle<PropertySet> props = agent->GetAgentProps();
      if (!props.GetObject()) continue;
      StyleModule::SetStyleIdlesOn(props, false);
      ClearStyleIdleProperties(props);
    }
  }
}

// Each of the ten keys is set to an empty string; a missing property set does nothing.
void ActingPaletteClass::ClearStyleIdleProperties(Handle<PropertySet> agentProps) {
  PropertySet* props = agentProps.GetObject();
  if (!props) return;
  static const char* const kKeys[] = {"Style Idle",   "Style Guide", "Style Idle2",  "Style Guide2", "Style Idle3",
                                      "Style Guide3", "Style Idle4", "Style Guide4", "Style Idle5",  "Style Guide5"};
  const String empty;
  for (const char* key : kKeys) props->SetKeyValue(Symbol(key), &empty, true);
}
