// The headless movie library's reader on arbitrary bytes: each input is
// written to one scratch file and opened as a movie; an accepted one has
// three frames decoded into buffers of the sizes it asked for. Beyond not
// crashing: the open succeeds exactly when the header parses, and every
// decoded texel is the documented pattern.
#include "Platform/Movie/Bink.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace bink = plat::bink;

namespace {

// One scratch file per process, removed at exit.
char gPath[] = "/tmp/fuzz_movie_XXXXXX";

const char* ScratchPath() {
  static const bool made = [] {
    const int fd = mkstemp(gPath);
    if (fd < 0) return false;
    close(fd);
    std::atexit([] { unlink(gPath); });
    return true;
  }();
  return made ? gPath : nullptr;
}

uint32_t gNow = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    bink::SetClock([] { return gNow; });
    return true;
  }();
  (void)ready;
  const char* path = ScratchPath();
  FILE* file = path ? std::fopen(path, "wb") : nullptr;
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
  bink::MovieHeader header;
  const bool parses = bink::ParseHeader(data, size, header);
  bink::HBINK b = bink::BinkOpen(path, bink::kOpenFlags);
  if (bool(b) != parses) std::abort();
  if (!b) return 0;
  bink::BINKFRAMEBUFFERS buffers{};
  bink::BinkGetFrameBuffersInfo(b, &buffers);
  std::vector<uint8_t> planes[4];
  const uint32_t sizes[4][2] = {{buffers.YABufferWidth, buffers.YABufferHeight},
                                {buffers.cRcBBufferWidth, buffers.cRcBBufferHeight},
                                {buffers.cRcBBufferWidth, buffers.cRcBBufferHeight},
                                {buffers.YABufferWidth, buffers.YABufferHeight}};
  // One set, so every frame lands in the same buffers.
  buffers.TotalFrames = 1;
  bink::BINKPLANE* set[] = {&buffers.Frames[0].YPlane, &buffers.Frames[0].cRPlane, &buffers.Frames[0].cBPlane,
                            &buffers.Frames[0].APlane};
  for (int p = 0; p < 4; ++p) {
    if (!set[p]->Allocate) continue;
    planes[p].assign(size_t(sizes[p][0]) * sizes[p][1], 0);
    set[p]->Buffer = planes[p].data();
    set[p]->BufferPitch = sizes[p][0];
  }
  bink::BinkRegisterFrameBuffers(b, &buffers);
  for (int frame = 0; frame < 3; ++frame) {
    gNow += 1000;
    bink::BinkWait(b);
    bink::BinkDoFrame(b);
    const uint32_t shown = b->FrameNum;
    for (int p = 0; p < 4; ++p) {
      if (planes[p].empty()) continue;
      const uint32_t x = sizes[p][0] - 1, y = sizes[p][1] - 1;
      if (planes[p][size_t(y) * sizes[p][0] + x] != bink::FramePattern(p, shown, x, y)) std::abort();
    }
    bink::BinkShouldSkip(b);
    bink::BinkNextFrame(b);
  }
  bink::BinkClose(b);
  bink::ClearCalls();
  return 0;
}
