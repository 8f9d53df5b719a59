// The platform base class: its defaults, tables and settings, and the
// process state the platform reads.
#include "app/EngineKeys.h"
#include "app/Platform.h"
#include "app/ProcessState.h"
#include "app/ScriptHostHooks.h"
#include "meta/PropertyTestKit.h"
#include "render/device/Z7Texture.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A bare base object, with its language chosen by the test.
class BasePlatform : public Platform {
public:
  int GetSystemLanguage() override { return mLanguage; }
  void OutputDebugText(const char* text) override { mOutput.push_back(text); }
  // The name each call was given and the set it held then.
  void OnPlatformSettingsLoaded(Handle<PropertySet>& settings) override {
    mSettingsLoaded.emplace_back(settings.GetObjectName().c_str(), settings.GetObject());
  }
  int mLanguage = 0;
  std::vector<std::string> mOutput;
  std::vector<std::pair<std::string, PropertySet*>> mSettingsLoaded;
};

TEST(PlatformBase, DefaultsAnswerHarmlessly) {
  BasePlatform p;
  EXPECT_FALSE(p.IsConnectedToInternet());
  EXPECT_TRUE(p.IsUserReady());
  EXPECT_TRUE(p.CheckAccessAllowed());
  EXPECT_TRUE(p.IsRunningFromPack());
  EXPECT_FALSE(p.IsGameTimeSuspended());
  EXPECT_EQ(p.GetSystemLanguage(), 0);
  EXPECT_EQ(std::string(p.ReadLanguageSetting().c_str()), "english");
  EXPECT_TRUE(p.GetMachineID().empty());
  EXPECT_TRUE(p.GetBuildString().empty());
  EXPECT_TRUE(p.GetOsString().empty());
  EXPECT_FALSE(p.IsVirtualKeyPressed(32));
  EXPECT_TRUE(p.BeginSave());
  EXPECT_TRUE(p.EndSave());
  EXPECT_EQ(p.HandleFatalAssert(1, 2, 3, "x"), 1);
  p.ShowFatalError(3); // the base returns to its caller
  p.OnHardwareReset(); // a bare platform restarts nothing
  EXPECT_FALSE(IsRestartRequested());
  String out("kept");
  EXPECT_FALSE(p.RegistryGetValue("kzg", "initializationInProgress", out));
  EXPECT_EQ(std::string(out.c_str()), "kept");
  EXPECT_FALSE(p.RegistrySetValue("kzg", "x", "y"));
  EXPECT_FALSE(p.GlobalDataSet("kzg", "x", 5));
  EXPECT_FALSE(p.UnlockAchievement("a"));
  EXPECT_FALSE(p.SetStatInt("a", 1));
  EXPECT_FALSE(p.SetStatFloat("a", 1.0f));
  int i = 7;
  float f = 7.0f;
  EXPECT_FALSE(p.GetStatInt("a", i));
  EXPECT_FALSE(p.GetStatFloat("a", f));
  EXPECT_EQ(i, 7);
  Ptr<FileSys_Directory> dirs[4];
  for (Ptr<FileSys_Directory>& d : dirs) d = reinterpret_cast<FileSys_Directory*>(&p); // never dereferenced
  p.GetUserFolder(dirs[0]);
  p.MountInstallDirectories(dirs[1]);
  p.GetInstallDirectory(dirs[2]);
  p.GetStartDirectory(dirs[3]);
  for (Ptr<FileSys_Directory>& d : dirs) EXPECT_EQ(d, nullptr);
  // A bare base leaves the device record as made: one processor, so a job
  // manager built on it starts one worker.
  PlatformDeviceInfo info;
  p.GetDeviceInfo(info);
  EXPECT_EQ(info.miProcessorCount, 1);
  EXPECT_TRUE(info.mPlatformName.empty() && info.mRawPlatformName.empty() && info.mDeviceName.empty());
}

