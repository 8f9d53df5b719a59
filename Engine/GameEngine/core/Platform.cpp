#include "core/Platform.h"

#include "Platform/Debug/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace {
Platform* gpPlatform = nullptr;

void VFormatAndOutput(Platform* platform, const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  if (platform) platform->DebugOutput(buffer);
  else plat::DebugOutput(buffer);
}
} // namespace

Platform::~Platform() {
  if (gpPlatform == this) gpPlatform = nullptr;
}

bool Platform::IsFrameTimeFrozen() { return false; }

void Platform::DebugOutput(const char* text) { plat::DebugOutput(text); }

void Platform::PrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormatAndOutput(this, format, args);
  va_end(args);
}

Platform* Platform::GetInstance() { return gpPlatform; }
void Platform::SetInstance(Platform* platform) { gpPlatform = platform; }

void PlatformPrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VFormatAndOutput(gpPlatform, format, args);
  va_end(args);
}
