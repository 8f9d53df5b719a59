#include "app/linux/Platform_PC.h"

#include "Platform/Access/Access.h"
#include "Platform/Debug/DebugOutput.h"
#include "Platform/KeyState/KeyState.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Network/Network.h"
#include "Platform/Settings/SettingsStore.h"
#include "Platform/Shell/Shell.h"
#include "Platform/SystemInfo/SystemInfo.h"
#include "app/ProcessState.h"
#include "app/SteamPlatform.h"
#include "core/ConsoleHook.h"
#include "core/NeverDestroyed.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/JobManager.h"
#include "resource/io/KZArchive.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

PlatformServices::PlatformServices() = default;
PlatformServices::PlatformServices(PlatformServices&&) noexcept = default;
PlatformServices& PlatformServices::operator=(PlatformServices&&) noexcept = default;
PlatformServices::~PlatformServices() = default;

namespace {

// Kept across engine restarts: a restarted platform object must not take the
// pack folder it moved into for the place the program started in.
String& StartDirectory() {
  static NeverDestroyed<String> sStart;
  return *sStart;
}

std::string Std(const String& s) { return std::string(s.data(), s.size()); }
// Settings are zero-terminated texts: a section, name or value ends at its
// first NUL byte, on the way in and on the way out.
std::string SettingText(const String& text) { return std::string(text.c_str()); }
String FromStd(const std::string& s) { return String(s.data(), s.size()); }

// A folder's engine path from its Linux path: backslashes, a final one.
String EngineFolder(const std::string& linuxPath) {
  String path = diskpath::ToEnginePath(linuxPath);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

std::string LinuxFolder(const String& enginePath) {
  std::string path = diskpath::ToLinuxPath(std::string_view(enginePath.data(), enginePath.size()));
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool EndsWithNoCase(const String& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return text.size() >= n && diskpath::EqualsFolded(std::string_view(text.data() + text.size() - n, n), suffix);
}

// The folder name a save folder is called after: the install folder's name,
// or in pack mode the name of the folder that holds "Pack\".
String SaveFolderNameOf(const String& installDirectory) {
  String name = installDirectory;
  if (EndsWithNoCase(name, "Pack\\")) {
    const std::string folded = diskpath::Fold(Std(name));
    const size_t at = folded.rfind("\\pack\\");
    if (at != std::string::npos) name.resize(at);
  } else {
    const size_t at = name.rfind('\\');
    if (at != String::npos) name.resize(at);
  }
  const size_t cut = name.find_last_of("\\/");
  return cut == String::npos ? name : name.substr(cut + 1);
}

// The parts of the folder a "SaveGameFolderName" names below the company
// folder ("." and empty parts add nothing, ".." goes up one). False for a
// name that climbs out of the company folder or holds a NUL: the saves
// would go outside the documents folder.
bool SaveFolderBelowCompany(const std::string& name, std::vector<std::string>& parts) {
  if (name.find('\0') != std::string::npos) return false;
  parts.clear();
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The settings store's own names in the company folder. A user folder
// spelled so, in any letters, is never made there: it would stand in the
// store's way (every game's settings and crash guards) or beside its file
// as a twin in other letters.
bool IsSettingsStoreName(std::string_view name) {
  return diskpath::EqualsFolded(name, plat::FileSettingsStore::kFileName) ||
         diskpath::EqualsFolded(name, plat::FileSettingsStore::kLockFileName);
}

// A user folder's Linux path ('/'-terminated) below the company folder,
// each part found as the file layer finds a folder: as written when it is
// there, else in other letters (the one the case-twin warning names), so a
// name in other letters plays the player's folder instead of an empty one
// beside it. A missing last part is made; a missing part before it leaves
// the rest as written, made by no one, as a single folder is made for the
// name.
std::string FindUserFolder(const std::string& company, const std::vector<std::string>& parts) {
  std::string folder = company + "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    DiskNameIndex::Found found;
    if (IsFolder(folder + part)) {
      folder += part + "/";
      continue;
    }
    // The disk has the last word: a folder deleted and made again while
    // something still holds the old one open is not yet news to the index.
    if (DiskNameIndex::Lookup(folder, part, found) && found.isFolder && IsFolder(folder + found.name)) {
      folder += found.name + "/";
      continue;
    }
    if (i + 1 == parts.size() && !(i == 0 && IsSettingsStoreName(part))) {
      if (::mkdir((folder + part).c_str(), 0777) == 0) DiskNameIndex::NoteAdded(folder, part, true);
    }
    for (size_t j = i; j < parts.size(); ++j) folder += parts[j] + "/";
    break;
  }
  return folder;
}

// A disk folder on an engine path, initialised with the given arguments.
DirectoryWin32* NewDiskFolder(const String& path, bool rescan, uint32_t flags, bool readOnlyInstall) {
  auto* folder = new DirectoryWin32();
  folder->SetReadOnlyInstall(readOnlyInstall);
  folder->Initialize(path, rescan, flags);
  return folder;
}

// A subfolder of a real folder, found in any letter case; with `enter`,
// made the process's current directory, and one that cannot be entered is
// not there. Its real Linux path, or empty.
std::string Subfolder(const std::string& realFolder, const char* name, bool enter) {
  DiskNameIndex::Found found;
  if (!DiskNameIndex::Lookup(realFolder, name, found) || !found.isFolder) return std::string();
  const std::string path = found.Path() + "/";
  return !enter || chdir(path.c_str()) == 0 ? path : std::string();
}

// The folders a start plays its game from, as engine paths: the pack folder
// ("Pack" in the install folder) and the data folder in it ("default", or
// the subproject's folder the reset code names; the pack folder itself
// when that is not there). Both empty without a pack folder. With `enter`,
// as Subfolder enters them.
struct GameFolders {
  String pack;
  String data;
};
GameFolders FindGameFolders(const String& install, uint32_t subProject, bool enter) {
  GameFolders found;
  const std::string pack = Subfolder(LinuxFolder(install), "Pack", enter);
  if (pack.empty()) return found;
  found.pack = found.data = EngineFolder(pack);
  if (subProject == 0) {
    const std::string data = Subfolder(pack, "default", enter);
    if (!data.empty()) found.data = EngineFolder(data);
  } else {
    // Numbered as the disk layer lists the pack's subfolders.
    DirectoryWin32 listing;
    listing.Initialize(found.pack, false, 0);
    String name = listing.FindFirstSubdirectory("*");
    for (uint32_t i = 1; i < subProject && !name.empty(); ++i) name = listing.FindNextSubdirectory("*");
    listing.EndSearch();
    if (!name.empty()) found.data = name;
  }
  return found;
}

// Whether the file layer can read the folder: one it cannot open, like one
// that is not there, makes the engine write the player's files elsewhere.
bool OpensAsFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A real Linux folder path without its final '/' (but the root's).
std::string WithoutFinalSlash(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// A folder's path ('/'-terminated) as the file layer finds it: each part
// in the letter case it has on disk (the disk layer matches names in any
// case) and through links. Parts not made yet are kept as written.
std::string FoundFolder(std::string folder) {
  if (folder.empty() || folder[0] != '/') return folder;
  if (folder.back() != '/') folder += '/';
  std::string rest;
  std::string real;
  while (!DiskNameIndex::ResolveFolder(folder, real)) {
    folder.pop_back();
    const size_t cut = folder.rfind('/');
    rest.insert(0, folder.substr(cut + 1) + "/");
    folder.resize(cut + 1);
    if (folder == "/") {
      real = folder;
      break;
    }
  }
  if (char* canonical = realpath(real.c_str(), nullptr)) {
    real = canonical;
    std::free(canonical);
    if (real.back() != '/') real += '/';
  }
  return real + rest;
}

constexpr const char* kFatalTexts[] = {
    "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other applications "
    "that might be running.\nYou will need a video card that supports at least pixel shader version 1.2.\n",
    "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any other "
    "applications that might be running.\n",
    "Could not load game data!\nMake sure you are running the application from the\ndirectory it was installed "
    "to.\n",
};

} // namespace

Platform_PC::Platform_PC() : Platform_PC(PlatformServices()) {}

Platform_PC::Platform_PC(PlatformServices services) : mServices(std::move(services)) {
  if (!IsRestartRequested()) {
    char cwd[1024];
    StartDirectory() = getcwd(cwd, sizeof cwd) ? EngineFolder(cwd) : String();
  }
  mInstallDirectory = StartDirectory();
  if (!mServices.shell) mServices.shell = std::make_unique<plat::LinuxShell>();
  if (!mServices.systemInfo) mServices.systemInfo = std::make_unique<plat::LinuxSystemInfo>();
  if (!mServices.messageBox) mServices.messageBox = std::make_unique<plat::StderrMessageBox>();
  if (!mServices.keyState) mServices.keyState = std::make_unique<plat::DeliveredKeyState>();
  if (!mServices.access) mServices.access = std::make_unique<plat::LinuxAccess>();
  if (!mServices.network) mServices.network = std::make_unique<plat::LinuxNetwork>();
}

Platform_PC::~Platform_PC() {
  if (!IsRestartRequested()) ShutdownSteam();
}

String Platform_PC::GetStartDirectoryPath() { return StartDirectory(); }

std::string Platform_PC::DocumentsFolderOf(const std::string& documents) {
  return documents.empty() ? std::string() : documents + "/" + kCompanyFolderName;
}

plat::SettingsStore& Platform_PC::Store() {
  if (!mServices.settings) {
    // Made on first use, so a platform object that never touches the store
    // never creates the documents folder.
    auto store = std::make_unique<plat::FileSettingsStore>(DocumentsFolderOf(mServices.shell->DocumentsFolder()));
    // A damaged file and a failed write (the crash guard's among them, on a
    // full or read-only disk) are named on the console.
    store->SetReport([](const std::string& line) { ConsoleHookPrint(0, nullptr, (line + "\n").c_str()); });
    mServices.settings = std::move(store);
  }
  return *mServices.settings;
}

String Platform_PC::ProgramSection() const { return diskpath::FileNamePart(String(GetExecutablePath())); }

void Platform_PC::GetDeviceInfo(PlatformDeviceInfo& info) {
  info.miProcessorCount = mServices.systemInfo->ProcessorCount();
  info.mPlatformName = "PC";
  info.mRawPlatformName = "PC";
  std::string name = mServices.systemInfo->HostName();
  if (name.size() > 1023) name.resize(1023);
  info.mDeviceName = FromStd(name);
}

bool Platform_PC::IsConnectedToInternet() {
  const String host = GetOnlineTestHost();
  return mServices.network->IsOnline(std::string_view(host.data(), host.size()));
}

// What the shell refuses or cannot start is dropped without a word.
void Platform_PC::OpenURL(const String& url) {
  mServices.shell->OpenURL(std::string_view(url.data(), url.size()), Std(mInstallDirectory),
                           DocumentsFolderOf(mServices.shell->DocumentsFolder()));
}

int Platform_PC::ShellExecute(const plat::ExecuteRequest& request) {
  return mServices.shell->Execute(request, Std(mInstallDirectory),
                                  DocumentsFolderOf(mServices.shell->DocumentsFolder()));
}

void Platform_PC::OnHardwareReset() { RequestRestart(); }

String Platform_PC::GetMachineID() { return FromStd(mServices.systemInfo->MachineId()); }
String Platform_PC::GetBuildString() { return String(int32_t(0)); }

void Platform_PC::ExitAfterFatalError() {
  std::fflush(nullptr);
  // No static destructors: workers may still run and the engine is in an
  // unknown state.
  _exit(1);
}

void Platform_PC::ShowFatalError(int code) {
  char text[512];
  if (code >= 1 && code <= 3) std::snprintf(text, sizeof text, "%s", kFatalTexts[code - 1]);
  else std::snprintf(text, sizeof text, "Unknown error has occured: %d", code);
  mServices.messageBox->Show("Error", text);
  mServices.messageBox->Show("Error", "Unfortunately, this error cannot be recovered.");
  ExitAfterFatalError();
}

String Platform_PC::GetOsString() { return FromStd(mServices.systemInfo->OsText()); }
String Platform_PC::GetCpuString() { return FromStd(mServices.systemInfo->ProcessorName()); }
String Platform_PC::GetGpuString() { return FromStd(mServices.systemInfo->GraphicsAdapterText()); }
int Platform_PC::GetSystemLanguage() { return mServices.systemInfo->SystemLanguage(); }

String Platform_PC::ReadLanguageSetting() {
  String language = GetLanguageName(GetSystemLanguage());
  std::string stored;
  if (Store().GetValue(Std(ProgramSection()), "Language", stored)) language = String(stored.c_str());
  return language;
}

bool Platform_PC::CheckAccessAllowed() {
  if (mServices.access->IsAllowed(GetExecutablePath())) return true;
  mServices.messageBox->Show("Quillon Games", "Sorry, this account is not authorized to access this game.\n");
  return false;
}

bool Platform_PC::IsVirtualKeyPressed(int inputCode) {
  return plat::IsInputCodePressed(*mServices.keyState, inputCode);
}

bool Platform_PC::GlobalDataSet(const String& section, const String& name, int value) {
  return RegistrySetValue(section, name, String(int32_t(value)));
}

bool Platform_PC::RegistrySetValue(const String& section, const String& name, const String& value) {
  return Store().SetValue(SettingText(section), SettingText(name), SettingText(value));
}

bool Platform_PC::RegistryGetValue(const String& section, const String& name, String& value) {
  std::string stored;
  if (!Store().GetValue(SettingText(section), SettingText(name), stored)) return false;
  value = String(stored.c_str());
  return true;
}

bool Platform_PC::UnlockAchievement(const String& name) { return SteamUnlockAchievement(name); }
bool Platform_PC::SetStatInt(const String& name, int value) { return SteamSetStatInt(name, value); }
bool Platform_PC::SetStatFloat(const String& name, float value) { return SteamSetStatFloat(name, value); }
bool Platform_PC::GetStatInt(const String& name, int& value) { return SteamGetStatInt(name, value); }
bool Platform_PC::GetStatFloat(const String& name, float& value) { return SteamGetStatFloat(name, value); }
void Platform_PC::ResetStatsAndAchievements(bool achievementsToo) { SteamResetStatsAndAchievements(achievementsToo); }
void Platform_PC::StartExternalPlatforms() { StartSteam(); }
void Platform_PC::ShowAchievementsUI() { SteamShowAchievementsUI(); }
void Platform_PC::SetUserContext(const String& key, const String& value) { SteamSetUserContext(key, value); }

String Platform_PC::UserFolderPath() {
  if (diskpath::FileNamePart(String(GetExecutablePath())) == kMediumProgramName) return mInstallDirectory;
  const std::string documents = mServices.shell->DocumentsFolder();
  // Without a documents folder the user folder is the install folder.
  if (documents.empty()) return mInstallDirectory;
  const std::string company = DocumentsFolderOf(documents);
  mkdir(company.c_str(), 0777);
  std::vector<std::string> parts;
  const std::string named = Std(SaveFolderNameOf(mInstallDirectory));
  if (!named.empty()) parts.push_back(named);
  std::string stored;
  if (Store().GetValue(Std(ProgramSection()), "SaveGameFolderName", stored)) {
    std::vector<std::string> storedParts;
    if (SaveFolderBelowCompany(stored, storedParts)) parts = std::move(storedParts);
  }
  return EngineFolder(FindUserFolder(company, parts));
}

void Platform_PC::GetUserFolder(Ptr<FileSys_Directory>& out) { out = NewDiskFolder(UserFolderPath(), false, 4, false); }

UserFolderIdentity Platform_PC::GetUserFolderIdentity() {
  UserFolderIdentity identity;
  const std::string path = LinuxFolder(UserFolderPath());
  const std::string real = FoundFolder(path);
  const std::string below = FoundFolder(DocumentsFolderOf(mServices.shell->DocumentsFolder()));
  if (OpensAsFolder(path)) {
    identity.folder = WithoutFinalSlash(real);
  } else {
    // No user folder the engine can use (it could not be made, a file or a
    // link stands in its place, it cannot be opened): the player's files go
    // to the data folder ("Can't write to ..."), so that is the folder one
    // copy plays.
    const String data = FindGameFolders(mInstallDirectory, GetResetCode() & 0xFu, false).data;
    if (!data.empty()) identity.folder = WithoutFinalSlash(FoundFolder(LinuxFolder(data)));
  }
  // Where the user folder is the company folder, the settings store's
  // temporaries stand in it too: they are the store's, under its own lock.
  if (!below.empty() && real == below) identity.othersFiles.push_back(plat::FileSettingsStore::kFileName);
  const bool inside = !below.empty() && real.compare(0, below.size(), below) == 0;
  std::string key = inside ? real.substr(below.size()) : real;
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  identity.key = FromStd(key);
  // Twins in other letters are two players, but the settings store matches
  // sections in any letters: the one the file layer does not find for
  // other spellings keeps its mark apart.
  std::string base = inside ? below : "/";
  bool shadowed = false;
  for (size_t start = inside ? 0 : 1; start < key.size() && !shadowed;) {
    size_t end = key.find('/', start);
    if (end == std::string::npos) end = key.size();
    const std::string part = key.substr(start, end - start);
    DiskNameIndex::Found found;
    shadowed = DiskNameIndex::Lookup(base, part, found) && found.name != part;
    base += part + "/";
    start = end + 1;
  }
  if (shadowed) {
    // Its capitals written as '^' and the letter, which no other spelling
    // of the name gives.
    std::string tag = "//";
    for (char c : key) {
      if (c >= 'A' && c <= 'Z') {
        tag += '^';
        tag += char(c - 'A' + 'a');
      } else {
        tag += c;
      }
    }
    identity.twinTag = FromStd(tag);
  }
  return identity;
}

void Platform_PC::MountInstallDirectories(Ptr<FileSys_Directory>& out) {
  out = nullptr;
  const GameFolders game = FindGameFolders(mInstallDirectory, GetResetCode() & 0xFu, true);
  if (game.pack.empty()) return;
  if (game.data != game.pack) mInstallDirectory = game.pack;
  mbRunningFromPack = true;
  out = NewDiskFolder(game.data, true, 2, true);
}

void Platform_PC::GetInstallDirectory(Ptr<FileSys_Directory>& out) {
  out = NewDiskFolder(mInstallDirectory, false, 0, true);
}

void Platform_PC::GetStartDirectory(Ptr<FileSys_Directory>& out) {
  out = NewDiskFolder(StartDirectory(), false, 0, true);
}

void Platform_PC::OutputDebugText(const char* text) { plat::DebugOutput(text); }

int Platform_PC::HandleFatalAssert(uint32_t, uint32_t, uint32_t, const char*) {
  static bool sbBoxShown = false;
  static bool sbCommandLineFailure = false;
  if (IsRunningFromCommandLine()) {
    sbCommandLineFailure = true;
    return 1;
  }
  if (sbCommandLineFailure) return 1;
  if (sbBoxShown) return 4;
  sbBoxShown = true;
  mServices.messageBox->Show("Quillon Games", "A fatal error has occurred.");
  ExitAfterFatalError();
}

void CreatePlatform(PlatformServices services) {
  if (GetPlatform()) return;
  auto* platform = new Platform_PC(std::move(services));
  Platform::SetInstance(platform);
  PlatformDeviceInfo info;
  platform->GetDeviceInfo(info);
  delete platform->mpJobManager;
  platform->mpJobManager = new JobManager_Async(info.miProcessorCount);
  KZArchive::SetJobManager(platform->mpJobManager);
}

void CreatePlatform() { CreatePlatform(PlatformServices()); }
