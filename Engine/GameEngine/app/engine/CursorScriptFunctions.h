#pragma once
#include "core/Vector.h"

// The cursor binding area: scripts place, show, style and query the
// engine's cursors and ask what lies under them.
void RegisterCursorScriptFunctions();

// Where the segment from o to f enters the box (minimum and maximum
// corners, edges included): o itself when o or f lies inside; false for no
// hit.
bool ClipSegmentToBox(const Vector3& o, const Vector3& f, const Vector3& boxMin, const Vector3& boxMax, Vector3& hit);
