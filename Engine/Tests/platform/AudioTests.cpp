#include "Platform/Audio/Fmod.h"
#include "Platform/Time/Clock.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

using namespace plat::fmod;
using testsupport::RunPython;
using testsupport::TempDir;

namespace {

const char* kOracle = "Engine/Tests/oracles/audio_fixtures.py";

// The stand-in's loader has nothing queued or opening, asked for a bounded
// count of passes.
bool Idle() {
  return testsupport::PollUntil([] { return standin::WaitIdle(0); });
}

std::vector<int16_t> FromHex(const std::string& hex) {
  std::vector<int16_t> out;
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
    const auto lo = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const auto hi = static_cast<uint8_t>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
    out.push_back(static_cast<int16_t>(lo | (hi << 8)));
  }
  return out;
}

std::string MakeWav(const std::string& dir, int rate, int channels, int frames) {
  const std::string path = dir + "/t" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
  EXPECT_EQ(RunPython({kOracle, "wav", path, std::to_string(rate), std::to_string(channels), std::to_string(frames)})
                .exitCode,
            0);
  return path;
}

std::vector<int16_t> WaveFrames(const std::string& path) {
  const auto r = RunPython({kOracle, "frames", path});
  EXPECT_EQ(r.exitCode, 0);
  return FromHex(r.out);
}

using testsupport::ReadFile;

int gEnds = 0;
int gVirtual = 0;
RESULT CountEnd(Channel*, int type, void* a, void*) {
  if (type == CHANNEL_CALLBACKTYPE_END) ++gEnds;
  if (type == CHANNEL_CALLBACKTYPE_VIRTUALVOICE && a == reinterpret_cast<void*>(1)) ++gVirtual;
  return OK;
}

int gMemoryFailures = 0;
RESULT CountMemoryFailure(System*, int type, void*, void*) {
  if (type == SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED) ++gMemoryFailures;
  return OK;
}

// The memory callbacks of a test: malloc, failing once a budget is spent.
std::atomic<long> gBudget{-1};
void* TestAlloc(unsigned size, unsigned) {
  if (gBudget >= 0 && (gBudget -= size) < 0) return nullptr;
  return std::malloc(size);
}
void* TestRealloc(void* p, unsigned size, unsigned) { return std::realloc(p, size); }
void TestFree(void* p, unsigned) { std::free(p); }

class AudioTest : public ::testing::Test {
protected:
  void SetUp() override {
    standin::Reset();
    gEnds = gVirtual = gMemoryFailures = 0;
    gBudget = -1;
    ASSERT_EQ(Memory_Initialize(nullptr, 0, TestAlloc, TestRealloc, TestFree, MEMORY_ALL), OK);
    plat::SetClockSource(&mClock);
    ASSERT_EQ(System_Create(&mSystem), OK);
    mSystem->setCallback(CountMemoryFailure);
    ASSERT_EQ(mSystem->init(24, INIT_NORMAL, nullptr), OK);
    mSystem->update(); // starts the clock
  }
  void TearDown() override {
    mSystem->release();
    plat::SetClockSource(nullptr);
    EXPECT_EQ(standin::HeldBlocks(), 0);
    standin::Reset();
  }
  void Advance(uint32_t ms) {
    mClock.mMilliseconds += ms;
    mSystem->update();
  }
  Sound* Open(const std::string& path, bool stream, CREATESOUNDEXINFO* ex = nullptr, MODE extra = 0) {
    Sound* sound = nullptr;
    const MODE mode = LOOP_NORMAL | MODE_2D | SOFTWARE | NONBLOCKING | LOWMEM | extra;
    EXPECT_EQ(stream ? mSystem->createStream(path.c_str(), mode, ex, &sound)
                     : mSystem->createSound(path.c_str(), mode, ex, &sound),
              OK);
    EXPECT_TRUE(Idle()) << "the loader never went idle";
    return sound;
  }
  // Plays a sound once through, tapped; answers the frames consumed.
  std::vector<int16_t> PlayOut(Sound* sound) {
    sound->setLoopCount(0);
    Channel* channel = nullptr;
    EXPECT_EQ(mSystem->playSound(CHANNEL_FREE, sound, true, &channel), OK);
    standin::TapChannel(channel);
    channel->setCallback(CountEnd);
    channel->setPaused(false);
    for (int i = 0; i < 2000 && standin::PlayingChannels() > 0; ++i) Advance(16);
    return standin::ChannelTap(channel);
  }

  plat::FakeClockSource mClock;
  System* mSystem = nullptr;
};

