#pragma once
// The engine binding area: the general script functions (time and random
// numbers, running script text, the engine's identity and preferences, the
// operating system, window mode and viewport, exits and resets). One source
// file per theme; each links its own table into the area's group.
#include <cstdint>

// Links every engine-area function into its group (a second call links
// nothing new).
void RegisterEngineScriptFunctions();

// The themes' own registrations, which RegisterEngineScriptFunctions calls.
void RegisterEngineTimeScriptFunctions();      // EngineTimeScriptFunctions.cpp
void RegisterEngineExecutionScriptFunctions(); // EngineExecutionScriptFunctions.cpp
void RegisterEngineIdentityScriptFunctions();  // EngineIdentityScriptFunctions.cpp
void RegisterEngineSystemScriptFunctions();    // EngineSystemScriptFunctions.cpp
void RegisterEngineWindowScriptFunctions();    // EngineWindowScriptFunctions.cpp
void RegisterEngineExitScriptFunctions();      // EngineExitScriptFunctions.cpp

// The calendar time in seconds that RandomSeed(0) seeds from; null restores
// the system clock (tests inject a fixed one).
using CalendarSecondsSource = uint32_t (*)();
void SetCalendarSecondsSource(CalendarSecondsSource source);
// The stopwatch's start stamp (time-stamp counter cycles).
uint64_t GetStopwatchStart();
// Starts the stopwatch again from now, as a clock put in place after
// program start needs.
void RestartStopwatch();
