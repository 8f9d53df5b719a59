#include "core/ConsoleHook.h"

#include "Platform/Debug/DebugOutput.h"
#include "core/FormattedText.h"

#include <atomic>
#include <cstdarg>

namespace {
void DefaultHook(int, const char*, const char* text) { plat::DebugOutput(text); }
std::atomic<ConsoleHookFn> gHook{&DefaultHook};
} // namespace

void SetConsoleHook(ConsoleHookFn fn) { gHook.store(fn ? fn : &DefaultHook); }

void ConsoleHookPrint(int level, const char* channel, const char* text) { gHook.load()(level, channel, text); }

void ConsoleHookPrintf(int level, const char* channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText text(format, args);
  va_end(args);
  ConsoleHookPrint(level, channel, text.c_str());
}
