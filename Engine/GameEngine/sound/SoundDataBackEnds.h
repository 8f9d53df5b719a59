#pragma once
#include "sound/SoundData.h"
#include "sound/VoiceData.h"

class AudioData;

// The back end of voice files: the library opens a raw 16-bit mono PCM
// stream whose bytes the file callbacks below decode from the voice's speex
// packets, on the library's own threads.
class SoundDataVoxImpl final : public SoundDataImpl {
public:
  SoundDataVoxImpl() = default;
  // Closes the sound before the decoder goes, so no callback outlives it.
  ~SoundDataVoxImpl() override;
  void Open(const String& name, uint32_t* flags) override;
  float GetLength() override;

  // The library's file callbacks (any thread).
  static plat::fmod::RESULT FileOpen(const char* name, int unicode, unsigned* filesize, void** handle, void** userdata);
  static plat::fmod::RESULT FileClose(void* handle, void* userdata);
  static plat::fmod::RESULT FileRead(void* handle, void* buffer, unsigned size, unsigned* read, void* userdata);
  static plat::fmod::RESULT FileSeek(void* handle, unsigned position, void* userdata);
  // The back end whose open the library has not taken yet, or null.
  static SoundDataVoxImpl* PendingOpen();

  VoiceData* mpVoiceData = nullptr;
  VoiceDecoder mDecoder;
  int32_t mPosition = 0;

private:
  void ReleaseVoice();
};

// The back end of audio files with a header: the library reads the payload
// after this file's own header.
class SoundDataAudImpl final : public SoundDataImpl {
public:
  SoundDataAudImpl() = default;
  ~SoundDataAudImpl() override;
  void Open(const String& name, uint32_t* flags) override;

  AudioData* mpAudioData = nullptr;
};

// Loads a resource object of type T from a file through the type's Load
// operation; null when none loads (without a line when no folder holds
// the name).
void* LoadResourceObject(const String& name, MetaClassDescription* type);
