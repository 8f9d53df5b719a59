/*
 * Plays a dialog node's chore and reports when the node is done. Each Update starts with the
 * shared step StepUnlessStarting, which handles the visit, a stop request, the look-ahead modes
 * and the playing state. Only on a run's first step does the subclass choose a chore, build its
 * instance under a fresh PlaybackController through CreateChoreInstance, start it and read its
 * crossfade point. Later steps go through StepWhilePlaying, which finishes the node early at the
 * crossfade point, or at completion through OnStop. mpController is the shared state: Pause,
 * Resume and OnStop act only when it is set, and OnStop clears it.
 */
#include "dialog/runtime/DlgChorePlayers.h"

#include "animation/values/KeyframedValue.h"
#include "chore/ActorAgentMapper.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/ConsoleHook.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "dialog/runtime/DlgManager.h"

#include <cmath>
#include <limits>

// ------------------------------------------------------------ chore player

DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                                       const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dlg, node) {}

DlgNodeInstanceChorePlayer::~DlgNodeInstanceChorePlayer() { mpController.Clear(); }

void DlgNodeInstanceChorePlayer::Pause() {
  if (mpController) mpController->Pause();
}

void DlgNodeInstanceChorePlayer::Resume() {
  if (mpController && mpController->HasFlag(PlaybackController::kPaused)) mpController->Play();
}

void DlgNodeInstanceChorePlayer::OnStop() {
  if (!mpController) return;
  // A completed controller is only released. Stop and Kill are used only on one that has not
  // completed yet, whether it is playing or paused.
  if (!mpController->HasFlag(PlaybackController::kCompleted)) {
    mpController->Stop();
    mpController->Kill();
  }
  mpController.Clear();
}

void DlgNodeInstanceChorePlayer::ReadCrossfadeTime() {
  const Handle<Chore> handle = CreateChore();
  const Chore* chore = handle.GetObject();
  if (!chore) return;
  static const Symbol sCrossfade(kCrossfadeValueName);
  for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
    const String& name = chore->GetAgent(i)->GetAgentName();
    if (!name.EndsWith(".scene")) continue;
    DCArray<int32_t> resources;
    if (!chore->FindResourcesForAgent(name, resources)) continue;
    // Only the first resource found for the agent is read.
    const ChoreResource* resource = chore->GetResource(resources[0]);
    KeyframedValue<bool>* crossfade = resource ? resource->FindKeyframedBoolValue(sCrossfade) : nullptr;
    if (!crossfade || crossfade->GetNumKeys() == 0) continue;
    // The key's time is used, not its value. For example, keys at 0.0 and 3.5 give mCrossfadeTime
    // 3.5.
    mCrossfadeTime = crossfade->mSamples[crossfade->GetNumKeys() - 1].mTime;
  }
}

void DlgNodeInstanceChorePlayer::UpdateCrossfade() {
  // mCrossfadeTime starts at -1 and is set to 0 once the crossfade fires. This one test therefore
  // skips chores without a crossfade point and stops the fade from firing twice.
  if (!mpController || !(mCrossfadeTime > 0.0f)) return;
  const float now = mpController->GetEffectiveTime();
  if (mCrossfadeTime > now) return;
  mCrossfadeTime = 0.0f;
  // The node counts as done, yet the controller keeps playing while it fades.
  mState = kStateDone;
  mpController->SetPriority(mpController->mPriority + 1);
  // The fade lasts for the rest of the chore. For example, with length 10 and now 7.5, it fades
  // over 2.5 and ends with the chore.
  mpController->FadeOut(mpController->GetLength() - now, PlaybackController::eFadeLinear);
}

