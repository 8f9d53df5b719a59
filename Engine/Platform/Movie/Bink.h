#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The headless movie library: the calls the movie player makes of the
// vendor decoder, over a small movie format of our own (docs/FORMATS.md,
// "Headless movie"): a header naming the frame count, the rate, the Y/A
// plane size and whether an alpha plane exists. Decoding fills the planes
// the caller registered with a pattern of the frame and the texel position
// (FramePattern), so a test can tell which frame landed where. Time comes
// from an injectable clock (plat::Milliseconds by default) and stops while
// the movie is paused. Every call is recorded; test knobs at the end.
namespace plat::bink {

// One plane of a frame-buffer set: whether the movie needs it, where the
// decoder writes it and its pitch in bytes.
struct BINKPLANE {
  int32_t Allocate;
  void* Buffer;
  uint32_t BufferPitch;
};

struct BINKFRAMEPLANESET {
  BINKPLANE YPlane;
  BINKPLANE cRPlane;
  BINKPLANE cBPlane;
  BINKPLANE APlane;
};

// The frame-buffer description the caller owns: the decoder fills the sizes,
// set count and allocate flags, the caller the buffers and pitches, and the
// decoder reads it again at every BinkDoFrame and names the set that holds
// the frame to show in FrameNum.
struct BINKFRAMEBUFFERS {
  int32_t TotalFrames; // sets in use, at most 2
  uint32_t YABufferWidth;
  uint32_t YABufferHeight;
  uint32_t cRcBBufferWidth;
  uint32_t cRcBBufferHeight;
  uint32_t FrameNum; // index of the set to show
  BINKFRAMEPLANESET Frames[2];
};

// An open movie. The three fields the engine reads are named members; the
// rest is the decoder's own.
struct BINK {
  uint32_t Frames = 0;    // frame count
  uint32_t FrameNum = 1;  // current frame, from 1
  uint32_t ReadError = 0; // non-zero after a read error
  // The decoder's own state.
  uint32_t mRate = 0; // frames per second
  uint32_t mWidth = 0, mHeight = 0;
  bool mbAlpha = false;
  bool mbPaused = false;
  int32_t mVolume = 32768;
  uint64_t mPlayedMs = 0;     // play time, frozen while paused
  uint32_t mLastClock = 0;    // clock reading at the last update
  uint64_t mLoopStartMs = 0;  // play time at which frame 1 of this pass was due
  uint32_t mDecoded = 0;      // frames decoded
  bool mbWrapPending = false; // past the last frame: the next decode starts a pass
  BINKFRAMEBUFFERS* mpBuffers = nullptr;
  void* mpWork = nullptr; // the work block from the registered allocator
  std::string mPath;
};
using HBINK = BINK*;

using BINKMEMALLOC = void* (*)(uint32_t bytes);
using BINKMEMFREE = void (*)(void* ptr);
using BINKSNDSYSOPEN = int32_t (*)(uintptr_t param);

// The open flags the engine passes.
constexpr uint32_t kOpenFlags = 0x200400;
// The header: "HMOV", version, frame count, rate, width, height, flags.
constexpr uint32_t kHeaderBytes = 28;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kFlagAlpha = 1;
// Sanity limits of the header's fields.
constexpr uint32_t kMaxFrames = 1000000;
constexpr uint32_t kMaxRate = 1000;
constexpr uint32_t kMaxSide = 2048;
// The work block an open movie takes through the registered allocator:
// this much and one Y plane.
constexpr uint32_t kWorkBytes = 4096;

// The movie's header, read from bytes; false (with the reason) when the
// bytes are no movie of ours.
struct MovieHeader {
  uint32_t mFrames = 0, mRate = 0, mWidth = 0, mHeight = 0;
  bool mbAlpha = false;
};
bool ParseHeader(const uint8_t* bytes, size_t size, MovieHeader& out, std::string* why = nullptr);
// The header's bytes (tools and tests).
std::vector<uint8_t> WriteHeader(const MovieHeader& header);
// The texel value of a plane (0 Y, 1 cR, 2 cB, 3 A) of frame (from 1) at
// (x, y).
uint8_t FramePattern(int plane, uint32_t frame, uint32_t x, uint32_t y);

void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free);
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param);
// The DirectSound output: accepted and recorded; the headless library makes
// no sound.
int32_t BinkOpenDirectSound(uintptr_t param);
// Null when the file cannot be read or is no movie of ours.
HBINK BinkOpen(const char* path, uint32_t flags);
void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* buffers);
void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* buffers);
int32_t BinkPause(HBINK bink, int32_t pause);
void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume);
// Non-zero while the current frame's time has not come.
int32_t BinkWait(HBINK bink);
// Decodes the current frame into the registered buffers of the next set.
int32_t BinkDoFrame(HBINK bink);
// Non-zero when playback is a frame or more behind the clock.
int32_t BinkShouldSkip(HBINK bink);
// The next frame; after the last, the first (FrameNum stays on the last
// frame until the next decode).
void BinkNextFrame(HBINK bink);
void BinkClose(HBINK bink);

// ---- test knobs
// Real clock, no failures, empty call log; the memory functions stay, as a
// process sets them once (open movies are the caller's to close).
void ResetForTests();
// The clock in milliseconds; null restores plat::Milliseconds.
void SetClock(std::function<uint32_t()> clock);
// The next opens fail until cleared.
void SetOpenFails(bool fail);
// Reading frame n (from 1; 0 never) fails: moving onto it sets ReadError.
void SetReadErrorAtFrame(uint32_t frame);
// Every call, one line each ("BinkOpen <path>", "BinkPause 1", ...).
const std::vector<std::string>& Calls();
void ClearCalls();
// Movies open now.
int OpenCount();

} // namespace plat::bink
