#pragma once
#include "core/String.h"

// Steam behind the statistics and achievements of the desktop platform
// object. Steam is optional: a script's StartExternalPlatforms asks for it,
// the next frame's step starts the client, and without a library or a
// running client every operation answers false or does nothing. Everything
// here lasts for the process, across engine restarts. Main thread only.

// Asks for Steam (once; nothing while a restart is pending). The request to
// pin the main thread to the first processor is counted, not applied: a
// Linux thread hands its mask to the threads it starts, so the pool workers
// started later would all share that one processor.
void StartSteam();
// The frame loop's Steam step: the first step after the request starts the
// client ("Steam not running. \n" at level 3 when it cannot); while it runs,
// its callbacks, then a pending store of the statistics (retried each frame
// until it succeeds).
void SteamFrameStep();
// Drops the statistics object and its callbacks and the client; Steam may be
// asked for again afterwards.
void ShutdownSteam();

// False, or nothing, until the statistics for this game arrived.
// UnlockAchievement answers true once they have, whatever Steam says.
bool SteamUnlockAchievement(const String& name);
bool SteamSetStatInt(const String& name, int value);
bool SteamSetStatFloat(const String& name, float value);
bool SteamGetStatInt(const String& name, int& value);
bool SteamGetStatFloat(const String& name, float& value);
void SteamResetStatsAndAchievements(bool achievementsToo);
void SteamShowAchievementsUI();
// A rich-presence pair, the key cut to 63 characters and the value to 255.
void SteamSetUserContext(const String& key, const String& value);

// ---- state (tests)
bool IsSteamRequested();
bool IsSteamRunning();
bool AreSteamStatsValid();
// The achieved flag of a record of the statistics object's table, as last
// refreshed from Steam; false without it.
bool IsSteamAchievementAchieved(const char* apiName);
int GetSteamAffinityRequestCount();
// Shuts Steam down and forgets that it was tried (tests).
void ResetSteamForTesting();
