/*
 * Imitates the vendor movie decoder over a movie file that is nothing but its header, keeping all
 * module state in one shared State. BinkOpen checks the header and takes a work block from the
 * registered allocator; the player then queries and registers frame buffers. In the play loop
 * BinkWait and BinkShouldSkip compare play time with frame due times; play time is summed from
 * clock deltas while not paused. BinkDoFrame paints the current frame's pattern and BinkNextFrame
 * moves on. Most calls append to a bounded log that the test knobs expose.
 */
#include "Platform/Movie/Bink.h"

#include "Platform/Files/RegularFile.h"
#include "Platform/Time/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::bink {
namespace {

// Lives for the whole process; ResetForTests clears the clock, the failure knobs and the log, but
// keeps the allocator pair and the open count.
struct State {
  BINKMEMALLOC alloc = nullptr;
  BINKMEMFREE free = nullptr;
  std::function<uint32_t()> clock;
  bool openFails = false;
  uint32_t readErrorFrame = 0;
  std::vector<std::string> calls;
  int open = 0;
};

State& S() {
  static State state;
  return state;
}

// The log keeps the newer half once full: a playing movie records every
// frame.
void Record(const std::string& line) {
  std::vector<std::string>& calls = S().calls;
  // At 8192 entries the oldest 4096 go, so right after a push the log holds between 1 and 8192
  // lines, and 4097 just after a trim.
  if (calls.size() >= 8192) calls.erase(calls.begin(), calls.begin() + 4096);
  calls.push_back(line);
}

uint32_t Now() { return S().clock ? S().clock() : plat::Milliseconds(); }

uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Brings the play time up to the clock unless paused; the clock may wrap.
void Advance(BINK& b) {
  const uint32_t now = Now();
  // Unsigned subtraction gives the right delta across a wrap: last 0xFFFFFFF0 and now 0x10 add 32
  // ms. While paused the reading is still taken, so the paused span is never added later.
  if (!b.mbPaused) b.mPlayedMs += uint32_t(now - b.mLastClock);
  b.mLastClock = now;
}

// When frame k (from 1) of the current pass is due.
uint64_t DueMs(const BINK& b, uint64_t k) { return b.mLoopStartMs + (k - 1) * 1000 / b.mRate; }
// The frame the next decode shows: after the last one, the first of the
// next pass.
uint64_t ComingFrame(const BINK& b) { return b.mbWrapPending ? uint64_t(b.Frames) + 1 : b.FrameNum; }

void MovedOnto(BINK& b) {
  // Checked only when ApplyWrap or BinkNextFrame lands on a frame; a knob of 0 never matches, and
  // ReadError is never cleared once set.
  if (S().readErrorFrame && b.FrameNum == S().readErrorFrame) b.ReadError = 1;
}

// Starts the next pass when the last frame was passed.
void ApplyWrap(BINK& b) {
  if (!b.mbWrapPending) return;
  // The new pass starts when frame Frames+1 of the old one is due: 10 frames at 5 fps with the
  // pass starting at 0 gives 10*1000/5 = 2000 ms.
  b.mLoopStartMs = DueMs(b, uint64_t(b.Frames) + 1);
  b.FrameNum = 1;
  b.mbWrapPending = false;
  MovedOnto(b);
}

void FillPlane(const BINKPLANE& plane, int which, uint32_t frame, uint32_t width, uint32_t height) {
  // Planes the movie does not need, or that have no caller buffer, are skipped.
  if (!plane.Allocate || !plane.Buffer) return;
  auto* rows = static_cast<uint8_t*>(plane.Buffer);
  // Writes width bytes per row at BufferPitch steps, so the caller's buffer must hold height rows
  // of that pitch.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) rows[size_t(y) * plane.BufferPitch + x] = FramePattern(which, frame, x, y);
}

} // namespace

