#pragma once
#include <cstdint>

// The render-skip frame count: while it is positive (and skipping is on)
// the render frame skips drawing and presenting, one frame per count. The
// resource cache, save-game restores and the application shell's resume
// all raise this one counter.
inline int32_t& RenderSkipCount() {
  static constinit int32_t count = 0;
  return count;
}
inline void RaiseRenderSkipCount(int32_t atLeast) {
  if (RenderSkipCount() < atLeast) RenderSkipCount() = atLeast;
}
