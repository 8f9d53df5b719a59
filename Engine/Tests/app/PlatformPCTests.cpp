// The Linux platform object over stand-in services: settings store,
// language, user, install, start and data folders, system texts, keys,
// opening URLs, the access check and fatal errors.
#include "Platform/Access/Access.h"
#include "Platform/KeyState/KeyState.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Network/Network.h"
#include "Platform/Settings/SettingsStore.h"
#include "Platform/Shell/Shell.h"
#include "Platform/SystemInfo/SystemInfo.h"
#include "app/ProcessState.h"
#include "app/linux/Platform_PC.h"
#include "resource/FileTestSupport.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "resource/io/JobManager.h"
#include "support/TestSupport.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? real : path;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string S(const String& s) { return s.c_str(); }

// The engine path of a Linux folder.
std::string Engine(const std::string& linuxFolder) {
  std::string path = linuxFolder;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.back() != '\\') path += '\\';
  return path;
}

// A platform object over stand-ins, made in an install folder that is the
// working directory; the working directory and process state come back
// afterwards.
class PlatformPCTest : public ::testing::Test {
protected:
  PlatformPCTest() {
    char cwd[PATH_MAX];
    mSavedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    mRoot = RealPath(mTemp.Path());
    mInstall = mRoot + "/Title";
    mDocuments = mRoot + "/docs";
    mkdir(mInstall.c_str(), 0777);
    mkdir(mDocuments.c_str(), 0777);
    EXPECT_EQ(chdir(mInstall.c_str()), 0);
    SetExecutablePath("/opt/bin/Game.exe");
  }
  ~PlatformPCTest() override {
    EXPECT_EQ(chdir(mSavedCwd.c_str()), 0);
    SetExecutablePath(nullptr);
    ClearRestartRequest();
    SetResetSubProject(0);
  }

  // A stand-in of type T in the service slot; the test keeps its address.
  template <class T, class Slot>
  static T* Give(Slot& slot) {
    auto service = std::make_unique<T>();
    T* raw = service.get();
    slot = std::move(service);
    return raw;
  }

  std::unique_ptr<Platform_PC> Make() {
    PlatformServices s;
    mShell = Give<plat::FakeShell>(s.shell);
    mShell->documentsFolder = mDocumentsGiven ? mDocuments : "";
    mStore = Give<plat::MemorySettingsStore>(s.settings);
    mInfo = Give<plat::FakeSystemInfo>(s.systemInfo);
    mBoxes = Give<plat::RecordingMessageBox>(s.messageBox);
    mKeys = Give<plat::FakeKeyState>(s.keyState);
    mAccess = Give<plat::FakeAccess>(s.access);
    mNetwork = Give<plat::FakeNetwork>(s.network);
    return std::make_unique<Platform_PC>(std::move(s));
  }

  // The path of a directory an operation gives, which the test then frees.
  static std::string TakePath(Ptr<FileSys_Directory>& dir) {
    if (!dir) return "(null)";
    std::string path = S(dir->GetPath());
    delete dir.Get();
    dir = nullptr;
    return path;
  }

  void MakeFolder(const std::string& relative) { ASSERT_EQ(mkdir((mInstall + "/" + relative).c_str(), 0777), 0); }

  testsupport::TempDir mTemp;
  filetest::ConsoleCapture mConsole;
  std::string mSavedCwd, mRoot, mInstall, mDocuments;
  bool mDocumentsGiven = true;
  plat::FakeShell* mShell = nullptr;
  plat::MemorySettingsStore* mStore = nullptr;
  plat::FakeSystemInfo* mInfo = nullptr;
  plat::RecordingMessageBox* mBoxes = nullptr;
  plat::FakeKeyState* mKeys = nullptr;
  plat::FakeAccess* mAccess = nullptr;
  plat::FakeNetwork* mNetwork = nullptr;
};

