#pragma once
#include "core/String.h"
#include "meta/EnumWrapper.h"
#include "meta/MetaBuilder.h"
#include "meta/PendingType.h"
#include "sound/SoundData.h"
#include "sound/types/SoundReverbPreset.h"

#include <cstdint>

// Sound and movie types. The registration names most of them before the
// sound work builds them; audio data's reflected part and the movie
// capture settings are described here.
class VoiceData {
public:
  ENGINE_PENDING_META_TYPE("class VoiceData");
};
// Sound data of one file. Only the reflected fields are here; the sound
// work adds the rest, and with it the real handlers of Serialize and of
// operation 29 (until then they answer as the defaults do).
class AudioData {
public:
  static constexpr char kMetaTypeName[] = "class AudioData";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[2]{};
    static constinit MetaOperationDescription sOps[2]{};
    // Polymorphic; the class answers no concrete description, so its
    // table has no CastToConcrete.
    SetMetaMembers(d, sMembers, {META_MEMBER(AudioData, mFilename), META_MEMBER(AudioData, mLength)});
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_Serialize, MetaOperation_AsDefault<eMetaOperation_Serialize>},
                           {29, MetaOperation_AsDefault<29>}});
  }

  AudioData() = default;
  AudioData(const AudioData&) = default;
  AudioData& operator=(const AudioData&) = default;
  virtual ~AudioData() = default;

  String mFilename;
  float mLength = 0.0f;
};

// How a movie capture is written: frames per second and the compressor.
struct MovieCaptureInfo {
  static constexpr char kMetaTypeName[] = "class MovieCaptureInfo";

  struct EnumCompressorType : EnumBase {
    static constexpr char kMetaTypeName[] = "class MovieCaptureInfo::EnumCompressorType";
    static constexpr char kEnumShortName[] = "EnumCompressorType";
    static constexpr MetaEnumRow kEnumValues[] = {
        {"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumCompressorType>(d); }
    int32_t mVal;
  };

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[2]{};
    static constinit MetaOperationDescription sOps[1]{};
    SetMetaMembers(d, sMembers, {META_MEMBER(MovieCaptureInfo, mFPS), META_MEMBER(MovieCaptureInfo, mCType)});
    InstallMetaOperations(d, sOps, {{kMetaOperation4, MetaOperation_AnswerDone}});
  }

  MovieCaptureInfo() { mCType.mVal = 1; }

  int32_t mFPS = 30;
  EnumCompressorType mCType;
};
