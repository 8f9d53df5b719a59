/*
 * Keeps the restart flag, the reset code, the executable path and the two script flags in
 * file-scope variables that engine restarts never reset. IsRunningFromCommandLine is the only call
 * that reads the engine object.
 */
#include "app/ProcessState.h"

#include "app/GameEngine.h"
#include "core/String.h"

namespace {
constinit bool gbRestartRequested = false;
constinit uint32_t gResetCode = kInitialResetCode;

// Never destroyed: the path may be read while statics go away.
String& ExecutablePathText() {
  static String* const sPath = new String();
  return *sPath;
}
} // namespace

void RequestRestart() { gbRestartRequested = true; }
bool IsRestartRequested() { return gbRestartRequested; }
void ClearRestartRequest() { gbRestartRequested = false; }

uint32_t GetResetCode() { return gResetCode; }

void SetResetCode(uint32_t value, bool replace) {
  // Worked example: from 0x10, SetResetCode(0x20, true) clears the reason bits to 0 and gives
  // 0x20; with replace false the old reason stays and the result is 0x30.
  if (replace) gResetCode &= ~kResetReasonBits;
  gResetCode |= value;
}

void SetResetUserBit(uint32_t index, bool on) {
  if (index > 7) return;
  // Index 3 gives 1 << 11 = 0x800, so setting it on 0x10 yields 0x810; clearing it masks just that
  // bit.
  const uint32_t bit = 1u << (8 + index);
  gResetCode = on ? (gResetCode | bit) : (gResetCode & ~bit);
}

bool GetResetUserBit(uint32_t index) { return index <= 7 && (gResetCode >> (8 + index)) & 1u; }

// Only the low nibble changes, and the number is masked too: from 0x810, 5 gives 0x815, while 17
// keeps 17 & 0xF = 1.
void SetResetSubProject(uint32_t number) { gResetCode = (gResetCode & ~0xFu) | (number & 0xFu); }

void SetExecutablePath(const char* path) { ExecutablePathText() = path ? path : ""; }
const char* GetExecutablePath() { return ExecutablePathText().c_str(); }

bool IsRunningFromCommandLine() {
  const GameEngine* engine = GameEngine::Get();
  // A null engine, a null command pointer and an empty command text all answer false.
  return engine && engine->mpCommandText && *engine->mpCommandText;
}

namespace {
bool gPermitsManualSaves = true;
bool gSystemInterruptionEnabled = true;
} // namespace

void SetPermitsManualSaves(bool on) { gPermitsManualSaves = on; }
bool GetPermitsManualSaves() { return gPermitsManualSaves; }
void SetSystemInterruptionEnabled(bool on) { gSystemInterruptionEnabled = on; }
bool IsSystemInterruptionEnabled() { return gSystemInterruptionEnabled; }
