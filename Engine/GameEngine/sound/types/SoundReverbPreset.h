#pragma once
#include "meta/MetaBuilder.h"

#include <cstdint>

// A scene's choice of room acoustics: the index of a reverb preset
// (sound/SoundReverbPresets.h holds the table). Below the scene, whose
// "Scene Audio Reverb" key holds one.
class SoundReverbPreset {
public:
  static constexpr char kMetaTypeName[] = "class SoundReverbPreset";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetMetaMembers(d, sMembers, {META_MEMBER(SoundReverbPreset, mPreset)});
  }

  int32_t mPreset = 0;
};
