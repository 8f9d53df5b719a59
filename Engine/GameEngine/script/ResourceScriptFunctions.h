#pragma once

// The resource binding area: scripts create, load, preload, save, revert,
// unload and delete resources, mark them non-purgeable, name the loading
// call and write or read a manifest of the cached names.
void RegisterResourceScriptFunctions();
