/*
 * Drives one dialog-instance run. RunDialog or RunSoloItem starts either an interactive dialog or
 * a single item, never both at once. Update advances whichever is running, and Stop fires the end
 * callbacks when it is over. Dialog instances are owned here and kept by dialog name, so rerunning
 * a dialog resumes its existing instance. Choice queries forward to the active dialog's active
 * branch and return empty values when there is none, while background chores are counted per chore
 * name through a priority stack.
 */
#include "dialog/legacy/DialogInstance.h"

#include "chore/Chore.h"
#include "chore/acting/ActingPaletteClass.h"
#include "core/ConsolePrint.h"
#include "dialog/legacy/DialogElementInstance.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/data/DialogResource.h"
#include "meta/MetaTypes.h"
#include "resource/HandleObjectInfo.h"

namespace {

// A chore's flag word carries other bits too (the end pause, and the loop
// bit every new chore has), so each behaviour tests its own bit.
bool BGChoreFades(const Chore& chore) { return (chore.mFlags.mFlags & Chore::kFadeInDialogs) != 0; }
bool BGChoreLoops(const Chore& chore) { return (chore.mFlags.mFlags & Chore::kLoopInBackground) != 0; }

} // namespace

DialogInstance::DialogInstance(const Function1<int32_t>::ByValue newChoice, const Handle<DialogResource>& resource)
    : mhDialogResource(resource.GetHandleObjectInfo()), mNewChoiceCallback(newChoice) {}

// Tears down, in turn, acting statuses tagged with this id, the background chores, and the owned
// dialog and solo instances.
DialogInstance::~DialogInstance() {
  ActingPaletteClass::EndStatusesOfDialog(mInstanceID.mID);
  RemoveAllBGChores();
  DeleteDialogInstances();
  delete mpSoloItemInstance;
  mpSoloItemInstance = nullptr;
}

// Refused while a solo item runs. A missing resource or unknown dialog ends the instance at once
// through Stop, so the end callbacks still fire.
void DialogInstance::RunDialog(const String& dialog, const String& branch) {
  if (mpSoloItemInstance) {
    DialogSystemMessage(String("Error, attempted to run a dialog on a dialog instance already running a solo item\n"));
    return;
  }
  DialogResource* resource = GetResource();
  if (!resource) {
    Stop();
    return;
  }
  mActiveDialogName = dialog;
  // A dialog run before keeps its instance, so this resumes it; branch is used only when the
  // instance is first created.
  DialogDialogInstance** found = mDialogInstances.FindValue(dialog);
  DialogDialogInstance* instance = found ? *found : CreateDialogInstance(dialog, branch);
  if (!instance) {
    // A dialog the resource lacks (a continue can name one): nothing to
    // play, so the instance ends.
    Stop();
    return;
  }
  instance->Begin();
}

// Returns null when the resource or the named dialog is missing. The new instance replaces and
// deletes any earlier one under the same name and is owned by mDialogInstances.
DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& dialog, const String& startBranch) {
  DialogResource* resource = GetResource();
  Ptr<DialogDialog> element = resource ? resource->FindDialog(dialog) : Ptr<DialogDialog>();
  if (!element) return nullptr;
  auto* instance =
      new DialogDialogInstance(element, String(), mInstanceID.mID, DialogDialogInstance::kBasePriority, startBranch);
  if (DialogDialogInstance** old = mDialogInstances.FindValue(dialog)) delete *old;
  mDialogInstances[dialog] = instance;
  return instance;
}

void DialogInstance::SetActiveBranch(const String& dialog, const String& branch) {
  DialogDialogInstance* instance = FindDialogInstanceByDialogName(dialog);
  if (!instance) instance = CreateDialogInstance(dialog, String());
  if (instance) instance->SetActiveBranch(branch);
}

