#pragma once

// Core code below the console (allocators, small types) reports through this
// one function; the console connects itself here when it exists. Until then
// (and before engine start-up makes the console) lines go to the debugger
// output.
using ConsoleHookFn = void (*)(int level, const char* channel, const char* text);

void SetConsoleHook(ConsoleHookFn fn); // null restores the default
void ConsoleHookPrint(int level, const char* channel, const char* text);
void ConsoleHookPrintf(int level, const char* channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
