// Game script functions: the portable vocabulary of a game platform (sign-in,
// storage, online state, store and profile screens, rich presence,
// achievements, statistics, friends, the pad's switches). On the desktop
// most of them answer as a signed-in, online user with ready storage would
// be answered; the rest go to the platform object or the game pad.
#include "app/GameEngine.h"
#include "app/Platform.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/PlatformScriptFunctions.h"
#include "app/input/GamePad.h"
#include "core/Vector.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/RenderStatics.h"

namespace platformscript {

using namespace enginescript;

int ShowAchievementsUI(lua_State* L) {
  // Achievements need no thread, so the thread is ignored; nothing is pushed.
  return CallWithThread(L, [](const Ptr<ScriptObject>&) {
    if (Platform* platform = GetPlatform()) platform->ShowAchievementsUI();
  });
}

int GetAchievements(lua_State* L) {
  // The calling script thread is handed to the platform, which may deliver the list through it.
  // The call itself pushes nothing, which a script reads as nil.
  return CallWithThread(L, [](const Ptr<ScriptObject>& thread) {
    if (Platform* platform = GetPlatform()) platform->GetAchievements(thread);
  });
}

} // namespace platformscript

namespace {

using namespace enginescript;
using namespace platformscript;

// One instance per direction: true is StartPlayingGame and false is StopPlayingGame. Each passes
// the calling thread to the platform.
template <bool signIn>
int RequestSignIn(lua_State* L) {
  return CallWithThread(L, [](const Ptr<ScriptObject>& thread) {
    if (Platform* platform = GetPlatform()) platform->RequestSignIn(signIn, thread);
  });
}

// Always "Connected", whatever the arguments.
int ScriptGetConnectionStatus(lua_State* L) { return PushText(L, String("Connected")); }
// Always an empty string.
int ScriptGetCurrentUserXUID(lua_State* L) { return PushText(L, String()); }

// One or two arguments: the first is the offer; any other count names none.
int ScriptShowMarketplaceUI(lua_State* L) {
  const int count = lua_gettop(L);
  // With one or two arguments the stack is passed on as it is. Any other count is cleared, so
  // TextToPlatform sees no offer.
  if (count != 1 && count != 2) lua_settop(L, 0);
  return TextToPlatform<&Platform::OpenStore>(L);
}

int ScriptSetRichPresenceGameState(lua_State* L) {
  // The text is read before the stack is cleared. Without a platform the state is dropped.
  const String state = StringArg(L, 1);
  lua_settop(L, 0);
  if (Platform* platform = GetPlatform()) platform->SetUserContext("GameState", state);
  return 0;
}

int ScriptInputIsJoystickEnabled(lua_State* L) { return PushBoolean(L, GamePad::IsJoystickEnabled()); }

// The arguments are fractions of the full-screen size.
int ScriptInputSetCursorLimits(lua_State* L) {
  float limits[4];
  for (int i = 0; i < 4; ++i) {
    // A missing or non-numeric argument reads as 0. Each value is clamped to [0, 1].
    const float value = lua_tonumber(L, i + 1);
    limits[i] = value <= 0.0f ? 0.0f : value >= 1.0f ? 1.0f : value;
  }
  lua_settop(L, 0);
  // Without preferences or the key, the size stays 0 by 0 and every limit becomes 0.
  Vector2 size(0.0f, 0.0f);
  if (PropertySet* prefs = GameEngine::GetPreferenceSet())
    prefs->GetKeyValue<Vector2>(kRenderPrefFullscreenSize, size, 1);
  // Example: fractions (0.1, 0.2, 0.9, 0.8) on 1920x1080 give limits 192, 216, 1728, 864 in
  // pixels.
  GamePad::SetCursorLimits(limits[0] * size.x, limits[1] * size.y, limits[2] * size.x, limits[3] * size.y);
  return 0;
}

} // namespace

void RegisterGameScriptFunctions() {
  // Static because registration keeps pointers into it. Ignore, True, False and Nil answer without
  // reading their arguments. Three names (IsStorageSelected, IsUserSignedIn, GetPrefsLoaded) all
  // ask IsUserReady.
  static ScriptFunctionRegistration sFunctions[] = {
      {"StartPlayingGame", RequestSignIn<true>, "none -> nothing"},
      {"StopPlayingGame", RequestSignIn<false>, "none -> nothing"},
      {"SetMessagesWhileLoading", Ignore, "any... -> nothing"},
      {"IsStorageSelected", PlatformFlag<&Platform::IsUserReady>, "none -> boolean"},
      {"IsUserSignedIn", PlatformFlag<&Platform::IsUserReady>, "none -> boolean"},
      {"IsUserOnline", True, "any... -> true"},
      {"GetConnectionStatus", ScriptGetConnectionStatus, "any... -> \"Connected\""},
      {"SetContentName", Ignore, "any... -> nothing"},
      {"SetContentSize", Ignore, "any... -> nothing"},
      {"GetCurrentUserXUID", ScriptGetCurrentUserXUID, "any... -> \"\""},
      {"StorageDeviceErrorOnRemoval", Ignore, "any... -> nothing"},
      {"IsSaveGameCorrupt", False, "any... -> false"},
      {"IsSystemUIShowing", False, "any... -> false"},
      {"GetPrefsLoaded", PlatformFlag<&Platform::IsUserReady>, "none -> boolean"},
      {"ShowStorageDeviceSelectionUI", Ignore, "any... -> nothing"},
      {"ShowAchievementsUI", ShowAchievementsUI, "none -> nothing"},
      {"ShowMarketplaceUI", ScriptShowMarketplaceUI, "offer: text [, number] -> nothing"},
      {"ShowGamerCardUI", Ignore, "any... -> nothing"},
      {"ShowSignInUI", Ignore, "any... -> nothing"},
      {"GameRelaunched", False, "any... -> false"},
      {"SetRichPresenceGameState", ScriptSetRichPresenceGameState, "state: text -> nothing"},
      {"SetNotifyPositionUI", Ignore, "any... -> nothing"},
      {"WriteAchievement", TextToPlatform<&Platform::UnlockAchievement>, "achievement: text -> nothing"},
      {"WriteGamerPicture", Ignore, "any... -> nothing"},
      {"InputEnableJoystick", SetFromBool<&GamePad::SetJoystickEnabled>, "on: boolean -> nothing"},
      {"InputIsJoystickEnabled", ScriptInputIsJoystickEnabled, "none -> boolean"},
      {"InputSetJoystickDeadzone", Ignore, "any... -> nothing"},
      {"InputSetCursorLimits", ScriptInputSetCursorLimits,
       "min x: number, min y: number, max x: number, max y: number (fractions of the screen) -> nothing"},
      {"UpdateStatsAndWait", Ignore, "any... -> nothing"},
      {"GetStats", Nil, "any... -> nil"},
      {"GetStatsMeta", Nil, "any... -> nil"},
      // The ids, the name and the value are read and used by no platform
      // here.
      {"UpdateStatInt64", Ignore, "any... -> nothing"},
      {"UpdateAchievementsAndWait", Ignore, "any... -> nothing"},
      {"GetAchievements", GetAchievements, "none -> nil"},
      {"UpdateProfileAndWait", Ignore, "any... -> nothing"},
      {"GetProfile", Nil, "any... -> nil"},
      {"UpdateFriendsAndWait", Ignore, "any... -> nothing"},
      {"GetFriends", Nil, "any... -> nil"},
      {"ShowSystemMessageUI", False, "any... -> false"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eGame, sFunctions);
}