TEST(PlatformBase, Tables) {
  const struct {
    int32_t kind;
    const char* name;
  } kinds[] = {{0, "None"}, {1, "All"},    {2, "PC"},      {3, "Wii"},     {4, "Xbox"},    {5, "PS3"},
               {6, "Mac"},  {7, "iPhone"}, {8, "Android"}, {9, "Unknown"}, {-1, "Unknown"}};
  for (const auto& k : kinds) EXPECT_STREQ(PlatformTypeToString(k.kind), k.name) << k.kind;
  EXPECT_EQ(GetPlatformKind(), 2);
  const char* names[] = {"english",  "french", "italian",        "german", "spanish",
                         "japanese", "dutch",  "simple chinese", "korean"};
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(Platform::GetLanguageName(i).c_str(), names[i]);
  EXPECT_STREQ(Platform::GetLanguageName(9).c_str(), "english");
  EXPECT_STREQ(Platform::GetLanguageName(-1).c_str(), "english");
}

// Long texts go out whole: a line of 3,000 characters keeps its end and its
// line feed, also through the global form.
TEST(PlatformBase, PrintFormattedPassesLongTextsWhole) {
  const std::string longText = std::string(2990, 'a') + "0123456789";
  BasePlatform p;
  p.PrintFormatted("%d-%s", 7, "x");
  p.PrintFormatted("%s\n", longText.c_str());
  p.PrintFormatted("%s", std::string(1023, 'b').c_str()); // the longest text the object holds itself
  p.PrintFormatted("%s", std::string(1024, 'c').c_str());
  ASSERT_EQ(p.mOutput.size(), 4u);
  EXPECT_EQ(p.mOutput[0], "7-x");
  EXPECT_EQ(p.mOutput[1], longText + "\n");
  EXPECT_EQ(p.mOutput[2], std::string(1023, 'b'));
  EXPECT_EQ(p.mOutput[3], std::string(1024, 'c'));
  // The global form reaches the global object.
  Platform::SetInstance(&p);
  PlatformPrintFormatted("via %s", "global");
  PlatformPrintFormatted("%s\n", longText.c_str());
  Platform::SetInstance(nullptr);
  EXPECT_EQ(p.mOutput[4], "via global");
  EXPECT_EQ(p.mOutput.back(), longText + "\n");
}

TEST(PlatformBase, ScriptThreadRequestsKeepNoCountAndAnswerNilOnlyWhileAScriptRuns) {
  BasePlatform p;
  ScriptObject thread;
  {
    Ptr<ScriptObject> ref(&thread);
    p.RequestSignIn(true, ref);
    p.GetAchievements(ref); // no script runs: nothing to push onto
    EXPECT_EQ(thread.GetRefCount(), 1);
  }
  EXPECT_EQ(thread.GetRefCount(), 0);
  lua_State* state = luaL_newstate();
  ASSERT_NE(state, nullptr);
  // The script host answers the running thread's state through the hook.
  GetScriptHostHooks().mCurrentCoroutineState = [state] { return state; };
  p.GetAchievements(Ptr<ScriptObject>(&thread));
  GetScriptHostHooks().mCurrentCoroutineState = nullptr;
  EXPECT_EQ(lua_gettop(state), 1);
  EXPECT_TRUE(lua_isnil(state, -1));
  EXPECT_EQ(thread.GetRefCount(), 0);
  lua_close(state);
}

TEST(ProcessState, ResetCodeAndRestartFlag) {
  const uint32_t saved = GetResetCode();
  EXPECT_EQ(saved & 0xFFFFu, kInitialResetCode); // the word starts as 0x10
  SetResetCode(0x20, true);
  EXPECT_EQ(GetResetCode(), 0x20u);
  SetResetCode(0x40, false);
  EXPECT_EQ(GetResetCode(), 0x60u);
  SetResetUserBit(3, true);
  SetResetUserBit(8, true); // ignored
  EXPECT_TRUE(GetResetUserBit(3));
  EXPECT_FALSE(GetResetUserBit(8));
  EXPECT_EQ(GetResetCode(), 0x860u);
  SetResetSubProject(2);
  EXPECT_EQ(GetResetCode() & 0xFu, 2u);
  SetResetUserBit(3, false);
  SetResetSubProject(0);
  SetResetCode(0x10, true);
  EXPECT_EQ(GetResetCode(), 0x10u);

  EXPECT_FALSE(IsRestartRequested());
  RequestRestart();
  EXPECT_TRUE(IsRestartRequested());
  ClearRestartRequest();
  EXPECT_FALSE(IsRestartRequested());

  SetExecutablePath("/opt/game/Game.exe");
  EXPECT_STREQ(GetExecutablePath(), "/opt/game/Game.exe");
  SetExecutablePath(nullptr);
  EXPECT_STREQ(GetExecutablePath(), "");
  EXPECT_FALSE(IsRunningFromCommandLine());
}

