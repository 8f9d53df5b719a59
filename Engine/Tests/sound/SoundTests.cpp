// The sound system, the reverb presets, sound data and sounds on the
// headless sound library, driven by a test clock.
#include "Platform/Audio/Fmod.h"
#include "Platform/Time/Clock.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValueClasses.h"
#include "chore/ChoreAgentInst.h"
#include "chore/ChoreResource.h"
#include "chore/ChoreSoundOperations.h"
#include "core/Timer.h"
#include "scene/SceneTestKit.h"
#include "sound/Sound.h"
#include "sound/SoundData.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/SoundReverbPresets.h"
#include "sound/SoundSystem.h"
#include "sound/types/SoundReverbPreset.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

namespace audio = plat::fmod;
using testsupport::RunPython;

namespace {

const char* kOracle = "Engine/Tests/oracles/audio_fixtures.py";

class SoundTest : public scenetest::SceneFileTest {
protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    GetMetaClassDescription<SoundData>();
    plat::SetClockSource(&mClock);
    audio::standin::Reset();
    GetSoundSettings() = SoundSettings();
    ASSERT_TRUE(SoundSystemInitialize());
    SoundSystemUpdate();
  }
  void TearDown() override {
    FrameClock::SetTimeScale(1.0f);
    mSounds.clear();
    mControllers.clear();
    mCache.Shutdown();
    SoundSystemShutdown();
    plat::SetClockSource(nullptr);
    audio::standin::Reset();
    GetSoundSettings() = SoundSettings();
    SceneFileTest::TearDown();
  }

  void Frame(uint32_t ms = 16) {
    mClock.mMilliseconds += ms;
    SoundSystemUpdate();
  }
  // A silent 16-bit WAV of that many seconds in the data folder.
  void Wav(const std::string& name, double seconds, int rate = 8000) {
    ASSERT_EQ(RunPython({kOracle, "silence", mTemp.Path() + "/" + name, std::to_string(rate), "1",
                         std::to_string(static_cast<int>(seconds * rate))})
                  .exitCode,
              0);
  }
  SoundData* Data(const char* name) { return Handle<SoundData>(String(name)).GetObject(); }

  PlaybackController* Controller(uint32_t flags, float time = 0.0f) {
    mControllers.emplace_back(new PlaybackController);
    PlaybackController* c = mControllers.back().Get();
    c->SetFlag(int32_t(flags) | PlaybackController::kActive | PlaybackController::kPlaying);
    c->SetLength(1000.0f); // room for every time a test places it at
    c->SetTime(time);
    c->mActiveContribution = 1.0f;
    return c;
  }
  Sound* MakeSound(const char* data, PlaybackController* controller) {
    mSounds.emplace_back(std::make_unique<Sound>());
    Sound* s = mSounds.back().get();
    s->SetSoundData(Handle<SoundData>(String(data)));
    s->SetPlaybackController(controller);
    return s;
  }
  // The library calls of one frame.
  std::vector<std::string> LoggedFrame(uint32_t ms = 16) {
    audio::standin::EnableCallLog(true);
    audio::standin::ClearCallLog();
    Frame(ms);
    auto log = audio::standin::CallLog();
    audio::standin::EnableCallLog(false);
    return log;
  }
  static bool Has(const std::vector<std::string>& log, const std::string& call) {
    return std::find(log.begin(), log.end(), call) != log.end();
  }
  static bool HasPrefix(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }

  plat::FakeClockSource mClock;
  std::vector<Ptr<PlaybackController>> mControllers;
  std::vector<std::unique_ptr<Sound>> mSounds;
};

float GroupVolume(uint32_t flags) {
  float v = -1.0f;
  GetSoundGroupForFlags(flags)->getVolume(&v);
  return v;
}

float MasterVolume() {
  audio::ChannelGroup* master = nullptr;
  GetSoundSystem()->getMasterChannelGroup(&master);
  float v = -1.0f;
  master->getVolume(&v);
  return v;
}

int Environment() {
  audio::REVERB_PROPERTIES r{};
  GetSoundSystem()->getReverbProperties(&r);
  return r.Environment;
}

// ---------------------------------------------------------------- system

TEST_F(SoundTest, SetUpMakesFourGroupsUnderTheMasterOnceOnly) {
  SoundSystemShutdown();
  audio::standin::EnableCallLog(true);
  ASSERT_TRUE(SoundSystemInitialize());
  const auto log = audio::standin::CallLog();
  const std::vector<std::string> groups = {"ChannelGroup::addGroup master voice", "ChannelGroup::addGroup master music",
                                           "ChannelGroup::addGroup master ambient",
                                           "ChannelGroup::addGroup master sfx"};
  EXPECT_TRUE(std::search(log.begin(), log.end(), groups.begin(), groups.end()) != log.end());
  EXPECT_TRUE(Has(log, "System::init 24 0"));
  EXPECT_TRUE(Has(log, "System::setSoftwareFormat 48000 2 0 2 1"));
  EXPECT_EQ(audio::standin::DebugLevel(), 0u);
  audio::standin::ClearCallLog();
  EXPECT_TRUE(SoundSystemInitialize());
  EXPECT_TRUE(audio::standin::CallLog().empty());
  Frame();
  EXPECT_EQ(audio::standin::DebugLevel(), 2u);
  // After shutdown the master mute has no system to reach.
  SoundSystemShutdown();
  EXPECT_EQ(audio::standin::DebugLevel(), 1u);
  audio::standin::ClearCallLog();
  SetMasterMute(true);
  EXPECT_TRUE(audio::standin::CallLog().empty());
  ASSERT_TRUE(SoundSystemInitialize());
}