TEST_F(PlatformPCTest, SettingsStore) {
  auto p = Make();
  EXPECT_TRUE(p->GlobalDataSet("kzg", "number", -5));
  String value("untouched");
  EXPECT_TRUE(p->RegistryGetValue("kzg", "number", value));
  EXPECT_EQ(S(value), "-5");
  EXPECT_TRUE(p->RegistrySetValue("kzg", "initializationInProgress", "true"));
  EXPECT_TRUE(p->RegistryGetValue("kzg", "initializationInProgress", value));
  EXPECT_EQ(S(value), "true");
  value = "untouched";
  EXPECT_FALSE(p->RegistryGetValue("kzg", "missing", value));
  EXPECT_FALSE(p->RegistryGetValue("other", "number", value));
  EXPECT_EQ(S(value), "untouched");
  const std::string line = "a\nb=c[d]";
  EXPECT_TRUE(p->RegistrySetValue("x\ny", "=[", String(line.c_str())));
  EXPECT_TRUE(p->RegistryGetValue("x\ny", "=[", value));
  EXPECT_EQ(S(value), line);
  EXPECT_TRUE(p->RegistrySetValue("kzg", "long", String(std::string(255, 'v').c_str())));
  EXPECT_FALSE(p->RegistrySetValue("kzg", "long", String(std::string(256, 'w').c_str())));
  EXPECT_TRUE(p->RegistryGetValue("kzg", "long", value));
  EXPECT_EQ(S(value), std::string(255, 'v'));
  // Texts end at their first NUL byte: "k\0x" names the value "k", and
  // what a value holds after a NUL is not stored.
  EXPECT_TRUE(p->RegistrySetValue("kzg", String("k\0x", 3), String("a\0b", 3)));
  EXPECT_TRUE(p->RegistryGetValue("kzg", "k", value));
  EXPECT_EQ(value.size(), 1u);
  EXPECT_EQ(S(value), "a");
  mStore->document.Set("kzg", "stored", std::string("c\0d", 3));
  EXPECT_TRUE(p->RegistryGetValue("kzg", String("stored\0more", 11), value));
  EXPECT_EQ(value.size(), 1u);
  mStore->failWrites = true;
  EXPECT_FALSE(p->RegistrySetValue("kzg", "number", "1"));
  EXPECT_TRUE(p->RegistryGetValue("kzg", "number", value));
  EXPECT_EQ(S(value), "-5");
}

TEST_F(PlatformPCTest, Language) {
  const struct {
    const char* locale;
    const char* stored; // the per-program "Language", or null
    const char* expected;
  } rows[] = {{"sv_SE.UTF-8", nullptr, "english"},
              {"de_DE.UTF-8", nullptr, "german"},
              {"de_DE.UTF-8", "french", "french"},
              {"C", "simple chinese", "simple chinese"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.locale);
    auto p = Make();
    mInfo->systemLanguage = plat::LanguageFromLocale({"", "", r.locale});
    if (r.stored) mStore->SetValue("Game.exe", "Language", r.stored);
    mStore->SetValue("Other.exe", "Language", "italian"); // another program's key
    EXPECT_EQ(S(p->ReadLanguageSetting()), r.expected);
  }
}

