#pragma once
#include "core/String.h"
#include "meta/EnumWrapper.h"
#include "meta/MetaBuilder.h"
#include "sound/SoundData.h"
#include "sound/VoiceData.h"
#include "sound/types/SoundReverbPreset.h"

#include <cstdint>

// Sound and movie types the registration names: audio data and the movie
// capture settings are described here, voice data in VoiceData.h.

// The header of an audio file ("aud"): the source file's name, the length
// and the wave format; the compressed audio follows the header as the sound
// library reads it. The operations are in SoundDataAudImpl.cpp.
class AudioData {
public:
  static constexpr char kMetaTypeName[] = "class AudioData";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // The layout of a Windows wave format record.
  struct WaveFormat {
    uint16_t mFormatTag = 0;
    uint16_t mChannels = 0;
    uint32_t mSamplesPerSec = 0;
    uint32_t mAvgBytesPerSec = 0;
    uint16_t mBlockAlign = 0;
    uint16_t mBitsPerSample = 0;
    uint16_t mExtraSize = 0; // 18 once a header is read; never stored
  };

  AudioData() = default;
  AudioData(const AudioData&) = default;
  AudioData& operator=(const AudioData&) = default;
  virtual ~AudioData() = default;

  // Rewrites the header in front of the payload (authoring only).
  bool RewriteHeader();

  String mFilename;
  float mLength = 0.0f;
  WaveFormat mFormat;
  String mName;
  int32_t mPayloadOffset = 0;
  int32_t mPayloadSize = 0;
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
