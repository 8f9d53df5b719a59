#pragma once
#include <cstdint>

#include "core/String.h"

class FileSys_Directory;
class PropertySet;

// What the engine's lifecycle asks of the platform object and of the
// process state, in one place.
namespace platformcalls {

void OnHardwareReset();
void RequestRestart();
void ClearRestartRequest();
bool IsRestartRequested();
uint32_t GetResetCode();
void SetResetCodeWord(uint32_t code);
const char* GetExecutablePath();
void SetExecutablePath(const char* path);

void FrameUpdate();
bool CheckAccessAllowed();
void SetAccessAllowedForTesting(bool allowed);
void SetStorageInUse(bool inUse);
String ReadLanguageSetting();
void ApplyGamePreferences(PropertySet* preferences);

} // namespace platformcalls

namespace platformcalls {
FileSys_Directory* GetToolFolder();
FileSys_Directory* MountInstallDirectories();
FileSys_Directory* GetUserFolder();
FileSys_Directory* GetProjectFolder();
bool IsRunningFromPack();
void LoadPlatformSettings();
// Shows the fatal-error box and ends the process (exit code 1).
void ShowFatalError(int code);
bool RegistryGetValue(const String& section, const String& name, String& value);
bool RegistrySetValue(const String& section, const String& name, const String& value);
String GetOsString();
String GetCpuString();
String GetGpuString();
void ReleaseResetTexture();
void CreatePlatform();
void DestroyPlatform();
// SPACE held now (the safe-start key).
bool IsSafeStartKeyDown();
} // namespace platformcalls
