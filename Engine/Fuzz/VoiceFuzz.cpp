// Arbitrary bytes as a voice file (".vox"): the header read from memory
// and, when it is accepted, reads of sample ranges taken from the input's
// last bytes decoded from the same bytes, as the sound library's reads
// would. Whatever the bytes, nothing reads outside the packets or the
// output and nothing hangs.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "meta/IntrinsicMeta.h"
#include "sound/VoiceData.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);

  MetaClassDescription* type = GetMetaClassDescription<VoiceData>();
  VoiceData voice;
  bool accepted = false;
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(size), 0, false);
    MetaStream s;
    if (s.ReadHeader(&file, eMetaStreamMode_Read))
      accepted =
          PerformMetaOperation(&voice, type, nullptr, eMetaOperation_Serialize, &s) == eMetaOpDone && !s.HasError();
  }
  if (accepted) {
    // The packets are read from the same bytes (the voice closes the file).
    auto* file = new FileInterface_MemBuffer;
    file->SetBuffer(bytes.get(), int32_t(size), 0, false);
    voice.mpFile = file;
    VoiceDecoder decoder;
    voice.CreateDecoder(decoder);
    const int64_t total = voice.GetVirtualSize() / 2;
    std::vector<int16_t> out;
    for (size_t i = 0; i < 4 && 4 * (i + 1) <= size; ++i) {
      uint16_t at, length;
      std::memcpy(&at, data + size - 4 * (i + 1), 2);
      std::memcpy(&length, data + size - 4 * (i + 1) + 2, 2);
      const int64_t first = total > 0 ? int64_t(at) * total / 65536 : 0;
      const int64_t count = length % 4096 + 1;
      out.assign(size_t(count), 0);
      voice.DecodeRange(decoder, first, first + count, out.data(), int32_t(count * 2));
    }
    decoder.Destroy();
  }
  VoiceData::ForgetDecodeCache(&voice);
  fuzzstreams::ChecksumAndWriteBack(&voice, type);
  return 0;
}
