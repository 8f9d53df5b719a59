#pragma once
#include "resource/Handle.h"
#include "scriptvm/ScriptVM.h"

class PropertySet;

// The save-load binding area: naming, writing, listing and restoring save
// games, new games, save images and the runtime property sets.
void RegisterSaveLoadScriptFunctions();
