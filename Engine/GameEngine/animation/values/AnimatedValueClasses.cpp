/*
 * Reads and writes the one-word stored forms of the constant vector and rotation values, using
 * little-endian 32-bit word helpers. A vector word holds three 10-bit codes scaled to a range
 * chosen by its top two bits; after the escape word, the full vector is read in its own form
 * instead. Rotations go through the quaternion's packed 32-bit code in both directions.
 */
#include "animation/values/AnimatedValueClasses.h"

#include "core/MathScalar.h"
#include "meta/MetaStream.h"

namespace {

// A little-endian 32-bit word; false when the stream ran dry.
bool ReadWord(MetaStream& stream, uint32_t& word) {
  uint8_t bytes[4] = {};
  if (stream.ReadBytes(bytes, 4) != 4) return false;
  // The word is assembled byte by byte, so it reads as little-endian on any host.
  word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

void WriteWord(MetaStream& stream, uint32_t word) {
  const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
  stream.WriteBytes(bytes, 4);
}

} // namespace

Vector3 SingleVector3Value::DecodeWord(uint32_t word) {
  static constexpr float kRanges[4] = {1.0f, 1.5f, 2.0f, 0.0f};
  // The top two bits pick the range r, and each 10-bit field (bits 0-9, 10-19 and 20-29) is a code
  // spread from -r to r. For example, top bits 10 give r = 2.
  const float r = kRanges[word >> 30];
  return Vector3(DecodeQuantizedFloat(word & 0x3FF, 10, -r, r), DecodeQuantizedFloat(word >> 10 & 0x3FF, 10, -r, r),
                 DecodeQuantizedFloat(word >> 20 & 0x3FF, 10, -r, r));
}

int SingleVector3Value::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
  auto* value = static_cast<SingleVector3Value*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  // A null object or stream is answered as done, with nothing read or written.
  if (!value || !stream) return eMetaOpDone;
  // The stored word alone cannot hold every vector: the writer always
  // takes the escape, so what it wrote reads back unchanged.
  if (stream->IsWriting()) {
    WriteWord(*stream, kEscapeWord);
    PerformMetaOperation(&value->mValue, GetMetaClassDescription<Vector3>(), nullptr, eMetaOperation_Serialize, stream);
    return eMetaOpDone;
  }
  uint32_t word = 0;
  // If the stream runs dry, mValue keeps what it held.
  if (!ReadWord(*stream, word)) return eMetaOpDone;
  if (word == kEscapeWord)
    PerformMetaOperation(&value->mValue, GetMetaClassDescription<Vector3>(), nullptr, eMetaOperation_Serialize, stream);
  else value->mValue = DecodeWord(word);
  return eMetaOpDone;
}

int SingleQuaternionValue::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
  auto* value = static_cast<SingleQuaternionValue*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  if (!value || !stream) return eMetaOpDone;
  if (stream->IsWriting()) {
    WriteWord(*stream, value->mValue.EncodePacked32());
    return eMetaOpDone;
  }
  uint32_t word = 0;
  // The read result is not checked: word stays 0 when the stream runs dry, and that 0 is decoded.
  ReadWord(*stream, word);
  value->mValue.DecodePacked32(word);
  return eMetaOpDone;
}
