/*
 * Replaces the sound system with calls that only record their name and arguments through
 * standin::Record, so a test can check which sound calls ran and in what order. Set-up answers
 * true unless FailInitialize(true) was called first. GetSoundSettings returns its own static,
 * which the recording scene setters never change.
 */
#include "core/StandInCalls.h"
#include "sound/SoundSystem.h"

using standin::Record;

namespace {
bool gFailInitialize = false;
} // namespace

void SoundSystemStandIn::FailInitialize(bool fail) { gFailInitialize = fail; }

bool SoundSystemInitialize() {
  Record("SoundSystemInitialize");
  return !gFailInitialize;
}
void SoundSystemShutdown() { Record("SoundSystemShutdown"); }
void SetAllSoundsPaused(bool pause) { Record(pause ? "SetAllSoundsPaused true" : "SetAllSoundsPaused false"); }
void SoundSystemUpdate() { Record("SoundSystemUpdate"); }
void SetMasterMute(bool mute) { Record(mute ? "SetMasterMute true" : "SetMasterMute false"); }
SoundSettings& GetSoundSettings() {
  static SoundSettings settings;
  return settings;
}
void SetSceneVolumeFactor(int which, float factor) {
  Record("SetSceneVolumeFactor " + std::to_string(which) + " " + std::to_string(factor));
}
void SetSceneReverbPreset(int preset) { Record("SetSceneReverbPreset " + std::to_string(preset)); }
void SetSceneReverbScale(float scale) { Record("SetSceneReverbScale " + std::to_string(scale)); }