bool DlgNodeInstanceChorePlayer::StepUnlessStarting() {
  if (DlgNode* node = mpNode.Get()) {
    // A node that is gone still visits. A node that is present visits only when visible.
    if (IsVisible(*node, Ptr<DlgContext>(this))) VisitOnce();
  } else {
    VisitOnce();
  }
  RetireIfStopRequested();
  if (mState == kStateRetired) return true;
  // The look-ahead modes finish without playing. Only evaluate-and-record counts an execution, and
  // only on the first step.
  if (mMode != kModeRun) {
    if (mMode == kModeEvaluateAndRecord && mState == kStateNew)
      if (DlgNode* node = mpNode.Get()) IncrementExecutionCount(node->GetID());
    mState = kStateDone;
    return true;
  }
  if (mState == kStateBusy) {
    StepWhilePlaying();
    return true;
  }
  // A node that is already done or stopped returns its state unchanged.
  if (mState != kStateNew) return true;
  if (DlgNode* node = mpNode.Get()) IncrementExecutionCount(node->GetID());
  // Done unless the caller starts a chore.
  mState = kStateDone;
  // False tells the caller to start a chore. Because mState is already done, a caller that fails
  // to start one leaves the node finished.
  return false;
}

void DlgNodeInstanceChorePlayer::CreateChoreInstance(Chore& chore, int32_t priority, const Map<String, String>* remap,
                                                     const std::function<void(PlaybackController&)>& prepare,
                                                     const std::function<void()>& after) {
  DlgManager* manager = DlgManager::GetManager();
  // The id is set before the instance is built and is reset only after the after callback, so both
  // run while this run is named as the playing one.
  if (manager) manager->miPlaybackInstanceID = miUniqueID;
  // This replaces any earlier controller reference.
  mpController = new PlaybackController;
  if (prepare) prepare(*mpController);
  chore.CreateInstance(priority, remap, mpController);
  if (after) after();
  if (manager) manager->miPlaybackInstanceID = UID::InvalidID();
}

void DlgNodeInstanceChorePlayer::StepWhilePlaying() {
  UpdateCrossfade();
  if (mpController && mpController->HasFlag(PlaybackController::kCompleted)) {
    OnStop();
    mState = kStateDone;
  }
}

// ----------------------------------------------------------- Chore node

DlgNodeChore* DlgNodeInstanceChore::GetChoreNode() const { return dynamic_cast<DlgNodeChore*>(mpNode.Get()); }

Handle<Chore> DlgNodeInstanceChore::CreateChore() {
  const DlgNodeChore* node = GetChoreNode();
  return node ? node->mChore : Handle<Chore>();
}

int32_t DlgNodeInstanceChore::Update() {
  if (StepUnlessStarting()) return mState;
  const DlgNodeChore* node = GetChoreNode();
  const Handle<Chore> handle = CreateChore();
  Chore* chore = handle.GetObject();
  // Without a node or a chore, the node stays in the done state set by StepUnlessStarting.
  if (!node || !chore) return mState;
  // The chore fades in over the default fade time only when it carries kFadeInDialogs. Otherwise
  // it plays at once.
  const float fade = (chore->mFlags.mFlags & Chore::kFadeInDialogs) ? Chore::GetDefaultFadeTime() : 0.0f;
  CreateChoreInstance(*chore, node->mPriority, nullptr);
  // The node's loop setting is applied either way, so the flag never depends on the controller's
  // defaults.
  if (node->mLooping) mpController->SetFlag(PlaybackController::kLooping);
  else mpController->ClearFlag(PlaybackController::kLooping);
  if (fade > 0.0f) mpController->FadeIn(fade, PlaybackController::eFadeLinear);
  else mpController->Play();
  // This is read after starting, so the first StepWhilePlaying already sees the crossfade point.
  ReadCrossfadeTime();
  mState = kStateBusy;
  return mState;
}

// -------------------------------------------------------- Exchange node

