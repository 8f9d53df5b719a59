#include "sound/VoiceData.h"

#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"
#include "resource/io/Blowfish.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "sound/ResourceHeaderRewrite.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <speex/speex.h>

namespace {

// The packet whose PCM was last needed only in part, shared by all voices
// (guarded by the voice-data lock).
struct DecodeCache {
  const VoiceData* mpOwner = nullptr;
  int32_t mIndex = -1;
  int16_t mPcm[VoiceData::kMaxPacketSamples];
};
DecodeCache& Cache() {
  static DecodeCache sCache;
  return sCache;
}

std::atomic<uint64_t> gDecodedPackets{0};
std::atomic<uint64_t> gDecoderResets{0};

const SpeexMode* ModeOf(int32_t mode) {
  return mode >= 0 && mode < SPEEX_NB_MODES ? speex_lib_get_mode(mode) : nullptr;
}

// A speex state for the voice's mode with the enhancer on, at its rate;
// null for a mode the library does not know. The frame size it reports
// becomes the packet size (when asked for) when it fits.
void* NewDecoderState(int32_t mode, int32_t rate, int32_t* packetSamples) {
  const SpeexMode* speexMode = ModeOf(mode);
  if (!speexMode) return nullptr;
  void* state = speex_decoder_init(speexMode);
  int on = 1;
  speex_decoder_ctl(state, SPEEX_SET_ENH, &on);
  int frame = 0;
  speex_decoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frame);
  if (packetSamples && frame > 0 && frame <= VoiceData::kMaxPacketSamples) *packetSamples = frame;
  speex_decoder_ctl(state, SPEEX_SET_SAMPLING_RATE, &rate);
  return state;
}

// The decoder carries state from frame to frame: any packet but the next
// one starts from a new state. The library's own reset keeps part of the
// old one (line spectrum and pitch memories), so a jump would decode
// differently depending on what was decoded before it; a new state decodes
// as a fresh decoder does.
void ResetUnlessNext(const VoiceData& voice, VoiceDecoder& decoder, int32_t packet) {
  if (packet == decoder.mLastPacket + 1 || !decoder.mpState) return;
  speex_decoder_destroy(decoder.mpState);
  decoder.mpState = NewDecoderState(voice.mMode, voice.mSampleRate, nullptr);
  ++gDecoderResets;
}

} // namespace

void VoiceDecoder::Destroy() {
  if (mpState) speex_decoder_destroy(mpState);
  mpState = nullptr;
  if (mbBitsReady) speex_bits_destroy(&mBits);
  mbBitsReady = false;
  mLastPacket = -1;
}

VoiceData::VoiceData(const VoiceData& other)
    : mbEncrypted(other.mbEncrypted),
      mLength(other.mLength),
      mAllPacketsSize(other.mAllPacketsSize),
      mPacketSamples(other.mPacketSamples),
      mSampleRate(other.mSampleRate),
      mMode(other.mMode),
      mPacketPositions(other.mPacketPositions),
      mName(other.mName),
      mPayloadOffset(other.mPayloadOffset) {}

VoiceData::~VoiceData() {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  ForgetDecodeCache(this);
  FileSysCloseFile(mpFile);
  mpFile = nullptr;
  delete[] mpPacketBuffer;
  mpPacketBuffer = nullptr;
}

void VoiceData::ForgetDecodeCache(const VoiceData* owner) {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  if (!owner || Cache().mpOwner == owner) {
    Cache().mpOwner = nullptr;
    Cache().mIndex = -1;
  }
}

uint64_t VoiceData::DecodedPacketCount() { return gDecodedPackets.load(); }
uint64_t VoiceData::DecoderResetCount() { return gDecoderResets.load(); }

