// The sound step and the headless library's frame pull against their peers:
//  - one SoundSystemUpdate over 100 sounds (24 playing streams, the
//    library's channel count; the rest waiting for their start) against a
//    hand-written loop making the same channel calls and pulling the same
//    frames with sf_readf_short;
//  - frames pulled through the library (a stream played on the test clock)
//    against sf_readf_short on the same file.
#include "Platform/Audio/Fmod.h"
#include "Platform/Time/Clock.h"
#include "animation/controller/PlaybackController.h"
#include "meta/IntrinsicMeta.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sndfile.h>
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

} // namespace
