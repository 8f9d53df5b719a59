#pragma once
// Pixel-mask collisions of textures (the texture script functions): the
// opaque samples (alpha byte not 0) of two masks that fall on each other.
// CountMaskOverlap lays b's texels on a's at offset, scaled;
// TestMaskCollision places both on a common plane (position and size each)
// and walks the overlap in 10-bit fixed point, the denser texture a quarter
// texel a step. Non-finite values and zero sizes give 0.
#include "core/Vector.h"

#include <cstdint>

class Z7Texture;

int32_t CountMaskOverlap(const Z7Texture& a, const Z7Texture& b, const Vector2& offset, float scale);
int32_t TestMaskCollision(const Z7Texture& a, const Vector2& positionA, const Vector2& sizeA, const Z7Texture& b,
                          const Vector2& positionB, const Vector2& sizeB);
