#pragma once
// A data folder with the sound system up on the headless library and a test
// clock; voice and audio fixtures made by the python oracle.
#include "Platform/Audio/Fmod.h"
#include "Platform/Time/Clock.h"
#include "scene/SceneTestKit.h"
#include "sound/SoundData.h"
#include "sound/SoundSystem.h"
#include "sound/VoiceData.h"

#include <sstream>
#include <string>
#include <vector>

namespace soundtest {

class SoundFileTest : public scenetest::SceneFileTest {
protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    GetMetaClassDescription<SoundData>();
    plat::SetClockSource(&mClock);
    plat::fmod::standin::Reset();
    ASSERT_TRUE(SoundSystemInitialize());
  }
  void TearDown() override {
    mCache.Shutdown();
    SoundSystemShutdown();
    plat::SetClockSource(nullptr);
    plat::fmod::standin::Reset();
    VoiceData::ForgetDecodeCache(nullptr);
    SceneFileTest::TearDown();
  }

  std::string Path(const std::string& name) { return mTemp.Path() + "/" + name; }
  // Runs Engine/Tests/oracles/voice_fixtures.py; the numbers it prints
  // ("word N word N ...").
  std::vector<long> Oracle(std::vector<std::string> args) {
    args.insert(args.begin(), "Engine/Tests/oracles/voice_fixtures.py");
    auto result = testsupport::RunPython(args);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    std::istringstream in(result.out);
    std::vector<long> numbers;
    std::string word;
    long n;
    while (in >> word >> n) numbers.push_back(n);
    return numbers;
  }

  plat::FakeClockSource mClock;
};

} // namespace soundtest
