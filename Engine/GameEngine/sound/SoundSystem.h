#pragma once
#include "Platform/Audio/Fmod.h"

class CriticalSection;

// The sound system: the one library system of the process, its 15 MB
// memory block, its file access through the engine's file system, the four
// channel groups, the per-frame step, master mute and pause.

// Set-up at start-up: checks no result of the library and answers true;
// does nothing when already set up.
bool SoundSystemInitialize();
void SoundSystemShutdown();
// The per-frame step: reverb, group volumes, the library's update, one
// prepared sound, the memory purge, every Sound, then the out-of-memory
// flag cleared.
void SoundSystemUpdate();
// Every Sound with a channel paused or resumed.
void SetAllSoundsPaused(bool pause);
// The master group's mute; nothing without a system.
void SetMasterMute(bool mute);
// The library's use above which idle sound data is released (12 MB).
int GetSoundMemoryPurgeThreshold();

// Null before set-up and after shutdown.
plat::fmod::System* GetSoundSystem();
// The group of a controller's category flags: voice 0x2000, else music
// 0x10000, else ambient 0x80000, else sfx. Null without a system.
plat::fmod::ChannelGroup* GetSoundGroupForFlags(uint32_t controllerFlags);
// Set by a failed allocation of the library, cleared by the next update.
bool IsSoundMemoryExhausted();

// The factors the preference and scene callbacks write, all 1.0 at load:
// index 0 master, 1 voice, 2 sound effects, 3 music, 4 ambient. The
// product of a group's three is its volume.
struct SoundSettings {
  float mVolume[5] = {1, 1, 1, 1, 1}; // "Volume ..."
  float mMix[5] = {1, 1, 1, 1, 1};    // "Audio Mix ..."
  float mScene[5] = {1, 1, 1, 1, 1};  // "Scene Audio: ..."
  int mReverbIndex = 0;               // "Scene Audio Reverb", 0 "Off"
  // "Scene Audio Reverb Scale": kept for the scene that set it; the frame
  // step does not apply it (each sound reads its scene's key as it starts).
  float mReverbScale = 1.0f;
  bool mbLangRespectVolumeContribution = false;
};
SoundSettings& GetSoundSettings();

// The scene's audio keys (the scene drops negative values before these):
// a volume factor (index as above), the reverb preset index (one past the
// table keeps the previous preset) and the reverb scale.
void SetSceneVolumeFactor(int which, float factor);
void SetSceneReverbPreset(int preset);
void SetSceneReverbScale(float scale);

// The process-wide locks of the sound work (with the memory and file
// locks inside SoundSystem.cpp), recursive; taken in the order
// sound lock, purge lock, back-end list lock. The library's threads take
// the voice hand-off lock before the voice-data lock.
CriticalSection& SoundLock();
CriticalSection& SoundVoiceDataLock();
CriticalSection& SoundVoiceHandOffLock();
CriticalSection& SoundPurgeLock();
// The opened back ends' list and each back end's library sound.
CriticalSection& SoundDataListLock();

// The library's file access through the engine's file system, as set-up
// hands it over (tests call it directly).
struct SoundFileCallbacks {
  plat::fmod::FILE_OPENCALLBACK mOpen;
  plat::fmod::FILE_CLOSECALLBACK mClose;
  plat::fmod::FILE_READCALLBACK mRead;
  plat::fmod::FILE_SEEKCALLBACK mSeek;
};
SoundFileCallbacks GetSoundFileCallbacks();
