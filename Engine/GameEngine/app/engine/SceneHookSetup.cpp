#include "app/engine/SceneHookSetup.h"

#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "app/savegame/SaveGame.h"
#include "chore/ActingPaletteClass.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/runtime/DlgManager.h"
#include "language/Subtitle.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"

void FillSceneHooks() {
  SceneHooks& hooks = Scene::Hooks();
  hooks.mReleaseRuntimeProps = &SaveGame::ReleaseRuntimeProps;
  hooks.mApplyAgentInfo = &SaveGame::ApplyAgentInfo;
  hooks.mDeleteAllActingStatus = &ActingPaletteClass::DeleteAllStatus;
  hooks.mIsDialogSystemVersion2 = &IsDialogSystemVersion2;
  hooks.mResetDlgManager = &DlgManager::Reset;
  hooks.mResetDialogUI = &DialogUI::Reset;
  hooks.mClearDialogInstances = &DialogManager::ClearInstances;
  hooks.mPurgeUnreferencedControllers = &PlaybackController::PurgeUnreferenced;
  hooks.mMarkControllersTimeScale = &MarkSceneControllersTimeChanged;
  hooks.mResetSubtitleSequences = &Subtitle::ResetSequences;
  hooks.mSetSceneVolume = [](SceneHooks::SceneVolume which, float factor) {
    SetSceneVolumeFactor(static_cast<int>(which), factor);
  };
  hooks.mSetSceneReverb = &SetSceneReverbPreset;
  hooks.mSetSceneReverbScale = &SetSceneReverbScale;
}