// Only what decoding cannot survive is refused. The stored packet size is
// not among it (the decoder's frame size replaces it before any decode),
// nor an empty packet (two equal positions, or the last one at the
// payload's end): it holds no bytes, and a read of it decodes none.
bool VoiceData::IsHeaderUsable(int64_t bytesAfterHeader) const {
  if (!ModeOf(mMode) || mSampleRate <= 0) return false;
  if (!std::isfinite(mLength) || mLength < 0.0f) return false;
  const int64_t size = GetVirtualSize();
  if (size < 0 || size >= kMaxVirtualBytes) return false;
  if (mAllPacketsSize < 0 || mAllPacketsSize > bytesAfterHeader) return false;
  // A packet is read from its position to the next one's: each must lie in
  // the payload, and none may end before it starts. A read is clamped to
  // the last packet, so there must be one.
  const int32_t count = mPacketPositions.mSize;
  if (count <= 0) return false;
  int32_t previous = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (mPacketPositions[i] < previous || mPacketPositions[i] > mAllPacketsSize) return false;
    previous = mPacketPositions[i];
  }
  return true;
}

bool VoiceData::OpenFile() {
  if (mpFile) return true;
  FileSysBase* fs = FileSysBase::Get();
  if (!fs || mName.empty()) return false;
  mpFile = fs->OpenFile(mName.FileName(), eFileModeRead, 0);
  return mpFile != nullptr;
}

void VoiceData::CreateDecoder(VoiceDecoder& decoder) {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  decoder.Destroy();
  speex_bits_init(&decoder.mBits);
  decoder.mbBitsReady = true;
  decoder.mpState = NewDecoderState(mMode, mSampleRate, &mPacketSamples);
  OpenFile();
  decoder.mLastPacket = -1;
}

int32_t VoiceData::DecodePacket(VoiceDecoder& decoder, int32_t index, int16_t* out) {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  const int32_t samples = std::clamp(mPacketSamples, 0, kMaxPacketSamples);
  std::memset(out, 0, size_t(samples) * 2);
  if (index < 0 || index >= mPacketPositions.mSize || !decoder.mpState || !OpenFile()) return samples * 2;
  const int32_t start = mPacketPositions[index];
  const int32_t next = index + 1 < mPacketPositions.mSize ? mPacketPositions[index + 1] : mAllPacketsSize;
  const int32_t n = std::max(next - start, 0);
  // Rounded up in 64 bits: a packet near 2 GB would wrap n + 7.
  const int64_t rounded = (int64_t(n) + 7) & ~int64_t(7);
  uint8_t local[256];
  std::unique_ptr<uint8_t[]> heap;
  uint8_t* buffer = local;
  if (rounded > int64_t(sizeof local)) {
    heap.reset(new uint8_t[size_t(rounded)]);
    buffer = heap.get();
  }
  std::memset(buffer, 0, size_t(rounded));
  mpFile->Lock();
  mpFile->Seek(mPayloadOffset + start, 0);
  const int32_t got = std::max(mpFile->Read(buffer, n), 0);
  mpFile->Unlock();
  if (mbEncrypted && index % 64 == 0 && n > 8) {
    Blowfish cipher;
    cipher.Initialize();
    cipher.Decrypt(buffer, size_t(n - n % 8));
  }
  speex_bits_read_from(&decoder.mBits, reinterpret_cast<char*>(buffer), std::min(got, n));
  ++gDecodedPackets;
  if (speex_decode_int(decoder.mpState, &decoder.mBits, out) != 0)
    ConsoleHookPrint(0, nullptr, ("Failed to decode " + mName + "\n").c_str());
  return samples * 2;
}

const int16_t* VoiceData::CachedPacket(VoiceDecoder& decoder, int32_t d) {
  DecodeCache& cache = Cache();
  if (cache.mpOwner == this && cache.mIndex == d) return cache.mPcm;
  ResetUnlessNext(*this, decoder, d);
  DecodePacket(decoder, d, cache.mPcm);
  decoder.mLastPacket = d;
  cache.mpOwner = this;
  cache.mIndex = d;
  return cache.mPcm;
}