TEST_F(PlatformPCTest, UserFolder) {
  const std::string company = mDocuments + "/Quillon Games";
  const struct {
    const char* executable;
    const char* stored; // "SaveGameFolderName"
    std::string expected;
    bool made; // the folder exists afterwards
  } rows[] = {
      {"/opt/bin/Game.exe", nullptr, company + "/Title", true},
      {"/opt/bin/Game.exe", "My Saves", company + "/My Saves", true},
      // Names that stay below the company folder are taken as they are.
      {"/opt/bin/Game.exe", "", company, true},
      {"/opt/bin/Game.exe", ".", company, true},
      {"/opt/bin/Game.exe", "x\\..\\Other", company + "/Other", true},
      {"/opt/bin/Game.exe", "a..b", company + "/a..b", true},
      {"/opt/bin/Game.exe", "a\\b", company + "/a/b", false}, // one folder is made, as asked
      // One that climbs out is not used.
      {"/opt/bin/Game.exe", "../escape", company + "/Title", true},
      {"/opt/bin/Game.exe", "a/../../escape", company + "/Title", true},
      {"/opt/bin/AutoRun.exe", nullptr, company + "/Title", true}, // letter case matters
      {"/media/cd/autorun.exe", nullptr, mInstall, true},          // from the medium: the install folder
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.executable) + " " + (r.stored ? r.stored : "-"));
    SetExecutablePath(r.executable);
    auto p = Make();
    if (r.stored) mStore->SetValue(S(diskpath::FileNamePart(String(r.executable))), "SaveGameFolderName", r.stored);
    Ptr<FileSys_Directory> dir;
    p->GetUserFolder(dir);
    EXPECT_EQ(TakePath(dir), Engine(r.expected));
    EXPECT_EQ(IsFolder(r.expected), r.made);
  }
  EXPECT_FALSE(IsFolder(mDocuments + "/escape"));
  EXPECT_FALSE(IsFolder(company + "/My Saves/escape"));

  // A name in other letters finds the player's folder, each of its parts
  // as a single one is found; no second, empty one is made beside it.
  // Twins in other letters: the one spelled as asked, else the one the
  // case-twin warning names. The settings store's own names are never made
  // a user folder, in any letters.
  ASSERT_EQ(mkdir((company + "/saves").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((company + "/Twin").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((company + "/twin").c_str(), 0777), 0);
  const struct {
    const char* stored;
    std::string expected;
    const char* notMade;
  } found[] = {
      {"TITLE", company + "/Title", "TITLE"},
      {"my saves", company + "/My Saves", "my saves"},
      {"Saves\\Slot", company + "/saves/Slot", "Saves"},
      {"SAVES\\Slot", company + "/saves/Slot", "SAVES"},
      {"twin", company + "/twin", nullptr},
      {"Twin", company + "/Twin", nullptr},
      {"TWIN", company + "/Twin", "TWIN"},
      {"Settings.INI", company + "/Settings.INI", "Settings.INI"},
      {"settings.ini.lock", company + "/settings.ini.lock", "settings.ini.lock"},
  };
  for (const auto& r : found) {
    SCOPED_TRACE(r.stored);
    SetExecutablePath("/opt/bin/Game.exe");
    auto p = Make();
    mStore->SetValue("Game.exe", "SaveGameFolderName", r.stored);
    Ptr<FileSys_Directory> dir;
    p->GetUserFolder(dir);
    EXPECT_EQ(TakePath(dir), Engine(r.expected));
    if (r.notMade) {
      EXPECT_FALSE(std::filesystem::exists(company + "/" + r.notMade));
    }
  }
  EXPECT_TRUE(IsFolder(company + "/saves/Slot"));

  // Without a documents folder: the install folder, without a word.
  SetExecutablePath("/opt/bin/Game.exe");
  mDocumentsGiven = false;
  mConsole.Clear();
  auto p = Make();
  Ptr<FileSys_Directory> dir;
  p->GetUserFolder(dir);
  EXPECT_EQ(TakePath(dir), Engine(mInstall));
  EXPECT_TRUE(mConsole.Lines().empty());
}

// A start's player is its user folder, however that folder is spelled: the
// identity (the crash guard's section and the folder one running copy
// holds locked) is the folder the file layer finds, in any letter case and
// through links. Twins in other letters are two players: the one the file
// layer does not find for other spellings keeps its mark apart, as the
// settings match sections in any letters. Asking for it makes the folder,
// as the user folder is made.
TEST_F(PlatformPCTest, TheUserFolderIdentityIsTheFolderNotItsSpelling) {
  const std::string company = mDocuments + "/Quillon Games";
  const std::string elsewhere = mRoot + "/Elsewhere";
  const struct {
    const char* executable;
    const char* stored; // "SaveGameFolderName"
    std::string key;
    std::string folder; // locked; "" for none
    std::string twinTag;
  } rows[] = {
      {"/opt/bin/Game.exe", nullptr, "Title", company + "/Title", ""},
      {"/opt/bin/other", "TITLE", "Title", company + "/Title", ""},
      {"/opt/bin/Game.exe", "Linked", "Title", company + "/Title", ""},
      {"/opt/bin/Game.exe", "new", "new", company + "/new", ""},
      {"/opt/bin/Game.exe", "Out", elsewhere, elsewhere, ""},
      {"/opt/bin/Game.exe", "a\\b", "a/b", "", ""}, // a folder in a missing one is not made
      {"/opt/bin/Game.exe", "Title\\Sub", "Title/Sub", company + "/Title/Sub", ""},
      {"/opt/bin/Game.exe", "", "", company, ""},
      {"/opt/bin/Game.exe", "settings.INI", "settings.INI", "", ""},
      {"/opt/bin/Game.exe", "Twin", "Twin", company + "/Twin", ""},
      {"/opt/bin/Game.exe", "TWIN", "Twin", company + "/Twin", ""},
      {"/opt/bin/Game.exe", "twin", "twin", company + "/twin", "//twin"},
      {"/opt/bin/Game.exe", "twin\\In", "twin/In", company + "/twin/In", "//twin/^in"},
      {"/media/cd/autorun.exe", nullptr, mInstall, mInstall, ""},
  };
  std::filesystem::create_directories(company + "/Title");
  std::filesystem::create_directories(company + "/Twin");
  std::filesystem::create_directories(company + "/twin/In");
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(company + "/Title", company + "/Linked");
  std::filesystem::create_directory_symlink(elsewhere, company + "/Out");
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.executable) + " " + (r.stored ? r.stored : "-"));
    SetExecutablePath(r.executable);
    auto p = Make();
    if (r.stored) mStore->SetValue(S(diskpath::FileNamePart(String(r.executable))), "SaveGameFolderName", r.stored);
    const UserFolderIdentity identity = p->GetUserFolderIdentity();
    EXPECT_EQ(S(identity.key), r.key);
    EXPECT_EQ(identity.folder, r.folder);
    EXPECT_EQ(S(identity.twinTag), r.twinTag);
    EXPECT_EQ(identity.othersFiles,
              r.key.empty() ? std::vector<std::string>{"settings.ini"} : std::vector<std::string>{});
  }
  EXPECT_TRUE(IsFolder(company + "/new"));
  // The documents folder reached through a link: the same player.
  std::filesystem::create_directory_symlink(mDocuments, mRoot + "/docslink");
  mDocuments = mRoot + "/docslink";
  SetExecutablePath("/opt/bin/Game.exe");
  auto p = Make();
  EXPECT_EQ(S(p->GetUserFolderIdentity().key), "Title");
  EXPECT_EQ(p->GetUserFolderIdentity().folder, company + "/Title");
  // Without a documents folder: the install folder, its whole path.
  mDocumentsGiven = false;
  p = Make();
  const UserFolderIdentity none = p->GetUserFolderIdentity();
  EXPECT_EQ(S(none.key), mInstall);
  EXPECT_EQ(none.folder, mInstall);
}

