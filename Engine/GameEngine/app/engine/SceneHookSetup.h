#pragma once
// Fills the scene hooks with the subsystems above the scenes (save games,
// dialogs, acting palettes, subtitles, sound, playback controllers).
// Start-up runs it before the module templates are named.
void FillSceneHooks();
