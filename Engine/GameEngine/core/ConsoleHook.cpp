#include "core/ConsoleHook.h"

#include "Platform/Debug/DebugOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
void DefaultHook(int, const char*, const char* text) { plat::DebugOutput(text); }
std::atomic<ConsoleHookFn> gHook{&DefaultHook};
} // namespace

void SetConsoleHook(ConsoleHookFn fn) { gHook.store(fn ? fn : &DefaultHook); }

void ConsoleHookPrint(int level, const char* channel, const char* text) { gHook.load()(level, channel, text); }

void ConsoleHookPrintf(int level, const char* channel, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  ConsoleHookPrint(level, channel, buf);
}