TEST_F(SoundTest, FactorsAndReverbReachTheLibraryEveryFrame) {
  constexpr uint32_t kMusic = 0x10000, kVoice = 0x2000, kAmbient = 0x80000, kSfx = 0;
  Frame();
  for (uint32_t flags : {kMusic, kVoice, kAmbient, kSfx}) EXPECT_EQ(GroupVolume(flags), 1.0f);
  EXPECT_EQ(MasterVolume(), 1.0f);
  struct Case {
    const char* what;
    std::function<void()> change;
    float master, voice, music, ambient, sfx;
    int environment;
  } cases[] = {
      {"music 0.5 x scene music 0.5",
       [] {
         GetSoundSettings().mVolume[3] = 0.5f;
         SetSceneVolumeFactor(3, 0.5f);
       },
       1, 1, 0.25f, 1, 1, -1},
      {"mix and volume of the master and effects",
       [] {
         GetSoundSettings().mMix[0] = 0.5f;
         GetSoundSettings().mVolume[2] = 0.2f;
       },
       0.5f, 1, 0.25f, 1, 0.2f, -1},
      {"the reverb index 9 applies Cave", [] { SetSceneReverbPreset(9); }, 0.5f, 1, 0.25f, 1, 0.2f, 8},
      {"one past the table keeps Cave", [] { SetSceneReverbPreset(27); }, 0.5f, 1, 0.25f, 1, 0.2f, 8},
      {"back to Off", [] { SetSceneReverbPreset(0); }, 0.5f, 1, 0.25f, 1, 0.2f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    Frame();
    EXPECT_FLOAT_EQ(MasterVolume(), c.master);
    EXPECT_FLOAT_EQ(GroupVolume(kVoice), c.voice);
    EXPECT_FLOAT_EQ(GroupVolume(kMusic), c.music);
    EXPECT_FLOAT_EQ(GroupVolume(kAmbient), c.ambient);
    EXPECT_FLOAT_EQ(GroupVolume(kSfx), c.sfx);
    EXPECT_EQ(Environment(), c.environment);
  }
  // Keeping the preset in force is said with no line.
  EXPECT_TRUE(TakeLines().empty());
}

TEST_F(SoundTest, SceneKeysReachTheFactorsThroughTheScene) {
  // The scene drops negative values before they reach the sound system.
  Scene::Hooks().mSetSceneVolume = [](SceneHooks::SceneVolume which, float v) {
    SetSceneVolumeFactor(static_cast<int>(which), v);
  };
  Scene::Hooks().mSetSceneReverb = &SetSceneReverbPreset;
  Scene scene;
  scene.SetAudioMusic(0.5f);
  scene.SetAudioMusic(-1.0f);
  scene.SetAudioReverb(SoundReverbPreset{9});
  scene.SetAudioReverb(SoundReverbPreset{-1});
  Frame();
  EXPECT_FLOAT_EQ(GroupVolume(0x10000), 0.5f);
  EXPECT_EQ(Environment(), 8);
}

TEST_F(SoundTest, FileReadsAnswer22WhenShort) {
  WriteFile("ten.bin", "0123456789");
  const SoundFileCallbacks files = GetSoundFileCallbacks();
  unsigned size = 0;
  void* handle = nullptr;
  ASSERT_EQ(files.mOpen("ten.bin", 0, &size, &handle, nullptr), audio::OK);
  EXPECT_EQ(size, 10u);
  char buffer[16];
  unsigned read = 0;
  EXPECT_EQ(files.mRead(handle, buffer, 4, &read, nullptr), audio::OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(files.mSeek(handle, 6, nullptr), audio::OK);
  EXPECT_EQ(files.mRead(handle, buffer, 8, &read, nullptr), audio::ERR_FILE_EOF);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(files.mClose(handle, nullptr), audio::OK);
  handle = nullptr;
  EXPECT_EQ(files.mOpen("missing.bin", 0, &size, &handle, nullptr), audio::ERR_FILE_NOTFOUND);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(SoundTest, RunningOutOfSoundMemoryForcesOnePurge) {
  Wav("small.wav", 1.0);
  Wav("huge.wav", 17 * 1024 * 1024 / 2 / 8000.0); // more than the 15 MB block
  SoundData* small = Data("small.wav");
  ASSERT_TRUE(small);
  small->mFlags |= SoundData::kSample;
  ASSERT_TRUE(small->GetSound());
  SoundData* huge = Data("huge.wav");
  huge->mFlags |= SoundData::kSample;
  EXPECT_EQ(huge->GetSound(), nullptr);
  EXPECT_TRUE(IsSoundMemoryExhausted());
  ASSERT_TRUE(small->mpImpl);
  Frame();
  EXPECT_FALSE(IsSoundMemoryExhausted());
  EXPECT_EQ(small->mpImpl, nullptr); // idle, and the purge was forced
}

// ---------------------------------------------------------------- reverb

// reverb_presets.csv is the sound library's published presets, copied
// unchanged: one row per preset, the block's fields in order (each pan as
// three columns, Flags in hex). Every field of every row must match exactly.
TEST(SoundReverbPresetTest, TheTableHoldsThePublishedPresets) {
  std::ifstream csv(testsupport::SourcePath("Engine/Tests/oracles/reverb_presets.csv"));
  ASSERT_TRUE(csv);
  const auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
    return out;
  };
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> header = cells(line);
  ASSERT_EQ(header.size(), 33u);
  const std::set<std::string> intFields = {"Instance", "Environment", "Room",  "RoomHF",
                                           "RoomLF",   "Reflections", "Reverb"};
  std::set<std::string> seen;
  int rows = 0;
  while (std::getline(csv, line)) {
    const std::vector<std::string> row = cells(line);
    ASSERT_EQ(row.size(), header.size()) << line;
    const int index = std::stoi(row[0]);
    ASSERT_TRUE(index >= 0 && index < kSoundReverbPresetCount) << line;
    ++rows;
    seen.insert(row[1]);
    SCOPED_TRACE(row[1]);
    EXPECT_EQ(GetSoundReverbPreset(index).mName, String(row[1].c_str()));
    int32_t words[31];
    std::memcpy(words, &GetSoundReverbPreset(index).mProperties, sizeof words);
    for (int f = 0; f < 31; ++f) {
      const std::string& field = header[2 + f];
      const std::string& text = row[2 + f];
      if (field == "Flags") {
        EXPECT_EQ(static_cast<uint32_t>(words[f]), std::stoul(text, nullptr, 16)) << field;
      } else if (intFields.count(field)) {
        EXPECT_EQ(words[f], std::stoi(text)) << field;
      } else {
        float got;
        std::memcpy(&got, &words[f], 4);
        EXPECT_EQ(got, std::strtof(text.c_str(), nullptr)) << field;
      }
    }
  }
  EXPECT_EQ(rows, kSoundReverbPresetCount);
  // The rows whose room size, diffusion or density stand furthest from
  // Generic's were among those compared.
  for (const char* name : {"Padded Cell", "Forest", "Mountains", "Sewer Pipe", "Psychotic"})
    EXPECT_TRUE(seen.count(name)) << name;
  // The rows given with the table, exactly.
  const audio::REVERB_PROPERTIES& off = GetSoundReverbPreset(0).mProperties;
  EXPECT_EQ(GetSoundReverbPreset(0).mName, String("Off"));
  EXPECT_EQ(off.Environment, -1);
  EXPECT_EQ(off.Room, -10000);
  EXPECT_EQ(off.RoomHF, -10000);
  EXPECT_EQ(off.Reflections, -2602);
  EXPECT_EQ(off.Reverb, 200);
  EXPECT_EQ(off.Diffusion, 0.0f);
  EXPECT_EQ(off.Flags, 0x33Fu);
  const audio::REVERB_PROPERTIES& generic = GetSoundReverbPreset(1).mProperties;
  EXPECT_EQ(generic.Room, -1000);
  EXPECT_EQ(generic.RoomHF, -100);
  EXPECT_EQ(generic.DecayTime, 1.49f);
  EXPECT_EQ(generic.DecayHFRatio, 0.83f);
  EXPECT_EQ(generic.ReflectionsDelay, 0.007f);
  EXPECT_EQ(generic.ReverbDelay, 0.011f);
  EXPECT_EQ(generic.AirAbsorptionHF, -5.0f);
  EXPECT_EQ(generic.Diffusion, 100.0f);
  EXPECT_EQ(generic.Flags, 0x3Fu);
  const audio::REVERB_PROPERTIES& psychotic = GetSoundReverbPreset(26).mProperties;
  EXPECT_EQ(GetSoundReverbPreset(26).mName, String("Psychotic"));
  EXPECT_EQ(psychotic.Environment, 25);
  EXPECT_EQ(psychotic.DecayTime, 7.56f);
  EXPECT_EQ(psychotic.ModulationTime, 4.0f);
  EXPECT_EQ(psychotic.ModulationDepth, 1.0f);
  for (int i = 1; i < kSoundReverbPresetCount; ++i) {
    const bool noLimit = i == 9 || i == 18 || i == 21 || i >= 24;
    EXPECT_EQ(GetSoundReverbPreset(i).mProperties.Flags, noLimit ? 0x1Fu : 0x3Fu) << i;
  }
}

// ---------------------------------------------------------------- data

TEST_F(SoundTest, NamesResolveToTheFileThatExists) {
  Wav("step.wav", 0.5);
  WriteFile("door.vox", "voice");
  WriteFile("theme.aud", "audio");
  struct Case {
    const char* name;
    const char* resolved; // null: no object
    const char* backEnd;
  } cases[] = {
      {"door.wav", "door.vox", "vox"},  {"door.vox", "door.vox", "vox"},   {"step.wav", "step.wav", "fmod"},
      {"step.ogg", "step.wav", "fmod"}, {"theme.aud", "theme.aud", "aud"}, {"gone.wav", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle<SoundData> handle{String(c.name)};
    EXPECT_EQ(handle.GetHandleObjectInfo()->ExistsResource(), c.resolved != nullptr);
    SoundData* data = handle.GetObject();
    if (!c.resolved) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    ASSERT_TRUE(data);
    EXPECT_EQ(data->mName, String(c.resolved));
    data->OpenImpl();
    ASSERT_TRUE(data->mpImpl);
    const std::string kind = dynamic_cast<SoundDataVoxImpl*>(data->mpImpl)   ? "vox"
                             : dynamic_cast<SoundDataAudImpl*>(data->mpImpl) ? "aud"
                                                                             : "fmod";
    EXPECT_EQ(kind, c.backEnd);
  }
  // The cache hands names over in lower case; a name ending in upper-case
  // "AUD" is the library's to open.
  SoundData upper(String("LOUD.AUD"));
  upper.OpenImpl();
  EXPECT_TRUE(dynamic_cast<SoundDataFmodImpl*>(upper.mpImpl));
}

// A copy through the type's description names the same file and starts
// closed: the source's back end (its library sound and decoder state) stays
// the source's alone.
TEST_F(SoundTest, ACopyNamesTheSameFileAndOpensItsOwnBackEnd) {
  Wav("step.wav", 0.5);
  SoundData* data = Data("step.wav");
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->GetSound());
  SoundDataImpl* impl = data->mpImpl;
  MetaClassDescription* type = GetMetaClassDescription<SoundData>();
  alignas(SoundData) unsigned char place[sizeof(SoundData)];
  type->CopyConstruct(place, data);
  auto* copy = reinterpret_cast<SoundData*>(place);
  EXPECT_EQ(copy->mName, data->mName);
  EXPECT_EQ(copy->mpImpl, nullptr);
  EXPECT_TRUE(copy->GetSound());
  EXPECT_NE(copy->mpImpl, impl);
  type->Destroy(copy);
  EXPECT_EQ(data->mpImpl, impl);
  EXPECT_TRUE(data->GetSound());
}

TEST_F(SoundTest, AFailedOpenHasNoLengthAndTriesAgain) {
  WriteFile("junk.wav", std::string(300, 'j'));
  SoundData* data = Data("junk.wav");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetLength(), 0.0f);
  EXPECT_FALSE(data->mFlags & SoundData::kLengthKnown);
  EXPECT_EQ(data->GetSound(), nullptr);
  Wav("ok.wav", 1.25);
  SoundData* ok = Data("ok.wav");
  EXPECT_FLOAT_EQ(ok->GetLength(), 1.25f);
  EXPECT_TRUE(ok->mFlags & SoundData::kLengthKnown);
}

// A sound its back end or the library refuses is named in one line with
// the reason, however often it is asked for, and leaves the preparation
// queue so the sounds behind it still open.
TEST_F(SoundTest, ARefusedSoundIsNamedOnceAndLeavesTheQueue) {
  Wav("ok.wav", 1.0);
  std::string wav;
  {
    std::ifstream in(mTemp.Path() + "/ok.wav", std::ios::binary);
    wav.assign(std::istreambuf_iterator<char>(in), {});
  }
  WriteFile("junk.wav", std::string(300, 'j'));
  WriteFile("cut.wav", wav.substr(0, 30));
  WriteFile("short.wav", wav.substr(0, wav.size() - 100)); // would play as if whole
  WriteFile("junk.vox", std::string(300, 'j'));
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"junk.wav", "not a sound format the engine plays"},
               {"cut.wav", "damaged sound data"},
               {"short.wav", "the file ends early"},
               {"junk.vox", "not a meta stream file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundData* data = Data(c.name);
    ASSERT_TRUE(data);
    SoundData* behind = Data("ok.wav");
    data->QueueForPreparation();
    behind->QueueForPreparation();
    TakeLines();
    for (int frame = 0; frame < 4; ++frame) {
      Frame();
      ASSERT_TRUE(testsupport::PollUntil([] { return audio::standin::WaitIdle(0); })) << "the loader never went idle";
    }
    EXPECT_EQ(SoundDataPreparationQueue().GetCount(), 0);
    EXPECT_EQ(data->GetSound(), nullptr);
    EXPECT_EQ(data->GetLength(), 0.0f);
    EXPECT_EQ(data->GetSound(), nullptr);
    int naming = 0;
    for (const scenetest::ConsoleCapture::Line& line : mConsole.Lines())
      if (line.level == 0 && line.text.find(c.name) != std::string::npos) {
        ++naming;
        EXPECT_NE(line.text.find(c.reason), std::string::npos) << line.text;
      }
    EXPECT_EQ(naming, 1);
    EXPECT_NE(behind->GetSound(), nullptr);
  }
}

