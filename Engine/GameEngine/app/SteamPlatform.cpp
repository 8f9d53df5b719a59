/*
 * Brings Steam up lazily and routes statistics and achievements to it. StartSteam only creates the
 * marker object; the first SteamFrameStep after it loads the library and starts the client. On
 * success that step creates the statistics object, which registers three callbacks and asks for
 * the current stats when the user is logged on. Statistics count as valid only after a received
 * event for this game with an OK result, and every wrapper checks that first. An unlock leaves a
 * pending store that each later frame step retries.
 */
#include "app/SteamPlatform.h"

#include "Platform/Steamworks/SteamClient.h"
#include "app/ProcessState.h"
#include "core/ConsoleHook.h"
#include "resource/io/FileSysBase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace SteamAchieve {

namespace steam = plat::steam;

// One record of the achievement table.
struct Achievement {
  int mId;
  const char* mApiName;
  char mName[128];
  char mDescription[256];
  // Filled from Steam by RefreshAchievements; starts as the table's false.
  bool mbAchieved;
  int mIconImage;
};

// The game's achievements, as the statistics object sees them.
Achievement gAchievements[] = {{0, "ACH_WIN_ONE_GAME", "Winner", "", false, 0}};

// A member handler of the statistics object bound to one callback id.
template <class Owner, class Payload>
class CCallback final : public steam::CallbackBase {
public:
  using Handler = void (Owner::*)(Payload*);
  // Registers at once under the given id, so the id must be the event whose payload type is
  // Payload, since Run casts to it blindly.
  CCallback(Owner* owner, Handler handler, int id) : mpOwner(owner), mHandler(handler) {
    steam::RegisterCallback(this, id);
  }
  ~CCallback() override { Unregister(); }
  // IsRegistered guards a second call, so UnregisterCallbacks followed by the destructor
  // unregisters only once.
  void Unregister() {
    if (IsRegistered()) steam::UnregisterCallback(this);
  }
  void Run(void* payload) override { (mpOwner->*mHandler)(static_cast<Payload*>(payload)); }
  // The variant with the extra flag and call handle ignores them and forwards the payload.
  void Run(void* payload, bool, uint64_t) override { Run(payload); }
  int GetCallbackSizeBytes() override { return int(sizeof(Payload)); }

private:
  Owner* mpOwner;
  Handler mHandler;
};

class SteamAchievement {
public:
  // Each member registers its own callback in its initialiser, so all three are live before the
  // stats request below can be answered.
  SteamAchievement()
      : mStatsReceived(this, &SteamAchievement::OnUserStatsReceived, steam::kCallbackUserStatsReceived),
        mStatsStored(this, &SteamAchievement::OnUserStatsStored, steam::kCallbackUserStatsStored),
        mAchievementStored(this, &SteamAchievement::OnAchievementStored, steam::kCallbackUserAchievementStored) {
    steam::Utils* utils = steam::SteamUtils();
    // Only the low 24 bits of the app id are kept and compared with each payload's game id; app id
    // 0x12345678 gives 0x345678. Without the utilities interface it stays 0.
    mGameId = utils ? utils->GetAppID() & 0xFFFFFFu : 0;
    mbStatsValid = false;
    mbStorePending = false;
    mpAchievements = gAchievements;
    // The record count comes from the table's size: 1 for the current table.
    mAchievementCount = int(sizeof gAchievements / sizeof gAchievements[0]);
    // When any interface is missing or the user is logged off, nothing asks for stats here, and
    // the wrappers keep answering false until a matching received event comes.
    if (steam::SteamUserStats() && steam::SteamUser() && steam::SteamUser()->BLoggedOn())
      steam::SteamUserStats()->RequestCurrentStats();
  }

  void UnregisterCallbacks() {
    mStatsReceived.Unregister();
    mStatsStored.Unregister();
    mAchievementStored.Unregister();
  }

