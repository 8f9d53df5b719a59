#pragma once

// Core code below the console (allocators, small types) reports through this
// one function; the console connects itself here when it exists. Until then
// (and before engine start-up makes the console) lines go to the debugger
// output.
using ConsoleHookFn = void (*)(int level, const char* channel, const char* text);

void SetConsoleHook(ConsoleHookFn fn); // null restores the default
void ConsoleHookPrint(int level, const char* channel, const char* text);
void ConsoleHookPrintf(int level, const char* channel, const char* format, ...) __attribute__((format(printf, 3, 4)));

// While a hold lives, the lines its thread prints through the hook are
// kept back; when it ends they are printed in their order, unless the
// process ends first (a copy that steps aside before it plays says
// nothing). Other threads' lines go on as before. One hold at a time.
class ConsoleHold {
public:
  ConsoleHold();
  ~ConsoleHold();
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;

private:
  ConsoleHookFn mPrevious;
};
