#pragma once
// The complete position frame of the compressed vertex keys, which the
// render device's compressed vertex buffers also store.
#include "core/BitBuffer.h"

#include <cstdint>

// Decodes one complete frame at the buffer's read position into count
// positions (three floats each, stride bytes apart) and leaves the position
// after it. Positions are differences along the vertex order from the
// origin: a vertex with its repeat bit set takes the previous position.
// The frame's blocks are cut at count; a frame whose next block would start
// past the data ends there, leaving the vertices not reached as they were.
// Returns true.
bool DecodeVertexPositions(float* out, int32_t count, int32_t stride, BitBuffer& bits);