  bool StatsValid() const { return mbStatsValid; }
  bool StorePending() const { return mbStorePending; }
  void SetStorePending(bool pending) { mbStorePending = pending; }
  // A linear search by API name; a name not in the table answers false.
  bool IsAchieved(const char* apiName) const {
    for (int i = 0; i < mAchievementCount; ++i)
      if (std::strcmp(mpAchievements[i].mApiName, apiName) == 0) return mpAchievements[i].mbAchieved;
    return false;
  }

private:
  void OnUserStatsReceived(steam::UserStatsReceived* payload) {
    // Events for another game id or with a failed result are dropped, so the stats stay invalid.
    if (payload->mGameId != mGameId || payload->mResult != steam::kResultOK) return;
    RefreshAchievements();
  }
  // Result 8: Steam reverted a value that broke a constraint, so what we hold
  // is stale.
  void OnUserStatsStored(steam::UserStatsStored* payload) {
    if (payload->mGameId == mGameId && payload->mResult == steam::kResultInvalidParam) RefreshAchievements();
  }
  void OnAchievementStored(steam::UserAchievementStored*) {}

  // The valid flag is set before the interface check, so without the stats interface the stats
  // still count as valid while the flags keep their earlier values.
  void RefreshAchievements() {
    mbStatsValid = true;
    steam::UserStats* stats = steam::SteamUserStats();
    if (!stats) return;
    for (int i = 0; i < mAchievementCount; ++i)
      stats->GetAchievement(mpAchievements[i].mApiName, &mpAchievements[i].mbAchieved);
  }

  CCallback<SteamAchievement, steam::UserStatsReceived> mStatsReceived;
  CCallback<SteamAchievement, steam::UserStatsStored> mStatsStored;
  CCallback<SteamAchievement, steam::UserAchievementStored> mAchievementStored;
  uint64_t mGameId = 0;
  Achievement* mpAchievements = nullptr;
  int mAchievementCount = 0;
  bool mbStatsValid = false;
  bool mbStorePending = false;
};

} // namespace SteamAchieve

namespace {

using SteamAchieve::SteamAchievement;
namespace steam = plat::steam;

// Its existence asks for Steam.
struct SteamPlatform {
  // Set only when the library loaded and the client initialised.
  bool mbRunning = false;
  bool mbLibraryLoaded = false;
};

// Process-wide, never destroyed at exit: a restart keeps all of it.
SteamPlatform* gSteamPlatform = nullptr;
SteamAchievement* gSteamAchievement = nullptr;
// Limits startup to one attempt; only ResetSteamForTesting clears it, and ShutdownSteam does not.
bool gTried = false;
int gAffinityRequests = 0;

// The statistics object, when statistics for this game arrived.
SteamAchievement* ValidStats() {
  return gSteamAchievement && gSteamAchievement->StatsValid() ? gSteamAchievement : nullptr;
}

// A text cut to fit a buffer of n bytes with its terminator.
std::string Cut(const String& text, size_t n) { return std::string(text.c_str(), std::min(text.size(), n - 1)); }

} // namespace

// Counts every call, even one made while a restart is pending, and makes the marker object only
// when none exists.
void StartSteam() {
  ++gAffinityRequests;
  if (IsRestartRequested()) return;
  if (!gSteamPlatform) gSteamPlatform = new SteamPlatform();
}

void SteamFrameStep() {
  if (!gSteamPlatform) return;
  if (!gTried) {
    gTried = true;
    gSteamPlatform->mbLibraryLoaded = steam::LoadLibrary();
    // Runs after the library load, whether or not it succeeded, and before the client starts.
    if (FileSysBase* files = FileSysBase::Get()) files->SetCurrentDirectoryByIndex(1);
    if (gSteamPlatform->mbLibraryLoaded && steam::Init()) {
      gSteamPlatform->mbRunning = true;
      gSteamAchievement = new SteamAchievement();
    } else {
      ConsoleHookPrint(3, nullptr, "Steam not running. \n");
      // A library that loaded while the client failed is unloaded at once, so ShutdownSteam has
      // only the running case to undo.
      if (gSteamPlatform->mbLibraryLoaded) steam::UnloadLibrary();
      gSteamPlatform->mbLibraryLoaded = false;
    }
  }
  if (!gSteamPlatform->mbRunning) return;
  // Callbacks run first, so a stats event of this frame is handled before the pending store is
  // tried.
  steam::RunCallbacks();
  if (gSteamAchievement && gSteamAchievement->StorePending()) {
    steam::UserStats* stats = steam::SteamUserStats();
    // Pending stays set when the interface is missing or StoreStats fails; for example, a failed
    // store this frame is tried again on the next step.
    gSteamAchievement->SetStorePending(!(stats && stats->StoreStats()));
  }
}