TEST_F(SoundTest, OneQueuedSoundIsPreparedPerFrame) {
  Wav("a.wav", 1.0);
  Wav("b.wav", 1.0);
  SoundData* a = Data("a.wav");
  SoundData* b = Data("b.wav");
  a->QueueForPreparation();
  b->QueueForPreparation();
  a->QueueForPreparation();
  EXPECT_EQ(SoundDataPreparationQueue().GetCount(), 2);
  Frame();
  EXPECT_TRUE(a->mpImpl);
  EXPECT_FALSE(b->mpImpl);
  ASSERT_TRUE(testsupport::PollUntil([] { return audio::standin::WaitIdle(0); })) << "the loader never went idle";
  Frame(); // a is ready and leaves; b starts opening
  EXPECT_FALSE(a->mFlags & SoundData::kQueued);
  EXPECT_TRUE(b->mpImpl);
  ASSERT_TRUE(testsupport::PollUntil([] { return audio::standin::WaitIdle(0); })) << "the loader never went idle";
  Frame();
  EXPECT_EQ(SoundDataPreparationQueue().GetCount(), 0);
}

TEST_F(SoundTest, ThePurgeReleasesIdleDataOldestFirst) {
  // Three samples of 4.4 MB each: 13.2 MB in the library.
  const char* names[3] = {"first.wav", "second.wav", "third.wav"};
  for (const char* name : names) Wav(name, 100.0, 22050);
  auto open = [&] {
    std::vector<SoundData*> data;
    for (const char* name : names) {
      SoundData* d = Data(name);
      d->mFlags |= SoundData::kSample;
      EXPECT_TRUE(d->GetSound());
      d->BeginUse(); // in order of last use
      --d->mUseCount;
      data.push_back(d);
    }
    return data;
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<SoundData*>&)> before;
    bool force;
    std::vector<bool> kept;
  } cases[] = {
      {"the oldest goes, then the library is below 12 MB", nullptr, false, {false, true, true}},
      {"playing data is never released", [](auto& d) { d[0]->mUseCount = 1; }, false, {true, false, true}},
      {"held data is skipped", [](auto& d) { d[0]->mFlags |= SoundData::kHeld; }, false, {true, false, true}},
      {"forced: every idle one", [](auto& d) { d[1]->mUseCount = 1; }, true, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SoundData*> data = open();
    int current = 0;
    audio::Memory_GetStats(&current, nullptr);
    EXPECT_GT(current, 13000000);
    if (c.before) c.before(data);
    EXPECT_GT(SoundDataPurge(c.force), 4000000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(data[i]->mpImpl != nullptr, c.kept[i]) << names[i];
    for (SoundData* d : data) {
      d->mUseCount = 0;
      d->mFlags &= ~SoundData::kHeld;
      d->DestroyBackEnd();
    }
  }
}

// ---------------------------------------------------------------- sounds

TEST_F(SoundTest, SoundsFollowTheirControllers) {
  Wav("ten.wav", 10.0);
  Wav("short.wav", 0.8);
  Wav("loop.wav", 4.0);
  constexpr uint32_t kJump = PlaybackController::kTimeChanged;

  // A 10 s sound: nothing at t = 0, a channel from t = 0.001 without a seek.
  PlaybackController* c = Controller(0);
  Sound* s = MakeSound("ten.wav", c);
  auto log = LoggedFrame();
  EXPECT_FALSE(s->mpChannel);
  c->SetTime(0.001f);
  log = LoggedFrame();
  ASSERT_TRUE(s->mpChannel);
  EXPECT_FALSE(HasPrefix(log, "Channel::setPosition"));
  EXPECT_TRUE(Has(log, "Channel::setVolume 1"));
  // A jump from 2 s to 6 s: seek, volume, done; the flag is cleared.
  c->SetTime(6.0f);
  c->SetFlag(kJump);
  log = LoggedFrame();
  EXPECT_TRUE(Has(log, "Channel::setPosition 6000"));
  EXPECT_FALSE(HasPrefix(log, "Channel::setPaused"));
  EXPECT_FALSE(c->HasFlag(kJump));
  // Past the end of the data: stopped.
  c->SetTime(10.5f);
  Frame();
  EXPECT_FALSE(s->mpChannel);

  // Set to 9.7 s: outside the window, no start; the flag cleared.
  PlaybackController* late = Controller(kJump, 9.7f);
  Sound* lateSound = MakeSound("ten.wav", late);
  Frame();
  EXPECT_FALSE(lateSound->mpChannel);
  EXPECT_FALSE(late->HasFlag(kJump));

  // A 0.8 s sound starts up to 0.68 s only.
  PlaybackController* shortC = Controller(0, 0.69f);
  Sound* shortSound = MakeSound("short.wav", shortC);
  Frame();
  EXPECT_FALSE(shortSound->mpChannel);
  shortC->SetTime(0.67f);
  Frame();
  EXPECT_TRUE(shortSound->mpChannel);
}

TEST_F(SoundTest, DriftResynchronisesMusicButNotVoicesOrPitchedSounds) {
  Wav("ten.wav", 10.0);
  struct Case {
    const char* what;
    uint32_t flags;
    float pitch;
    bool resync;
  } cases[] = {
      {"music at pitch 1", PlaybackController::kSoundMusic, 1.0f, true},
      {"a voice", PlaybackController::kSoundVoice, 1.0f, false},
      {"music at pitch 1.2", PlaybackController::kSoundMusic, 1.2f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PlaybackController* c = Controller(k.flags, 3.0f);
    c->mActiveContribution = 0.5f;
    Sound* s = MakeSound("ten.wav", c);
    auto log = LoggedFrame(); // starts at 0 s, without a seek
    ASSERT_TRUE(s->mpChannel);
    EXPECT_FALSE(HasPrefix(log, "Channel::setPosition"));
    s->mPitch = k.pitch;
    c->SetTime(3.7f);
    s->mpChannel->setPosition(3000, audio::TIMEUNIT_MS);
    log = LoggedFrame();
    EXPECT_EQ(Has(log, "Channel::setPosition 3700"), k.resync);
    EXPECT_TRUE(
        Has(log, k.flags & PlaybackController::kSoundVoice ? "Channel::setVolume 1" : "Channel::setVolume 0.5"));
    mSounds.clear();
  }
}

TEST_F(SoundTest, LoopPointsGroupVolumesAndTimeScaleStopOrSpareChannels) {
  Wav("loop.wav", 4.0);
  Wav("ten.wav", 10.0);
  // Channel at 3.8 s, controller at 0.2 s: the loop point, no resync.
  PlaybackController* c = Controller(PlaybackController::kLooping | PlaybackController::kSoundMusic, 1.0f);
  Sound* s = MakeSound("loop.wav", c);
  Frame();
  ASSERT_TRUE(s->mpChannel);
  s->mpChannel->setPosition(3800, audio::TIMEUNIT_MS);
  c->SetTime(0.2f);
  auto log = LoggedFrame(0);
  EXPECT_FALSE(HasPrefix(log, "Channel::setPosition"));
  // Music at volume 0: stopped and not started again.
  GetSoundSettings().mVolume[3] = 0.0f;
  Frame();
  EXPECT_FALSE(s->mpChannel);
  Frame();
  EXPECT_FALSE(s->mpChannel);
  GetSoundSettings().mVolume[3] = 1.0f;
  Frame(); // the group takes the volume in this frame's step
  Frame();
  EXPECT_TRUE(s->mpChannel);
  // A game time scale of 0.005: playing sounds stop, waiting ones wait.
  PlaybackController* waiting = Controller(0, 1.0f);
  FrameClock::SetTimeScale(0.005f);
  Sound* w = MakeSound("ten.wav", waiting);
  Frame();
  EXPECT_FALSE(s->mpChannel);
  EXPECT_FALSE(w->mpChannel);
  FrameClock::SetTimeScale(1.0f);
  Frame();
  EXPECT_TRUE(w->mpChannel);
}

TEST_F(SoundTest, PlayIdsVoiceLinesAndPlayOut) {
  Wav("ten.wav", 10.0);
  Wav("last.wav", 10.0);
  // A stream plays on one channel at a time: these play a sample.
  Data("ten.wav")->mFlags |= SoundData::kSample;
  // A then B on the same data: B's id is larger; A does not restart while
  // B holds the data's last play id.
  PlaybackController* ca = Controller(0, 1.0f);
  PlaybackController* cb = Controller(0, 1.0f);
  Sound* a = MakeSound("ten.wav", ca);
  Frame();
  Sound* b = MakeSound("ten.wav", cb);
  Frame();
  ASSERT_TRUE(a->mpChannel && b->mpChannel);
  EXPECT_GT(b->mPlayId, a->mPlayId);
  a->mbStopRequested = true;
  Frame(); // stopped
  Frame(); // not started again
  EXPECT_FALSE(a->mpChannel);
  // Once B stops, A may start again.
  b->mbStopRequested = true;
  Frame();
  Frame();
  EXPECT_TRUE(a->mpChannel);

  // A voice line whose channel ended does not start again; other sounds do.
  for (uint32_t flags : {uint32_t(PlaybackController::kSoundVoice), 0u}) {
    PlaybackController* c = Controller(flags, 1.0f);
    Sound* s = MakeSound("ten.wav", c);
    Frame();
    ASSERT_TRUE(s->mpChannel);
    audio::standin::MakeVirtual(s->mpChannel); // not ended: stopped, then started again
    s->mbChannelEnded = true;
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(s->mpChannel != nullptr, flags == 0) << flags;
  }

  // Stopping 0.3 s before the end lets a non-looping sound play out.
  PlaybackController* c = Controller(0, 9.0f);
  Sound* s = MakeSound("last.wav", c);
  Frame(); // started paused
  Frame(); // unpaused by the follow path
  ASSERT_TRUE(s->mpChannel);
  audio::Channel* channel = s->mpChannel;
  channel->setPosition(9700, audio::TIMEUNIT_MS);
  s->Stop();
  c->mActiveContribution = 0.0f; // the sound does not start again
  bool playing = false;
  EXPECT_EQ(channel->isPlaying(&playing), audio::OK);
  EXPECT_TRUE(playing);
  Frame(400);
  EXPECT_EQ(channel->isPlaying(&playing), audio::ERR_INVALID_HANDLE);
}

TEST_F(SoundTest, ReverbSendsWithoutASceneReachVoicesOnly) {
  Wav("ten.wav", 10.0);
  struct Case {
    const char* what;
    uint32_t flags;
    int room;
  } cases[] = {
      {"a voice: full send", PlaybackController::kSoundVoice, 0},
      {"an effect: off", 0, -10000},
      {"music: off", PlaybackController::kSoundMusic, -10000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PlaybackController* c = Controller(k.flags, 1.0f);
    Sound* s = MakeSound("ten.wav", c);
    Frame();
    ASSERT_TRUE(s->mpChannel);
    audio::REVERB_CHANNELPROPERTIES p{};
    s->mpChannel->getReverbProperties(&p);
    EXPECT_EQ(p.Flags, 0x17u);
    EXPECT_EQ(p.Room, k.room);
    mSounds.clear();
  }
}

// In a scene the send follows the scene agent's keys: "Scene Audio
// Reverb" holds a preset choice (as the scene binds it), and -1 turns the
// send off.
TEST_F(SoundTest, ReverbSendsInASceneFollowTheSceneAgentsKeys) {
  Wav("ten.wav", 10.0);
  auto* scene = new Scene();
  scene->SetName("room.scene");
  mCache.AddCachedObject("room.scene", scene);
  Ptr<Agent> own = scene->CreateAgent("room.scene", Handle<PropertySet>(), Vector3(), Quaternion(), false);
  ASSERT_EQ(scene->GetSceneAgent(), own.Get());
  PropertySet* props = own->GetAgentProps().GetObject();
  ASSERT_NE(props, nullptr);
  struct Case {
    const char* what;
    int32_t preset; // -2: no key
    float scale;    // below 0: no key
    int room;
  } cases[] = {
      {"no keys: full send", -2, -1.0f, 0},
      {"preset -1: off", -1, -1.0f, -10000},
      {"preset -1 outweighs a scale", -1, 0.5f, -10000},
      {"a preset and scale 0.25", 3, 0.25f, -7500},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    props->RemoveKey(Symbol("Scene Audio Reverb"), true);
    props->RemoveKey(Symbol("Scene Audio Reverb Scale"), true);
    const SoundReverbPreset preset{k.preset};
    if (k.preset != -2) props->SetKeyValue(Symbol("Scene Audio Reverb"), &preset, true);
    if (k.scale >= 0.0f) props->SetKeyValue(Symbol("Scene Audio Reverb Scale"), &k.scale, true);
    PlaybackController* c = Controller(0, 1.0f);
    c->SetScene(scene);
    Sound* s = MakeSound("ten.wav", c);
    Frame();
    ASSERT_TRUE(s->mpChannel);
    audio::REVERB_CHANNELPROPERTIES p{};
    s->mpChannel->getReverbProperties(&p);
    EXPECT_EQ(p.Room, k.room);
    mSounds.clear();
  }
  own = nullptr;
}

TEST_F(SoundTest, ControllersCompletingOrFreedUnderAPlayingSound) {
  Wav("ten.wav", 10.0);
  // Completion releases the sound and takes its callback off the list.
  PlaybackController* c = Controller(0, 1.0f);
  Sound* s = MakeSound("ten.wav", c);
  Frame();
  ASSERT_TRUE(s->mpChannel);
  c->Complete();
  EXPECT_FALSE(s->mpChannel);
  EXPECT_FALSE(s->mpController);
  EXPECT_EQ(c->mCompletionCallbacks.GetCount(), 0);
  // A sound moved to a second controller leaves nothing on the first.
  PlaybackController* first = Controller(0, 1.0f);
  PlaybackController* second = Controller(0, 1.0f);
  Sound* moved = MakeSound("ten.wav", first);
  moved->SetPlaybackController(second);
  EXPECT_EQ(first->mCompletionCallbacks.GetCount(), 0);
  mSounds.clear();
  first->Complete(); // would call a freed sound
  EXPECT_EQ(second->mCompletionCallbacks.GetCount(), 0);
  // A sound owned by its controller goes with it.
  Ptr<PlaybackController> owner(new PlaybackController);
  owner->SetFlag(PlaybackController::kActive);
  owner->SetLength(1000.0f);
  owner->SetTime(1.0f);
  owner->mActiveContribution = 1.0f;
  auto* owned = new Sound;
  owned->SetSoundData(Handle<SoundData>(String("ten.wav")));
  owned->SetPlaybackController(owner.Get());
  owner->AddObjData(owned, Symbol("anon00000001"));
  Frame();
  EXPECT_TRUE(owned->mpChannel);
  owned->mpController = nullptr; // the cycle a chore breaks by completing
  owner = nullptr;
  PlaybackController::PurgeUnreferenced();
  EXPECT_EQ(Sound::All().GetCount(), 0);
  // A copy joins the list itself and starts without a channel.
  PlaybackController* cc = Controller(0, 1.0f);
  Sound* original = MakeSound("ten.wav", cc);
  Frame();
  {
    Sound copy(*original);
    EXPECT_EQ(Sound::All().GetCount(), 2);
    EXPECT_FALSE(copy.mpChannel);
  }
  EXPECT_TRUE(original->mpChannel);
  EXPECT_EQ(Sound::All().GetCount(), 1);
}

TEST_F(SoundTest, ChoreTracksMakeSoundsTheirControllersOwn) {
  RegisterChoreSoundOperations();
  Wav("ten.wav", 10.0);
  Wav("eight.wav", 8.0);
  SoundData* data = Data("ten.wav");
  ASSERT_TRUE(data);
  MetaClassDescription* soundType = GetMetaClassDescription<Sound>();
  // A track whose "pitch" is a float, and one whose "pitch" is not.
  ChoreResource track;
  KeyframedValue<float>* pitch = track.AddControlValue(Symbol("pitch"), 1);
  pitch->mSamples.Resize(1);
  pitch->mSamples[0].mValue = 1.5f;
  ChoreResource oddTrack;
  oddTrack.GetControlAnimation().mValues.Append(Ptr<AnimationValueInterfaceBase>(new SingleValue<Transform>()));
  oddTrack.GetControlAnimation().mValues[0]->mName = Symbol("pitch");

  ChoreAgentInst instance;
  instance.mpCurrentResource = &track;
  auto create = [&] {
    return PerformMetaOperation(data, GetMetaClassDescription<SoundData>(), nullptr, eMetaOperation_CreateValue,
                                &instance);
  };
  // Without a track controller nothing would own a sound.
  EXPECT_EQ(create(), eMetaOpDone);
  EXPECT_EQ(Sound::All().GetCount(), 0);

  PlaybackController* c = Controller(0, 1.0f);
  instance.mpCurrentResourceController = c;
  EXPECT_EQ(create(), eMetaOpDone);
  ASSERT_EQ(c->GetObjDataCount(), 1);
  ASSERT_EQ(c->mpObjDataHead->mpType, soundType);
  auto* sound = static_cast<Sound*>(c->mpObjDataHead->mpObject);
  EXPECT_EQ(Sound::All().GetCount(), 1);
  EXPECT_EQ(sound->mpController.Get(), c);
  EXPECT_EQ(sound->GetLoadedData(), data);
  EXPECT_TRUE(data->mFlags & SoundData::kQueued);
  EXPECT_EQ(sound->mpPitchValue, pitch);
  EXPECT_EQ(c->mCompletionCallbacks.GetCount(), 1);
  // Named "anon" and a running count in eight upper-case hexadecimal digits.
  auto name = [](uint32_t n) {
    std::ostringstream text;
    text << "anon" << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << n;
    return Symbol(text.str().c_str());
  };
  uint32_t count = 0;
  for (uint32_t n = 1; n < 4096 && !count; ++n)
    if (c->FindObjData(name(n), soundType) == sound) count = n;
  ASSERT_NE(count, 0u);

  PlaybackController* other = Controller(0, 1.0f);
  instance.mpCurrentResource = &oddTrack;
  instance.mpCurrentResourceController = other;
  // Another file: a stream plays on one channel at a time.
  data = Data("eight.wav");
  EXPECT_EQ(create(), eMetaOpDone);
  auto* plain = static_cast<Sound*>(other->FindObjData(name(count + 1), soundType));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->mpPitchValue, nullptr);

  // Nothing plays until the controllers' time is in the sounds; then the
  // pitch value sets the frequency.
  EXPECT_FALSE(sound->mpChannel);
  Frame();
  Frame();
  ASSERT_TRUE(sound->mpChannel && plain->mpChannel);
  float frequency = 0.0f;
  sound->mpChannel->getFrequency(&frequency);
  EXPECT_EQ(frequency, 12000.0f);
  plain->mpChannel->getFrequency(&frequency);
  EXPECT_EQ(frequency, 8000.0f);

  // Completion stops and lets go; the sounds go with their controllers.
  c->Complete();
  other->Complete();
  EXPECT_FALSE(sound->mpChannel);
  EXPECT_EQ(sound->mpPitchValue, nullptr);
  instance.mpCurrentResourceController = nullptr;
  mControllers.clear();
  PlaybackController::PurgeUnreferenced();
  EXPECT_EQ(Sound::All().GetCount(), 0);
}

} // namespace
