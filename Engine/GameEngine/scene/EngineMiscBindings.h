#pragma once

// The "engine-misc" binding area: the scripts' own agent set-up callbacks,
// the frame number and the cache flush (scene/EngineMiscBindings.cpp).
void RegisterEngineMiscScriptFunctions();
