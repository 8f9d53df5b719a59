/*
 * Forwards each lifecycle request to the object that GetPlatform returns, looked up again on every
 * call. When there is none, each call falls back to a fixed answer: nothing is done, an empty
 * String, a null folder, a default UserFolderIdentity, or false from the registry calls, but true
 * from CheckAccessAllowed and IsRunningFromPack. The four folder getters share AskFolder, which
 * hands a Ptr to a Platform member to fill and returns the pointer it holds.
 */
#include "app/engine/PlatformCalls.h"

#include "app/Platform.h"
#include "resource/io/FileSysDirectory.h"

namespace platformcalls {

namespace {
using Folder = void (Platform::*)(Ptr<FileSys_Directory>&);
// A Platform member that leaves the Ptr empty gives null, the same answer as having no platform.
FileSys_Directory* AskFolder(Folder ask) {
  Platform* platform = GetPlatform();
  if (!platform) return nullptr;
  Ptr<FileSys_Directory> folder;
  (platform->*ask)(folder);
  return folder.Get();
}
} // namespace

void Update() {
  if (Platform* p = GetPlatform()) p->Update();
}
bool CheckAccessAllowed() {
  Platform* p = GetPlatform();
  // A missing platform object counts as access allowed.
  return !p || p->CheckAccessAllowed();
}
String ReadLanguageSetting() {
  Platform* p = GetPlatform();
  return p ? p->ReadLanguageSetting() : String();
}
void OnPreferencesSaved(PropertySet* preferences) {
  if (Platform* p = GetPlatform()) p->OnPreferencesSaved(preferences);
}

// The tool folder comes from the platform's start directory, and the project folder below comes
// from its install directory.
FileSys_Directory* GetToolFolder() { return AskFolder(&Platform::GetStartDirectory); }
FileSys_Directory* MountInstallDirectories() { return AskFolder(&Platform::MountInstallDirectories); }
FileSys_Directory* GetUserFolder() { return AskFolder(&Platform::GetUserFolder); }
UserFolderIdentity GetUserFolderIdentity() {
  Platform* p = GetPlatform();
  return p ? p->GetUserFolderIdentity() : UserFolderIdentity();
}
FileSys_Directory* GetProjectFolder() { return AskFolder(&Platform::GetInstallDirectory); }
bool IsRunningFromPack() {
  Platform* p = GetPlatform();
  // A missing platform object counts as running from a pack.
  return !p || p->IsRunningFromPack();
}
void LoadPlatformSettings() {
  if (Platform* p = GetPlatform()) p->LoadPlatformSettings();
}
void ShowFatalError(int code) {
  if (Platform* p = GetPlatform()) p->ShowFatalError(code);
}
bool RegistryGetValue(const String& section, const String& name, String& value) {
  Platform* p = GetPlatform();
  // Without a platform the answer is false and value is left as the caller passed it.
  return p && p->RegistryGetValue(section, name, value);
}
bool RegistrySetValue(const String& section, const String& name, const String& value) {
  Platform* p = GetPlatform();
  return p && p->RegistrySetValue(section, name, value);
}
String GetOsString() {
  Platform* p = GetPlatform();
  return p ? p->GetOsString() : String();
}
String GetCpuString() {
  Platform* p = GetPlatform();
  return p ? p->GetCpuString() : String();
}
String GetGpuString() {
  Platform* p = GetPlatform();
  return p ? p->GetGpuString() : String();
}

} // namespace platformcalls
