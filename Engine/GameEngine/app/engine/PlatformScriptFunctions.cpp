// Platform script functions: the settings store, Steam statistics,
// achievements and rich presence, the online test, the machine and the
// device, URLs, and what other platforms offer (activity indicator,
// on-screen keyboard, ratings, notifications, launch URLs, external
// screens), which answer neutrally here.
#include "app/engine/PlatformScriptFunctions.h"

#include "app/Platform.h"
#include "app/engine/EngineScriptArgs.h"
#include "core/ConsoleHook.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace enginescript;
using namespace platformscript;

int ScriptGlobalDataSet(lua_State* L) {
  const String section = StringArg(L, 1);
  const String name = StringArg(L, 2);
  // Numbers count as text here and are stored in the interpreter's form.
  const bool isText = lua_isstring(L, 3) != 0;
  // Any other value type (nil, boolean, table) stores nothing and makes the call answer false.
  const String value = isText ? StringArg(L, 3) : String();
  Platform* platform = GetPlatform();
  // The arguments stay on the stack; the boolean pushed on top is the single result.
  return PushBoolean(L, isText && platform && platform->RegistrySetValue(section, name, value));
}

int ScriptGlobalDataGet(lua_State* L) {
  const String section = StringArg(L, 1);
  const String name = StringArg(L, 2);
  String value;
  if (Platform* platform = GetPlatform())
    if (!platform->RegistryGetValue(section, name, value)) value = String();
  return PushText(L, value);
}

int ScriptStartExternalPlatforms(lua_State* L) {
  lua_settop(L, 0);
  if (Platform* platform = GetPlatform()) platform->StartExternalPlatforms();
  return 0;
}

int ScriptResetStatsAndAchievements(lua_State* L) {
  const bool achievementsToo = BoolArg(L, 1);
  lua_settop(L, 0);
  if (Platform* platform = GetPlatform()) platform->ResetStatsAndAchievements(achievementsToo);
  return 0;
}

int ScriptSetUserContext(lua_State* L) {
  const String key = StringArg(L, 1);
  const String value = StringArg(L, 2);
  lua_settop(L, 0);
  if (Platform* platform = GetPlatform()) platform->SetUserContext(key, value);
  return 0;
}

// The statistic type named by the argument at index, float when there is
// none; any text but "int" and "float" is reported and taken as float.
bool IsIntType(lua_State* L, int index) {
  // A missing type argument means float and is not reported. For example, ("kills") is float,
  // ("kills", "int") is int, and ("kills", "double") is reported and then taken as float.
  if (lua_gettop(L) < index) return false;
  const String type = StringArg(L, index);
  if (type == "int") return true;
  if (type != "float")
    ConsoleHookPrint(0, "ScriptError", (String("Invalid type: '") + type + "', assuming 'float'.\n").c_str());
  return false;
}

int ScriptGetStat(lua_State* L) {
  const String name = StringArg(L, 1);
  const bool isInt = IsIntType(L, 2);
  lua_settop(L, 0);
  Platform* platform = GetPlatform();
  if (isInt) {
    int value = 0;
    // The int statistic is pushed as a Lua number. nil means the platform has no such statistic or
    // there is no platform.
    if (platform && platform->GetStatInt(name, value)) lua_pushnumber(L, lua_Number(value));
    else lua_pushnil(L);
  } else {
    float value = 0;
    if (platform && platform->GetStatFloat(name, value)) lua_pushnumber(L, value);
    else lua_pushnil(L);
  }
  return 1;
}

// A text scanned with one conversion, however long; 0 when nothing scans.
template <class T>
T Scanned(const char* text, const char* format) {
  T value = 0;
  // sscanf returns EOF for empty text and 0 for text that does not start with a match; both give
  // 0. With "%i", "0x10" scans as 16 and "010" as 8, the latter in octal.
  if (std::sscanf(text, format, &value) != 1) value = 0;
  return value;
}

int ScriptSetStat(lua_State* L) {
  const String name = StringArg(L, 1);
  const bool isInt = IsIntType(L, 3);
  Platform* platform = GetPlatform();
  // lua_type tests the exact type, so a numeric string takes the text path below and is scanned.
  // Nil, boolean or table values set nothing.
  if (platform && lua_type(L, 2) == LUA_TNUMBER) {
    if (isInt) platform->SetStatInt(name, TruncatedArg(L, 2));
    else platform->SetStatFloat(name, lua_tonumber(L, 2));
  } else if (platform && lua_type(L, 2) == LUA_TSTRING) {
    const char* text = lua_tostring(L, 2);
    // An int read from text stops at the first non-digit: "12.7" sets 12.
    if (isInt) platform->SetStatInt(name, Scanned<int>(text, "%i"));
    else platform->SetStatFloat(name, Scanned<float>(text, "%f"));
  }
  // The stack is cleared only after the text has been scanned, because the pointer from
  // lua_tostring stays valid only while its value is on the stack.
  lua_settop(L, 0);
  return 0;
}

int ScriptRequestSignIn(lua_State* L) {
  const bool signIn = BoolArg(L, 1);
  // RequestSignIn receives the flag and the object CallWithThread passes in; the count returned to
  // the script is CallWithThread's.
  return CallWithThread(L, [signIn](const Ptr<ScriptObject>& thread) {
    if (Platform* platform = GetPlatform()) platform->RequestSignIn(signIn, thread);
  });
}

