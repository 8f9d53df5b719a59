#include "animation/codecs/VertexFrameDecoders.h"

#include "animation/codecs/QuantizedValues.h"

#include <cstring>

bool DecodeVertexPositions(float* out, int32_t count, int32_t stride, BitBuffer& bits) {
  BitCursor in(bits);
  const uint32_t scaleWidth = in.Read(4);
  uint32_t widthWidths[3];
  for (uint32_t& w : widthWidths) w = in.Read(3);
  const uint32_t runWidth = in.Read(4);
  const float min = in.ReadFloat();
  const float max = in.ReadFloat();
  float running[3] = {0.0f, 0.0f, 0.0f};
  auto* dest = reinterpret_cast<char*>(out);
  int32_t done = 0;
  while (done < count && !in.Ended()) {
    const float scale = in.Read(1) ? DequantizeFloat(in.Read(scaleWidth), scaleWidth, min, max) : in.ReadFloat();
    uint32_t widths[3];
    for (int k = 0; k < 3; ++k) widths[k] = in.Read(widthWidths[k]);
    uint32_t run = in.Read(runWidth);
    for (; run > 0 && done < count; --run, ++done) {
      if (!in.Read(1)) {
        uint32_t codes[3];
        for (int k = 0; k < 3; ++k) codes[k] = in.Read(widths[k]);
        float delta[3];
        DequantizeSymmetric3(codes, widths, scale, delta);
        for (int k = 0; k < 3; ++k) running[k] += delta[k];
      }
      std::memcpy(dest + int64_t(done) * stride, running, sizeof running);
    }
  }
  return true;
}
