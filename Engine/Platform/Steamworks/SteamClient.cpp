/*
 * Simulates the Steam client in-process, with no library loaded from disk. One static Client holds
 * the knobs, statistics, achievements, rich presence, overlay requests, registered callback
 * objects, a queue of pending callback payloads and a log of calls. LoadLibrary and then Init set
 * the two flags the interface getters check, so the interfaces are null until both succeed. Stat
 * requests and stores push byte copies of payload structs onto the queue, and RunCallbacks later
 * hands each one to the registered objects with a matching id. Most public calls append their name
 * and arguments to the log first.
 */
#include "Platform/Steamworks/SteamClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace plat::steam {

namespace {

// A statistic's type is fixed by the first SetStat on its name; getters and setters of the other
// type then refuse it.
struct Stat {
  bool isFloat = false;
  int32_t intValue = 0;
  float floatValue = 0;
};

// changed is set only when an achievement goes from not achieved to achieved, and StoreStats
// clears it once it has queued that achievement's 1103.
struct Achievement {
  bool achieved = false;
  bool changed = false; // since the last store
};

// A pending callback: its id and the raw bytes of its payload struct, handed to Run as a pointer
// to those bytes.
struct Queued {
  int id = 0;
  std::vector<unsigned char> payload;
};

struct Client {
  Knobs knobs;
  bool libraryLoaded = false;
  bool running = false;
  std::map<std::string, Stat> stats;
  std::map<std::string, Achievement> achievements;
  std::map<std::string, std::string> richPresence;
  std::vector<std::string> overlayRequests;
  std::vector<CallbackBase*> callbacks;
  std::deque<Queued> queue;
  std::vector<std::string> calls;

  // The default constructor calls Reset, so Reset builds its blank value through the int
  // constructor; calling Client() there would recurse.
  Client() { Reset(); }
  // Assigning Client(0) restores every member initializer (default knobs, empty maps, log and
  // queue, library unloaded, client stopped), and then the sample achievement is declared again.
  void Reset() {
    *this = Client(0);
    achievements["ACH_WIN_ONE_GAME"] = {};
  }
  explicit Client(int) {}

  // Keeps the low 24 bits of the app id, e.g. 0x01ABCDEF gives 0xABCDEF.
  uint64_t OurGameId() const { return knobs.appId & 0xFFFFFFu; }
  uint64_t CallbackGameId() const { return knobs.forceGameId ? knobs.gameId : OurGameId(); }

  template <class Payload>
  void Queue(int id, const Payload& payload) {
    Queued queued;
    queued.id = id;
    // Byte copy taken at queue time, so Run later sees the payload as it was then, whatever
    // happens to the caller's struct.
    queued.payload.resize(sizeof payload);
    std::memcpy(queued.payload.data(), &payload, sizeof payload);
    queue.push_back(std::move(queued));
  }
};

// Function-local static: built on first use and shared by every call in the process.
Client& TheClient() {
  static Client client;
  return client;
}

// The log keeps the newer half once full: a running client records a call
// every frame.
void Record(std::string call) {
  std::vector<std::string>& calls = TheClient().calls;
  // At 8192 entries the oldest 4096 are dropped, leaving 4097 after the push.
  if (calls.size() >= kCallLogLimit) calls.erase(calls.begin(), calls.begin() + kCallLogLimit / 2);
  calls.push_back(std::move(call));
}
// Null becomes empty, so a null name is logged and stored as the empty name.
std::string Text(const char* text) { return text ? text : ""; }

User gUser;
UserStats gUserStats;
Friends gFriends;
Utils gUtils;

// The getter is logged even when the client is not running and null comes back.
template <class T>
T* IfRunning(T* interface, const char* name) {
  Record(name);
  return TheClient().running ? interface : nullptr;
}

} // namespace

bool User::BLoggedOn() {
  Record("BLoggedOn");
  return !TheClient().knobs.loggedOff;
}

bool UserStats::RequestCurrentStats() {
  Record("RequestCurrentStats");
  Client& client = TheClient();
  // Logged off, the request fails and nothing is queued; otherwise mUserId is always 1.
  if (client.knobs.loggedOff) return false;
  UserStatsReceived payload;
  payload.mGameId = client.CallbackGameId();
  payload.mResult = client.knobs.forceReceivedResult ? client.knobs.receivedResult : kResultOK;
  payload.mUserId = 1;
  client.Queue(kCallbackUserStatsReceived, payload);
  return true;
}

