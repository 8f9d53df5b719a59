#pragma once

// The 21 shader functions of the light binding area.
void RegisterShaderScriptFunctions();
