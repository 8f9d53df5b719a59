// Steam statistics and achievements over the headless client: the start on
// the next frame, the client's states, callbacks, stores and their retries,
// rich presence, restarts and shutdown.
#include "Platform/Steamworks/SteamClient.h"
#include "app/ProcessState.h"
#include "app/SteamPlatform.h"
#include "app/linux/Platform_PC.h"
#include "resource/FileTestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>

namespace {

namespace steam = plat::steam;

// The processors the program started with, taken before any test runs: a
// StartSteam that pinned would change the mask every later test reads.
cpu_set_t StartingProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  sched_getaffinity(0, sizeof mask, &mask);
  return mask;
}
const cpu_set_t gStartingProcessors = StartingProcessors();

class SteamTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetSteamForTesting();
    steam::ResetForTesting();
  }
  void TearDown() override {
    ResetSteamForTesting();
    steam::ResetForTesting();
    ClearRestartRequest();
  }
  static int Count(const std::string& call) {
    return int(std::count(steam::Calls().begin(), steam::Calls().end(), call));
  }
  // Started, one frame: the client runs and (by default) statistics arrived.
  static void StartAndStep() {
    StartSteam();
    SteamFrameStep();
  }
  int NotRunningLines() {
    int n = 0;
    for (const auto& line : mConsole.Lines())
      if (line.text == "Steam not running. \n" && line.level == 3 && line.channel.empty()) ++n;
    return n;
  }

  filetest::ConsoleCapture mConsole;
};

TEST_F(SteamTest, SteamStartsOnTheFrameAfterTheRequestOnly) {
  for (int frame = 0; frame < 3; ++frame) SteamFrameStep();
  EXPECT_TRUE(steam::Calls().empty());
  EXPECT_FALSE(IsSteamRequested());

  StartSteam();
  StartSteam();
  EXPECT_TRUE(IsSteamRequested());
  EXPECT_TRUE(steam::Calls().empty());
  EXPECT_EQ(GetSteamAffinityRequestCount(), 2);
  SteamFrameStep();
  SteamFrameStep();
  EXPECT_EQ(Count("LoadLibrary"), 1);
  EXPECT_EQ(Count("SteamAPI_Init"), 1);
  EXPECT_EQ(Count("RequestCurrentStats"), 1);
  EXPECT_EQ(Count("SteamAPI_RunCallbacks"), 2);
  EXPECT_TRUE(IsSteamRunning());
  EXPECT_TRUE(AreSteamStatsValid());
  EXPECT_EQ(NotRunningLines(), 0);
}

// The request to pin the main thread is counted only: the thread keeps its
// processors, and so does a thread it starts afterwards (on Linux a new
// thread takes its starter's mask, so a pin would bind every later worker).
TEST_F(SteamTest, ThePinRequestLeavesTheProcessorsAsTheyAre) {
  // Compared with the program's start, not with the mask before this call:
  // an earlier test's StartSteam would have pinned already.
  cpu_set_t before = gStartingProcessors;
  cpu_set_t now;
  CPU_ZERO(&now);
  ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
  EXPECT_TRUE(CPU_EQUAL(&now, &before)) << "an earlier StartSteam changed the processors";
  StartSteam();
  EXPECT_EQ(GetSteamAffinityRequestCount(), 1);
  cpu_set_t after, worker;
  CPU_ZERO(&after);
  CPU_ZERO(&worker);
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  std::thread([&worker] { sched_getaffinity(0, sizeof worker, &worker); }).join();
  EXPECT_TRUE(CPU_EQUAL(&after, &before));
  EXPECT_TRUE(CPU_EQUAL(&worker, &before));
}

// A running client records a call every frame; its log keeps the newer
// half once full, so a game that runs for hours does not grow it.
TEST_F(SteamTest, TheCallLogOfARunningClientStaysBounded) {
  StartAndStep();
  for (size_t frame = 0; frame < 2 * steam::kCallLogLimit; ++frame) SteamFrameStep();
  EXPECT_LE(steam::Calls().size(), steam::kCallLogLimit);
  EXPECT_GE(steam::Calls().size(), steam::kCallLogLimit / 2);
  EXPECT_EQ(steam::Calls().back(), "SteamAPI_RunCallbacks");
  EXPECT_TRUE(IsSteamRunning());
}