bool UserStats::GetStat(const char* name, int32_t* value) {
  Record("GetStat int(" + Text(name) + ")");
  auto& stats = TheClient().stats;
  const auto it = stats.find(Text(name));
  // Fails, leaving *value untouched, for an unknown name, a float statistic or a null out pointer.
  if (it == stats.end() || it->second.isFloat || !value) return false;
  *value = it->second.intValue;
  return true;
}

bool UserStats::GetStat(const char* name, float* value) {
  Record("GetStat float(" + Text(name) + ")");
  auto& stats = TheClient().stats;
  const auto it = stats.find(Text(name));
  if (it == stats.end() || !it->second.isFloat || !value) return false;
  *value = it->second.floatValue;
  return true;
}

bool UserStats::SetStat(const char* name, int32_t value) {
  Record("SetStat int(" + Text(name) + ", " + std::to_string(value) + ")");
  // An unknown name is created as an int statistic, because isFloat defaults to false; an existing
  // int is overwritten.
  auto [it, added] = TheClient().stats.try_emplace(Text(name));
  if (!added && it->second.isFloat) return false;
  it->second.intValue = value;
  return true;
}

bool UserStats::SetStat(const char* name, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", double(value));
  Record("SetStat float(" + Text(name) + ", " + text + ")");
  auto [it, added] = TheClient().stats.try_emplace(Text(name));
  // A new name becomes a float; an existing int statistic is refused and keeps its value.
  if (added) it->second.isFloat = true;
  else if (!it->second.isFloat) return false;
  it->second.floatValue = value;
  return true;
}

bool UserStats::GetAchievement(const char* name, bool* achieved) {
  Record("GetAchievement(" + Text(name) + ")");
  auto& achievements = TheClient().achievements;
  const auto it = achievements.find(Text(name));
  // Only declared achievements answer; an unknown name or a null out pointer gives false.
  if (it == achievements.end() || !achieved) return false;
  *achieved = it->second.achieved;
  return true;
}

bool UserStats::SetAchievement(const char* name) {
  Record("SetAchievement(" + Text(name) + ")");
  auto& achievements = TheClient().achievements;
  const auto it = achievements.find(Text(name));
  if (it == achievements.end()) return false;
  // Setting an achievement already achieved succeeds but marks nothing, so no second 1103 follows.
  if (!it->second.achieved) it->second.achieved = it->second.changed = true;
  return true;
}

bool UserStats::StoreStats() {
  Record("StoreStats");
  Client& client = TheClient();
  // A failed store leaves the changed flags set, so the next successful store still reports those
  // achievements.
  if (client.knobs.failStores) return false;
  UserStatsStored stored;
  stored.mGameId = client.CallbackGameId();
  stored.mResult = client.knobs.forceStoredResult ? client.knobs.storedResult : kResultOK;
  // The 1102 goes first, then the 1103s in the map's name order, each with the same game id as the
  // 1102.
  client.Queue(kCallbackUserStatsStored, stored);
  for (auto& [name, achievement] : client.achievements) {
    if (!achievement.changed) continue;
    achievement.changed = false;
    UserAchievementStored payload;
    payload.mGameId = stored.mGameId;
    // snprintf cuts a name too long for mName and always terminates it.
    std::snprintf(payload.mName, sizeof payload.mName, "%s", name.c_str());
    client.Queue(kCallbackUserAchievementStored, payload);
  }
  return true;
}

bool UserStats::ResetAllStats(bool achievementsToo) {
  Record(std::string("ResetAllStats(") + (achievementsToo ? "true" : "false") + ")");
  Client& client = TheClient();
  // Runs whether or not the client is running or the user is logged on, and always returns true.
  client.stats.clear();
  if (achievementsToo)
    for (auto& entry : client.achievements) entry.second = {};
  return true;
}

void Friends::ActivateGameOverlay(const char* dialog) {
  Record("ActivateGameOverlay(" + Text(dialog) + ")");
  // Requests only accumulate, for GetOverlayRequests to read back.
  TheClient().overlayRequests.push_back(Text(dialog));
}