TEST_F(AudioTest, WaveFramesComeOutExactlyAsSampleAndStream) {
  TempDir dir;
  for (int rate : {22050, 44100, 48000}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
      const std::string path = MakeWav(dir.Path(), rate, channels, rate / 3 + 17);
      const auto expected = WaveFrames(path);
      for (bool stream : {false, true}) {
        gEnds = 0;
        Sound* sound = Open(path, stream);
        OPENSTATE state;
        sound->getOpenState(&state);
        ASSERT_EQ(state, OPENSTATE_READY);
        float frequency = 0;
        sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
        EXPECT_EQ(frequency, rate);
        EXPECT_EQ(PlayOut(sound), expected);
        EXPECT_EQ(gEnds, 1);
        sound->release();
      }
    }
  }
}

TEST_F(AudioTest, OggVorbisMatchesTheReferenceDecoderAlsoAtAnOffset) {
  TempDir dir;
  const std::string wav = MakeWav(dir.Path(), 44100, 2, 30000);
  const std::string ogg = dir.Path() + "/t.ogg", back = dir.Path() + "/back.wav";
  ASSERT_EQ(testsupport::Run({"/usr/bin/oggenc", "-Q", "-o", ogg, wav}).exitCode, 0);
  ASSERT_EQ(testsupport::Run({"/usr/bin/oggdec", "-Q", "-o", back, ogg}).exitCode, 0);
  const auto expected = WaveFrames(back);
  // The same stream behind a 97-byte header.
  const std::string prefixed = dir.Path() + "/t.aud";
  {
    std::ofstream out(prefixed, std::ios::binary);
    out << std::string(97, 'h') << ReadFile(ogg);
  }
  for (bool offset : {false, true}) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(offset ? "offset " : "") + (stream ? "stream" : "sample"));
      CREATESOUNDEXINFO ex{};
      ex.cbsize = sizeof ex;
      ex.fileoffset = offset ? 97 : 0;
      ex.suggestedsoundtype = SOUND_TYPE_OGGVORBIS;
      Sound* sound = Open(offset ? prefixed : ogg, stream, &ex);
      const auto got = PlayOut(sound);
      ASSERT_EQ(got.size(), expected.size());
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
      EXPECT_LE(worst, 1);
      sound->release();
    }
  }
}

// A raw stream served by the user callbacks from memory; the read can be
// held back so the test sees the loading state, or made short.
struct RawFile {
  std::string bytes;
  std::atomic<bool> hold{false};
  size_t pos = 0;
  int opens = 0;
};
RawFile gRaw;
RESULT RawOpen(const char*, int, unsigned* size, void** handle, void**) {
  EXPECT_TRUE(testsupport::PollUntil([] { return !gRaw.hold; })) << "the test never let the held open go on";
  ++gRaw.opens;
  *size = static_cast<unsigned>(gRaw.bytes.size());
  *handle = &gRaw;
  gRaw.pos = 0;
  return OK;
}
RESULT RawClose(void*, void*) { return OK; }
RESULT RawRead(void*, void* buffer, unsigned size, unsigned* read, void*) {
  const size_t n = std::min<size_t>(size, gRaw.bytes.size() - std::min(gRaw.pos, gRaw.bytes.size()));
  std::memcpy(buffer, gRaw.bytes.data() + gRaw.pos, n);
  gRaw.pos += n;
  *read = static_cast<unsigned>(n);
  return n == size ? OK : ERR_FILE_EOF;
}
RESULT RawSeek(void*, unsigned pos, void*) {
  gRaw.pos = pos;
  return OK;
}

CREATESOUNDEXINFO RawInfo(unsigned length) {
  CREATESOUNDEXINFO ex{};
  ex.cbsize = sizeof ex;
  ex.length = length;
  ex.numchannels = 1;
  ex.defaultfrequency = 8000;
  ex.format = SOUND_FORMAT_PCM16;
  ex.useropen = RawOpen;
  ex.userclose = RawClose;
  ex.userread = RawRead;
  ex.userseek = RawSeek;
  return ex;
}

TEST_F(AudioTest, RawStreamsPlayTheBytesServedAndAShortReadEndsThem) {
  gRaw.bytes.clear();
  for (int i = 0; i < 4000; ++i) gRaw.bytes += static_cast<char>(i * 7 + (i >> 3));
  gRaw.opens = 0;
  std::vector<int16_t> served(gRaw.bytes.size() / 2);
  std::memcpy(served.data(), gRaw.bytes.data(), served.size() * 2);
  // The user callbacks beat the system's (which would find no such file).
  CREATESOUNDEXINFO ex = RawInfo(static_cast<unsigned>(gRaw.bytes.size()));
  Sound* sound = Open("no such file", true, &ex, OPENRAW);
  EXPECT_EQ(gRaw.opens, 1);
  EXPECT_EQ(PlayOut(sound), served);
  sound->release();
  // A length past the bytes: the short read ends the data there.
  ex = RawInfo(static_cast<unsigned>(gRaw.bytes.size()) * 2);
  sound = Open("no such file", true, &ex, OPENRAW);
  EXPECT_EQ(PlayOut(sound), served);
  EXPECT_EQ(gEnds, 2);
  sound->release();
}

