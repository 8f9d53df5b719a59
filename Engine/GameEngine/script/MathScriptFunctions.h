#pragma once
// The math binding area: scripts build and edit vectors, measure lengths,
// distances and signed angles, make and combine rotations, and meet rays
// with planes and agents' selection boxes, all in single precision.
void RegisterMathScriptFunctions();
