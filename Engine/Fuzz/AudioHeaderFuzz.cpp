// Arbitrary bytes as the header of an audio file (".aud"): the members, the
// wave format and the placeholders read from memory, then checksummed and
// written again. Whatever the bytes, nothing reads past them.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "meta/IntrinsicMeta.h"
#include "sound/SoundTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  MetaClassDescription* type = GetMetaClassDescription<AudioData>();
  AudioData header;
  fuzzstreams::ReadRootFromBytes(data, size, &header, type);
  fuzzstreams::ChecksumAndWriteBack(&header, type);
  return 0;
}
