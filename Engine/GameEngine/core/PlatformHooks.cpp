/*
 * Keeps the one PlatformHooks record the core calls through, starting with debugger output sent to
 * plat::DebugOutput and every other member empty. The record routes formatted debug text and the
 * storage bracket's nesting count through the hooks.
 */
#include "core/PlatformHooks.h"

#include "Platform/Debug/DebugOutput.h"
#include "core/FormattedText.h"

#include <cstdarg>

namespace {
PlatformHooks MakeDefaultHooks() {
  PlatformHooks hooks;
  hooks.mDebugOutput = [](const char* text) { plat::DebugOutput(text); };
  return hooks;
}
} // namespace

PlatformHooks& GetPlatformHooks() {
  // Built on the first call, so the hooks exist before any platform sets them.
  static PlatformHooks hooks = MakeDefaultHooks();
  return hooks;
}

void ResetPlatformHooks() { GetPlatformHooks() = MakeDefaultHooks(); }

void PlatformPrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const FormattedText text(format, args);
  va_end(args);
  // Any empty hook, including a cleared output, drops the text.
  if (const auto& output = GetPlatformHooks().mDebugOutput) output(text.c_str());
}

namespace {
int32_t gStorageInUse = 0;
} // namespace

void SetStorageInUse(bool inUse) {
  if (inUse) {
    // Only the step from 0 to 1 calls the hook with true; nested enters just count.
    if (++gStorageInUse <= 1)
      if (const auto& hook = GetPlatformHooks().mSetStorageInUse) hook(true);
  } else if (--gStorageInUse == 0) {
    // Only the leave that brings the count back to 0 calls the hook with false.
    if (const auto& hook = GetPlatformHooks().mSetStorageInUse) hook(false);
  }
}
int32_t GetStorageInUseCount() { return gStorageInUse; }