void ShutdownSteam() {
  if (!gSteamPlatform) return;
  // The global is cleared before the object is unregistered and deleted, so ValidStats already
  // answers null while it goes away.
  if (SteamAchievement* achievement = gSteamAchievement) {
    gSteamAchievement = nullptr;
    achievement->UnregisterCallbacks();
    delete achievement;
  }
  // The library is unloaded only when the client ran; the failed case unloaded it during the frame
  // step.
  if (gSteamPlatform->mbRunning) {
    steam::UnloadLibrary();
    gSteamPlatform->mbRunning = false;
    gSteamPlatform->mbLibraryLoaded = false;
  }
  delete gSteamPlatform;
  gSteamPlatform = nullptr;
}

bool SteamUnlockAchievement(const String& name) {
  SteamAchievement* achievement = ValidStats();
  if (!achievement) return false;
  // SetAchievement's answer is ignored, and the store is marked pending even when the interface is
  // missing.
  if (steam::UserStats* stats = steam::SteamUserStats()) stats->SetAchievement(name.c_str());
  achievement->SetStorePending(true);
  return true;
}

bool SteamSetStatInt(const String& name, int value) {
  steam::UserStats* stats = ValidStats() ? steam::SteamUserStats() : nullptr;
  return stats && stats->SetStat(name.c_str(), int32_t(value));
}

bool SteamSetStatFloat(const String& name, float value) {
  steam::UserStats* stats = ValidStats() ? steam::SteamUserStats() : nullptr;
  return stats && stats->SetStat(name.c_str(), value);
}

// The value is read into a local first, so value is written only when Steam reports success.
bool SteamGetStatInt(const String& name, int& value) {
  steam::UserStats* stats = ValidStats() ? steam::SteamUserStats() : nullptr;
  int32_t read = 0;
  if (!stats || !stats->GetStat(name.c_str(), &read)) return false;
  value = read;
  return true;
}

bool SteamGetStatFloat(const String& name, float& value) {
  steam::UserStats* stats = ValidStats() ? steam::SteamUserStats() : nullptr;
  return stats && stats->GetStat(name.c_str(), &value);
}

void SteamResetStatsAndAchievements(bool achievementsToo) {
  if (!ValidStats()) return;
  if (steam::UserStats* stats = steam::SteamUserStats()) stats->ResetAllStats(achievementsToo);
}

void SteamShowAchievementsUI() {
  if (!ValidStats()) return;
  if (steam::Friends* friends = steam::SteamFriends()) friends->ActivateGameOverlay("achievements");
}

void SteamSetUserContext(const String& key, const String& value) {
  if (!ValidStats()) return;
  // Cut keeps min(size, n - 1) bytes, so a 100-character key keeps its first 63.
  const std::string cutKey = Cut(key, 64), cutValue = Cut(value, 256);
  if (steam::Friends* friends = steam::SteamFriends()) friends->SetRichPresence(cutKey.c_str(), cutValue.c_str());
}

bool IsSteamRequested() { return gSteamPlatform != nullptr; }
bool IsSteamRunning() { return gSteamPlatform && gSteamPlatform->mbRunning; }
bool AreSteamStatsValid() { return ValidStats() != nullptr; }
bool IsSteamAchievementAchieved(const char* apiName) {
  return gSteamAchievement && gSteamAchievement->IsAchieved(apiName);
}
int GetSteamAffinityRequestCount() { return gAffinityRequests; }
// Clearing gTried after the shutdown lets the next request's frame step try the library and client
// again; the request count starts from zero.
void ResetSteamForTesting() {
  ShutdownSteam();
  gTried = false;
  gAffinityRequests = 0;
}
