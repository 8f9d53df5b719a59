// The controller binding area. Every function reads its arguments, clears
// the stack, acts and pushes its results; without a controller a setter
// does nothing and a getter gives its table's answer. None raises a script
// error.
#include "animation/ControllerScriptFunctions.h"

#include "animation/controller/PlaybackController.h"
#include "core/MathScalar.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptControllerArg.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVM.h"

namespace {

using Controller = PlaybackController;

// The controller at argument 1, the stack checked for two results.
Controller* Arg1(lua_State* L) {
  // Room for two slots is checked before the arguments are read, so a getter can push its result
  // after clearing the stack.
  lua_checkstack(L, 2);
  return ScriptGetControllerArg(L, 1);
}

// A setter of one flag from a boolean at argument 2.
template <int32_t Flag>
int SetFlagFromArg(lua_State* L) {
  Controller* c = Arg1(L);
  // Under Lua truthiness, only nil, false or a missing argument clears the flag; 0 and any string
  // set it.
  const bool on = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  if (!c) return 0;
  if (on) c->SetFlag(Flag);
  else c->ClearFlag(Flag);
  return 0;
}

// A setter with no argument beyond the controller.
template <void (Controller::*Action)()>
int Act(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  if (c) (c->*Action)();
  return 0;
}

// A setter of one number at argument 2.
template <void (*Action)(Controller&, float)>
int ActOnNumber(lua_State* L) {
  Controller* c = Arg1(L);
  // lua_tonumber gives 0 for a value it cannot convert, so ControllerSetTime(c, "abc") seeks to 0,
  // while the string "2" reads as 2.
  const float value = float(lua_tonumber(L, 2));
  lua_settop(L, 0);
  if (c) Action(*c, value);
  return 0;
}

// ControllerWait and ControllerIsPlaying both treat a controller as started exactly when HasFlag
// answers true for the two flags together.
bool Started(const Controller& c) { return c.HasFlag(Controller::kActive | Controller::kSkipNextAdvance); }

int ControllerWait(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  // With no controller, or one not started, the call returns no results and the script carries on
  // without waiting.
  if (!c || !Started(*c)) return 0;
  // The controller and the running thread are held through Ptr for the rest of the call while the
  // wait is registered.
  Ptr<Controller> held(c);
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // The main stack has no coroutine to suspend.
  if (!thread || L == ScriptManager::GetState()) return 0;
  ScriptManager::WaitForController(thread, c);
  // WaitForController first ties the thread to the controller; this call then returns whatever
  // YieldThread gives.
  return ScriptManager::YieldThread(L);
}

int ControllerFadeTo(lua_State* L) {
  Controller* c = Arg1(L);
  const float seconds = float(lua_tonumber(L, 2));
  const float target = float(lua_tonumber(L, 3));
  // The pause flag is read only when a fourth argument is present; with three arguments the fade
  // never pauses.
  const bool pause = lua_gettop(L) >= 4 && lua_toboolean(L, 4) != 0;
  lua_settop(L, 0);
  // The fade starts from the controller's current effective contribution, not from a value the
  // script supplies, and always uses the linear curve.
  if (c) c->FadeTo(seconds, c->mEffectiveContribution, target, pause, Controller::eFadeLinear);
  return 0;
}

int ControllerKill(lua_State* L) {
  lua_checkstack(L, 2);
  // A nil argument skips the controller reader entirely, unlike the other functions, which go
  // through Arg1.
  Controller* c = lua_isnil(L, 1) ? nullptr : ScriptGetControllerArg(L, 1);
  lua_settop(L, 0);
  if (c) c->Kill();
  return 0;
}

int ControllerIsPlaying(lua_State* L) {
  lua_checkstack(L, 2);
  Controller* c = lua_isnil(L, 1) ? nullptr : ScriptGetControllerArg(L, 1);
  lua_settop(L, 0);
  lua_pushboolean(L, c && Started(*c));
  return 1;
}

int ControllerIsPaused(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  // A controller with a parent answers through IsPaused; a root controller answers from its own
  // kPaused flag alone.
  lua_pushboolean(L, c && (c->GetParent() ? c->IsPaused() : c->HasFlag(Controller::kPaused)));
  return 1;
}

// Getters: nil or 0 without a controller, as each says.
int ControllerGetLength(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  if (c) lua_pushnumber(L, c->GetLength());
  else lua_pushnil(L);
  return 1;
}

int ControllerGetPriority(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  if (c) lua_pushnumber(L, lua_Number(c->mPriority));
  else lua_pushnil(L);
  return 1;
}

int ControllerGetTime(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  // Unlike ControllerGetLength and ControllerGetPriority, the time and contribution getters push
  // 0, not nil, when there is no controller.
  lua_pushnumber(L, c ? c->GetEffectiveTime() : 0.0f);
  return 1;
}

int ControllerGetContribution(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  lua_pushnumber(L, c ? c->mEffectiveContribution : 0.0f);
  return 1;
}

int ControllerSetName(lua_State* L) {
  Controller* c = Arg1(L);
  const char* text = lua_tolstring(L, 2, nullptr);
  // lua_tolstring gives null for anything but a string or number, so a table or nil argument sets
  // the default Symbol as the name; a number is taken as its text.
  const Symbol name = text ? Symbol(text) : Symbol();
  lua_settop(L, 0);
  if (c) c->SetName(name);
  return 0;
}

// The newest controller of that name: the list runs oldest first.
int ControllerFind(lua_State* L) {
  lua_checkstack(L, 2);
  const char* text = lua_tolstring(L, 1, nullptr);
  const Symbol name = text ? Symbol(text) : Symbol();
  lua_settop(L, 0);
  Controller* found = nullptr;
  // The whole list is always scanned. Each match overwrites found, so the last matching controller
  // in list order is the one returned.
  for (Controller* c = Controller::All().GetHead(); c; c = c->ListNode<Controller, 0>::mpNext)
    if (c->mName == name) found = c;
  if (found) ScriptPushPlaybackController(L, found);
  else lua_pushnil(L);
  return 1;
}

int ControllerSetPriority(lua_State* L) {
  Controller* c = Arg1(L);
  const int32_t priority = TruncateToInt(float(lua_tonumber(L, 2)));
  lua_settop(L, 0);
  if (c) c->SetPriority(priority);
  return 0;
}

int ControllerSetScene(lua_State* L) {
  Controller* c = Arg1(L);
  Scene* scene = ScriptManager::GetScene(L, 2);
  lua_settop(L, 0);
  // Both must be present; a missing or unreadable scene leaves the controller's scene as it was.
  if (c && scene) c->SetScene(scene);
  return 0;
}

int ControllerGetChore(lua_State* L) {
  Controller* c = Arg1(L);
  lua_settop(L, 0);
  // nil is pushed up front so that every early return answers nil. Only a handle that exists
  // replaces it.
  lua_pushnil(L);
  const auto& chore = GetControllerScriptHooks().mGetChore;
  if (!c || !chore) return 1;
  const std::optional<HandleBase> handle = chore(*c);
  if (!handle) return 1;
  // An instance's chore that cannot be had pushes nothing: no value at all.
  lua_settop(L, 0);
  return ScriptManager::PushHandle(L, *handle) ? 1 : 0;
}

int ControllerGetParent(lua_State* L) {
  Controller* c = Arg1(L);
  // The root is the default: with no second argument, or any true value, GetRoot is used. Only an
  // explicit false or nil asks for the direct parent.
  const bool root = lua_gettop(L) < 2 || lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  Ptr<Controller> result;
  if (c) result = root ? c->GetRoot() : c->GetParent();
  if (result) ScriptPushPlaybackController(L, result.Get());
  else lua_pushnil(L);
  return 1;
}

// Fades from scripts always use the linear curve; scripts cannot pick another.
void FadeIn(Controller& c, float seconds) { c.FadeIn(seconds, Controller::eFadeLinear); }
void FadeOut(Controller& c, float seconds) { c.FadeOut(seconds, Controller::eFadeLinear); }
// Stored as it is: the scale of the walk is the controller's own.
void SetTimeScale(Controller& c, float scale) { c.SetTimeScale(scale); }
void SetLength(Controller& c, float seconds) { c.SetLength(seconds); }
void SetContribution(Controller& c, float value) { c.SetContribution(value); }
void SetTime(Controller& c, float seconds) {
  c.SetTime(seconds);
  // The seek is then marked with kTimeChanged on the controller.
  c.SetFlag(Controller::kTimeChanged);
}
void SetTimePercent(Controller& c, float fraction) { c.SetTimePercent(fraction); }

} // namespace