TEST_F(PlatformPCTest, PackModeFindsTheDataFolder) {
  struct Row {
    const char* name;
    std::vector<std::string> folders;
    uint32_t subProject;
    std::string data;    // relative to the install folder; "(null)" for no pack
    std::string install; // the install folder afterwards, relative
    std::string cwd;     // the working directory: the last folder the data folder's rescan entered
  };
  const Row rows[] = {
      {"no pack", {}, 0, "(null)", "", ""},
      {"pack and default", {"Pack", "Pack/default"}, 0, "Pack/default", "Pack", "Pack/default"},
      {"pack in other case", {"pack", "pack/Default"}, 0, "pack/Default", "pack", "pack/Default"},
      {"pack alone", {"Pack"}, 0, "Pack", "", "Pack"},
      {"subproject 2 of one", {"Pack", "Pack/default"}, 2, "Pack", "", "Pack/default"},
      {"subproject 1 of two", {"Pack", "Pack/beta", "Pack/Alpha"}, 1, "Pack/Alpha", "Pack", "Pack/Alpha"},
      {"subproject 2 of two", {"Pack", "Pack/beta", "Pack/Alpha"}, 2, "Pack/beta", "Pack", "Pack/beta"},
  };
  ASSERT_EQ(mkdir((mDocuments + "/Quillon Games").c_str(), 0777), 0);
  std::ofstream(mDocuments + "/Quillon Games/Game") << "not a folder";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TempDir temp;
    const std::string install = RealPath(temp.Path()) + "/Game";
    ASSERT_EQ(mkdir(install.c_str(), 0777), 0);
    for (const std::string& f : r.folders) ASSERT_EQ(mkdir((install + "/" + f).c_str(), 0777), 0);
    ASSERT_EQ(chdir(install.c_str()), 0);
    SetResetSubProject(r.subProject);
    auto p = Make();
    // With a file where the user folder goes, the player's files go to the
    // data folder, so that is the folder a start holds: found before the
    // mount, without entering it.
    EXPECT_EQ(p->GetUserFolderIdentity().folder, r.data == "(null)" ? "" : install + "/" + r.data);
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(std::string(before), install);
    Ptr<FileSys_Directory> data;
    p->MountInstallDirectories(data);
    const auto under = [&](const std::string& rel) { return Engine(rel.empty() ? install : install + "/" + rel); };
    EXPECT_EQ(TakePath(data), r.data == "(null)" ? r.data : under(r.data));
    EXPECT_EQ(p->IsRunningFromPack(), r.data != "(null)");
    EXPECT_EQ(S(p->GetInstallDirectoryPath()), under(r.install));
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), r.cwd.empty() ? install : install + "/" + r.cwd);
    // The user folder is named after the game's folder in pack mode too.
    Ptr<FileSys_Directory> user;
    p->GetUserFolder(user);
    EXPECT_EQ(TakePath(user), Engine(mDocuments + "/Quillon Games/Game"));
    // The start folder stays where the program started.
    Ptr<FileSys_Directory> start;
    p->GetStartDirectory(start);
    EXPECT_EQ(TakePath(start), Engine(install));
  }
}

