// The sound binding area: any sound resource, played in the current scene.
#include "sound/SoundScriptFunctions.h"

#include "animation/ControllerScriptFunctions.h"
#include "animation/controller/PlaybackController.h"
#include "core/Symbol.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "sound/Sound.h"

namespace {

// A name gets the default extension only when it has none.
Handle<SoundData> ReadSoundHandle(lua_State* L, int index, const char* extension) {
  // A non-string argument is read as a handle as it is; a string is read as a resource name, and
  // an unreadable name gives an empty handle. With kSoundRules, "door" becomes "door.wav", and
  // "door.ogg" stays as it is.
  if (!lua_isstring(L, index)) return ScriptManager::GetHandle<SoundData>(L, index);
  String name;
  if (!ScriptManager::GetResourceName<SoundData>(L, index, name)) return Handle<SoundData>();
  if (name.Extension().empty()) name += String(".") + extension;
  return Handle<SoundData>(name);
}

// For SoundPlay, SoundPlayNoReturn and SoundPlayAndWait: names default to ".wav", the third
// argument is a fade-in time and not a voice flag, the sound plays in the first visible scene, and
// the Sound is attached under the empty name.
constexpr ScriptSoundStart kSoundRules{"wav", false, true, false};

int ScriptSoundPlay(lua_State* L) { return ScriptPlayReturningController(L, kSoundRules); }

// Starts the sound the same way as SoundPlay but returns no results. StartScriptSound has already
// emptied the stack, and the controller is never pushed.
int ScriptSoundPlayNoReturn(lua_State* L) {
  StartScriptSound(L, kSoundRules);
  return 0;
}

// Passing true pushes the controller before the wait. On the main stack it is returned at once; in
// a coroutine the stack is cleared before the yield.
int ScriptSoundPlayAndWait(lua_State* L) { return ScriptPlayAndWait(L, kSoundRules, true); }

int ScriptSoundSetPitch(lua_State* L) {
  PlaybackController* controller = ScriptGetControllerArg(L, 1);
  const float pitch = float(lua_tonumber(L, 2));
  // Both arguments are read before the stack is cleared, so the call returns nothing whether or
  // not a controller was given.
  lua_settop(L, 0);
  if (!controller) return 0;
  // Without a Sound to hand back, the pitch is dropped and nothing else changes.
  if (Sound* sound = controller->GetObjData<Sound>(Symbol(), false)) sound->mPitch = pitch;
  return 0;
}

} // namespace

// Every argument is read before the stack is emptied, so a failed load still leaves an empty
// stack. For example, SoundPlay("x", 0.5, 2) gives contribution 0.5 and a 2-second fade-in. Under
// rules with mbThirdIsVoiceFlag, the same 2 is read as a true voice flag instead.
PlaybackController* StartScriptSound(lua_State* L, const ScriptSoundStart& rules) {
  const int count = lua_gettop(L);
  const Handle<SoundData> handle = ReadSoundHandle(L, 1, rules.mpExtension);
  // A missing contribution counts as 1.0.
  const float contribution = count >= 2 ? float(lua_tonumber(L, 2)) : 1.0f;
  float fadeIn = 0.0f;
  bool voice = false;
  if (count >= 3) {
    if (rules.mbThirdIsVoiceFlag) voice = lua_toboolean(L, 3) != 0;
    else fadeIn = float(lua_tonumber(L, 3));
  }
  lua_settop(L, 0);
  SoundData* data = handle.GetObject();
  if (!data) return nullptr;

  // The controller is fully set up (voice flag, length, name, contribution, scene) and linked to
  // its Sound before it is started.
  auto* controller = new PlaybackController;
  if (voice) controller->SetFlag(PlaybackController::kSoundVoice);
  controller->SetLength(data->GetLength());
  controller->SetName(Symbol(handle.GetObjectName()));
  controller->SetContribution(contribution);
  if (rules.mbInFirstScene) controller->SetScene(Scene::GetFirstVisibleScene());
  auto* sound = new Sound;
  sound->SetSoundData(handle);
  sound->SetPlaybackController(controller);
  // Only an exact 0, the default, starts at once. Any other value, negative included, goes to
  // FadeIn.
  if (fadeIn == 0.0f) controller->Play();
  else controller->FadeIn(fadeIn, 0);
  Symbol name;
  // The name stays the empty Symbol unless the rules ask for an anonymous one.
  if (rules.mbAnonymousName) name = Symbol(NextAnonymousObjDataName());
  controller->AddObjData<Sound>(sound, name);
  return controller;
}

// The stack is empty after StartScriptSound, so lua_gettop is 1 here: either the controller or
// nil.
int ScriptPlayReturningController(lua_State* L, const ScriptSoundStart& rules) {
  PlaybackController* controller = StartScriptSound(L, rules);
  if (controller) ScriptPushPlaybackController(L, controller);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptPlayAndWait(lua_State* L, const ScriptSoundStart& rules, bool pushFirst) {
  PlaybackController* controller = StartScriptSound(L, rules);
  // A sound that does not load returns no results and never waits.
  if (!controller) return 0;
  if (pushFirst) ScriptPushPlaybackController(L, controller);
  Ptr<ScriptObject> thread(ScriptManager::GetCurrentThread());
  // The main stack has no coroutine to suspend.
  if (!thread || L == ScriptManager::GetState()) return lua_gettop(L);
  // The wait is registered before the local reference is dropped, so this frame holds no reference
  // while the thread is suspended.
  ScriptManager::WaitForController(thread, controller);
  thread = nullptr;
  // The stack is emptied, so a controller pushed first is not passed through the yield.
  lua_settop(L, 0);
  return ScriptManager::YieldThread(L);
}

void RegisterSoundScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"SoundPlay", ScriptSoundPlay,
       "sound: name (default .wav) or handle [, contribution: number = 1] [, fade-in seconds: number = 0] -> "
       "controller or nil"},
      {"SoundPlayNoReturn", ScriptSoundPlayNoReturn,
       "sound: name (default .wav) or handle [, contribution: number = 1] [, fade-in seconds: number = 0] -> nothing"},
      {"SoundPlayAndWait", ScriptSoundPlayAndWait,
       "sound: name (default .wav) or handle [, contribution: number = 1] [, fade-in seconds: number = 0] -> waits, "
       "then nothing"},
      {"SoundSetPitch", ScriptSoundSetPitch, "controller, pitch: number -> nothing"},
  };
  // The table is a function-local static, so the array stays alive after the call; all four
  // functions go into the eSound area.
  RegisterScriptFunctions(ScriptBindingArea::eSound, sFunctions);
}