// ---- "prefs_platform.prop"

class PlatformSettingsTest : public proptest::PropertyTest {
protected:
  void SetUp() override {
    PropertyTest::SetUp();
    GetMetaClassDescription<Z7Texture>();
  }
  void TearDown() override {
    Platform::ReleaseResetTexture();
    PropertyTest::TearDown();
  }
  PropertySet* Settings() { return Make(PlatformPrefsFileName().c_str()); }
  static std::string S(const String& s) { return s.c_str(); }
};

TEST_F(PlatformSettingsTest, NoFileKeepsTheDefaultsAndWarns) {
  BasePlatform p;
  p.LoadPlatformSettings();
  EXPECT_TRUE(mConsole.Has("WARNING - Failed to load prefs_platform.prop, using default values\n"));
  // The platform hears of it all the same, with the handle of the file.
  ASSERT_EQ(p.mSettingsLoaded.size(), 1u);
  EXPECT_EQ(p.mSettingsLoaded[0].first, "prefs_platform.prop");
  EXPECT_EQ(p.mSettingsLoaded[0].second, nullptr);
  EXPECT_EQ(S(p.GetSaveGameTitle()), "Quillon Games");
  EXPECT_EQ(S(p.GetGlobalDataTitle()), "Quillon Games");
  EXPECT_EQ(S(p.GetSaveGameSubtitle()), "");
  EXPECT_EQ(S(Platform::GetSaveGameFile()), "KZG");
  EXPECT_EQ(Platform::GetSaveGameSize(), 3145728);
  EXPECT_FALSE(Platform::IsSignInRequired());
  EXPECT_TRUE(Platform::GetResetTexture().IsEmpty());
}

TEST_F(PlatformSettingsTest, PerLanguageTextsAndTheirFallbacks) {
  PropertySet* set = Settings();
  Put<String>(set, "Save Game Title", "Title");
  Put<String>(set, "Save Game Subtitle", "Sub");
  Put<String>(set, "Save Game Description", "Desc");
  Put<String>(set, "Save Game Title french", "Titre");              // no french subtitle: it is empty
  Put<String>(set, "Save Game Description german", "Beschreibung"); // no german title
  Put<String>(set, "Global Data Title", "GTitle");
  Put<String>(set, "Global Data Subtitle", "GSub");
  Put<String>(set, "Global Data Subtitle french", "GSous");
  Put<String>(set, "GLOBAL DATA DESCRIPTION ITALIAN", "GDescr"); // keys ignore letter case
  BasePlatform p;
  p.LoadPlatformSettings();
  EXPECT_TRUE(mConsole.Has("Loaded prefs_platform.prop\n"));
  // Once read, the platform is handed the set itself.
  ASSERT_EQ(p.mSettingsLoaded.size(), 1u);
  EXPECT_EQ(p.mSettingsLoaded[0].first, "prefs_platform.prop");
  EXPECT_EQ(p.mSettingsLoaded[0].second, set);
  const struct {
    int language;
    const char *title, *subtitle, *description, *gTitle, *gSubtitle, *gDescription;
  } rows[] = {
      {0, "Title", "Sub", "Desc", "GTitle", "GSub", ""},
      {1, "Titre", "", "", "GTitle", "GSous", ""},             // the title decides for all three
      {3, "Title", "Sub", "Desc", "GTitle", "GSub", ""},       // no german title: all from entry 0
      {2, "Title", "Sub", "Desc", "GTitle", "GSub", "GDescr"}, // global data: each on its own
      {42, "Title", "Sub", "Desc", "GTitle", "GSub", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.language);
    p.mLanguage = r.language;
    EXPECT_EQ(S(p.GetSaveGameTitle()), r.title);
    EXPECT_EQ(S(p.GetSaveGameSubtitle()), r.subtitle);
    EXPECT_EQ(S(p.GetSaveGameDescription()), r.description);
    EXPECT_EQ(S(p.GetGlobalDataTitle()), r.gTitle);
    EXPECT_EQ(S(p.GetGlobalDataSubtitle()), r.gSubtitle);
    EXPECT_EQ(S(p.GetGlobalDataDescription()), r.gDescription);
  }
}

