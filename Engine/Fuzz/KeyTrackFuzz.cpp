// Raw bytes as bit-packed key streams: a selector byte (0 the time stream
// alone, 1-3 a Vector3, Quaternion or Transform track, 4 a phoneme track), a 16-bit byte
// count of the value stream, the value stream, then the time stream. Each
// is evaluated forward, backward and at both ends; nothing may read past
// its bytes.
#include "animation/values/BitPackedKeys.h"
#include "core/Thread.h"
#include "core/runtime/ComputedValue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const float kTimes[] = {-1.0f, 0.0f, 0.1f, 0.5f, 2.0f, 1.0f, 30.0f, 0.2f, 1e6f, -1e6f};

void PlayPhonemes(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes) {
  CompressedPhonemeKeys track;
  track.SetStreams(values, valueBytes, times, timeBytes);
  ComputedValue<PhonemeKey> out;
  for (float t : kTimes) track.ComputeValue(&out, t, &kDefaultContributions[0]);
  // Listing the keys moves the decoder to the last key (at most 16383).
  std::vector<PhonemeKey> keys(size_t(track.NumKeys()));
  std::vector<float> keyTimes(keys.size());
  track.GetKeys(keyTimes.data(), nullptr, keys.data());
  CompressedPhonemeKeys copy(track);
  copy.ComputeValue(&out, 0.3f, &kDefaultContributions[0]);
}

template <class Track>
void Play(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes) {
  Track track;
  track.SetStreams(values, valueBytes, times, timeBytes);
  ComputedValue<std::decay_t<decltype(track.RingKey(0))>> out;
  for (float t : kTimes) track.ComputeValue(&out, t, &kDefaultContributions[0]);
  Track copy(track);
  copy.ComputeValue(&out, 0.3f, &kDefaultContributions[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (InitMainThread(), true);
  (void)ready;
  if (size < 3) return 0;
  const uint32_t valueBytes = std::min<uint32_t>(uint32_t(data[1] | data[2] << 8), uint32_t(size - 3));
  // Copies sized exactly, so a read past either stream is caught.
  std::vector<uint8_t> values(data + 3, data + 3 + valueBytes);
  std::vector<uint8_t> times(data + 3 + valueBytes, data + size);
  const uint32_t timeBytes = uint32_t(times.size());
  switch (data[0] % 5) {
    case 0: {
      CompressedTimeKeys keys;
      keys.SetBits(times.data(), timeBytes);
      const int count = valueBytes ? int(values[0]) * 64 : 300;
      float t0, t1;
      for (float t : kTimes) keys.Seek(t, count, t0, t1);
      std::vector<float> all(static_cast<size_t>(count));
      keys.GetKeyTimes(all.data(), count);
      break;
    }
    case 1: Play<CompressedVector3Keys2>(values.data(), valueBytes, times.data(), timeBytes); break;
    case 2: Play<CompressedQuaternionKeys2>(values.data(), valueBytes, times.data(), timeBytes); break;
    case 3: Play<CompressedTransformKeys>(values.data(), valueBytes, times.data(), timeBytes); break;
    default: PlayPhonemes(values.data(), valueBytes, times.data(), timeBytes); break;
  }
  return 0;
}