// Refused while any dialog instance is held. An unknown item ends the instance through Stop.
void DialogInstance::RunSoloItem(const String& item) {
  if (!mDialogInstances.empty()) {
    DialogSystemMessage(
        String("Error, attempted to run a solo item on a dialog instance already running an interactive dialog\n"));
    return;
  }
  DialogResource* resource = GetResource();
  if (!resource) {
    Stop();
    return;
  }
  Ptr<DialogItem> element = resource->FindSoloItem(item, true);
  if (!element) {
    Stop();
    return;
  }
  mpSoloItemInstance = new DialogItemInstance(element, String(), mInstanceID.mID, DialogDialogInstance::kBasePriority);
  mpSoloItemInstance->Play();
}

void DialogInstance::Update() {
  // A finished dialog deletes all dialog instances before Stop, so the next RunDialog builds fresh
  // ones.
  if (DialogDialogInstance* active = GetActiveDialogInstance()) {
    active->Update();
    if (active->IsFinished()) {
      DeleteDialogInstances();
      Stop();
    }
  }
  if (DialogItemInstance* solo = mpSoloItemInstance) {
    solo->Update();
    String unused;
    // The solo item is done once it reports finished; its jump target is ignored. The pointer is
    // nulled before the delete so mpSoloItemInstance never holds a freed item.
    if (solo->GetBranchJump(unused)) {
      mpSoloItemInstance = nullptr;
      delete solo;
      Stop();
    }
  }
}

void DialogInstance::Stop() {
  // The id comes from the manager's registry rather than mInstanceID, and callbacks receive it as
  // an int32 passed with its meta description.
  int32_t id = DialogManager::GetInstanceID(this);
  mEndCallbacks.CallAll(&id, GetMetaClassDescription<int32_t>());
  mbFinished = true;
  mActiveDialogName = String();
}

void DialogInstance::NotifyNewChoices() {
  int32_t id = DialogManager::GetInstanceID(this);
  mNewChoiceCallback.Call(&id, GetMetaClassDescription<int32_t>());
}

// Matches the element's name ignoring case, unlike the map lookups, which need the exact key.
DialogDialogInstance* DialogInstance::FindDialogInstanceByDialogName(const String& dialog) {
  for (auto& [name, instance] : mDialogInstances)
    if (instance && instance->GetElement() && instance->GetElement()->mName.EqualsNoCase(dialog)) return instance;
  return nullptr;
}

DialogDialogInstance* DialogInstance::GetActiveDialogInstance() {
  if (mActiveDialogName.empty()) return nullptr;
  DialogDialogInstance** found = mDialogInstances.FindValue(mActiveDialogName);
  return found ? *found : nullptr;
}

DialogBranchInstance* DialogInstance::GetActiveBranchInstance() {
  DialogDialogInstance* active = GetActiveDialogInstance();
  return active ? active->GetActiveBranchInstance() : nullptr;
}

// A solo item takes precedence; otherwise the active branch's current item, or null.
DialogItemInstance* DialogInstance::GetCurrentItemInstance() {
  if (mpSoloItemInstance) return mpSoloItemInstance;
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetItemInstance() : nullptr;
}

// For a solo item this marks its chore done, which makes its next Update exit.
void DialogInstance::EndCurrentExchange() {
  if (mpSoloItemInstance) {
    mpSoloItemInstance->SetChoreDone(true);
  } else if (DialogDialogInstance* active = GetActiveDialogInstance()) {
    active->EndCurrentExchange();
  }
}

