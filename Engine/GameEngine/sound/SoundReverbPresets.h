#pragma once
#include "Platform/Audio/Fmod.h"
#include "core/String.h"

// The 27 reverb presets a scene's "Scene Audio Reverb" index chooses from:
// 0 "Off", then the standard environmental presets from "Generic" to
// "Psychotic". Built on first use and read-only afterwards.
struct SoundReverbPresetEntry {
  String mName;
  plat::fmod::REVERB_PROPERTIES mProperties;
};

constexpr int kSoundReverbPresetCount = 27;

// The preset of an index in [0, 27).
const SoundReverbPresetEntry& GetSoundReverbPreset(int index);
