#pragma once
#include <cstdint>

// What lasts for the whole process, across engine restarts: the restart
// flag, the reset code and the executable's path. Main thread.

// The application main runs initialisation, game body and shutdown again
// while the flag is set; a successful initialisation clears it.
void RequestRestart();
bool IsRestartRequested();
void ClearRestartRequest();

// The reset code: bits 0-3 the chosen subproject's number (1-based, 0 for
// none), bits 4-6 the reset reason, bits 8-15 eight user bits. It starts as
// kInitialResetCode.
constexpr uint32_t kInitialResetCode = 0x10;
constexpr uint32_t kResetReasonBits = 0x70;
uint32_t GetResetCode();
// With replace, the reason bits are cleared first; value is or-ed in.
void SetResetCode(uint32_t value, bool replace);
// Bit 8 + index for index 0-7; larger indices are ignored (false).
void SetResetUserBit(uint32_t index, bool on);
bool GetResetUserBit(uint32_t index);
// The subproject number in the low four bits (0 clears it).
void SetResetSubProject(uint32_t number);

// The executable's full path as program entry recorded it (null stores the
// empty text); "" before that.
void SetExecutablePath(const char* path);
const char* GetExecutablePath();

// Whether the engine object holds a command text (only between the start of
// initialisation and the application main clearing it).
bool IsRunningFromCommandLine();

// Flags that scripts set for the platform services of other machines; this
// platform keeps them and reads none of them. Both start true.
void SetPermitsManualSaves(bool on);
bool GetPermitsManualSaves();
void SetSystemInterruptionEnabled(bool on);
bool IsSystemInterruptionEnabled();