// A new PlatformDeviceInfo is filled on each call, so the answer follows the current device.
// Without a platform its fields keep their default values.
PlatformDeviceInfo FreshDeviceInfo() {
  PlatformDeviceInfo info;
  if (Platform* platform = GetPlatform()) platform->GetDeviceInfo(info);
  return info;
}

int ScriptGetDeviceType(lua_State* L) { return PushText(L, FreshDeviceInfo().mPlatformName); }
int ScriptGetDeviceName(lua_State* L) { return PushText(L, FreshDeviceInfo().mDeviceName); }
// The answer is fixed and does not consult the platform.
int ScriptGetCountryCode(lua_State* L) { return PushText(L, String("US")); }
int ScriptGetLaunchURL(lua_State* L) { return PushText(L, String()); }

// Each message array gets its own instantiation. The arrays are namespace-scope constexpr objects,
// which a pointer template argument needs.
template <const char* text>
int NotSupported(lua_State* L) {
  lua_settop(L, 0);
  // The message is printed with a null category and carries no newline of its own.
  ConsoleHookPrint(0, nullptr, text);
  return 0;
}
constexpr char kShowKeyboard[] = "PlatformShowKeyboard not supported on this platform...";
constexpr char kHideKeyboard[] = "PlatformHideKeyboard not supported on this platform...";

} // namespace

void RegisterPlatformScriptFunctions() {
  // Every script name maps to one handler. A name absent from this static table does not exist for
  // the scripts in this area.
  static ScriptFunctionRegistration sFunctions[] = {
      {"PlatformGlobalData_Set", ScriptGlobalDataSet, "section: text, name: text, value: text -> boolean"},
      {"PlatformGlobalData_Get", ScriptGlobalDataGet, "section: text, name: text -> text"},
      {"StartExternalPlatforms", ScriptStartExternalPlatforms, "none -> nothing"},
      {"PlatformResetStatsAndAchievements", ScriptResetStatsAndAchievements, "achievements too: boolean -> nothing"},
      {"PlatformSetUserContext", ScriptSetUserContext, "key: text, value: text -> nothing"},
      {"PlatformUnlockAchievement", TextToPlatform<&Platform::UnlockAchievement>, "achievement: text -> nothing"},
      {"PlatformGetStat", ScriptGetStat, "name: text [, type: \"int\" or \"float\"] -> number or nil"},
      {"PlatformSetStat", ScriptSetStat, "name: text, value: number or text [, type: \"int\" or \"float\"] -> nothing"},
      {"PlatformGetAchievements", GetAchievements, "none -> nil"},
      {"PlatformOpenAchievementUI", ShowAchievementsUI, "none -> nothing"},
      // Scripts call it by this spelling too.
      {"PlatformOpenAchivementUI", ShowAchievementsUI, "none -> nothing"},
      {"PlatformOpenStore", TextToPlatform<&Platform::OpenStore>, "offer: text -> nothing"},
      {"IsRunningFromPack", PlatformFlag<&Platform::IsRunningFromPack>, "none -> boolean"},
      {"PlatformRequestSignIn", ScriptRequestSignIn, "sign in: boolean -> nothing"},
      {"PlatformIsUserSpaceAvailable", PlatformFlag<&Platform::IsUserReady>, "none -> boolean"},
      {"PlatformOpenURL", TextToPlatform<&Platform::OpenURL>, "url or document path: text -> nothing"},
      {"PlatformIsConnectedToInternet", PlatformFlag<&Platform::IsConnectedToInternet>, "none -> boolean"},
      {"PlatformGetMachineID", PlatformText<&Platform::GetMachineID>, "none -> text"},
      {"PlatformGetOsString", PlatformText<&Platform::GetOsString>, "none -> text"},
      {"PlatformGetDeviceType", ScriptGetDeviceType, "none -> text"},
      {"PlatformGetDeviceName", ScriptGetDeviceName, "none -> text"},
      {"PlatformShowActivityIndicator", Ignore, "any... -> nothing"},
      {"PlatformHideActivityIndicator", Ignore, "any... -> nothing"},
      {"PlatformEnableExternalScreenCutoff", Ignore, "any... -> nothing"},
      {"PlatformSetExternalScreenCutoff", Ignore, "any... -> nothing"},
      {"IOSGetCountryCode", ScriptGetCountryCode, "any... -> \"US\""},
      {"PlatformShowKeyboard", NotSupported<kShowKeyboard>, "any... -> nothing"},
      {"PlatformHideKeyboard", NotSupported<kHideKeyboard>, "any... -> nothing"},
      {"PlatformCanOpenURL", False, "any... -> false"},
      {"PlatformGetLaunchURL", ScriptGetLaunchURL, "any... -> \"\""},
      {"PlatformRatingSetStrings", Ignore, "any... -> nothing"},
      {"PlatformRatingSetParameters", Ignore, "any... -> nothing"},
      {"PlatformRatingEventNotify", Ignore, "any... -> nothing"},
      {"PlatformUpdateNotification", False, "any... -> false"},
  };
  RegisterScriptFunctions(ScriptBindingArea::ePlatform, sFunctions);
}