bool Friends::SetRichPresence(const char* key, const char* value) {
  Record("SetRichPresence(" + Text(key) + ", " + Text(value) + ")");
  // A later value for the same key replaces the earlier one.
  TheClient().richPresence[Text(key)] = Text(value);
  return true;
}

uint32_t Utils::GetAppID() {
  Record("GetAppID");
  return TheClient().knobs.appId;
}

bool LoadLibrary() {
  Record("LoadLibrary");
  Client& client = TheClient();
  const char* env = std::getenv("ENGINE_STEAM");
  // Either the knob or ENGINE_STEAM=absent makes loading fail, leaving the loaded flag as it was.
  if (client.knobs.absent || (env && std::strcmp(env, "absent") == 0)) return false;
  client.libraryLoaded = true;
  return true;
}

void UnloadLibrary() {
  Record("UnloadLibrary");
  TheClient().libraryLoaded = false;
  // Stopping the client makes the interface getters return null until a new load and Init.
  TheClient().running = false;
}

bool IsLibraryLoaded() { return TheClient().libraryLoaded; }

bool Init() {
  Record("SteamAPI_Init");
  Client& client = TheClient();
  // Init needs LoadLibrary first; with initFails set, running stays false.
  if (!client.libraryLoaded || client.knobs.initFails) return false;
  client.running = true;
  return true;
}

void RunCallbacks() {
  Record("SteamAPI_RunCallbacks");
  Client& client = TheClient();
  // Callbacks queued while these run wait for the next call.
  std::deque<Queued> due;
  due.swap(client.queue);
  for (Queued& queued : due) {
    // A handler may unregister callbacks: look each one up again.
    for (size_t i = 0; i < client.callbacks.size(); ++i) {
      CallbackBase* callback = client.callbacks[i];
      // Each object registered under the payload's id gets it through the one-argument Run; a
      // payload with no match is dropped.
      if (callback->GetCallbackId() == queued.id) callback->Run(queued.payload.data());
    }
  }
}

void RegisterCallback(CallbackBase* callback, int id) {
  Record("SteamAPI_RegisterCallback(" + std::to_string(id) + ")");
  // A null or already registered object is ignored, so an object is listed at most once and keeps
  // its first id.
  if (!callback || callback->mbRegistered) return;
  callback->mbRegistered = true;
  callback->mCallbackId = id;
  TheClient().callbacks.push_back(callback);
}

void UnregisterCallback(CallbackBase* callback) {
  // A null object returns before anything is logged.
  if (!callback) return;
  Record("SteamAPI_UnregisterCallback(" + std::to_string(callback->mCallbackId) + ")");
  auto& callbacks = TheClient().callbacks;
  for (auto it = callbacks.begin(); it != callbacks.end(); ++it)
    if (*it == callback) {
      callbacks.erase(it);
      break;
    }
  // The flag is cleared even when the object was not in the list.
  callback->mbRegistered = false;
}

User* SteamUser() { return IfRunning(&gUser, "SteamUser"); }
UserStats* SteamUserStats() { return IfRunning(&gUserStats, "SteamUserStats"); }
Friends* SteamFriends() { return IfRunning(&gFriends, "SteamFriends"); }
Utils* SteamUtils() { return IfRunning(&gUtils, "SteamUtils"); }

std::string GetRichPresence(const std::string& key) {
  const auto& presence = TheClient().richPresence;
  const auto it = presence.find(key);
  // An unknown key gives an empty string.
  return it == presence.end() ? std::string() : it->second;
}

const std::vector<std::string>& GetOverlayRequests() { return TheClient().overlayRequests; }
int GetRegisteredCallbackCount() { return int(TheClient().callbacks.size()); }
const std::vector<std::string>& Calls() { return TheClient().calls; }
void ClearCalls() { TheClient().calls.clear(); }
Knobs& GetKnobs() { return TheClient().knobs; }
// A name already declared keeps its achieved and changed state.
void DeclareAchievement(const std::string& name) { TheClient().achievements.try_emplace(name); }
void ResetForTesting() { TheClient().Reset(); }

} // namespace plat::steam
