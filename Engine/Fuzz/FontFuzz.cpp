// Arbitrary bytes as a font file ("font"): the members, the glyph records
// and the texture pages with their images on a headless device; what was
// read is written back. Whatever the bytes, reading ends with at most the
// stream's error flag.
#include "FuzzStreams.h"
#include "HeadlessRenderDevice.h"
#include "meta/MetaTypes.h"
#include "render/objects/Font.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = StartHeadlessRenderDevice();
  (void)ready;
  Font font;
  MetaClassDescription* type = GetMetaClassDescription<Font>();
  if (fuzzstreams::ReadRootFromBytes(data, size, &font, type)) fuzzstreams::ChecksumAndWriteBack(&font, type);
  return 0;
}
