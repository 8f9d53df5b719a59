#pragma once
#include <cstdint>
#include <functional>

// What the core needs of the engine's platform object (app/Platform.h),
// which sits above it: the debugger output, whether game time is frozen for
// the frame, and the storage bracket. The platform fills the record when it
// becomes the engine's platform (Platform::SetInstance) and resets it when
// it goes; empty members do nothing.
struct PlatformHooks {
  // The debugger output. Until a platform exists: the debugger-output
  // stand-in (stderr).
  std::function<void(const char* text)> mDebugOutput;
  // True freezes game time for the frame (the frame delta becomes 0).
  // Empty: never frozen.
  std::function<bool()> mIsGameTimeSuspended;
  // The first enter and the last leave of the storage bracket.
  std::function<void(bool inUse)> mSetStorageInUse;
};

// The one record the core calls through.
PlatformHooks& GetPlatformHooks();
// Back to the state before any platform: debugger output to stderr, every
// other member empty.
void ResetPlatformHooks();

// Formats the text, whatever its length, and passes it to the debugger
// output.
void PlatformPrintFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The storage bracket around writes to user storage (save games,
// preferences, access logs): a nesting count whose first enter and last
// leave tell the platform.
void SetStorageInUse(bool inUse);
int32_t GetStorageInUseCount();

// One enter of the storage bracket for the life of the scope.
class StorageInUseScope {
public:
  StorageInUseScope() { SetStorageInUse(true); }
  ~StorageInUseScope() { SetStorageInUse(false); }
  StorageInUseScope(const StorageInUseScope&) = delete;
  StorageInUseScope& operator=(const StorageInUseScope&) = delete;
};
