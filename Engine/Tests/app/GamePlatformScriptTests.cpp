// The game, platform and install areas through a script state, over the
// desktop platform object with stand-in services and the headless Steam
// client; the local-database preference.
#include "AppTestKit.h"
#include "EngineScriptTestKit.h"
#include "Platform/Access/Access.h"
#include "Platform/KeyState/KeyState.h"
#include "Platform/MessageBox/MessageBox.h"
#include "Platform/Network/Network.h"
#include "Platform/Settings/SettingsStore.h"
#include "Platform/Shell/Shell.h"
#include "Platform/Steamworks/SteamClient.h"
#include "Platform/SystemInfo/SystemInfo.h"
#include "app/LocalDatabasePreference.h"
#include "app/SteamPlatform.h"
#include "app/engine/PlatformScriptFunctions.h"
#include "app/input/GamePad.h"
#include "app/linux/Platform_PC.h"
#include "core/Vector.h"

#include <string>
#include <vector>

namespace {

using apptest::EngineScriptTest;

// Fixture that puts the game, platform and install script functions into the base test's script
// state and installs a Platform_PC built over fake services as the global platform, with Steam and
// the game pad reset around each test.
class GamePlatformFunctions : public EngineScriptTest {
protected:
  void SetUp() override {
    // The base SetUp runs first; the registration and platform setup below come after it.
    EngineScriptTest::SetUp();
    RegisterGameScriptFunctions();
    RegisterPlatformScriptFunctions();
    RegisterInstallScriptFunctions();
    for (ScriptBindingArea area : {ScriptBindingArea::eGame, ScriptBindingArea::ePlatform, ScriptBindingArea::eInstall})
      ScriptManager::RegisterFunctionList(GetScriptFunctionGroup(area).mpFirst);
    ResetSteamForTesting();
    plat::steam::ResetForTesting();
    GamePad::ResetForTesting();
    PlatformServices s;
    // mStore keeps a raw pointer before the store is moved into the services; the platform then
    // owns it, so mStore is usable only while mPlatform lives.
    auto store = std::make_unique<plat::MemorySettingsStore>();
    mStore = store.get();
    s.settings = std::move(store);
    auto info = std::make_unique<plat::FakeSystemInfo>();
    // These three values come back unchanged from PlatformGetDeviceName, PlatformGetOsString and
    // PlatformGetMachineID in NeutralAnswers.
    info->hostName = "workbench";
    info->osText = "Linux test";
    info->machineId = "42";
    s.systemInfo = std::move(info);
    s.shell = std::make_unique<plat::FakeShell>();
    s.messageBox = std::make_unique<plat::RecordingMessageBox>();
    s.keyState = std::make_unique<plat::FakeKeyState>();
    s.access = std::make_unique<plat::FakeAccess>();
    s.network = std::make_unique<plat::FakeNetwork>();
    mPlatform = std::make_unique<Platform_PC>(std::move(s));
    // The global instance points at mPlatform, so TearDown must clear it before the object is
    // destroyed.
    Platform::SetInstance(mPlatform.get());
  }
  void TearDown() override {
    // Cleared before the reset below, so no global pointer is left to a freed platform; the base
    // TearDown runs last.
    Platform::SetInstance(nullptr);
    mPlatform.reset();
    ResetSteamForTesting();
    plat::steam::ResetForTesting();
    GamePad::ResetForTesting();
    EngineScriptTest::TearDown();
  }
  // The results of the expressions when a script thread calls them.
  std::string InThread(const std::string& expressions) {
    // The stack height before loading marks where the chunk sits (top + 1) and where its results
    // start once the thread has run.
    const int top = lua_gettop(L);
    EXPECT_EQ(luaL_loadstring(L, ("return " + expressions).c_str()), 0);
    ScriptManager::StartThreadAndRun(L, top + 1);
    std::string out;
    // Only each result's Lua type name is recorded, not its value, joined by single spaces, so two
    // results read as "number nil"; settop then drops them all.
    for (int i = top + 1; i <= lua_gettop(L); ++i)
      out += (out.empty() ? "" : " ") + std::string(lua_isnil(L, i) ? "nil" : luaL_typename(L, i));
    lua_settop(L, top);
    return out;
  }
  void SteamWithStatistics() {
    // Steam is started from script and stepped one frame; the assertion fails the test but only
    // returns from this helper.
    Run("StartExternalPlatforms()");
    SteamFrameStep();
    ASSERT_TRUE(AreSteamStatsValid());
  }

