#pragma once
// The game, platform and install binding areas: what a game platform offers
// the scripts, the platform object's services, and the installed games of
// the same maker. Each call links its area's functions into its group
// (script/ScriptFunctionRegistration.h).
#include "app/Platform.h"
#include "app/engine/EngineScriptArgs.h"

void RegisterGameScriptFunctions();
void RegisterPlatformScriptFunctions();
void RegisterInstallScriptFunctions();

// The functions the game and platform areas share.
namespace platformscript {
// Reads one text argument, clears the stack and hands the text to a
// platform operation; its answer is dropped. Nothing without a platform.
template <auto Operation>
int TextToPlatform(lua_State* L) {
  const String text = enginescript::StringArg(L, 1);
  lua_settop(L, 0);
  if (Platform* platform = GetPlatform()) (platform->*Operation)(text);
  return 0;
}
// A platform query's answer; false, or the empty text, without a platform.
template <bool (Platform::*Query)()>
int PlatformFlag(lua_State* L) {
  Platform* platform = GetPlatform();
  return enginescript::PushBoolean(L, platform && (platform->*Query)());
}
template <String (Platform::*Query)()>
int PlatformText(lua_State* L) {
  Platform* platform = GetPlatform();
  return enginescript::PushText(L, platform ? (platform->*Query)() : String());
}
// The platform's achievements screen (waits like the platform says).
int ShowAchievementsUI(lua_State* L);
// The platform's answer, pushed for the calling thread.
int GetAchievements(lua_State* L);
} // namespace platformscript
