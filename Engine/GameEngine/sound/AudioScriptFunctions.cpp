// The audio binding area: audio and voice files outside the scene (no
// scene time scale), voices optionally on the voice channel group.
#include "resource/HandleObjectInfo.h"
#include "script/ScriptManager.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/SoundScriptFunctions.h"
#include "sound/VoiceData.h"

namespace {

constexpr ScriptSoundStart kAudioRules{"aud", false, false, true};
constexpr ScriptSoundStart kVoiceRules{"vox", true, false, true};

int ScriptAudioPlay(lua_State* L) { return ScriptPlayReturningController(L, kAudioRules); }
int ScriptAudioPlayAndWait(lua_State* L) { return ScriptPlayAndWait(L, kAudioRules, false); }
int ScriptVoicePlay(lua_State* L) { return ScriptPlayReturningController(L, kVoiceRules); }
int ScriptVoicePlayAndWait(lua_State* L) { return ScriptPlayAndWait(L, kVoiceRules, false); }

// A name (given the voice extension) is loaded on its own, outside the
// resource cache: the cache knows a ".vox" name as sound data, which
// playing it needs, and one name holds one type there.
int ScriptGetVoiceLength(lua_State* L) {
  float length = 0.0f;
  MetaClassDescription* type = GetMetaClassDescription<VoiceData>();
  if (lua_isstring(L, 1)) {
    String name;
    const bool named = ScriptManager::GetResourceName<VoiceData>(L, 1, name);
    lua_settop(L, 0);
    if (auto* voice = named ? static_cast<VoiceData*>(LoadResourceObject(name, type)) : nullptr) {
      length = voice->mLength;
      type->Delete(voice);
    }
  } else {
    const Handle<VoiceData> handle = ScriptManager::GetHandle<VoiceData>(L, 1);
    lua_settop(L, 0);
    if (const VoiceData* voice = handle.GetObject()) length = voice->mLength;
  }
  lua_pushnumber(L, length);
  return lua_gettop(L);
}

} // namespace

void RegisterAudioScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"AudioPlay", ScriptAudioPlay,
       "sound: name (default .aud) or handle [, contribution: number = 1] [, fade-in seconds: number = 0] -> "
       "controller or nil"},
      {"AudioPlayAndWait", ScriptAudioPlayAndWait,
       "sound: name (default .aud) or handle [, contribution: number = 1] [, fade-in seconds: number = 0] -> waits, "
       "then nothing"},
      {"VoicePlay", ScriptVoicePlay,
       "voice: name (default .vox) or handle [, contribution: number = 1] [, on the voice channel: boolean] -> "
       "controller or nil"},
      {"VoicePlayAndWait", ScriptVoicePlayAndWait,
       "voice: name (default .vox) or handle [, contribution: number = 1] [, on the voice channel: boolean] -> waits, "
       "then nothing"},
      {"GetVoiceLength", ScriptGetVoiceLength,
       "voice: name (its extension set to .vox) or handle -> number (0 when it does not load)"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eAudio, sFunctions);
}
