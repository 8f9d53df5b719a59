#pragma once

// The property binding area: scripts read and write property sets, their
// keys, values and parents, and attach key callbacks written in script.
void RegisterPropertyScriptFunctions();
