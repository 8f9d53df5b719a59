/*
 * Plays voice files by having the library read a raw PCM file whose bytes are decoded from the
 * voice data on demand. Open loads the VoiceData, builds its decoder and passes its back end to
 * the library's open callback through gPendingOpen, one open at a time; FileOpen takes it and
 * hands it back as the file handle, which FileRead and FileSeek use to decode at mPosition. The
 * hand-off lock guards the pending slot and the read position; the voice-data lock guards the
 * voice and decoder.
 */
#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "resource/io/FileSysBase.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/SoundSystem.h"

namespace audio = plat::fmod;

namespace {

constexpr audio::MODE kVoiceMode = audio::LOOP_NORMAL | audio::MODE_2D | audio::SOFTWARE | audio::OPENRAW |
                                   audio::NONBLOCKING | audio::LOWMEM; // 0x801104A

// One voice open in flight: Open puts its back end here, the library's open
// callback takes it (both under the hand-off lock).
SoundDataVoxImpl* gPendingOpen = nullptr;

} // namespace

void* LoadResourceObject(const String& name, MetaClassDescription* type) {
  // A name no folder holds loads nothing, quietly, as a sound name that
  // resolves to no file does: the file system's open would name it.
  FileSysBase* files = FileSysBase::Get();
  if (!files || !files->ExistsFile(name)) return nullptr;
  MetaLoadRecord record;
  record.mName = name;
  // The load's result is kept only when done, marked loaded and non-null; any other object it
  // built is deleted through the type.
  const int result = PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_Load, &record);
  if (result == eMetaOpDone && record.mbLoaded && record.mpObject) return record.mpObject;
  if (record.mpObject) type->Delete(record.mpObject);
  return nullptr;
}

SoundDataVoxImpl* SoundDataVoxImpl::PendingOpen() {
  CriticalSectionLock lock(&SoundVoiceHandOffLock());
  return gPendingOpen;
}

SoundDataVoxImpl::~SoundDataVoxImpl() {
  // The sound closes first so no callback reads this back end, the slot is cleared in case the
  // library never took it, and only then the voice goes.
  CloseSound();
  {
    CriticalSectionLock lock(&SoundVoiceHandOffLock());
    if (gPendingOpen == this) gPendingOpen = nullptr;
  }
  ReleaseVoice();
}

void SoundDataVoxImpl::ReleaseVoice() {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  mDecoder.Destroy();
  if (mpVoiceData) GetMetaClassDescription<VoiceData>()->Delete(mpVoiceData);
  mpVoiceData = nullptr;
}

float SoundDataVoxImpl::GetLength() {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  return mpVoiceData ? mpVoiceData->mLength : 0.0f;
}

void SoundDataVoxImpl::Open(const String& name, uint32_t* flags) {
  CloseSound();
  ReleaseVoice();
  auto* voice = static_cast<VoiceData*>(LoadResourceObject(name, GetMetaClassDescription<VoiceData>()));
  // Its reader has said why.
  if (!voice) return Refuse();
  mpVoiceData = voice;
  voice->CreateDecoder(mDecoder);
  mPosition = 0;
  audio::System* system = GetSoundSystem();
  if (!system) return;

  audio::CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.numchannels = 1;
  // Raw mode: the library takes channels, rate and sample format from here, not from the file.
  info.defaultfrequency = voice->mSampleRate;
  info.format = audio::SOUND_FORMAT_PCM16;
  info.useropen = &FileOpen;
  info.userclose = &FileClose;
  info.userread = &FileRead;
  info.userseek = &FileSeek;

  // Waits until no other voice open is in flight, then claims the slot; the library's FileOpen for
  // this create frees it.
  for (;;) {
    {
      CriticalSectionLock lock(&SoundVoiceHandOffLock());
      if (!gPendingOpen) {
        gPendingOpen = this;
        break;
      }
    }
    SleepMs(0);
  }
  // A stream when kStream asks, or when the voice is longer than half a second and kSample does
  // not; e.g. a 0.3 s voice with no flags is a sample, a 2 s voice a stream.
  mbStream = (*flags & SoundData::kStream) || (voice->mLength > 0.5f && !(*flags & SoundData::kSample));
  audio::Sound* sound = nullptr;
  const audio::RESULT result = mbStream ? system->createStream(name.c_str(), kVoiceMode, &info, &sound)
                                        : system->createSound(name.c_str(), kVoiceMode, &info, &sound);
  if (result == audio::OK && sound) {
    RegisterSound(sound);
    return;
  }
  // The library will never call the open callback for this one: free the
  // slot, or the next voice would wait for ever.
  {
    CriticalSectionLock lock(&SoundVoiceHandOffLock());
    if (gPendingOpen == this) gPendingOpen = nullptr;
  }
  ConsoleHookPrint(0, nullptr, ("SoundDataVoxImpl::OpenFailed to create " + name + "\n").c_str());
}

audio::RESULT SoundDataVoxImpl::FileOpen(const char*, int, unsigned* filesize, void** handle, void**) {
  CriticalSectionLock lock(&SoundVoiceHandOffLock());
  // Takes and clears the pending back end; with none pending the open fails as not found. The size
  // given is the voice's virtual size, and the back end becomes the handle.
  SoundDataVoxImpl* impl = gPendingOpen;
  gPendingOpen = nullptr;
  if (!impl) return audio::ERR_FILE_NOTFOUND;
  {
    CriticalSectionLock dataLock(&SoundVoiceDataLock());
    if (filesize) *filesize = impl->mpVoiceData ? unsigned(impl->mpVoiceData->GetVirtualSize()) : 0u;
  }
  if (handle) *handle = impl;
  return audio::OK;
}

audio::RESULT SoundDataVoxImpl::FileClose(void*, void*) { return audio::OK; }

audio::RESULT SoundDataVoxImpl::FileRead(void* handle, void* buffer, unsigned size, unsigned* read, void*) {
  CriticalSectionLock lock(&SoundVoiceHandOffLock());
  auto* impl = static_cast<SoundDataVoxImpl*>(handle);
  // mPosition counts bytes of 16-bit samples, so samples are bytes / 2; e.g. position 1000 and
  // size 400 decode samples 500 to 700. The whole size is always reported read and the position
  // moves by it.
  const int64_t position = impl->mPosition;
  if (impl->mpVoiceData)
    impl->mpVoiceData->DecodeRange(impl->mDecoder, position / 2, (position + int64_t(size)) / 2,
                                   static_cast<int16_t*>(buffer), int32_t(size));
  if (read) *read = size;
  impl->mPosition = int32_t(position + size);
  return audio::OK;
}

audio::RESULT SoundDataVoxImpl::FileSeek(void* handle, unsigned position, void*) {
  CriticalSectionLock lock(&SoundVoiceHandOffLock());
  // The next read decodes from this byte position.
  static_cast<SoundDataVoxImpl*>(handle)->mPosition = int32_t(position);
  return audio::OK;
}
