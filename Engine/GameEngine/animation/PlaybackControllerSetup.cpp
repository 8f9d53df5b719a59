/*
 * Links playback controllers to their scene and script object. The scene is stored only on the
 * root controller, so every controller in a tree reads the same one. The hooks installed here
 * supply the scene time scale and the release of a script object.
 */
#include "animation/PlaybackControllerSetup.h"

#include "animation/controller/PlaybackController.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

void PlaybackController::SetScene(Scene* scene) {
  PlaybackController* root = GetRoot().Get();
  root->mpScene = scene;
  // Runs after every scene change on the root, so the walk bits are never left from the old scene.
  root->UpdateWalkBits();
}

Scene* PlaybackController::GetScene() const { return GetRoot()->mpScene.Get(); }

void InstallPlaybackControllerHooks() {
  PlaybackControllerHooks& hooks = PlaybackController::Hooks();
  hooks.mSceneTimeScale = [](const WeakPtr<Scene>& scene) {
    const Scene* s = scene.Get();
    // A controller with no scene, or whose scene is gone, advances at a time scale of 1.
    return s ? s->mTimeScale : 1.0f;
  };
  hooks.mForgetScriptObject = [](PlaybackController& controller) {
    // Detaches the script record from the controller so the script side stops referring to it.
    if (Ptr<ScriptObject> record = ScriptManager::FindScriptObject(&controller)) record->SetObject(nullptr, nullptr);
  };
}

void MarkSceneControllersTimeChanged(Scene& scene) {
  // Walks the whole global list through mpNext. GetScene reads the root's scene, so child
  // controllers of a matching root are flagged too.
  for (PlaybackController* c = PlaybackController::All().GetHead(); c; c = c->mpNext)
    if (c->GetScene() == &scene) c->SetFlag(PlaybackController::kTimeChanged);
}
