#pragma once
#include "scriptvm/ScriptVM.h"

class PlaybackController;

// The sound binding area ("sound": SoundPlay, SoundPlayNoReturn,
// SoundPlayAndWait, SoundSetPitch) and the audio binding area ("audio":
// AudioPlay, AudioPlayAndWait, VoicePlay, VoicePlayAndWait,
// GetVoiceLength).
void RegisterSoundScriptFunctions();
void RegisterAudioScriptFunctions();

// How a play function reads its arguments and starts its sound; both areas
// start through StartScriptSound.
struct ScriptSoundStart {
  const char* mpExtension; // given to a name without one
  bool mbThirdIsVoiceFlag; // the third argument marks a voice, else a fade-in
  bool mbInFirstScene;     // plays in the first visible scene
  bool mbAnonymousName;    // attached under NextAnonymousObjDataName, not the empty name
};
// Reads (sound, [contribution], [third]) and empties the stack; makes the
// controller and its sound and starts them. Null when the sound does not
// load.
PlaybackController* StartScriptSound(lua_State* L, const ScriptSoundStart& rules);
// The play functions' two shapes: start, then push the controller (nil
// when nothing loads); start, then wait until the controller ends (at once
// when nothing loads), with the controller pushed first when asked.
int ScriptPlayReturningController(lua_State* L, const ScriptSoundStart& rules);
int ScriptPlayAndWait(lua_State* L, const ScriptSoundStart& rules, bool pushFirst);
