#pragma once
// The controller's links upward: its scene (kept weakly on the root, read
// for the time scale) and its script object. Filled at start-up.
class Scene;

// Fills PlaybackController::Hooks() with the scene's time scale and the
// script object's release.
void InstallPlaybackControllerHooks();
// "Scene Time Scale" changed: flag 0x100000 (time changed from outside) on
// every controller whose root names the scene.
void MarkSceneControllersTimeChanged(Scene& scene);