TEST_F(AudioTest, ChannelStatesFollowTheClock) {
  TempDir dir;
  const std::string path = MakeWav(dir.Path(), 22050, 1, 22050 * 2); // 2 s
  // Loading without update, and not ready until then.
  gRaw.bytes = ReadFile(path);
  gRaw.hold = true;
  CREATESOUNDEXINFO ex{};
  ex.cbsize = sizeof ex;
  ex.useropen = RawOpen;
  ex.userclose = RawClose;
  ex.userread = RawRead;
  ex.userseek = RawSeek;
  Sound* sound = nullptr;
  ASSERT_EQ(mSystem->createSound("held", LOOP_NORMAL | NONBLOCKING, &ex, &sound), OK);
  OPENSTATE state;
  sound->getOpenState(&state);
  EXPECT_EQ(state, OPENSTATE_LOADING);
  Channel* channel = nullptr;
  EXPECT_EQ(mSystem->playSound(CHANNEL_FREE, sound, true, &channel), ERR_NOTREADY);
  gRaw.hold = false;
  ASSERT_TRUE(Idle()) << "the held sound never finished opening";
  sound->getOpenState(&state);
  EXPECT_EQ(state, OPENSTATE_READY);
  unsigned length = 0;
  sound->getLength(&length, TIMEUNIT_MS);
  EXPECT_EQ(length, 2000u);

  // Position = clock x pitch, held while paused.
  ASSERT_EQ(mSystem->playSound(CHANNEL_FREE, sound, true, &channel), OK);
  channel->setCallback(CountEnd);
  unsigned pos = 0;
  Advance(100);
  channel->getPosition(&pos, TIMEUNIT_MS);
  EXPECT_EQ(pos, 0u);
  channel->setPaused(false);
  Advance(100);
  channel->getPosition(&pos, TIMEUNIT_MS);
  EXPECT_EQ(pos, 100u);
  channel->setFrequency(22050 * 1.5f);
  Advance(100);
  channel->getPosition(&pos, TIMEUNIT_MS);
  EXPECT_EQ(pos, 250u);
  // Loops wrap with no END; a play-once channel ends once, then answers 36.
  channel->setLoopCount(-1);
  channel->setFrequency(22050);
  channel->setPosition(1900, TIMEUNIT_MS);
  Advance(300);
  channel->getPosition(&pos, TIMEUNIT_MS);
  EXPECT_EQ(pos, 200u);
  EXPECT_EQ(gEnds, 0);
  channel->setLoopCount(0);
  channel->setPosition(1900, TIMEUNIT_MS);
  Advance(300);
  EXPECT_EQ(gEnds, 1);
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), ERR_INVALID_HANDLE);
  EXPECT_FALSE(playing);
  Advance(300);
  EXPECT_EQ(gEnds, 1);

  // The 25th channel takes the oldest, whose handle then answers 11.
  std::vector<Channel*> channels(25);
  for (auto& c : channels) ASSERT_EQ(mSystem->playSound(CHANNEL_FREE, sound, true, &c), OK);
  EXPECT_EQ(channels[0]->isPlaying(&playing), ERR_CHANNEL_STOLEN);
  EXPECT_EQ(channels[1]->isPlaying(&playing), OK);
  EXPECT_TRUE(playing);
  EXPECT_EQ(channels[1]->stop(), OK);
  EXPECT_EQ(channels[1]->isPlaying(&playing), ERR_INVALID_HANDLE);
  // The virtual knob reaches the callback inside update only.
  channels[2]->setCallback(CountEnd);
  standin::MakeVirtual(channels[2]);
  EXPECT_EQ(gVirtual, 0);
  Advance(1);
  EXPECT_EQ(gVirtual, 1);
  // Releasing the sound stops its channels and gives back its memory.
  int before = 0, after = 0;
  Memory_GetStats(&before, nullptr);
  sound->release();
  Memory_GetStats(&after, nullptr);
  EXPECT_LT(after, before - 2 * 22050 * 2 + 1);
  EXPECT_EQ(channels[3]->isPlaying(&playing), ERR_INVALID_HANDLE);
}

// A failed open reads ERROR, and getOpenState answers why.
RESULT SlowOpen(const char* name, int unicode, unsigned* size, void** handle, void** userdata) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return RawOpen(name, unicode, size, handle, userdata);
}

