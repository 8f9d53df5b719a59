#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A headless Steam client: the library, its start-up, the callback queue and
// the four interfaces the engine uses, keeping statistics, achievements,
// rich presence and overlay requests for the life of the process. Every call
// is recorded. By default the library is present, the client starts and the
// user is logged on; the knobs below give the other states. Main thread only:
// callbacks run inside RunCallbacks on the calling thread.
namespace plat::steam {

constexpr int32_t kResultOK = 1;
constexpr int32_t kResultInvalidParam = 8;

constexpr int kCallbackUserStatsReceived = 1101;
constexpr int kCallbackUserStatsStored = 1102;
constexpr int kCallbackUserAchievementStored = 1103;

// Our own application id, answered by GetAppID unless a test picks another.
constexpr uint32_t kDefaultAppId = 0x0005A3C1;

// The callback payloads, in the client's layout (8-byte aligned).
struct UserStatsReceived {
  uint64_t mGameId = 0;
  int32_t mResult = 0;
  uint64_t mUserId = 0;
};
static_assert(sizeof(UserStatsReceived) == 24);

struct UserStatsStored {
  uint64_t mGameId = 0;
  int32_t mResult = 0;
};
static_assert(sizeof(UserStatsStored) == 16);

struct UserAchievementStored {
  uint64_t mGameId = 0;
  bool mGroupAchievement = false;
  char mName[128] = {};
  uint32_t mCurrentProgress = 0;
  uint32_t mMaxProgress = 0;
};
static_assert(sizeof(UserAchievementStored) == 152);

// What a registered callback object offers the client.
class CallbackBase {
public:
  virtual ~CallbackBase() = default;
  virtual void Run(void* payload) = 0;
  virtual void Run(void* payload, bool ioFailure, uint64_t apiCall) = 0;
  virtual int GetCallbackSizeBytes() = 0;

  bool IsRegistered() const { return mbRegistered; }
  int GetCallbackId() const { return mCallbackId; }

private:
  friend void RegisterCallback(CallbackBase*, int);
  friend void UnregisterCallback(CallbackBase*);
  bool mbRegistered = false;
  int mCallbackId = 0;
};

class User {
public:
  bool BLoggedOn();
};

class UserStats {
public:
  // Queues 1101 for our game with result 1; false when logged off.
  bool RequestCurrentStats();
  // A statistic never set, or set with the other type, is absent (false).
  bool GetStat(const char* name, int32_t* value);
  bool GetStat(const char* name, float* value);
  // Any name; a name holding the other type keeps it (false).
  bool SetStat(const char* name, int32_t value);
  bool SetStat(const char* name, float value);
  // Only the achievements the client knows (DeclareAchievement).
  bool GetAchievement(const char* name, bool* achieved);
  bool SetAchievement(const char* name);
  // Queues 1102 and one 1103 per achievement changed since the last store;
  // false (and nothing queued) while stores fail.
  bool StoreStats();
  bool ResetAllStats(bool achievementsToo);
};

class Friends {
public:
  void ActivateGameOverlay(const char* dialog);
  bool SetRichPresence(const char* key, const char* value);
};

class Utils {
public:
  uint32_t GetAppID();
};

// ---- the library and the client

// "Loads" the library: false when it is absent (the knob, or ENGINE_STEAM set
// to "absent" in the environment). Nothing is loaded from disk.
bool LoadLibrary();
void UnloadLibrary();
bool IsLibraryLoaded();
// Needs the library; false when the knob makes start-up fail.
bool Init();
// Delivers the queued callbacks, oldest first, to the registered objects of
// their ids.
void RunCallbacks();
void RegisterCallback(CallbackBase* callback, int id);
void UnregisterCallback(CallbackBase* callback);
// The interfaces; null before Init succeeded.
User* SteamUser();
UserStats* SteamUserStats();
Friends* SteamFriends();
Utils* SteamUtils();

// ---- what the client holds (tests)

std::string GetRichPresence(const std::string& key);
const std::vector<std::string>& GetOverlayRequests();
int GetRegisteredCallbackCount();
// "Name(arguments)" for every call, in order; the newer half is kept once
// the log passes 8,192 lines.
constexpr size_t kCallLogLimit = 8192;
const std::vector<std::string>& Calls();
void ClearCalls();

// ---- knobs (tests)

struct Knobs {
  bool absent = false;
  bool initFails = false;
  bool loggedOff = false;
  bool failStores = false;
  uint32_t appId = kDefaultAppId;
  // When set, the callbacks carry these instead of our game id and result 1.
  bool forceGameId = false;
  uint64_t gameId = 0;
  bool forceReceivedResult = false;
  int32_t receivedResult = kResultOK;
  bool forceStoredResult = false;
  int32_t storedResult = kResultOK;
};
Knobs& GetKnobs();
// Makes an achievement known to the client (not achieved).
void DeclareAchievement(const std::string& name);
// Everything back to the start: default knobs, no statistics, the sample's
// one achievement known, no callbacks, library unloaded, client stopped.
void ResetForTesting();

} // namespace plat::steam
