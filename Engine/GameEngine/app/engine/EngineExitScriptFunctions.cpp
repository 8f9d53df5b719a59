// Engine script functions: the system overlay, hardware exits and resets,
// interruptions and the network error status. Most answer with this
// platform's fixed values; the reset request is real and restarts the
// engine in the same process.
#include "app/GameEngine.h"
#include "app/NetworkErrorText.h"
#include "app/ProcessState.h"
#include "app/SystemMessages.h"
#include "app/engine/EngineScriptArgs.h"
#include "app/engine/EngineScriptFunctions.h"
#include "render/device/Z7Texture.h"
#include "script/ScriptManager.h"

namespace {

using namespace enginescript;

// GetResetCode tests this bit before kResetCodeOther, so a code that has both bits set answers 2.
constexpr uint32_t kResetCodeReset = 0x20;
constexpr uint32_t kResetCodeOther = 0x40;

int ScriptActivateSystemHUD(lua_State* L) { return PushBoolean(L, SystemHUD::Get().Activate()); }
int ScriptCanActivateSystemHUD(lua_State* L) { return PushBoolean(L, SystemHUD::Get().CanActivate()); }

int ScriptSystemHUDSetBGTexture(lua_State* L) {
  Handle<Z7Texture> texture = ScriptManager::GetHandle<Z7Texture>(L, 1);
  lua_settop(L, 0);
  // The handle only has to be loaded or have an object pointer; otherwise the overlay keeps its
  // old background. The overlay is given the object's name, not the texture itself.
  if (texture.IsLoaded() || texture.GetHandleObjectPointer())
    SystemHUD::Get().SetBackgroundTexture(texture.GetObjectName().c_str());
  return 0;
}

int ScriptSuspendSystemExits(lua_State* L) {
  const bool suspend = lua_toboolean(L, 1) != 0;
  lua_settop(L, 0);
  GameEngine::HardwareExit* const exits[] = {
      GameEngine::GetHardwareExitReset(), GameEngine::GetHardwareExitPower(), GameEngine::GetHardwareExitChannel(),
      GameEngine::GetHardwareExitDataScreen(), GameEngine::GetHardwareExitManual()};
  // All five exits are switched together: true as argument 1 disables every one, while false, nil
  // or no argument enables them again.
  for (GameEngine::HardwareExit* exit : exits) exit->Enable(!suspend);
  return 0;
}

// The run loop offers the request to the reset handler on its next pass.
int ScriptResetSystemHardware(lua_State* L) {
  lua_settop(L, 0);
  // The reset bit goes into the reset code before the request is made, so a later GetResetCode
  // answers 2.
  SetResetCode(kResetCodeReset, true);
  GameEngine::GetHardwareExitReset()->Request();
  return 0;
}

int ScriptGetResetCode(lua_State* L) {
  lua_settop(L, 0);
  const uint32_t code = GetResetCode();
  // Maps the code to 1 when neither bit is set, 2 when the reset bit is set, and 3 when only the
  // other bit is set. For example, 0x60 answers 2 and 0x40 answers 3.
  lua_pushinteger(L, (code & kResetCodeReset) ? 2 : (code & kResetCodeOther) ? 3 : 1);
  return 1;
}

// A negative flag number reaches the setter as a large unsigned one, which
// it ignores.
uint32_t FlagArg(lua_State* L) { return static_cast<uint32_t>(ScriptManager::TruncateNumber(lua_tonumber(L, 1))); }

int ScriptSetResetUserBit(lua_State* L) {
  const uint32_t flag = FlagArg(L);
  // Follows Lua truth: any value except false and nil sets the bit.
  const bool on = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  SetResetUserBit(flag, on);
  return 0;
}

// Reads the flag through FlagArg, as the setter does, so the same script number names the same bit
// in both functions.
int ScriptGetResetUserBit(lua_State* L) { return PushBoolean(L, GetResetUserBit(FlagArg(L))); }

int ScriptNetworkErrorOccurred(lua_State* L) { return PushBoolean(L, NetworkErrorOccurred()); }

int ScriptNetworkGetLastErrorText(lua_State* L) {
  lua_settop(L, 0);
  const String& text = LastNetworkErrorText();
  // The text is pushed with its length, so zero bytes inside it survive. After
  // NetworkResetErrorStatus it is empty.
  lua_pushlstring(L, text.c_str(), text.size());
  return 1;
}

int ScriptNetworkResetErrorStatus(lua_State* L) {
  lua_settop(L, 0);
  // Both accessors return references, so these assignments clear the shared status that
  // NetworkErrorOccurred and NetworkGetLastErrorText read.
  NetworkErrorOccurred() = false;
  LastNetworkErrorText() = String();
  return 0;
}

} // namespace

void RegisterEngineExitScriptFunctions() {
  // Entries bound to Ignore drop whatever they are given. Entries bound to Kept hand their
  // arguments back unchanged, as their descriptions say.
  static ScriptFunctionRegistration sFunctions[] = {
      {"ActivateSystemHUD", ScriptActivateSystemHUD, "none -> boolean"},
      {"CanActivateSystemHUD", ScriptCanActivateSystemHUD, "none -> boolean"},
      {"SystemHUDSetBGTexture", ScriptSystemHUDSetBGTexture, "texture -> nothing"},
      {"SuspendSystemExits", ScriptSuspendSystemExits, "suspend: boolean -> nothing"},
      {"ResetSystemHardware", ScriptResetSystemHardware, "none -> nothing"},
      {"GetResetCode", ScriptGetResetCode, "none -> integer (1, 2 reset, 3 other)"},
      {"SetResetUserBit", ScriptSetResetUserBit, "bit: integer, on: boolean -> nothing"},
      {"GetResetUserBit", ScriptGetResetUserBit, "bit: integer -> boolean"},
      {"NetworkErrorOccurred", ScriptNetworkErrorOccurred, "none -> boolean"},
      {"NetworkGetLastErrorText", ScriptNetworkGetLastErrorText, "none -> text"},
      {"NetworkResetErrorStatus", ScriptNetworkResetErrorStatus, "none -> nothing"},
      {"ScreenBurnInProtectionEnable", Ignore, "any... -> nothing"},
      {"SystemInterruptionEnable", SetFromBool<SetSystemInterruptionEnabled>, "on: boolean -> nothing"},
      {"SetSystemInterruptionDelayTime", Ignore, "any... -> nothing"},
      {"SetSystemInterruptionDelayTimeToDefault", Kept, "any... -> its arguments"},
      {"PointerEnable", Ignore, "any... -> nothing"},
  };
  // Links this table into the engine area's group, as each theme's registration does.
  RegisterScriptFunctions(ScriptBindingArea::eEngine, sFunctions);
}