void VoiceData::DecodeRange(VoiceDecoder& decoder, int64_t first, int64_t end, int16_t* out, int32_t bytes) {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  const int64_t room = std::max(bytes, 0) / 2;
  int64_t written = 0;
  const int64_t p = mPacketSamples;
  const int64_t count = mPacketPositions.mSize;
  auto copy = [&](const int16_t* from, int64_t n) {
    n = std::min(n, room - written);
    if (n <= 0) return;
    std::memcpy(out + written, from, size_t(n) * 2);
    written += n;
  };
  if (p > 0 && p <= kMaxPacketSamples && count > 0 && first >= 0 && end > first) {
    const int64_t firstPacket = std::min(first / p, count - 1);
    const int64_t lastPacket = std::min(end / p, count - 1);
    for (int64_t d = firstPacket; d <= lastPacket && written < room; ++d) {
      const int64_t s = d * p;
      const int32_t index = int32_t(d);
      if (s > first) {
        if (s + p >= end) {
          copy(CachedPacket(decoder, index), end - s);
          break;
        }
        if (room - written < p) {
          copy(CachedPacket(decoder, index), p);
          continue;
        }
        ResetUnlessNext(*this, decoder, index);
        DecodePacket(decoder, index, out + written);
        decoder.mLastPacket = index;
        written += p;
      } else {
        if (s + p <= first) break;
        const int16_t* pcm = CachedPacket(decoder, index);
        copy(pcm + (first - s), std::min(s + p, end) - first);
      }
    }
  }
  if (written < room) std::memset(out + written, 0, size_t(room - written) * 2);
}

bool VoiceData::RewriteHeader() {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  return RewriteResourceHeader(mName, mPayloadOffset, this, GetMetaClassDescription<VoiceData>());
}

// ---- the type's description

namespace {

int VoiceSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  auto* voice = static_cast<VoiceData*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  if (!voice || !stream) return eMetaOpFailed;
  CriticalSectionLock lock(&SoundVoiceDataLock());
  if (MetaOperation_Serialize(object, type, member, userData) == eMetaOpFailed) return eMetaOpFailed;
  if (stream->IsWriting()) {
    if (voice->mpPacketBuffer && voice->mAllPacketsSize > 0)
      stream->WriteBytes(voice->mpPacketBuffer, uint32_t(voice->mAllPacketsSize));
    return eMetaOpDone;
  }
  if (stream->HasError()) return eMetaOpFailed;
  FileInterface* file = stream->GetFile();
  voice->mName = file ? file->GetName().FileName() : stream->GetName();
  voice->mPayloadOffset = int32_t(stream->GetPosition());
  // The header is used to index the packets and size the stream: a header
  // that does not fit its file loads nothing.
  if (!voice->IsHeaderUsable(int64_t(stream->GetBytesLeft()))) {
    stream->SetError("a voice header that does not fit the file");
    return eMetaOpFailed;
  }
  if (file && !voice->mpFile) voice->mpFile = file->Clone();
  return eMetaOpDone;
}

int VoiceLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  if (userData) *static_cast<float*>(userData) = object ? static_cast<VoiceData*>(object)->mLength : 0.0f;
  return eMetaOpDone;
}

int VoiceSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  CriticalSectionLock lock(&SoundVoiceDataLock());
  if (object) static_cast<VoiceData*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
  return eMetaOpDone;
}

int VoiceRewrite(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  return object && static_cast<VoiceData*>(object)->RewriteHeader() ? eMetaOpDone : eMetaOpFailed;
}

} // namespace

void VoiceData::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[7]{};
  static constinit MetaOperationDescription sOps[5]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(VoiceData, mbEncrypted), META_MEMBER(VoiceData, mLength), META_MEMBER(VoiceData, mAllPacketsSize),
       META_MEMBER(VoiceData, mPacketSamples), META_MEMBER(VoiceData, mSampleRate), META_MEMBER(VoiceData, mMode),
       META_MEMBER(VoiceData, mPacketPositions)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, VoiceSerialize},
                         {eMetaOperation_GetLength, VoiceLength},
                         {17, MetaOperation_AnswerDone},
                         {eMetaOperation_SetHandle, VoiceSetHandle},
                         {29, VoiceRewrite}});
  MetaDeclareMinSerializedBytes(VoiceSerialize, 0, true);
}