int32_t DialogInstance::GetNumChoices() {
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDispText(int32_t index) {
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetChoiceDispText(index) : String();
}

String DialogInstance::GetChoiceFirstLine(int32_t index) {
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetChoiceFirstLine(index) : String();
}

String DialogInstance::GetChoiceName(int32_t index) {
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetChoiceName(index) : String();
}

Handle<Z7Texture> DialogInstance::GetChoiceTexture(int32_t index) {
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetChoiceTexture(index) : Handle<Z7Texture>();
}

Symbol DialogInstance::GetChoiceUserdata(int32_t index) {
  DialogBranchInstance* branch = GetActiveBranchInstance();
  return branch ? branch->GetChoiceUserdata(index) : Symbol();
}

void DialogInstance::SelectChoice(int32_t index) {
  if (DialogBranchInstance* branch = GetActiveBranchInstance()) branch->SelectChoice(index);
}

// Each request pushes its priority and returns its stack position, and the last pushed priority is
// the one in force. Example: a first request at 5 creates and starts the controller at 5 and
// returns 0; a second at 8 raises it to 8 and returns 1.
int32_t DialogInstance::AddBGChore(const String& chore, int32_t priority) {
  BGChoreState* state = mBGChores.FindValue(chore);
  if (state) {
    if (state->mChorePBC) state->mChorePBC->SetPriority(priority);
  } else {
    Handle<Chore> handle(chore);
    Chore* loaded = handle.GetObject();
    // A chore that does not load gets no controller and no entry.
    if (!loaded) return -1;
    state = &mBGChores[chore];
    const float fade = BGChoreFades(*loaded) ? Chore::GetDefaultFadeTime() : 0.0f;
    // The manager's chore instance id is set only while the chore instantiates, so what the chore
    // creates is tagged with this instance; it is then reset to -1.
    DialogManager::SetChoreInstanceID(mInstanceID.mID);
    Ptr<PlaybackController> controller = new PlaybackController;
    state->mChorePBC = controller;
    loaded->CreateInstance(priority, nullptr, controller);
    if (BGChoreLoops(*loaded)) controller->SetFlag(PlaybackController::kLooping);
    else controller->ClearFlag(PlaybackController::kLooping);
    DialogManager::SetChoreInstanceID(-1);
    // Fading chores fade in over the default fade time; others just play.
    if (fade > 0.0f) controller->FadeIn(fade, PlaybackController::eFadeLinear);
    else controller->Play();
  }
  state->mPriorityStack.Append(priority);
  return state->mPriorityStack.mSize - 1;
}

void DialogInstance::EndBGChore(const String& chore) {
  BGChoreState* state = mBGChores.FindValue(chore);
  if (!state) return;
  Handle<Chore> handle(chore);
  Chore* loaded = handle.GetObject();
  // A fading chore fades out when the default time is positive; otherwise it is killed at once.
  // The entry is erased either way.
  if (PlaybackController* controller = state->mChorePBC.Get()) {
    if (loaded && BGChoreFades(*loaded) && Chore::GetDefaultFadeTime() > 0.0f)
      controller->FadeOut(Chore::GetDefaultFadeTime(), PlaybackController::eFadeLinear);
    else controller->Kill();
  }
  mBGChores.erase(chore);
}

// Pops one request. With the 5 then 8 example, the first call drops 8 and sets the priority back
// to 5; the second empties the stack and ends the chore.
void DialogInstance::RemoveBGChore(const String& chore) {
  BGChoreState* state = mBGChores.FindValue(chore);
  if (!state) return;
  if (state->mPriorityStack.mSize > 0) --state->mPriorityStack.mSize;
  if (state->mPriorityStack.mSize > 0) {
    if (state->mChorePBC)
      state->mChorePBC->SetPriority(state->mPriorityStack.mpStorage[state->mPriorityStack.mSize - 1]);
    return;
  }
  EndBGChore(chore);
}

void DialogInstance::RemoveAllBGChores() {
  // Names are copied first because EndBGChore erases map entries, which would break iteration over
  // the map.
  DCArray<String> names;
  for (auto& [name, state] : mBGChores) names.Append(name);
  for (int32_t i = 0; i < names.mSize; ++i) {
    ConsolePrint(2, String("Removing BG Chore: ") + names[i] + "\n");
    EndBGChore(names[i]);
  }
}

void DialogInstance::DeleteDialogInstances() {
  // The map is swapped out before deleting, so code run by the deletions sees no instances left
  // here.
  Map<String, DialogDialogInstance*> instances;
  instances.swap(mDialogInstances);
  for (auto& [name, instance] : instances) delete instance;
}
