#include "app/engine/SceneHookSetup.h"

#include "animation/PlaybackControllerSetup.h"
#include "animation/SkeletonInstance.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "app/GameEngine.h"
#include "app/engine/Application.h"
#include "app/engine/GameWindow.h"
#include "app/savegame/SaveGame.h"
#include "chore/ChoreInst.h"
#include "chore/Idle.h"
#include "chore/acting/ActingPaletteClass.h"
#include "chore/acting/StyleModule.h"
#include "chore/lipsync/LipSync.h"
#include "dialog/legacy/DialogHooks.h"
#include "dialog/legacy/DialogManager.h"
#include "dialog/legacy/DialogUI.h"
#include "dialog/runtime/DlgManager.h"
#include "language/Subtitle.h"
#include "render/device/RenderDevice.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "scene/CullingModes.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"
#include "scene/navcam/NavCam.h"
#include "script/ScriptManager.h"
#include "sound/SoundSystem.h"

namespace {

// The cameras' view of the game window and the render device.
class GameCameraEnvironment : public CameraEnvironment {
public:
  bool HasGameWindow() override { return GameWindow::GetGameWindow() != nullptr; }
  Rect GetGameWindowRect() override {
    Rect rect;
    return ::GetGameWindowRect(rect);
  }
  Rect GetRenderViewport() override { return RenderDevice::GetViewport(); }
  bool IsLetterboxed() override { return RenderDevice::IsLetterboxed(); }
  Rect GetTargetViewport() override { return RenderDevice::ComputeTargetViewport(); }
};

} // namespace

void InstallCameraEnvironment() {
  static GameCameraEnvironment environment;
  Camera::SetEnvironment(&environment);
}

// A deformable mesh is culled where its skeleton's root joint places it.
void InstallCullingHooks() {
  GetCullingHooks().mSkeletonRootTransform = [](RenderObjectInterface& object, Transform& out) {
    auto* mesh = dynamic_cast<RenderObject_Mesh*>(object.GetObject());
    if (!mesh) return false;
    const Handle<D3DMesh> hMesh = mesh->GetD3DMesh();
    const D3DMesh* d3dMesh = hMesh.IsLoaded() ? hMesh.GetObject() : nullptr;
    if (!d3dMesh || !d3dMesh->mbDeformable) return false;
    SkeletonInstance* skeleton = SkeletonInstance::FromAgent(object.mpAgent);
    return skeleton && skeleton->GetRootPlacement(out);
  };
}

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
  // Tearing the script state down ends every subtitle, then drops the
  // scripts' subtitle callbacks.
  ScriptManager::Hooks().mDetachSubtitles = &Subtitle::StopAll;
  ScriptManager::Hooks().mClearSubtitleCallbacks = &Subtitle::ClearCallbacks;
  hooks.mSetSceneVolume = [](SceneHooks::SceneVolume which, float factor) {
    SetSceneVolumeFactor(static_cast<int>(which), factor);
  };
  hooks.mSetSceneReverb = &SetSceneReverbPreset;
  hooks.mSetSceneReverbScale = &SetSceneReverbScale;
  hooks.mRaiseRenderDelay = &GameEngine::RaiseRenderDelay;
  SkeletonInstance::RegisterSceneHooks();
  InstallAnimationAgentHooks();
  InstallChoreHooks();
  InstallActingHooks();
  GetActingHooks().mGameName = &GetGameName;
  InstallBranchDialogHooks();
  // The idle manager joins the per-frame list now, before the first frame:
  // behind every object made later, so it steps after them. (The physics
  // movers' manager is a static object and is on the list already.)
  IdleManager::Get();
  InstallLipSyncModules();
  GetChoreHooks().mResetNavCams = &NavCam::ResetAll;
  InstallCameraEnvironment();
  InstallCullingHooks();
}
