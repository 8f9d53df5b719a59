#pragma once
// The fuzz targets' console: their inputs are bad on purpose, and the lines
// the engine reports about them would bury the fuzzer's own output.
#include "core/ConsoleHook.h"

inline void QuietConsoleLine(int, const char*, const char*) {}
inline void QuietConsole() { SetConsoleHook(&QuietConsoleLine); }