TEST_F(PlatformPCTest, InstallStartAndDataFoldersAreReadOnlyForTheOverlay) {
  MakeFolder("Pack");
  MakeFolder("Pack/default");
  auto p = Make();
  Ptr<FileSys_Directory> dirs[3];
  p->GetInstallDirectory(dirs[0]);
  p->GetStartDirectory(dirs[1]);
  p->MountInstallDirectories(dirs[2]);
  for (Ptr<FileSys_Directory>& d : dirs) {
    ASSERT_TRUE(d);
    EXPECT_TRUE(static_cast<DirectoryWin32*>(d.Get())->IsReadOnlyInstall());
    EXPECT_EQ(d->GetFileFlags() & 2, d.Get() == dirs[2].Get() ? 2u : 0u);
    TakePath(d);
  }
}

TEST_F(PlatformPCTest, ARestartedPlatformKeepsTheFirstStartDirectory) {
  MakeFolder("Pack");
  auto first = Make();
  Ptr<FileSys_Directory> data;
  first->MountInstallDirectories(data); // moves into the pack folder
  TakePath(data);
  first->OnHardwareReset();
  EXPECT_TRUE(IsRestartRequested());
  first.reset();
  auto second = Make();
  EXPECT_EQ(S(second->GetInstallDirectoryPath()), Engine(mInstall));
  EXPECT_EQ(S(Platform_PC::GetStartDirectoryPath()), Engine(mInstall));
  EXPECT_FALSE(second->IsRunningFromPack());
  second.reset();
  // A fresh start reads the working directory again.
  ClearRestartRequest();
  auto third = Make();
  EXPECT_EQ(S(third->GetInstallDirectoryPath()), Engine(mInstall + "/Pack"));
}

TEST_F(PlatformPCTest, SystemTextsAndDeviceInfo) {
  auto p = Make();
  mInfo->hostName = "box";
  mInfo->processorCount = 6;
  mInfo->osText = "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), 64-bit";
  mInfo->processorName = "Some CPU";
  mInfo->machineId = "3632233996";
  mInfo->graphicsAdapterText = plat::GraphicsAdapterText(nullptr);
  PlatformDeviceInfo info;
  p->GetDeviceInfo(info);
  EXPECT_EQ(info.miProcessorCount, 6);
  EXPECT_EQ(S(info.mPlatformName), "PC");
  EXPECT_EQ(S(info.mRawPlatformName), "PC");
  EXPECT_EQ(S(info.mDeviceName), "box");
  EXPECT_EQ(S(p->GetOsString()), mInfo->osText);
  EXPECT_EQ(S(p->GetCpuString()), "Some CPU");
  EXPECT_EQ(S(p->GetMachineID()), "3632233996");
  EXPECT_EQ(S(p->GetGpuString()), "");
  EXPECT_EQ(S(p->GetBuildString()), "0");
  EXPECT_EQ(p->GetSystemLanguage(), 0);
  // The online test asks for nothing without a host setting.
  mNetwork->reachable.insert("");
  EXPECT_FALSE(p->IsConnectedToInternet());
}

TEST_F(PlatformPCTest, VirtualKeys) {
  auto p = Make();
  for (int key : {91, 1, 192, 223, 32}) mKeys->Hold(key);
  EXPECT_FALSE(p->IsVirtualKeyPressed(91)); // the logo keys cannot be tested
  EXPECT_FALSE(p->IsVirtualKeyPressed(0));
  EXPECT_FALSE(p->IsVirtualKeyPressed(5000));
  EXPECT_TRUE(p->IsVirtualKeyPressed(768)); // left button: virtual key 1
  EXPECT_FALSE(p->IsVirtualKeyPressed(769));
  EXPECT_TRUE(p->IsVirtualKeyPressed(32));
  EXPECT_TRUE(p->IsVirtualKeyPressed(192));
  mKeys->Release(192);
  EXPECT_FALSE(p->IsVirtualKeyPressed(192)); // 223 held does not count
  // A key pressed and released since the last query counts once.
  mKeys->Hold(65);
  mKeys->Release(65);
  EXPECT_TRUE(p->IsVirtualKeyPressed(65));
  EXPECT_FALSE(p->IsVirtualKeyPressed(65));
}