bool ParseHeader(const uint8_t* bytes, size_t size, MovieHeader& out, std::string* why) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (size != kHeaderBytes) return fail("size is not the header's");
  if (std::memcmp(bytes, "HMOV", 4) != 0) return fail("no HMOV tag");
  if (ReadU32(bytes + 4) != kVersion) return fail("unknown version");
  MovieHeader h;
  h.mFrames = ReadU32(bytes + 8);
  h.mRate = ReadU32(bytes + 12);
  h.mWidth = ReadU32(bytes + 16);
  h.mHeight = ReadU32(bytes + 20);
  const uint32_t flags = ReadU32(bytes + 24);
  if (h.mFrames == 0 || h.mFrames > kMaxFrames) return fail("frame count out of range");
  if (h.mRate == 0 || h.mRate > kMaxRate) return fail("rate out of range");
  if (h.mWidth == 0 || h.mWidth > kMaxSide || h.mHeight == 0 || h.mHeight > kMaxSide)
    return fail("plane size out of range");
  if (flags & ~kFlagAlpha) return fail("unknown flags");
  h.mbAlpha = (flags & kFlagAlpha) != 0;
  out = h;
  return true;
}

std::vector<uint8_t> WriteHeader(const MovieHeader& header) {
  std::vector<uint8_t> out{'H', 'M', 'O', 'V'};
  PutU32(out, kVersion);
  PutU32(out, header.mFrames);
  PutU32(out, header.mRate);
  PutU32(out, header.mWidth);
  PutU32(out, header.mHeight);
  PutU32(out, header.mbAlpha ? kFlagAlpha : 0);
  return out;
}

uint8_t FramePattern(int plane, uint32_t frame, uint32_t x, uint32_t y) {
  switch (plane) {
    // Values wrap modulo 256; for example, Y of frame 2 at (3, 1) is 32+3+2 = 37.
    case 0: return uint8_t(frame * 16 + x + 2 * y);
    case 1: return uint8_t(frame * 8 + 2 * x + y + 64);
    case 2: return uint8_t(frame * 4 + x + 3 * y + 128);
    default: return uint8_t((frame + x) ^ y);
  }
}

void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free) {
  S().alloc = alloc;
  S().free = free;
  Record("BinkSetMemory");
}

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param) {
  Record(std::string("BinkSetSoundSystem ") + (open == &BinkOpenDirectSound ? "DirectSound" : "other") + " " +
         std::to_string(param));
  return open ? 1 : 0;
}

int32_t BinkOpenDirectSound(uintptr_t) { return 1; }

HBINK BinkOpen(const char* path, uint32_t flags) {
  Record(std::string("BinkOpen ") + (path ? path : "") + " " + std::to_string(flags));
  if (!path || S().openFails) return nullptr;
  // Only a file: a pipe by the name would hold the frame that opens it.
  FILE* file = OpenRegularFileStream(path);
  if (!file) return nullptr;
  // One spare byte makes a longer file come back with 29 bytes, which ParseHeader rejects as not
  // the header's size.
  uint8_t bytes[kHeaderBytes + 1];
  const size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  MovieHeader header;
  if (!ParseHeader(bytes, got, header)) return nullptr;
  const uint32_t workBytes = kWorkBytes + header.mWidth * header.mHeight;
  // BinkClose picks the free function the same way, so the pair should stay the same from open to
  // close.
  void* work = S().alloc ? S().alloc(workBytes) : std::malloc(workBytes);
  if (!work) return nullptr;
  auto* b = new BINK;
  b->Frames = header.mFrames;
  b->mRate = header.mRate;
  b->mWidth = header.mWidth;
  b->mHeight = header.mHeight;
  b->mbAlpha = header.mbAlpha;
  b->mpWork = work;
  b->mPath = path;
  b->mLastClock = Now();
  ++S().open;
  return b;
}

void BinkGetFrameBuffersInfo(HBINK b, BINKFRAMEBUFFERS* buffers) {
  Record("BinkGetFrameBuffersInfo");
  if (!b || !buffers) return;
  std::memset(buffers, 0, sizeof *buffers);
  buffers->TotalFrames = 2;
  buffers->YABufferWidth = b->mWidth;
  buffers->YABufferHeight = b->mHeight;
  // Chroma planes are half size rounded up: a 5x3 movie has 3x2 cR and cB planes.
  buffers->cRcBBufferWidth = (b->mWidth + 1) / 2;
  buffers->cRcBBufferHeight = (b->mHeight + 1) / 2;
  for (BINKFRAMEPLANESET& set : buffers->Frames) {
    set.YPlane.Allocate = set.cRPlane.Allocate = set.cBPlane.Allocate = 1;
    set.APlane.Allocate = b->mbAlpha ? 1 : 0;
  }
}

