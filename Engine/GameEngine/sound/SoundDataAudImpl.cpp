/*
 * Opens audio files that begin with a resource header: the header is read as an AudioData, then
 * the library opens the file as Ogg Vorbis from the payload offset that read recorded.
 * AudioSerialize reads or writes the members and the wave format and, when reading, records the
 * file name, payload offset and payload size; AudioRewrite writes the header back through
 * RewriteResourceHeader.
 */
#include "core/ConsoleHook.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/io/FileInterface.h"
#include "sound/ResourceHeaderRewrite.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/SoundSystem.h"
#include "sound/SoundTypes.h"

namespace audio = plat::fmod;

namespace {

constexpr audio::MODE kAudioMode =
    audio::LOOP_NORMAL | audio::MODE_2D | audio::SOFTWARE | audio::NONBLOCKING | audio::LOWMEM; // 0x801004A
constexpr int kOggVorbis = 14;

template <class T>
void SerializeScalar(T& value, MetaStream* stream) {
  // Serializes one field through its type's description, in the stream's direction.
  PerformMetaOperation(&value, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Serialize, stream);
}

} // namespace

// Every audio file is opened at its own header's end: headers differ in
// length (the source name is in them), so one file's offset would misplace
// the next.
void SoundDataAudImpl::Open(const String& name, uint32_t* flags) {
  CloseSound();
  // The previous header goes before the new one loads, so a reopen keeps only one.
  delete mpAudioData;
  mpAudioData = static_cast<AudioData*>(LoadResourceObject(name, GetMetaClassDescription<AudioData>()));
  // Its reader has said why.
  if (!mpAudioData) return Refuse();
  audio::System* system = GetSoundSystem();
  if (!system) return;
  audio::CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.fileoffset = unsigned(mpAudioData->mPayloadOffset);
  // The payload's type is given to the library rather than detected.
  info.suggestedsoundtype = kOggVorbis;
  mbStream = WantsStream(*flags);
  audio::Sound* sound = nullptr;
  const audio::RESULT result = mbStream ? system->createStream(name.c_str(), kAudioMode, &info, &sound)
                                        : system->createSound(name.c_str(), kAudioMode, &info, &sound);
  // A failed create prints a line but does not refuse, so a later OpenImpl tries again.
  if (result == audio::OK && sound) RegisterSound(sound);
  else ConsoleHookPrint(0, nullptr, ("SoundDataAudImpl::OpenFailed to create " + name + "\n").c_str());
}

SoundDataAudImpl::~SoundDataAudImpl() {
  // The sound closes before the header it was opened from is freed.
  CloseSound();
  delete mpAudioData;
}

bool AudioData::RewriteHeader() {
  return RewriteResourceHeader(mName, mPayloadOffset, this, GetMetaClassDescription<AudioData>());
}

namespace {

int AudioSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* data = static_cast<AudioData*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  if (!data || !stream) return eMetaOpFailed;
  if (MetaOperation_Serialize(object, type, member, userData) == eMetaOpFailed) return eMetaOpFailed;
  const bool reading = !stream->IsWriting();
  AudioData::WaveFormat& f = data->mFormat;
  if (reading) {
    // When reading, the format starts from its defaults with mExtraSize set, then the fields are
    // read over it.
    f = AudioData::WaveFormat();
    f.mExtraSize = 18;
  }
  SerializeScalar(f.mChannels, stream);
  SerializeScalar(f.mBitsPerSample, stream);
  SerializeScalar(f.mSamplesPerSec, stream);
  SerializeScalar(f.mAvgBytesPerSec, stream);
  SerializeScalar(f.mBlockAlign, stream);
  SerializeScalar(f.mFormatTag, stream);
  // Two int32 placeholders, dropped when read and written as zeros.
  int32_t unused[2] = {0, 0};
  SerializeScalar(unused[0], stream);
  SerializeScalar(unused[1], stream);
  if (!reading) return eMetaOpDone;
  // A broken header fails before any position is taken.
  if (stream->HasError()) return eMetaOpFailed;
  FileInterface* file = stream->GetFile();
  data->mName = file ? file->GetName().FileName() : stream->GetName();
  // The payload starts where the header read stopped, so each file's offset is its own; its size
  // is the rest of the stream, capped at INT32_MAX.
  data->mPayloadOffset = int32_t(stream->GetPosition());
  data->mPayloadSize = int32_t(std::min<uint64_t>(stream->GetBytesLeft(), INT32_MAX));
  return eMetaOpDone;
}

int AudioRewrite(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  // Fails on a null object or a failed rewrite.
  return object && static_cast<AudioData*>(object)->RewriteHeader() ? eMetaOpDone : eMetaOpFailed;
}

} // namespace

void AudioData::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[2]{};
  // Polymorphic; the class answers no concrete description, so its table
  // has no CastToConcrete.
  SetMetaMembers(d, sMembers, {META_MEMBER(AudioData, mFilename), META_MEMBER(AudioData, mLength)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, AudioSerialize}, {29, AudioRewrite}});
  // The wave format and the two placeholders follow the members.
  MetaDeclareMinSerializedBytes(AudioSerialize, 24, true);
}
