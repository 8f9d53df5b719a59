#include "core/Platform.h"

#include "Platform/Debug/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

// The parts of the platform class that core's own callers need: the global
// object and formatted debugger output, plus the constant tables. The
// virtual defaults live in the app_platform target.

namespace {
Platform* gpPlatform = nullptr;

ENGINE_CALLS_PLATFORM void VFormatAndOutput(Platform* platform, const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  if (platform) platform->DebugOutput(buffer);
  else plat::DebugOutput(buffer);
}
} // namespace

int32_t GetPlatformKind() { return ePlatform_PC; }

const char* PlatformTypeToString(int32_t kind) {
  static const char* const kNames[] = {"None", "All", "PC", "Wii", "Xbox", "PS3", "Mac", "iPhone", "Android"};
  if (kind < 0 || kind >= int32_t(sizeof kNames / sizeof kNames[0])) return "Unknown";
  return kNames[kind];
}

const String& Platform::GetLanguageName(int index) {
  // Built once and never destroyed: late static destructors may still ask.
  static const String* const sNames = new String[kLanguageCount]{
      "english", "french", "italian", "german", "spanish", "japanese", "dutch", "simple chinese", "korean"};
  return sNames[(index >= 0 && index < kLanguageCount) ? index : 0];
}

void Platform::PrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormatAndOutput(this, format, args);
  va_end(args);
}

Platform* Platform::GetInstance() { return gpPlatform; }
void Platform::SetInstance(Platform* platform) { gpPlatform = platform; }

ENGINE_CALLS_PLATFORM void DestroyPlatform() {
  Platform* platform = gpPlatform;
  gpPlatform = nullptr;
  delete platform;
}

void PlatformPrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormatAndOutput(gpPlatform, format, args);
  va_end(args);
}

namespace {
int32_t gStorageInUse = 0;
} // namespace

ENGINE_CALLS_PLATFORM void SetStorageInUse(bool inUse) {
  if (inUse) {
    if (++gStorageInUse <= 1)
      if (Platform* platform = GetPlatform()) platform->SetStorageInUse(true);
  } else if (--gStorageInUse == 0) {
    if (Platform* platform = GetPlatform()) platform->SetStorageInUse(false);
  }
}
int32_t GetStorageInUseCount() { return gStorageInUse; }