void BinkRegisterFrameBuffers(HBINK b, BINKFRAMEBUFFERS* buffers) {
  Record("BinkRegisterFrameBuffers");
  // Only the pointer is kept; the description is read again at each BinkDoFrame, so it must
  // outlive its use.
  if (b) b->mpBuffers = buffers;
}

int32_t BinkPause(HBINK b, int32_t pause) {
  Record("BinkPause " + std::to_string(pause ? 1 : 0));
  if (!b) return 0;
  // Play time is brought up to date first, so the time before pausing counts and the time while
  // paused does not.
  Advance(*b);
  b->mbPaused = pause != 0;
  return b->mbPaused ? 1 : 0;
}

void BinkSetVolume(HBINK b, uint32_t track, int32_t volume) {
  Record("BinkSetVolume " + std::to_string(track) + " " + std::to_string(volume));
  if (b) b->mVolume = volume;
}

int32_t BinkWait(HBINK b) {
  if (!b) return 0;
  Advance(*b);
  // Waits while play time is before the due time of the frame the next decode shows; after the
  // last frame that is frame Frames+1 of this pass, the next pass's first.
  return b->mPlayedMs < DueMs(*b, ComingFrame(*b)) ? 1 : 0;
}

int32_t BinkDoFrame(HBINK b) {
  if (!b) {
    Record("BinkDoFrame 0");
    return 0;
  }
  ApplyWrap(*b);
  Record("BinkDoFrame " + std::to_string(b->FrameNum));
  ++b->mDecoded;
  BINKFRAMEBUFFERS* d = b->mpBuffers;
  if (!d || d->TotalFrames <= 0) return 0;
  const uint32_t sets = d->TotalFrames > 2 ? 2 : uint32_t(d->TotalFrames);
  // Frames alternate between sets: with two sets, frame 1 goes to index 0, frame 2 to 1, and frame
  // 3 to 0.
  const uint32_t index = (b->FrameNum - 1) % sets;
  const BINKFRAMEPLANESET& set = d->Frames[index];
  // The sizes are the decoder's own: the description's may be anything.
  const uint32_t cw = (b->mWidth + 1) / 2, ch = (b->mHeight + 1) / 2;
  FillPlane(set.YPlane, 0, b->FrameNum, b->mWidth, b->mHeight);
  FillPlane(set.cRPlane, 1, b->FrameNum, cw, ch);
  FillPlane(set.cBPlane, 2, b->FrameNum, cw, ch);
  if (b->mbAlpha) FillPlane(set.APlane, 3, b->FrameNum, b->mWidth, b->mHeight);
  d->FrameNum = index;
  return 1;
}

int32_t BinkShouldSkip(HBINK b) {
  if (!b) return 0;
  Advance(*b);
  // Behind once play time reaches the due time of the frame after the coming one: at 10 fps with
  // frame 3 coming, that is 300 ms after the pass start.
  return b->mPlayedMs >= DueMs(*b, ComingFrame(*b) + 1) ? 1 : 0;
}

void BinkNextFrame(HBINK b) {
  Record("BinkNextFrame");
  if (!b) return;
  ApplyWrap(*b);
  // A second call while the wrap is pending wraps to frame 1 through ApplyWrap above and then
  // steps to frame 2; a one-frame movie sets the wrap pending again.
  if (b->FrameNum >= b->Frames) {
    // The frame number stays on the last frame until the next decode.
    b->mbWrapPending = true;
    return;
  }
  ++b->FrameNum;
  MovedOnto(*b);
}

void BinkClose(HBINK b) {
  Record("BinkClose");
  if (!b) return;
  if (S().free) S().free(b->mpWork);
  else std::free(b->mpWork);
  --S().open;
  delete b;
}

void ResetForTests() {
  State& s = S();
  s.clock = nullptr;
  s.openFails = false;
  s.readErrorFrame = 0;
  s.calls.clear();
}

void SetClock(std::function<uint32_t()> clock) { S().clock = std::move(clock); }
void SetOpenFails(bool fail) { S().openFails = fail; }
void SetReadErrorAtFrame(uint32_t frame) { S().readErrorFrame = frame; }
const std::vector<std::string>& Calls() { return S().calls; }
void ClearCalls() { S().calls.clear(); }
int OpenCount() { return S().open; }

} // namespace plat::bink
