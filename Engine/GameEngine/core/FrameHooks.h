#pragma once

// Called by the frame loop once per frame, after the pool trim. Nothing
// needs it yet.
inline void EndFrameHook() {}