  std::unique_ptr<Platform_PC> mPlatform;
  plat::MemorySettingsStore* mStore = nullptr;
};

// What every function answers where the desktop has nothing to do. A call
// that returns nothing reads as nil before the last place of a list.
TEST_F(GamePlatformFunctions, NeutralAnswers) {
  // Expected texts use the Results format: strings as "s:", numbers as "n:", and bare true, false
  // or nil.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"StartPlayingGame(1)", ""},
      {"StopPlayingGame()", ""},
      {"SetMessagesWhileLoading(true)", ""},
      {"IsStorageSelected(), IsUserSignedIn(), GetPrefsLoaded(), PlatformIsUserSpaceAvailable()",
       "true true true true"},
      {"IsUserOnline(), GetConnectionStatus()", "true s:Connected"},
      {"SetContentName('x'), SetContentSize(3), GetCurrentUserXUID()", "nil nil s:"},
      {"IsSaveGameCorrupt('a'), IsSystemUIShowing(), GameRelaunched(), ShowSystemMessageUI(1)",
       "false false false false"},
      {"UpdateStatInt64('0x10', 2, 'Wins', 5), UpdateFriendsAndWait(1, 2), UpdateStatsAndWait(1)", "nil nil"},
      {"GetStats(1), GetStatsMeta(), GetProfile(), GetFriends()", "nil nil nil nil"},
      {"ShowGamerCardUI(1), ShowSignInUI(), WriteGamerPicture(), InputSetJoystickDeadzone(0.5)", "nil nil nil"},
      {"IsRunningFromPack(), PlatformCanOpenURL('http://a'), PlatformUpdateNotification()", "false false false"},
      {"PlatformIsConnectedToInternet()", "false"},
      {"PlatformGetMachineID(), PlatformGetOsString()", "s:42 s:Linux test"},
      {"PlatformGetDeviceType(), PlatformGetDeviceName()", "s:PC s:workbench"},
      {"IOSGetCountryCode(), PlatformGetLaunchURL()", "s:US s:"},
      {"PlatformShowActivityIndicator(1), PlatformEnableExternalScreenCutoff(true)", "nil"},
      {"PlatformSetExternalScreenCutoff('a', 2), PlatformRatingSetStrings('a')", "nil"},
      {"PlatformRatingSetParameters(1), PlatformRatingEventNotify('x'), PlatformOpenStore('offer')", "nil nil"},
      {"ShowMarketplaceUI('offer', 1, 2), ShowStorageDeviceSelectionUI()", "nil"},
      {"PlatformGetStat('Wins'), PlatformGetStat('Wins', 'int')", "nil nil"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Results(expression), expected) << expression;
  // None of the neutral calls above writes anything to the console.
  EXPECT_TRUE(AllTexts().empty());
  // Achievements: the platform's one nil, for the calling thread; called
  // outside a thread, nothing (no thread's state to give it to).
  EXPECT_EQ(InThread("select('#', GetAchievements()), GetAchievements()"), "number nil");
  // select('#') counts results: inside a thread the call gives one value, while outside a thread
  // both calls give none, read as n:0.
  EXPECT_EQ(InThread("select('#', PlatformGetAchievements())"), "number");
  EXPECT_EQ(Results("select('#', GetAchievements()), select('#', PlatformGetAchievements())"), "n:0 n:0");
}

TEST_F(GamePlatformFunctions, TheKeyboardAndTheStatisticTypesPrint) {
  Run("PlatformShowKeyboard(1) PlatformHideKeyboard()");
  // Both notices arrive in the order the calls ran.
  EXPECT_EQ(Lines(""), (std::vector<std::string>{"PlatformShowKeyboard not supported on this platform...",
                                                 "PlatformHideKeyboard not supported on this platform..."}));
  mConsole.Clear();
  // The type name is matched case-sensitively, so 'Int' is rejected with a script error and
  // treated as float.
  EXPECT_EQ(Results("PlatformGetStat('Wins', 'Int')"), "nil");
  EXPECT_EQ(Lines("ScriptError"), std::vector<std::string>{"Invalid type: 'Int', assuming 'float'.\n"});
}

TEST_F(GamePlatformFunctions, GlobalData) {
  // A number is accepted and reads back as the string "3".
  EXPECT_EQ(Results("PlatformGlobalData_Set('Sample', 'Count', 3)"), "true");
  EXPECT_EQ(Results("PlatformGlobalData_Get('Sample', 'Count')"), "s:3");
  EXPECT_EQ(Results("PlatformGlobalData_Set('Sample', 'Text', 'abc'), PlatformGlobalData_Get('Sample', 'Text')"),
            "true s:abc");
  // A boolean or a missing value is refused, and Set answers false.
  EXPECT_EQ(Results("PlatformGlobalData_Set('Sample', 'Flag', false), PlatformGlobalData_Set('Sample', 'Nil')"),
            "false false");
  // Neither the refused key nor an unknown section has a value, and both read as an empty string.
  EXPECT_EQ(Results("PlatformGlobalData_Get('Sample', 'Flag'), PlatformGlobalData_Get('Other', 'Count')"), "s: s:");
  // With writes failing, Set reports false even for a value type it accepts.
  mStore->failWrites = true;
  EXPECT_EQ(Results("PlatformGlobalData_Set('Sample', 'Count', 4)"), "false");
}

TEST_F(GamePlatformFunctions, StatisticsAchievementsAndPresenceReachSteam) {
  Run("WriteAchievement('ACH_WIN_ONE_GAME') PlatformUnlockAchievement('ACH_WIN_ONE_GAME')");
  // Before Steam starts, achievement calls reach no Steam call at all.
  EXPECT_TRUE(plat::steam::Calls().empty());
  SteamWithStatistics();

  // name, value, type -> what Steam holds
  const std::vector<std::pair<const char*, const char*>> sets = {
      {"PlatformSetStat('A', 2.9, 'int') return PlatformGetStat('A', 'int')", "n:2"},
      {"PlatformSetStat('B', -2.9, 'int') return PlatformGetStat('B', 'int')", "n:-2"},
      {"PlatformSetStat('C', '0x10', 'int') return PlatformGetStat('C', 'int')", "n:16"},
      {"PlatformSetStat('D', '010', 'int') return PlatformGetStat('D', 'int')", "n:8"},
      {"PlatformSetStat('E', 'many', 'int') return PlatformGetStat('E', 'int')", "n:0"},
      {"PlatformSetStat('F', '2.5') return PlatformGetStat('F')", "n:2.5"},
      {"PlatformSetStat('G', 0.25, 'float') return PlatformGetStat('G', 'float')", "n:0.25"},
      {"PlatformSetStat('H', true, 'int') return PlatformGetStat('H', 'int')", "nil"},
      // The whole text is scanned, however far its number lies.
      {"PlatformSetStat('I', string.rep(' ', 70) .. '7', 'int') return PlatformGetStat('I', 'int')", "n:7"},
      {"PlatformSetStat('J', string.rep(' ', 70) .. '1.5') return PlatformGetStat('J')", "n:1.5"},
  };
  // Each chunk is run for exactly one result, printed as "n:" plus its Lua string or as nil.
  for (const auto& [code, expected] : sets) {
    ASSERT_EQ(luaL_loadstring(L, code), 0) << code;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << code;
    const std::string got = lua_isnil(L, -1) ? "nil" : "n:" + std::string(lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(got, expected) << code;
  }
  // Resetting clears the statistics, so A, which read 2 above, now reads nil.
  Run("PlatformResetStatsAndAchievements(false)");
  EXPECT_EQ(Results("PlatformGetStat('A', 'int')"), "nil");

  Run("WriteAchievement('ACH_WIN_ONE_GAME')");
  // Exactly one SetAchievement call is present, because the two calls made before Steam started
  // produced none.
  EXPECT_EQ(std::count(plat::steam::Calls().begin(), plat::steam::Calls().end(), "SetAchievement(ACH_WIN_ONE_GAME)"),
            1);
  Run("SetRichPresenceGameState(12) PlatformSetUserContext('Level', 'Harbour')");
  // SetRichPresenceGameState writes the GameState key, and PlatformSetUserContext writes its first
  // argument as the key.
  EXPECT_EQ(plat::steam::GetRichPresence("GameState"), "12");
  EXPECT_EQ(plat::steam::GetRichPresence("Level"), "Harbour");
  // The three calls return nothing and the list reads "nil nil"; each of them adds one overlay
  // request, giving three.
  EXPECT_EQ(InThread("ShowAchievementsUI(), PlatformOpenAchievementUI(), PlatformOpenAchivementUI()"), "nil nil");
  EXPECT_EQ(plat::steam::GetOverlayRequests().size(), 3u);
}

TEST_F(GamePlatformFunctions, ThePadsSwitchAndCursorLimits) {
  EXPECT_EQ(Results("InputIsJoystickEnabled()"), "true");
  // nil turns the joystick off and 1 turns it back on; the enable call itself returns nothing.
  EXPECT_EQ(Results("InputEnableJoystick(nil), InputIsJoystickEnabled()"), "nil false");
  EXPECT_EQ(Results("InputEnableJoystick(1), InputIsJoystickEnabled()"), "nil true");

  auto limits = [] {
    float v[4];
    GamePad::GetCursorLimits(v[0], v[1], v[2], v[3]);
    return std::vector<float>(v, v + 4);
  };
  // Without preferences the full-screen size is 0 by 0.
  Run("InputSetCursorLimits(0, 0, 1, 1)");
  EXPECT_EQ(limits(), (std::vector<float>{0, 0, 0, 0}));
  apptest::TestEngine engine;
  // With 1280 by 960, the fractions (0, 0, 1, 1) give (0, 0, 1280, 960).
  engine.Put("Fullscreen Size", Vector2(1280, 960));
  Run("InputSetCursorLimits(0, 0, 1, 1)");
  EXPECT_EQ(limits(), (std::vector<float>{0, 0, 1280, 960}));
  // Fractions are clamped to 0..1 before scaling: -1 gives 0, 2 gives 1280, and 0.5 of 960 gives
  // 480 for both y limits.
  Run("InputSetCursorLimits(-1, 0.5, 2, 0.5)");
  EXPECT_EQ(limits(), (std::vector<float>{0, 480, 1280, 480}));
}

TEST_F(GamePlatformFunctions, InstallValues) {
  // The maker's key of a product is the store's section of that name, the
  // one the settings functions reach.
  const std::string key = "Harbour";
  mStore->SetValue(key, "Language", "french");
  // An empty stored value reads back as nil, not as an empty string.
  mStore->SetValue(key, "Manual", "");
  // The store's own reading limit: 1,023 characters and no more.
  mStore->document.Set(key, "Readme", std::string(1023, 'r'));
  mStore->document.Set(key, "Uninstaller", std::string(1024, 'u'));
  // The path is the location up to and including its last backslash or slash; a location with
  // neither, or an empty one, gives nil.
  const std::vector<std::pair<std::string, const char*>> locations = {
      {"C:\\Games\\Harbour\\", "s:C:\\Games\\Harbour\\"},
      {"C:\\Games\\Harbour\\Harbour.exe", "s:C:\\Games\\Harbour\\"},
      {"/games/harbour/harbour", "s:/games/harbour/"},
      {"Harbour", "nil"},
      {"", "nil"},
  };
  for (const auto& [location, expected] : locations) {
    mStore->SetValue(key, "Install Location", location);
    EXPECT_EQ(Results("InstallGetPath('Harbour')"), expected) << location;
    // A trailing backslash names the same key.
    EXPECT_EQ(Results("InstallGetPath('Harbour\\\\')"), expected) << location;
  }
  EXPECT_EQ(Results("InstallGetLanguage('Harbour'), InstallGetManual('Harbour'), InstallGetLanguage('Other')"),
            "s:french nil nil");
  EXPECT_EQ(Results("InstallGetReadme('Harbour')"), "s:" + std::string(1023, 'r'));
  // The 1,024-character value is past the store's read limit, so it reads as nil, while 1,023
  // characters come back whole.
  EXPECT_EQ(Results("InstallGetUninstaller('Harbour')"), "nil");
  // No product names the maker's own key.
  mStore->SetValue("", "Language", "german");
  // Without a product name, the call reads the section whose name is empty.
  EXPECT_EQ(Results("InstallGetLanguage()"), "s:german");
  // PlatformGlobalData_Set writes into the same product section that InstallGetManual reads.
  EXPECT_EQ(Results("PlatformGlobalData_Set('Harbour', 'Manual', 'manual.pdf'), InstallGetManual('Harbour')"),
            "true s:manual.pdf");
}

TEST_F(GamePlatformFunctions, TheLocalDatabasePreference) {
  EXPECT_FALSE(GetSQLUseOnlyLocalDatabase());
  EXPECT_TRUE(AllTexts().empty());
  apptest::TestEngine engine;
  // A running engine whose preferences lack the key still gives false.
  EXPECT_FALSE(GetSQLUseOnlyLocalDatabase());
  PropertySet* parent = PropertySet::FindOrCreate("prefs_sql_parent.prop").GetObject();
  ASSERT_NE(parent, nullptr);
  const bool on = true;
  parent->SetKeyValue<bool>(Symbol("SQL Use Only Local Database"), &on, true);
  // The key is set only on a parent property set, so it is found through the preferences' parent
  // lookup and reads true.
  engine.Prefs()->AddParent(Handle<PropertySet>(parent->GetHandleToSelf()), false);
  EXPECT_TRUE(GetSQLUseOnlyLocalDatabase());
  // Another type in the preferences themselves stops the search: false.
  const int32_t one = 1;
  // An int32 under the same name in the preferences themselves is found before the parent's bool,
  // and the wrong type gives false.
  engine.Put("SQL Use Only Local Database", one);
  EXPECT_FALSE(GetSQLUseOnlyLocalDatabase());
}

} // namespace
