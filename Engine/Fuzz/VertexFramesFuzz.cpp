// Raw bytes as compressed vertex frames: a 16-bit vertex count (held to
// 4096), then frame bits. The four frame decoders run over exactly sized
// vertex arrays, one frame after another from the same bits, and the
// compressed vertex tracks play the same bits as their key frames; nothing
// may read past the bits or write past the vertices.
#include "animation/codecs/VertexFrameDecoders.h"
#include "animation/values/VertexSample.h"
#include "core/Thread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const uint8_t kTimes[] = {0x00, 0x20}; // 30 keys a second

template <class Track, class Sample>
void Play(const std::vector<uint8_t>& bits, uint16_t keys, uint16_t vertices) {
  Track track;
  track.SetStreams(bits.data(), uint32_t(bits.size()), keys, vertices, kTimes, sizeof kTimes);
  ComputedValue<Sample> out;
  for (float t : {0.0f, 0.05f, 1.0f, 0.02f, 1e6f, -1.0f}) track.ComputeValue(&out, t, &kDefaultContributions[0]);
  Track copy(track);
  copy.ComputeValue(&out, 0.1f, &kDefaultContributions[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), true);
  (void)ready;
  if (size < 2) return 0;
  const int32_t count = std::min<int32_t>(int32_t(data[0] | data[1] << 8), 4096);
  std::vector<uint8_t> bytes(data + 2, data + size);
  std::vector<float> out(size_t(count) * 3), previous(size_t(count) * 3, 0.25f);
  BitBuffer bits;
  bits.SetBuffer(bytes.data(), uint32_t(bytes.size()));
  DecodeVertexPositions(out.data(), count, 12, bits);
  DecodeVertexPositionDeltas(out.data(), previous.data(), count, 12, 12, bits);
  DecodeVertexNormals(out.data(), count, 12, bits);
  DecodeVertexNormalDeltas(out.data(), previous.data(), count, 12, 12, bits);
  const uint16_t keys = uint16_t(1 + data[0] % 5);
  Play<CompressedVertexPositionKeys, Z7PositionSample>(bytes, keys, uint16_t(count));
  Play<CompressedVertexNormalKeys, Z7NormalSample>(bytes, keys, uint16_t(count));
  return 0;
}