// On a headless run's stepped clock a sound opened without waiting is open
// when its create returns, however slow its file: the game's poll then finds
// it ready at the same frame every run.
TEST_F(AudioTest, OnTheSteppedClockANonBlockingOpenIsDoneOnReturn) {
  TempDir dir;
  gRaw.bytes = ReadFile(MakeWav(dir.Path(), 22050, 1, 2205));
  gRaw.hold = false;
  CREATESOUNDEXINFO ex{};
  ex.cbsize = sizeof ex;
  ex.useropen = SlowOpen;
  ex.userclose = RawClose;
  ex.userread = RawRead;
  ex.userseek = RawSeek;
  plat::SteppedClockSource stepped;
  plat::SetClockSource(&stepped);
  Sound* sound = nullptr;
  ASSERT_EQ(mSystem->createSound("slow", NONBLOCKING, &ex, &sound), OK);
  OPENSTATE state = OPENSTATE_LOADING;
  sound->getOpenState(&state);
  plat::SetClockSource(&mClock);
  EXPECT_EQ(state, OPENSTATE_READY);
}

TEST_F(AudioTest, FailedOpensAndAllocationsEndInError) {
  TempDir dir;
  const std::string path = MakeWav(dir.Path(), 44100, 2, 44100);
  std::string wav;
  {
    std::ifstream in(path, std::ios::binary);
    wav.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Bad {
    std::string name, bytes; // no bytes: no file
    RESULT why;
  } bads[] = {{"missing.wav", "", ERR_FILE_NOTFOUND},
              {"t.mid", "MThd not really", ERR_FORMAT},
              {"cut.wav", wav.substr(0, 30), ERR_FILE_BAD},
              // Cut inside its samples: the data chunk claims more than
              // follows, which the decoder would play as if whole.
              {"short.wav", wav.substr(0, wav.size() - 1001), ERR_FILE_EOF},
              {"one-short.wav", wav.substr(0, wav.size() - 1), ERR_FILE_EOF}};
  OPENSTATE state;
  for (const Bad& bad : bads)
    for (bool stream : {false, true}) {
      SCOPED_TRACE(bad.name + (stream ? " streamed" : ""));
      const std::string file = dir.Path() + "/" + bad.name;
      if (!bad.bytes.empty()) std::ofstream(file, std::ios::binary) << bad.bytes;
      Sound* sound = Open(file, stream);
      EXPECT_EQ(sound->getOpenState(&state), bad.why);
      EXPECT_EQ(state, OPENSTATE_ERROR);
      Channel* channel = nullptr;
      EXPECT_EQ(mSystem->playSound(CHANNEL_FREE, sound, true, &channel), ERR_NOTREADY);
      sound->release();
    }
  // A data size a writer could not fill in (0 or all ones) claims nothing:
  // the file is not refused. All ones plays the samples present; the
  // decoder reads a size of 0 as no samples.
  ASSERT_EQ(wav.compare(36, 4, "data"), 0);
  for (const char* size : {"\0\0\0\0", "\xff\xff\xff\xff"}) {
    SCOPED_TRACE(size[0] ? "all ones" : "zero");
    const std::string file = dir.Path() + "/open-ended.wav";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << wav.substr(0, 40) << std::string(size, 4) << wav.substr(44);
    Sound* sound = Open(file, false);
    EXPECT_EQ(sound->getOpenState(&state), OK);
    EXPECT_EQ(state, OPENSTATE_READY);
    unsigned frames = 0;
    EXPECT_EQ(sound->getLength(&frames, TIMEUNIT_PCM), OK);
    EXPECT_EQ(frames, size[0] ? 44100u : 0u);
    sound->release();
  }
  // The sample's PCM cannot be had: ERROR and the system callback type 2.
  gBudget = 100000;
  Sound* sound = Open(path, false);
  EXPECT_EQ(sound->getOpenState(&state), ERR_MEMORY);
  EXPECT_EQ(state, OPENSTATE_ERROR);
  EXPECT_EQ(gMemoryFailures, 1);
  gBudget = -1;
  sound->release();
  // Scripted failures answer their result once.
  standin::ScriptFailure("createSound", 1, ERR_MEMORY);
  Sound* none = nullptr;
  EXPECT_EQ(mSystem->createSound(path.c_str(), NONBLOCKING, nullptr, &none), ERR_MEMORY);
  EXPECT_EQ(none, nullptr);
  sound = Open(path, false);
  EXPECT_EQ(sound->getOpenState(&state), OK);
  EXPECT_EQ(state, OPENSTATE_READY);
  sound->release();
}

} // namespace