int32_t DlgExchangePriorityToInt(float priority) {
  // NaN compares false against both bounds, so it has to be handled first.
  if (std::isnan(priority)) return 0;
  // The int range's ends as floats: 2^31 itself is past the top.
  if (priority >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (priority <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  // The fraction is dropped toward zero. For example, 2.9 gives 2, -2.9 gives -2 and 3e9 gives the
  // int maximum.
  return static_cast<int32_t>(priority);
}

DlgNodeExchange* DlgNodeInstanceExchange::GetExchangeNode() const {
  return dynamic_cast<DlgNodeExchange*>(mpNode.Get());
}

Handle<Chore> DlgNodeInstanceExchange::CreateChore() {
  const DlgNodeExchange* node = GetExchangeNode();
  return node ? node->mhChore : Handle<Chore>();
}

int32_t DlgNodeInstanceExchange::Update() {
  if (StepUnlessStarting()) return mState;
  DlgNodeExchange* node = GetExchangeNode();
  if (!node) return mState;
  // The node's own chore is used when it has one. Otherwise a chore is generated from its lines.
  if (Chore* chore = node->mhChore.GetObject()) StartNodeChore(*chore, node->mPriority);
  else StartGeneratedChore();
  // When no chore could be generated (a node without lines), there is no controller and the node
  // stays done.
  if (!mpController) return mState;
  // Exchange chores never loop.
  mpController->ClearFlag(PlaybackController::kLooping);
  mpController->Play();
  ReadCrossfadeTime();
  mState = kStateBusy;
  return mState;
}

void DlgNodeInstanceExchange::StartNodeChore(Chore& chore, float priority) {
  // The node's chore plays under the agent remap shared by all exchange nodes.
  CreateChoreInstance(chore, DlgExchangePriorityToInt(priority), &DlgNodeExchange::GetChoreAgentRemap());
}

void DlgNodeInstanceExchange::StartGeneratedChore() {
  const Handle<Chore> handle = GenerateTempChore();
  Chore* chore = handle.GetObject();
  if (!chore) return;
  const Map<String, String> noRemap;
  CreateChoreInstance(
      *chore, kGeneratedChorePriority, &noRemap,
      [chore](PlaybackController& controller) {
        // These are set in prepare, before the instance is built. OnStop later finds the generated
        // chore through this object data.
        controller.SetFlag(kGeneratedChoreFlag);
        controller.AddObjData<Chore>(chore, Symbol(kGeneratedChoreName));
      },
      [this] {
        ConsoleHookPrint(0, nullptr, "Generating temp chore for Dialog Exchange Node \"");
        ConsoleHookPrint(0, nullptr, GetDlg().GetObjectName().c_str());
        ConsoleHookPrint(0, nullptr, ": ");
        // The node's name: a Symbol keeps no text, so this part is empty.
        ConsoleHookPrint(0, nullptr, "");
        ConsoleHookPrint(0, nullptr, "\"\n");
      });
}

Handle<Chore> DlgNodeInstanceExchange::GenerateTempChore() {
  DlgNodeExchange* node = GetExchangeNode();
  if (!node) return Handle<Chore>();
  DCArray<int32_t> lines;
  // A node with no line entries gets no chore.
  if (node->GetEntryIndices(DlgNodeExchange::Entry::eLine, lines) == 0) return Handle<Chore>();
  auto* chore = new Chore;
  chore->SetLength(100.0f);
  for (const int32_t id : lines) {
    // An entry whose line is missing has no speaker to look up.
    if (const Ptr<DlgLine> line = node->GetLine(id)) ActorAgentMapper::HasActor(line->mLangResProxy.GetPrefix(true));
  }
  // Fitted to the tracks: none, so 0.
  chore->SetLength(-1.0f);
  Handle<Chore> handle = CreateChoreHandleForObject(String(), chore);
  // The chore is given the handle that refers to it. OnStop clears that handle again.
  if (Chore* made = handle.GetObject()) made->SetHandle(handle);
  return handle;
}

void DlgNodeInstanceExchange::OnStop() {
  if (!mpController) return;
  if (!mpController->HasFlag(PlaybackController::kCompleted)) {
    // The flag goes on before Stop, so it is present while Stop and Kill run.
    mpController->SetFlag(kStoppedByExchange);
    mpController->Stop();
    mpController->Kill();
  }
  // Only a generated chore carries this object data, so a node's own chore is left alone.
  if (Chore* generated = mpController->GetObjData<Chore>(Symbol(kGeneratedChoreName), false))
    generated->SetHandle(Handle<Chore>());
  mpController.Clear();
}
