#pragma once
// The four frame decoders of compressed vertex data: complete and relative
// frames of positions and of normals. Compressed vertex keys store a
// complete frame and then relative ones; the render device's compressed
// vertex buffers store complete position frames.
//
// A frame is a header (the width of the scale code, the widths of the
// fields holding each component's code width, the width of the block
// vertex count), the raw floats min and max, then blocks: a scale (a code
// between min and max, or a raw float), the code widths, the vertex count
// of the block, then its vertices. Every vertex array is count vectors of
// three floats, stride bytes apart.
//
// Bounds: no decoder writes past count vertices (a block reaching past it
// is cut); bits past the buffer read as 0, and a frame whose next block
// would start past the data ends there; a code width of 32 or more ends
// the frame. Vertices a frame does not reach keep what the output held.
// Each decoder leaves the buffer's read position after the frame and
// returns true.
#include "core/BitBuffer.h"

#include <cstdint>

// Positions coded as differences along the vertex order from the origin: a
// vertex with its repeat bit set takes the previous position.
bool DecodeVertexPositions(float* out, int32_t count, int32_t stride, BitBuffer& bits);
// Each vertex the previous frame's plus a coded change; a run of vertices
// whose previous positions coincide (squared distance below 1e-8 from the
// last coded one) takes that one's new position and costs no bits.
bool DecodeVertexPositionDeltas(float* out, const float* previous, int32_t count, int32_t outStride,
                                int32_t previousStride, BitBuffer& bits);
// Two running angles (a, b) grown by coded changes; each normal is
// (cos a sin b, sin a sin b, cos b).
bool DecodeVertexNormals(float* out, int32_t count, int32_t stride, BitBuffer& bits);
// Each normal the previous frame's plus a coded change, renormalised
// unless shorter than 1e-20.
bool DecodeVertexNormalDeltas(float* out, const float* previous, int32_t count, int32_t outStride,
                              int32_t previousStride, BitBuffer& bits);
