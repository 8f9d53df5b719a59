#pragma once
#include "core/String.h"

class FileSys_Directory;
class PropertySet;
struct UserFolderIdentity;

// What the engine's lifecycle asks of the platform object, in one place:
// each answers the platform base class's default while no platform object
// exists (before initialisation makes it, after shutdown ends it, in tests).
namespace platformcalls {

void Update();
bool CheckAccessAllowed();
String ReadLanguageSetting();
void OnPreferencesSaved(PropertySet* preferences);

// The folders, as new directory objects the caller owns (null for none).
FileSys_Directory* GetToolFolder();
FileSys_Directory* MountInstallDirectories();
FileSys_Directory* GetUserFolder();
UserFolderIdentity GetUserFolderIdentity();
FileSys_Directory* GetProjectFolder();
bool IsRunningFromPack();
void LoadPlatformSettings();
// Shows the fatal-error box; the desktop platform then ends the process
// (exit code 1).
void ShowFatalError(int code);
bool RegistryGetValue(const String& section, const String& name, String& value);
bool RegistrySetValue(const String& section, const String& name, const String& value);
String GetOsString();
String GetCpuString();
String GetGpuString();

} // namespace platformcalls