// The client's states, and what the first frames make of them.
TEST_F(SteamTest, TheClientsStates) {
  struct Case {
    const char* name;
    std::function<void(steam::Knobs&)> set;
    bool running, valid;
  };
  const Case cases[] = {
      {"default", [](steam::Knobs&) {}, true, true},
      {"absent", [](steam::Knobs& k) { k.absent = true; }, false, false},
      {"init fails", [](steam::Knobs& k) { k.initFails = true; }, false, false},
      {"logged off", [](steam::Knobs& k) { k.loggedOff = true; }, true, false},
      {"other game", [](steam::Knobs& k) { k.forceGameId = true, k.gameId = steam::kDefaultAppId + 1; }, true, false},
      {"failed request", [](steam::Knobs& k) { k.forceReceivedResult = true, k.receivedResult = 2; }, true, false},
      // The id Steam answers is masked to its low 24 bits for the game id.
      {"wide app id", [](steam::Knobs& k) { k.appId = 0x12345678; }, true, true},
      {"wide id unmasked", [](steam::Knobs& k) { k.appId = 0x12345678, k.forceGameId = true, k.gameId = 0x12345678; },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSteamForTesting();
    steam::ResetForTesting();
    mConsole.Clear();
    c.set(steam::GetKnobs());
    StartAndStep();
    SteamFrameStep();
    SteamFrameStep();
    EXPECT_EQ(IsSteamRunning(), c.running);
    EXPECT_EQ(AreSteamStatsValid(), c.valid);
    // One line, and never a second attempt.
    EXPECT_EQ(NotRunningLines(), c.running ? 0 : 1);
    EXPECT_EQ(Count("LoadLibrary"), 1);
    EXPECT_FALSE(steam::IsLibraryLoaded() && !c.running);
    if (!c.running) {
      EXPECT_EQ(Count("SteamAPI_RunCallbacks"), 0);
    }

    // Every operation answers false or does nothing without statistics.
    steam::ClearCalls();
    int i = 0;
    float f = 0;
    EXPECT_EQ(SteamUnlockAchievement("ACH_WIN_ONE_GAME"), c.valid);
    EXPECT_EQ(SteamSetStatInt("Wins", 3), c.valid);
    EXPECT_EQ(SteamGetStatInt("Wins", i), c.valid);
    EXPECT_EQ(SteamSetStatFloat("Time", 1.5f), c.valid);
    EXPECT_EQ(SteamGetStatFloat("Time", f), c.valid);
    SteamSetUserContext("GameState", "menu");
    SteamShowAchievementsUI();
    SteamResetStatsAndAchievements(true);
    if (!c.valid) {
      EXPECT_TRUE(steam::Calls().empty());
    }
  }
}

TEST_F(SteamTest, StatisticsAchievementsAndRichPresence) {
  int i = 7;
  float f = 7;
  // Before statistics arrive nothing reaches Steam.
  StartSteam();
  EXPECT_FALSE(SteamUnlockAchievement("ACH_WIN_ONE_GAME"));
  EXPECT_FALSE(SteamGetStatInt("Wins", i));
  SteamFrameStep();
  ASSERT_TRUE(AreSteamStatsValid());
  EXPECT_EQ(Count("SetAchievement(ACH_WIN_ONE_GAME)"), 0);

  // A statistic never set is absent; one of the other type too.
  EXPECT_FALSE(SteamGetStatInt("Wins", i));
  EXPECT_TRUE(SteamSetStatInt("Wins", 2));
  EXPECT_TRUE(SteamGetStatInt("Wins", i));
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(SteamGetStatFloat("Wins", f));
  EXPECT_TRUE(SteamSetStatFloat("Time", 2.5f));
  EXPECT_TRUE(SteamGetStatFloat("Time", f));
  EXPECT_EQ(f, 2.5f);
  SteamResetStatsAndAchievements(false);
  EXPECT_FALSE(SteamGetStatInt("Wins", i));

  // Unlocking answers true even for a name Steam does not know; the next
  // frame stores, and Steam reports the one changed achievement.
  EXPECT_TRUE(SteamUnlockAchievement("NO_SUCH_ACHIEVEMENT"));
  EXPECT_TRUE(SteamUnlockAchievement("ACH_WIN_ONE_GAME"));
  EXPECT_EQ(Count("StoreStats"), 0);
  SteamFrameStep();
  SteamFrameStep();
  EXPECT_EQ(Count("StoreStats"), 1);
  bool achieved = false;
  EXPECT_TRUE(steam::SteamUserStats()->GetAchievement("ACH_WIN_ONE_GAME", &achieved));
  EXPECT_TRUE(achieved);

  // Rich presence: key and value cut to the client's buffers.
  const std::string longKey(100, 'k'), longValue(300, 'v');
  SteamSetUserContext(longKey.c_str(), longValue.c_str());
  EXPECT_EQ(steam::GetRichPresence(std::string(63, 'k')), std::string(255, 'v'));
  SteamShowAchievementsUI();
  EXPECT_EQ(steam::GetOverlayRequests(), std::vector<std::string>{"achievements"});
}

TEST_F(SteamTest, StoresAreRetriedAndRevertedValuesRefreshTheTable) {
  StartAndStep();
  ASSERT_TRUE(AreSteamStatsValid());
  EXPECT_FALSE(IsSteamAchievementAchieved("ACH_WIN_ONE_GAME"));

  steam::GetKnobs().failStores = true;
  SteamUnlockAchievement("ACH_WIN_ONE_GAME");
  for (int frame = 0; frame < 3; ++frame) SteamFrameStep();
  EXPECT_EQ(Count("StoreStats"), 3);
  steam::GetKnobs().failStores = false;
  SteamFrameStep();
  SteamFrameStep();
  EXPECT_EQ(Count("StoreStats"), 4);
  // A store Steam accepted leaves the table as the last refresh left it.
  EXPECT_FALSE(IsSteamAchievementAchieved("ACH_WIN_ONE_GAME"));

  // Result 8: Steam reverted something, so the table is read again.
  steam::GetKnobs().forceStoredResult = true;
  steam::GetKnobs().storedResult = steam::kResultInvalidParam;
  SteamUnlockAchievement("ACH_WIN_ONE_GAME");
  SteamFrameStep();
  SteamFrameStep();
  EXPECT_TRUE(IsSteamAchievementAchieved("ACH_WIN_ONE_GAME"));
}

// The platform object's operations are Steam's; its destruction shuts Steam
// down unless a restart follows, and a restart finds Steam as it was.
TEST_F(SteamTest, ARestartKeepsSteamAndShutdownUnregistersTheCallbacks) {
  auto platform = std::make_unique<Platform_PC>();
  platform->StartExternalPlatforms();
  SteamFrameStep();
  EXPECT_TRUE(platform->SetStatInt("Wins", 4));
  EXPECT_EQ(steam::GetRegisteredCallbackCount(), 3);

  RequestRestart();
  platform->StartExternalPlatforms(); // nothing while the restart is pending
  platform.reset();
  EXPECT_TRUE(IsSteamRunning());
  EXPECT_EQ(steam::GetRegisteredCallbackCount(), 3);
  ClearRestartRequest();

  platform = std::make_unique<Platform_PC>();
  platform->StartExternalPlatforms();
  SteamFrameStep();
  int wins = 0;
  EXPECT_TRUE(platform->GetStatInt("Wins", wins));
  EXPECT_EQ(wins, 4);
  EXPECT_EQ(Count("SteamAPI_Init"), 1);

  platform.reset();
  EXPECT_FALSE(IsSteamRequested());
  EXPECT_EQ(steam::GetRegisteredCallbackCount(), 0);
  for (const char* call : {"SteamAPI_UnregisterCallback(1101)", "SteamAPI_UnregisterCallback(1102)",
                           "SteamAPI_UnregisterCallback(1103)", "UnloadLibrary"})
    EXPECT_EQ(Count(call), 1) << call;
  EXPECT_FALSE(steam::IsLibraryLoaded());
}

} // namespace
