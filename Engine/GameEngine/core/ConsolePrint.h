#pragma once
// A whole console line without a channel, from an engine string: the shape
// most of the engine's messages take.
#include "core/ConsoleHook.h"
#include "core/String.h"

inline void ConsolePrint(int level, const String& text) { ConsoleHookPrint(level, nullptr, text.c_str()); }
inline void ConsolePrint(const String& text) { ConsoleHookPrint(0, nullptr, text.c_str()); }
