#pragma once
// The sound system. So far a stand-in (SoundSystemStandIn.cpp): it records
// its calls, keeps the settings the preference callbacks write, and starts
// unless made to fail.
bool SoundSystemInitialize();
void SoundSystemShutdown();
void SetAllSoundsPaused(bool pause);
void SetMasterMute(bool mute);
// The per-frame sound step (pending mute, reverb preset, volumes).
void SoundSystemUpdate();

// The values the preference callbacks write and the sound step reads.
struct SoundSettings {
  float mVolume[5] = {1, 1, 1, 1, 1}; // master, voice, sound, music, ambient
  float mMix[5] = {1, 1, 1, 1, 1};
  bool mbLangRespectVolumeContribution = false;
};
SoundSettings& GetSoundSettings();

// The scene's audio keys: a volume factor (0 master, 1 voice, 2 sound
// effects, 3 music, 4 ambient; each 1.0 at start), the reverb preset index
// and the reverb scale.
void SetSceneVolumeFactor(int which, float factor);
void SetSceneReverbPreset(int preset);
void SetSceneReverbScale(float scale);

// The stand-in's switches for tests.
struct SoundSystemStandIn {
  // Makes SoundSystemInitialize fail (or succeed again).
  static void FailInitialize(bool fail);
};
