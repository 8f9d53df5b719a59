#pragma once
#include "core/DCArray.h"
#include "core/String.h"
#include "meta/MetaBuilder.h"

#include <cstdint>
#include <speex/speex_bits.h>

class FileInterface;
class HandleObjectInfo;

// One voice's speex state: the bit reader, the decoder and the packet it
// decoded last (-1 after opening), so consecutive packets decode without a
// reset. Each voice back end has its own.
struct VoiceDecoder {
  VoiceDecoder() = default;
  VoiceDecoder(const VoiceDecoder&) = delete;
  VoiceDecoder& operator=(const VoiceDecoder&) = delete;
  ~VoiceDecoder() { Destroy(); }
  void Destroy();

  SpeexBits mBits{};
  void* mpState = nullptr;
  bool mbBitsReady = false;
  int32_t mLastPacket = -1;
};

// A voice file ("vox"): a meta-stream header describing a mono speex track,
// then its packets back to back. Packet i starts at mPayloadOffset +
// mPacketPositions[i]; with mbEncrypted every 64th packet's whole 8-byte
// blocks are enciphered. Readers decode the packets that cover a range of
// samples. Every operation runs under the voice-data lock, because the
// sound library's threads decode while the main thread opens voices.
class VoiceData {
public:
  static constexpr char kMetaTypeName[] = "class VoiceData";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // Speex's widest frame (ultra-wide band), the most one packet decodes to.
  static constexpr int32_t kMaxPacketSamples = 640;
  // The largest virtual PCM stream a voice may claim (bytes).
  static constexpr int64_t kMaxVirtualBytes = int64_t(1) << 31;

  VoiceData() = default;
  // A copy holds the header only: the open file and a packet buffer stay
  // with the original.
  VoiceData(const VoiceData& other);
  VoiceData& operator=(const VoiceData&) = delete;
  ~VoiceData();

  // Whether a header read from a file with fileBytes bytes after the header
  // can be decoded safely.
  bool IsHeaderUsable(int64_t bytesAfterHeader) const;
  // The size of the raw PCM16 stream the sound library sees; -1 when the
  // header's rate and length give none below kMaxVirtualBytes (a stored
  // length may be any float, so the product is checked before it becomes
  // an integer).
  int64_t GetVirtualSize() const {
    const double bytes = double(mSampleRate) * double(mLength) * 2.0;
    return bytes >= 0.0 && bytes < double(kMaxVirtualBytes) ? int64_t(bytes) : -1;
  }
  int32_t GetPacketCount() const { return mPacketPositions.mSize; }

  // Prepares a back end's speex state and opens the file when needed.
  void CreateDecoder(VoiceDecoder& decoder);
  // Decodes packet index into mPacketSamples samples; answers the bytes.
  int32_t DecodePacket(VoiceDecoder& decoder, int32_t index, int16_t* out);
  // Fills out (bytes long) with the samples [first, end); what lies past
  // the voice's end is silence.
  void DecodeRange(VoiceDecoder& decoder, int64_t first, int64_t end, int16_t* out, int32_t bytes);

  // Rewrites the header in front of the payload (authoring only).
  bool RewriteHeader();

  // Forgets the shared decode cache (tests, and a voice going away).
  static void ForgetDecodeCache(const VoiceData* owner);
  // How many packets were decoded since the process started (tests,
  // benchmarks).
  static uint64_t DecodedPacketCount();
  static uint64_t DecoderResetCount();

  // ---- stored
  bool mbEncrypted = false;
  float mLength = 0.0f;
  int32_t mAllPacketsSize = 0;
  int32_t mPacketSamples = 0;
  int32_t mSampleRate = 0;
  int32_t mMode = 0;
  DCArray<int32_t> mPacketPositions;

  // ---- not stored
  // Packets to write as the payload (writers only); owned.
  uint8_t* mpPacketBuffer = nullptr;
  HandleObjectInfo* mpHandleInfo = nullptr;
  FileInterface* mpFile = nullptr;
  String mName;
  int32_t mPayloadOffset = 0;

private:
  // Decodes packet d into the shared cache unless it holds it already.
  const int16_t* CachedPacket(VoiceDecoder& decoder, int32_t d);
  bool OpenFile();
};
