#pragma once
// Steam. So far a stand-in (SteamPlatformStandIn.cpp) for the frame loop's
// per-frame Steam step.
void SteamFrameStep();
