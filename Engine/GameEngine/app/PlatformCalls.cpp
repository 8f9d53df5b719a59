/*
 * Default answers for the lifecycle calls. The restart flag, the reset code word and the
 * executable path live in this file, and access is allowed unless a test turns it off. Every other
 * call does nothing or answers null, false or empty, except IsRunningFromPack, which answers true.
 * These variables belong to the platformcalls namespace alone, apart from the process state's own
 * restart flag and reset code.
 */
#include "app/PlatformCalls.h"

namespace platformcalls {

namespace {
bool gRestart = false;
uint32_t gResetCode = 0;
} // namespace

void OnHardwareReset() { RequestRestart(); }
void RequestRestart() { gRestart = true; }
void ClearRestartRequest() { gRestart = false; }
bool IsRestartRequested() { return gRestart; }
uint32_t GetResetCode() { return gResetCode; }
// Replaces the whole word, so no bit of the previous code survives.
void SetResetCodeWord(uint32_t code) { gResetCode = code; }
// A function-local static made on first use, so the path exists whenever any caller first asks for
// it.
String& ExecutablePathText() {
  static String path;
  return path;
}
const char* GetExecutablePath() { return ExecutablePathText().c_str(); }
void SetExecutablePath(const char* path) { ExecutablePathText() = path; }

void FrameUpdate() {}
bool gAccessAllowed = true;
bool CheckAccessAllowed() { return gAccessAllowed; }
void SetAccessAllowedForTesting(bool allowed) { gAccessAllowed = allowed; }
void SetStorageInUse(bool) {}
String ReadLanguageSetting() { return String(); }
void ApplyGamePreferences(PropertySet*) {}

} // namespace platformcalls

namespace platformcalls {
FileSys_Directory* GetToolFolder() { return nullptr; }
FileSys_Directory* MountInstallDirectories() { return nullptr; }
FileSys_Directory* GetUserFolder() { return nullptr; }
FileSys_Directory* GetProjectFolder() { return nullptr; }
bool IsRunningFromPack() { return true; }
void LoadPlatformSettings() {}
void ShowFatalError(int) {}
bool RegistryGetValue(const String&, const String&, String&) { return false; }
bool RegistrySetValue(const String&, const String&, const String&) { return false; }
String GetOsString() { return String(); }
String GetCpuString() { return String(); }
String GetGpuString() { return String(); }
void ReleaseResetTexture() {}
void CreatePlatform() {}
void DestroyPlatform() {}
bool IsSafeStartKeyDown() { return false; }
} // namespace platformcalls
