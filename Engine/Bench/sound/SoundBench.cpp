// The sound step and the headless library's frame pull against their peers:
//  - one SoundSystemUpdate over 100 sounds (24 playing streams, the
//    library's channel count; the rest waiting for their start) against a
//    hand-written loop making the same channel calls and pulling the same
//    frames with sf_readf_short;
//  - frames pulled through the library (a stream played on the test clock)
//    against sf_readf_short on the same file;
//  - a voice decoded by VoiceData::DecodeRange in sequential 4 KB and 16 KB
//    reads against a plain loop of speex_bits_read_from and
//    speex_decode_int over the same packets in memory; random-seek reads of
//    each speex mode as multiples of real time, with the time the
//    voice-data lock is held per read.
#include "Platform/Audio/Fmod.h"
#include "Platform/Time/Clock.h"
#include "animation/controller/PlaybackController.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"
#include "sound/VoiceData.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sndfile.h>
#include <speex/speex.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace audio = plat::fmod;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 30;
constexpr int kSounds = 100;
constexpr int kPlaying = 24;
constexpr uint32_t kFrameMs = 16;

std::string TempFolder() {
  static const struct Folder {
    std::string path = std::filesystem::temp_directory_path() / ("sound_bench_" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
  } folder;
  return folder.path;
}

// A 16-bit stereo WAV of a tone, written by libsndfile.
std::string WriteWav(const std::string& name) {
  const std::string path = TempFolder() + "/" + name;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> block(2 * kRate);
  for (int i = 0; i < kRate; ++i) block[2 * i] = block[2 * i + 1] = short((i * 37) % 20000 - 10000);
  for (int s = 0; s < kSeconds; ++s) sf_writef_short(f, block.data(), kRate);
  sf_close(f);
  return path;
}

// The engine's side: a file system over the folder, the cache, the sound
// system on a test clock and 100 sounds on 100 controllers.
struct World {
  plat::FakeClockSource clock;
  ObjCacheMgr cache;
  FileSysBase files;
  DirectoryWin32* folder = nullptr;
  std::vector<Ptr<PlaybackController>> controllers;
  std::vector<std::unique_ptr<Sound>> sounds;

  World() {
    RegisterIntrinsicMetaOperations();
    GetMetaClassDescription<SoundData>();
    for (int i = 0; i < kPlaying; ++i) WriteWav("s" + std::to_string(i) + ".wav");
    folder = new DirectoryWin32(diskpath::ToEnginePath(TempFolder() + "/"), true);
    files.AddSearchDirectory(folder, false);
    files.SetDirectory(FileSysBase::eGameDataDirectory, folder);
    plat::SetClockSource(&clock);
    SoundSystemInitialize();
    SoundSystemUpdate();
    for (int i = 0; i < kSounds; ++i) {
      controllers.emplace_back(new PlaybackController);
      PlaybackController* c = controllers.back().Get();
      c->SetFlag(PlaybackController::kActive | PlaybackController::kPlaying);
      c->SetLength(1000.0f);
      c->mActiveContribution = 1.0f;
      // The playing ones a little way in; the others before their start.
      c->SetTime(i < kPlaying ? 0.01f : 0.0f);
      sounds.emplace_back(std::make_unique<Sound>());
      sounds.back()->SetSoundData(Handle<SoundData>(String(("s" + std::to_string(i % kPlaying) + ".wav").c_str())));
      sounds.back()->SetPlaybackController(c);
    }
    // Started, then unpaused.
    Step();
    Step();
  }
  ~World() {
    sounds.clear();
    controllers.clear();
    cache.Shutdown();
    SoundSystemShutdown();
    plat::SetClockSource(nullptr);
    delete folder;
  }
  void Step() {
    clock.mMilliseconds += kFrameMs;
    for (int i = 0; i < kPlaying; ++i) {
      PlaybackController* c = controllers[i].Get();
      // Keep the controllers where their channels are, looping in the file.
      c->SetTime(c->GetEffectiveTime() + kFrameMs / 1000.0f);
      if (c->GetEffectiveTime() > kSeconds - 2) {
        c->SetTime(0.01f);
        c->SetFlag(PlaybackController::kTimeChanged);
      }
    }
    SoundSystemUpdate();
  }
};

World& GetWorld() {
  static World* world = new World;
  return *world;
}

void BM_SoundSystemUpdate(benchmark::State& state) {
  World& w = GetWorld();
  int playing = 0;
  for (Sound* s = Sound::All().GetHead(); s; s = LinkedList<Sound, 0>::Next(s)) playing += s->mpChannel ? 1 : 0;
  if (playing != kPlaying) state.SkipWithError("not every stream plays");
  for (auto _ : state) w.Step();
  state.counters["playing"] = playing;
}
BENCHMARK(BM_SoundSystemUpdate);

// The peer: the same calls on the library's channels and groups, the same
// frames read with sf_readf_short from files of its own.
void BM_HandWrittenUpdate(benchmark::State& state) {
  World& w = GetWorld();
  std::vector<SNDFILE*> files;
  for (int i = 0; i < kPlaying; ++i) {
    SF_INFO info{};
    files.push_back(sf_open((TempFolder() + "/s" + std::to_string(i) + ".wav").c_str(), SFM_READ, &info));
  }
  std::vector<short> buffer(2 * 4096);
  audio::ChannelGroup* group = GetSoundGroupForFlags(0);
  audio::ChannelGroup* master = nullptr;
  GetSoundSystem()->getMasterChannelGroup(&master);
  const int framesPerStep = kRate * kFrameMs / 1000;
  for (auto _ : state) {
    master->setVolume(1.0f);
    for (int g = 0; g < 4; ++g) group->setVolume(1.0f);
    for (int i = 0; i < kSounds; ++i) {
      float volume = 0;
      group->getVolume(&volume);
      Sound* s = w.sounds[i].get();
      if (!s->mpChannel) continue;
      audio::Sound* sound = s->GetLoadedData()->mpImpl->mpSound;
      audio::OPENSTATE open;
      sound->getOpenState(&open);
      unsigned ms = 0;
      s->mpChannel->getPosition(&ms, audio::TIMEUNIT_MS);
      float frequency = 0;
      sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
      s->mpChannel->setFrequency(frequency);
      s->mpChannel->setVolume(1.0f);
      s->mpChannel->setPaused(false);
      SNDFILE* f = files[i];
      if (sf_readf_short(f, buffer.data(), framesPerStep) < framesPerStep) sf_seek(f, 0, SEEK_SET);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  for (SNDFILE* f : files) sf_close(f);
}
BENCHMARK(BM_HandWrittenUpdate);

// ---- frames through the library against libsndfile alone

struct PullWorld {
  plat::FakeClockSource clock;
  audio::System* system = nullptr;
  std::string path;
  PullWorld() {
    path = WriteWav("pull.wav");
    // The library alone, on the process heap.
    audio::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, audio::MEMORY_ALL);
    plat::SetClockSource(&clock);
    audio::System_Create(&system);
    system->init(24, audio::INIT_NORMAL, nullptr);
  }
};

void BM_FramesThroughLibrary(benchmark::State& state) {
  // Alone in its process part: no engine sound system at the same time.
  static PullWorld* world = [] {
    if (GetSoundSystem()) SoundSystemShutdown();
    return new PullWorld;
  }();
  audio::Sound* sound = nullptr;
  world->system->createStream(world->path.c_str(), audio::LOOP_NORMAL | audio::NONBLOCKING, nullptr, &sound);
  audio::standin::WaitIdle();
  audio::Channel* channel = nullptr;
  world->system->playSound(audio::CHANNEL_FREE, sound, false, &channel);
  int64_t frames = 0;
  for (auto _ : state) {
    world->clock.mMilliseconds += kFrameMs;
    world->system->update();
    frames += kRate * kFrameMs / 1000;
  }
  sound->release();
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesThroughLibrary);

void BM_FramesThroughLibsndfile(benchmark::State& state) {
  const std::string path = WriteWav("peer.wav");
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<short> buffer(2 * 4096);
  const int n = kRate * kFrameMs / 1000;
  int64_t frames = 0;
  for (auto _ : state) {
    if (sf_readf_short(f, buffer.data(), n) < n) sf_seek(f, 0, SEEK_SET);
    benchmark::DoNotOptimize(buffer.data());
    frames += n;
  }
  sf_close(f);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramesThroughLibsndfile);

// ---- voices

constexpr double kVoiceSeconds = 20.0;

// A voice of each speex mode, encoded once: its packets, and a VoiceData
// that reads them from memory.
struct VoiceFixture {
  std::vector<std::string> packets;
  std::string payload;
  int frame = 0;
  int rate = 0;
  int mode = 0;

  std::unique_ptr<VoiceData> MakeVoice() const {
    auto voice = std::make_unique<VoiceData>();
    int32_t at = 0;
    for (const std::string& p : packets) {
      voice->mPacketPositions.Append(at);
      at += int32_t(p.size());
    }
    voice->mAllPacketsSize = at;
    voice->mPacketSamples = frame;
    voice->mSampleRate = rate;
    voice->mMode = mode;
    voice->mLength = float(double(packets.size()) * frame / rate);
    auto* file = new FileInterface_MemBuffer;
    file->SetBuffer(const_cast<char*>(payload.data()), int32_t(payload.size()), 0, false);
    voice->mpFile = file;
    return voice;
  }
};

const VoiceFixture& Voice(int mode) {
  static VoiceFixture fixtures[3];
  VoiceFixture& f = fixtures[mode];
  if (!f.packets.empty()) return f;
  RegisterIntrinsicMetaOperations();
  f.mode = mode;
  f.rate = 8000 << mode;
  void* encoder = speex_encoder_init(speex_lib_get_mode(mode));
  int quality = 8;
  speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &f.frame);
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<int16_t> pcm(size_t(f.frame));
  const int64_t total = int64_t(kVoiceSeconds * f.rate);
  for (int64_t at = 0; at < total; at += f.frame) {
    for (int i = 0; i < f.frame; ++i)
      pcm[size_t(i)] = int16_t(8000.0 * std::sin(double(at + i) * 0.05) * std::sin(double(at + i) * 0.0007));
    speex_bits_reset(&bits);
    speex_encode_int(encoder, pcm.data(), &bits);
    char packet[512];
    const int n = speex_bits_write(&bits, packet, sizeof packet);
    f.packets.emplace_back(packet, size_t(n));
    f.payload.append(packet, size_t(n));
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return f;
}

void BM_VoiceDecodeRange(benchmark::State& state) {
  const VoiceFixture& f = Voice(0);
  auto voice = f.MakeVoice();
  VoiceDecoder decoder;
  voice->CreateDecoder(decoder);
  const int32_t bytes = int32_t(state.range(0));
  const int64_t total = int64_t(f.packets.size()) * f.frame;
  std::vector<int16_t> out(size_t(bytes / 2));
  int64_t samples = 0;
  for (auto _ : state) {
    for (int64_t at = 0; at + bytes / 2 <= total; at += bytes / 2) {
      voice->DecodeRange(decoder, at, at + bytes / 2, out.data(), bytes);
      benchmark::DoNotOptimize(out.data());
      samples += bytes / 2;
    }
  }
  state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceDecodeRange)->Arg(4096)->Arg(16384);

void BM_PlainSpeexLoop(benchmark::State& state) {
  const VoiceFixture& f = Voice(0);
  void* decoder = speex_decoder_init(speex_lib_get_mode(0));
  int on = 1;
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<int16_t> out(size_t(f.frame));
  int64_t samples = 0;
  for (auto _ : state) {
    for (const std::string& p : f.packets) {
      speex_bits_read_from(&bits, const_cast<char*>(p.data()), int(p.size()));
      speex_decode_int(decoder, &bits, out.data());
      benchmark::DoNotOptimize(out.data());
      samples += f.frame;
    }
  }
  speex_bits_destroy(&bits);
  speex_decoder_destroy(decoder);
  state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSpeexLoop);

// 4 KB reads at random places (each a jump: a decoder reset and a partly
// used first packet), as a stream seeking around would read.
void BM_VoiceRandomSeek(benchmark::State& state) {
  const VoiceFixture& f = Voice(int(state.range(0)));
  auto voice = f.MakeVoice();
  VoiceDecoder decoder;
  voice->CreateDecoder(decoder);
  constexpr int32_t kBytes = 4096;
  const int64_t total = int64_t(f.packets.size()) * f.frame;
  std::mt19937 random(7);
  std::vector<int16_t> out(kBytes / 2);
  int64_t samples = 0, reads = 0;
  double held = 0;
  for (auto _ : state) {
    const int64_t at = int64_t(random() % uint32_t(total - kBytes / 2));
    // The read holds the voice-data lock from start to end.
    const auto start = std::chrono::steady_clock::now();
    voice->DecodeRange(decoder, at, at + kBytes / 2, out.data(), kBytes);
    held += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
    samples += kBytes / 2;
    ++reads;
  }
  state.counters["x_realtime"] = benchmark::Counter(double(samples) / f.rate, benchmark::Counter::kIsRate);
  state.counters["lock_us_per_read"] = reads ? held * 1e6 / double(reads) : 0.0;
}
BENCHMARK(BM_VoiceRandomSeek)->Arg(0)->Arg(1)->Arg(2);

} // namespace
