#pragma once
// Fills the scene hooks with the subsystems above the scenes (save games,
// dialogs, acting palettes, subtitles, sound, playback controllers, the
// render delay) and gives the cameras their view of the screen.
// Start-up runs it before the module templates are named.
void FillSceneHooks();
// The cameras read the game window and the render device (part of
// FillSceneHooks; tests of the window call it alone).
void InstallCameraEnvironment();
