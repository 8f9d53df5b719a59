#pragma once
#include "app/Platform.h"
#include "core/String.h"

#include <memory>
#include <string>

namespace plat {
class Access;
class KeyState;
class MessageBox;
class Network;
class SettingsStore;
class Shell;
class SystemInfo;
} // namespace plat

// The operating-system services the platform object uses. Any left null is
// the Linux backing; tests give stand-ins.
struct PlatformServices {
  PlatformServices();
  PlatformServices(PlatformServices&&) noexcept;
  PlatformServices& operator=(PlatformServices&&) noexcept;
  ~PlatformServices();

  // Null: the file store in the company folder below the documents folder,
  // made on first use.
  std::unique_ptr<plat::SettingsStore> settings;
  std::unique_ptr<plat::Shell> shell;
  std::unique_ptr<plat::SystemInfo> systemInfo;
  std::unique_ptr<plat::MessageBox> messageBox;
  std::unique_ptr<plat::KeyState> keyState;
  std::unique_ptr<plat::Access> access;
  std::unique_ptr<plat::Network> network;
};

// The platform object of a Linux desktop (device "PC", platform kind 2).
// Folders are engine paths (backslashes, a final backslash); the start
// directory is the working directory of the process's first platform object
// and survives engine restarts.
class Platform_PC : public Platform {
public:
  static constexpr const char* kCompanyFolderName = "Quillon Games";
  static constexpr const char* kMediumProgramName = "autorun.exe";

  Platform_PC();
  explicit Platform_PC(PlatformServices services);
  ~Platform_PC() override;

  void GetDeviceInfo(PlatformDeviceInfo& info) override;
  bool IsConnectedToInternet() override;
  void OpenURL(const String& url) override;
  // Confined to the install folder as OpenURL is.
  int ShellExecute(const plat::ExecuteRequest& request) override;
  void OnHardwareReset() override;
  String GetMachineID() override;
  String GetBuildString() override;
  [[noreturn]] void ShowFatalError(int code) override;
  String GetOsString() override;
  String GetCpuString() override;
  String GetGpuString() override;
  int GetSystemLanguage() override;
  String ReadLanguageSetting() override;
  bool CheckAccessAllowed() override;
  bool IsRunningFromPack() override { return mbRunningFromPack; }
  bool IsVirtualKeyPressed(int inputCode) override;
  bool GlobalDataSet(const String& section, const String& name, int value) override;
  bool RegistrySetValue(const String& section, const String& name, const String& value) override;
  bool RegistryGetValue(const String& section, const String& name, String& value) override;
  // Steam (app/SteamPlatform.h).
  bool UnlockAchievement(const String& name) override;
  bool SetStatInt(const String& name, int value) override;
  bool SetStatFloat(const String& name, float value) override;
  bool GetStatInt(const String& name, int& value) override;
  bool GetStatFloat(const String& name, float& value) override;
  void ResetStatsAndAchievements(bool achievementsToo) override;
  void StartExternalPlatforms() override;
  void ShowAchievementsUI() override;
  void SetUserContext(const String& key, const String& value) override;
  void GetUserFolder(Ptr<FileSys_Directory>& out) override;
  UserFolderIdentity GetUserFolderIdentity() override;
  void MountInstallDirectories(Ptr<FileSys_Directory>& out) override;
  void GetInstallDirectory(Ptr<FileSys_Directory>& out) override;
  void GetStartDirectory(Ptr<FileSys_Directory>& out) override;
  void OutputDebugText(const char* text) override;
  int HandleFatalAssert(uint32_t a, uint32_t b, uint32_t c, const char* message) override;

  // The start directory every platform object of this process shares.
  static String GetStartDirectoryPath();
  // The engine's folder below a documents folder (settings, user folders);
  // empty without one.
  static std::string DocumentsFolderOf(const std::string& documents);
  const String& GetInstallDirectoryPath() const { return mInstallDirectory; }

  // Both fatal paths end the process: flush what is buffered, exit code 1.
  [[noreturn]] static void ExitAfterFatalError();

private:
  // The per-program section of the store: the executable's file name.
  String ProgramSection() const;
  // The user folder's engine path; the company folder and the user folder
  // are made on the way.
  String UserFolderPath();
  plat::SettingsStore& Store();

  String mInstallDirectory;
  bool mbRunningFromPack = false;
  PlatformServices mServices;
};

// CreatePlatform with the given services (tests).
void CreatePlatform(PlatformServices services);
