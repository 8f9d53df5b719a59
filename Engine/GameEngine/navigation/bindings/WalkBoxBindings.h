#pragma once
// The walk-box binding area: where the mouse points on the walk boxes,
// positions put onto them and tested, triangles switched off and on, a
// vertex moved.
void RegisterWalkBoxScriptFunctions();