TEST_F(PlatformPCTest, OpenURL) {
  std::ofstream(mInstall + "/readme.txt") << "x";
  const struct {
    const char* text;
    std::string launched; // empty: refused
  } rows[] = {
      {"https://example.org/a?b=c", "https://example.org/a?b=c"},
      {"HTTP://example.org", "HTTP://example.org"},
      {"readme.txt", mInstall + "/readme.txt"},
      {"ftp://example.org", ""},
      {"https://example.org/a b", ""},
      {"/etc/hostname", ""},
      {"..\\..\\etc\\hostname", ""},
      {"missing.txt", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto p = Make();
    mConsole.Clear();
    p->OpenURL(r.text);
    if (r.launched.empty()) {
      EXPECT_TRUE(mShell->launched.empty());
    } else {
      ASSERT_EQ(mShell->launched.size(), 1u);
      EXPECT_EQ(mShell->launched[0], r.launched);
    }
    // A refused text, like an opened one, says nothing.
    EXPECT_TRUE(mConsole.Lines().empty());
  }
  // So does an opener that cannot start.
  auto p = Make();
  mShell->launchResult = plat::OpenResult::kFailed;
  mConsole.Clear();
  p->OpenURL("https://example.org");
  EXPECT_TRUE(mConsole.Lines().empty());
  // A save of the documents folder opens by its full path.
  const std::string saves = mDocuments + "/Quillon Games/Title";
  std::filesystem::create_directories(saves);
  std::ofstream(saves + "/notes.txt") << "x";
  p = Make();
  p->OpenURL(String((saves + "/notes.txt").c_str()));
  EXPECT_EQ(mShell->launched, std::vector<std::string>{saves + "/notes.txt"});
}

TEST_F(PlatformPCTest, AccessCheck) {
  auto p = Make();
  SetExecutablePath("/opt/bin/Game.exe");
  EXPECT_TRUE(p->CheckAccessAllowed());
  EXPECT_TRUE(mBoxes->shown.empty());
  mAccess->allowed = false;
  EXPECT_FALSE(p->CheckAccessAllowed());
  ASSERT_EQ(mBoxes->shown.size(), 1u);
  EXPECT_EQ(mBoxes->shown[0].caption, "Quillon Games");
  EXPECT_EQ(mBoxes->shown[0].text, "Sorry, this account is not authorized to access this game.\n");
}

TEST_F(PlatformPCTest, CreatePlatformMakesOneObjectWithAJobManager) {
  ASSERT_EQ(GetPlatform(), nullptr);
  PlatformServices services;
  Give<plat::FakeSystemInfo>(services.systemInfo)->processorCount = 3;
  Give<plat::FakeShell>(services.shell);
  CreatePlatform(std::move(services));
  Platform* platform = GetPlatform();
  ASSERT_NE(platform, nullptr);
  JobManager* manager = platform->mpJobManager;
  ASSERT_NE(manager, nullptr);
  CreatePlatform(PlatformServices()); // changes nothing
  EXPECT_EQ(GetPlatform(), platform);
  EXPECT_EQ(platform->mpJobManager, manager);
  // The manager works: one empty batch.
  JobSet* set = manager->CreateJobSet();
  ASSERT_NE(set, nullptr);
  set->Begin(1);
  set->JobDone();
  EXPECT_TRUE(set->Wait());
  delete set;
  ReleasePlatform();
  EXPECT_EQ(GetPlatform(), nullptr);
}

// ---- fatal errors end the process

TEST(PlatformPCDeathTest, ShowFatalError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {1, "Error: Could not initialize Direct3D.\nMake sure you have current video drivers"},
      {2, "Error: Could not initialize Audio Hardware.\n"},
      {3,
       "Error: Could not load game data!\nMake sure you are running the application from the\ndirectory it "
       "was installed to.\n"},
      {7, "Error: Unknown error has occured: 7\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    std::string pattern;
    for (const char* c = r.text; *c; ++c) {
      if (std::string("\\^$.|?*+()[]{}").find(*c) != std::string::npos) pattern += '\\';
      pattern += *c;
    }
    pattern += ".*Error: Unfortunately, this error cannot be recovered\\.";
    EXPECT_EXIT(Platform_PC().ShowFatalError(r.code), testing::ExitedWithCode(1), pattern);
  }
}

TEST(PlatformPCDeathTest, HandleFatalAssert) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Platform_PC().HandleFatalAssert(1, 2, 3, "boom"), testing::ExitedWithCode(1),
              "Quillon Games: A fatal error has occurred\\.");
}

} // namespace