PlaybackController* ScriptGetControllerArg(lua_State* L, int index) { return scriptargs::ControllerArg(L, index); }

ControllerScriptHooks& GetControllerScriptHooks() {
  static ControllerScriptHooks hooks;
  return hooks;
}

void RegisterControllerScriptFunctions() {
  // Some names share one action: ControllerSetVolume and ControllerSetContribution both set the
  // contribution, and ControllerSetVoice and ControllerSetLanguage both toggle kSoundVoice.
  static ScriptFunctionRegistration sFunctions[] = {
      {"ControllerPlay", Act<&Controller::Play>, "controller -> nothing"},
      {"ControllerPause", Act<&Controller::Pause>, "controller -> nothing"},
      {"ControllerStop", Act<&Controller::Stop>, "controller -> nothing"},
      {"ControllerWait", ControllerWait, "controller -> waits, then nothing"},
      {"ControllerFadeIn", ActOnNumber<FadeIn>, "controller, seconds: number -> nothing"},
      {"ControllerFadeOut", ActOnNumber<FadeOut>, "controller, seconds: number -> nothing"},
      {"ControllerFadeTo", ControllerFadeTo,
       "controller, seconds: number, target: number [, pause when done: boolean] -> nothing"},
      {"ControllerSetTimeScale", ActOnNumber<SetTimeScale>, "controller, scale: number -> nothing"},
      {"ControllerKill", ControllerKill, "controller -> nothing"},
      {"ControllerGetLength", ControllerGetLength, "controller -> number or nil"},
      {"ControllerSetLength", ActOnNumber<SetLength>, "controller, seconds: number -> nothing"},
      {"ControllerIsPlaying", ControllerIsPlaying, "controller -> boolean"},
      {"ControllerIsPaused", ControllerIsPaused, "controller -> boolean"},
      {"ControllerSetVolume", ActOnNumber<SetContribution>, "controller, contribution: number -> nothing"},
      {"ControllerSetLooping", SetFlagFromArg<Controller::kLooping>, "controller, on: boolean -> nothing"},
      {"ControllerSetEndPause", SetFlagFromArg<Controller::kPauseAtEnd>, "controller, on: boolean -> nothing"},
      {"ControllerGetTime", ControllerGetTime, "controller -> number"},
      {"ControllerSetTime", ActOnNumber<SetTime>, "controller, seconds: number -> nothing"},
      {"ControllerSetTimePercent", ActOnNumber<SetTimePercent>, "controller, fraction: number -> nothing"},
      {"ControllerGetContribution", ControllerGetContribution, "controller -> number"},
      {"ControllerSetContribution", ActOnNumber<SetContribution>, "controller, contribution: number -> nothing"},
      {"ControllerDisableTimeSync", SetFlagFromArg<Controller::kUnscaledTime>, "controller, on: boolean -> nothing"},
      {"ControllerSetVoice", SetFlagFromArg<Controller::kSoundVoice>, "controller, on: boolean -> nothing"},
      {"ControllerSetMusic", SetFlagFromArg<Controller::kSoundMusic>, "controller, on: boolean -> nothing"},
      {"ControllerSetAmbient", SetFlagFromArg<Controller::kSoundAmbient>, "controller, on: boolean -> nothing"},
      {"ControllerSetLanguage", SetFlagFromArg<Controller::kSoundVoice>, "controller, on: boolean -> nothing"},
      {"ControllerSetName", ControllerSetName, "controller, name: text -> nothing"},
      {"ControllerFind", ControllerFind, "name: text -> controller or nil"},
      {"ControllerDrift", SetFlagFromArg<Controller::kNoLeakCheck>, "controller, on: boolean -> nothing"},
      {"ControllerSetPriority", ControllerSetPriority, "controller, priority: integer -> nothing"},
      {"ControllerGetPriority", ControllerGetPriority, "controller -> number or nil"},
      {"ControllerSetScene", ControllerSetScene, "controller, scene -> nothing"},
      {"ControllerGetChore", ControllerGetChore, "controller -> chore handle or nil"},
      {"ControllerGetParent", ControllerGetParent, "controller [, root: boolean = true] -> controller or nil"},
  };
  // The table is static, so the entries it hands over stay alive after this call returns.
  RegisterScriptFunctions(ScriptBindingArea::eController, sFunctions);
}
