#pragma once
// The compressed forms of mesh streams: the delta-coded vertex streams
// (texture coordinates, blend weights, normals) and the delta-coded 16-bit
// indices. Bit streams are read low bit first from little-endian words.
//
// Stored data is not trusted: a width of 32 or more ends the stream, bits
// past the data read 0, a block whose header would start past the data
// ends the stream, and nothing is written past the count. What is not
// reached keeps its contents.
#include "core/BitBuffer.h"
#include "core/Vector.h"

#include <cstdint>

class MetaStream;

enum class DeltaStreamKind { kTexCoords, kBlendWeights, kNormals };

// The header of a delta stream: four bit widths (scale code, code widths a
// and b, run length), the scale range and the first value.
struct DeltaStreamHeader {
  uint8_t mScaleWidth = 0, mWidthA = 0, mWidthB = 0, mRunWidth = 0;
  float mScaleMin = 0.0f, mScaleMax = 0.0f, mFirstA = 0.0f, mFirstB = 0.0f;
};

// The bytes of one stored stream: a header (delta streams) or a first index
// (indices), then a u32 byte count and that many bytes, which the
// BitBuffer owns. False (error flag set) when the count passes the bytes
// left or the stream ends short.
bool ReadStreamBits(MetaStream& stream, BitBuffer& bits);
bool ReadDeltaStream(MetaStream& stream, DeltaStreamHeader& header, BitBuffer& bits);
bool ReadIndexStream(MetaStream& stream, uint16_t& firstIndex, BitBuffer& bits);

// Decodes count vertices into out (stride bytes apart): texture coordinates
// as 2 floats, blend weights as (a, b, 1 - a - b), normals as unit vectors
// from angle pairs. Normals take their base from the previous vertex or
// from referenceAngles (referenceCount entries; missing ones are (0, 0)).
void DecodeDeltaStream(DeltaStreamKind kind, const DeltaStreamHeader& header, BitBuffer& bits, void* out, int32_t count,
                       int32_t stride, const Vector2* referenceAngles = nullptr, int32_t referenceCount = 0);

// Decodes count 16-bit indices (the first one given) into out.
void DecodeIndices(uint16_t firstIndex, BitBuffer& bits, uint16_t* out, int32_t count);