TEST_F(PlatformSettingsTest, ScalarSettingsParentsAndWrongTypes) {
  PropertySet* parent = Make("platform_parent.prop");
  Put<int>(parent, "Save Game Size", 1024); // found through the parent
  Put<String>(parent, "Online Test Host", "example.org");
  PropertySet* set = Settings();
  set->AddParent(H(parent), false);
  Put<String>(set, "Save Game File", "SAV");
  Put<String>(set, "Require Sign In", "true"); // wrong type: missing
  Put<int>(set, "Save Game Title", 5);         // wrong type: entry 0 keeps its default
  Handle<Z7Texture> texture{String("reset.d3dtx")};
  set->SetKeyValue<Handle<Z7Texture>>(Symbol("Reset Texture"), &texture, true);
  BasePlatform p;
  p.LoadPlatformSettings();
  EXPECT_EQ(S(Platform::GetSaveGameFile()), "SAV");
  EXPECT_EQ(Platform::GetSaveGameSize(), 1024);
  EXPECT_FALSE(Platform::IsSignInRequired());
  EXPECT_EQ(S(p.GetSaveGameTitle()), "Quillon Games");
  EXPECT_EQ(S(Platform::GetOnlineTestHost()), "example.org");
  EXPECT_EQ(S(Platform::GetResetTexture().GetObjectName()), "reset.d3dtx");
  Platform::ReleaseResetTexture();
  EXPECT_TRUE(Platform::GetResetTexture().IsEmpty());

  // A file without "Save Game Size" keeps the default; a new platform object
  // starts from the defaults again.
  set->RemoveKey(Symbol("Save Game File"), true);
  set->ClearParents();
  Put<bool>(set, "Require Sign In", true);
  BasePlatform q;
  q.LoadPlatformSettings();
  EXPECT_EQ(Platform::GetSaveGameSize(), 3145728);
  EXPECT_EQ(S(Platform::GetSaveGameFile()), "KZG");
  EXPECT_TRUE(Platform::IsSignInRequired());
}

// The file itself, written by the independent property-set writer, read from
// the data folder as directory set-up reads it.
TEST_F(PlatformSettingsTest, ReadsTheFileFromTheDataFolder) {
  const std::string code =
      "import sys; sys.path.insert(0, sys.argv[1]); import propset_stream as p\n"
      "s = p.PropSet({'Save Game Title': ('String', 'Title'), 'Save Game Title french': ('String', 'Titre'),\n"
      "               'Save Game Size': ('int', 4096), 'Require Sign In': ('bool', True),\n"
      "               'Save Game File': ('int', 1)})\n"
      "sys.stdout.write(p.write_file(s).hex())\n";
  auto py = testsupport::RunPython({"-c", code, testsupport::SourcePath("Engine/Tests/oracles")});
  ASSERT_EQ(py.exitCode, 0);
  testsupport::TempDir temp;
  std::string bytes;
  for (size_t i = 0; i + 1 < py.out.size(); i += 2) bytes += char(std::stoi(py.out.substr(i, 2), nullptr, 16));
  std::ofstream(temp.Path() + "/" + std::string(PlatformPrefsFileName().c_str()), std::ios::binary) << bytes;
  FileSysBase fileSystem;
  auto* folder = new DirectoryWin32(diskpath::ToEnginePath(temp.Path() + "/"), true);
  fileSystem.AddSearchDirectory(folder, false);
  fileSystem.SetDirectory(FileSysBase::eGameDataDirectory, folder);
  BasePlatform p;
  p.mLanguage = 1;
  p.LoadPlatformSettings();
  EXPECT_TRUE(mConsole.Has("Loaded prefs_platform.prop\n"));
  EXPECT_EQ(S(p.GetSaveGameTitle()), "Titre");
  EXPECT_EQ(S(p.GetSaveGameSubtitle()), ""); // the french entry, empty
  EXPECT_EQ(Platform::GetSaveGameSize(), 4096);
  EXPECT_TRUE(Platform::IsSignInRequired());
  EXPECT_EQ(S(Platform::GetSaveGameFile()), "KZG"); // an int: missing
  delete folder;
}

} // namespace
