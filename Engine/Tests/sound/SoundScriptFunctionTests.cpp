// The sound and audio script functions on the headless sound library and a
// test clock.
#include "../script/ScriptRunKit.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "core/Timer.h"
#include "script/ScriptManager.h"
#include "scriptvm/ScriptVMAux.h"
#include "sound/Sound.h"
#include "sound/SoundScriptFunctions.h"
#include "sound/SoundTestKit.h"

#include <cstdio>
#include <cstdlib>

namespace {

class SoundScripts : public soundtest::SoundFileTest {
protected:
  void SetUp() override {
    SoundFileTest::SetUp();
    InstallPlaybackControllerHooks();
    RegisterSoundScriptFunctions();
    RegisterAudioScriptFunctions();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    // door: a voice and no wav, so the name resolves to door.vox.
    Oracle({"vox", Path("door.vox"), "0", "0.6", "4", "plain"});
    Oracle({"vox", Path("hello.vox"), "0", "3", "4", "plain"});
    Oracle({"aud", Path("theme.aud"), "0.5", "11025", "theme.wav"});
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    PlaybackController::KillAll();
    PlaybackController::PurgeUnreferenced();
    SoundFileTest::TearDown();
  }

  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  // One frame of the loop's order: controllers, sounds, script threads.
  void Frame(uint32_t ms = 50) {
    mClock.mMilliseconds += ms;
    PlaybackController::AdvanceAll(ms / 1000.0f, ms / 1000.0f);
    SoundSystemUpdate();
    ScriptManager::Update(ms / 1000.0f);
  }
  // The newest sound whose data resolved to that file, or null.
  static Sound* SoundOf(const char* file) {
    Sound* found = nullptr;
    for (Sound* s = Sound::All().GetHead(); s; s = LinkedList<Sound, 0>::Next(s))
      if (s->GetLoadedData() && s->GetLoadedData()->mName == file) found = s;
    return found;
  }

  lua_State* L = nullptr;
};

TEST_F(SoundScripts, PlayFunctionsStartTheirSoundsAsEachAreaSays) {
  struct Case {
    const char* call;
    const char* file;
    bool returnsController;
    float contribution;
    bool voiceFlag;
    bool anonymous;
  } cases[] = {
      {"SoundPlay('door')", "door.vox", true, 1.0f, false, false},
      {"SoundPlayNoReturn('door', 0.25)", "door.vox", false, 0.25f, false, false},
      {"AudioPlay('theme', 0.5)", "theme.aud", true, 0.5f, false, true},
      {"VoicePlay('hello', 1, true)", "hello.vox", true, 1.0f, true, true},
      {"VoicePlay('hello')", "hello.vox", true, 1.0f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Anonymous names come from one run-wide count: the next is one past this.
    const uint32_t count = std::strtoul(NextAnonymousObjDataName().c_str() + 4, nullptr, 16);
    EXPECT_EQ(Run(std::string("results = {") + c.call + "}"), "");
    EXPECT_EQ(Eval("#results .. type(results[1])"), c.returnsController ? "1table" : "0nil");
    Sound* sound = SoundOf(c.file);
    ASSERT_NE(sound, nullptr);
    PlaybackController* controller = sound->mpController.Get();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->IsPlaying());
    EXPECT_FLOAT_EQ(controller->mContribution, c.contribution);
    EXPECT_EQ(controller->HasFlag(PlaybackController::kSoundVoice), c.voiceFlag);
    EXPECT_GT(controller->GetLength(), 0.0f);
    EXPECT_EQ(controller->GetObjData<Sound>(Symbol(), false) == sound, !c.anonymous);
    char anon[16];
    std::snprintf(anon, sizeof anon, "anon%08X", count + 1);
    EXPECT_EQ(controller->GetObjData<Sound>(Symbol(anon), false) == sound, c.anonymous);
  }
  for (const char* missing : {"SoundPlay('nothing')", "AudioPlay('nothing')", "VoicePlay('nothing')"})
    EXPECT_EQ(Eval(missing), "nil") << missing;
  // A name cut at a NUL would stand for another sound: refused with a line.
  EXPECT_EQ(Eval("SoundPlay('door\\0.wav')"), "nil");
  EXPECT_TRUE(mConsole.Has("SoundPlay: \"door\\0.wav\" holds a NUL byte; no resource used"));
}

TEST_F(SoundScripts, FadeInPitchAndVoiceLength) {
  EXPECT_EQ(Run("c = SoundPlay('hello', 0.5, 2)"), "");
  PlaybackController* faded = SoundOf("hello.vox")->mpController.Get();
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_NEAR(faded->mContribution, 0.25f, 0.03f);
  for (int i = 0; i < 22; ++i) Frame();
  EXPECT_FLOAT_EQ(faded->mContribution, 0.5f);

  EXPECT_EQ(Run("SoundSetPitch(c, 1.5)"), "");
  EXPECT_FLOAT_EQ(SoundOf("hello.vox")->mPitch, 1.5f);
  EXPECT_EQ(Run("a = AudioPlay('theme') SoundSetPitch(a, 1.5)"), "");
  EXPECT_FLOAT_EQ(SoundOf("theme.aud")->mPitch, 1.0f) << "audio sounds are attached under other names";
  // A resource of another type is reported (from a script thread).
  ScriptManager::PushHandle(L, Handle<SoundData>(String("door.vox")));
  lua_setglobal(L, "resource");
  ScriptManager::StartThreadFromString("SoundSetPitch(resource, 2)");
  EXPECT_TRUE(mConsole.Has("ScriptObject is not of requested type."));

  // The oracle's voice holds whole packets of 20 ms past the 3 s asked. A
  // name takes the voice extension in place of any other; a voice no
  // folder holds is 0, without a line.
  mConsole.Clear();
  for (const char* name : {"hello.vox", "hello", "hello.wav", "HELLO.Vox", "missing.vox", "missing"}) {
    SCOPED_TRACE(name);
    const float length = std::stof(Eval(std::string("GetVoiceLength('") + name + "')"));
    if (std::string(name).starts_with("missing")) {
      EXPECT_EQ(length, 0.0f);
    } else {
      EXPECT_GE(length, 3.0f);
      EXPECT_LT(length, 3.1f);
    }
  }
  for (const auto& l : mConsole.Lines()) ADD_FAILURE() << l.level << " [" << l.channel << "] " << l.text;
  // A name cut at a NUL would stand for another voice: refused with a line.
  EXPECT_EQ(Eval("GetVoiceLength('hello.vox\\0x')"), "0");
  EXPECT_TRUE(mConsole.Has("GetVoiceLength: \"hello.vox\\0x\" holds a NUL byte; no resource used"));
  // Playing it after asking its length still finds it as sound data.
  EXPECT_EQ(Eval("type(VoicePlay('hello'))"), "table");
}

TEST_F(SoundScripts, WaitingFunctionsResumeAfterTheEnd) {
  struct Case {
    const char* call;
    const char* file;
  } cases[] = {{"SoundPlayAndWait('door')", "door.vox"},
               {"AudioPlayAndWait('theme')", "theme.aud"},
               {"VoicePlayAndWait('hello', 1, true)", "hello.vox"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Run("done = false"), "");
    ScriptManager::StartThreadFromString(String((std::string(c.call) + " done = true").c_str()));
    Frame();
    EXPECT_EQ(Eval("done"), "false");
    const float length = SoundOf(c.file)->mpController->GetLength();
    int frames = 0;
    while (Eval("done") == "false" && frames < 200) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(Eval("done"), "true");
    EXPECT_GE(frames * 0.05f, length - 0.1f) << "resumed before the end";
  }
  EXPECT_EQ(Run("done = false"), "");
  ScriptManager::StartThreadFromString(
      "SoundPlayAndWait('nothing') AudioPlayAndWait('nothing') "
      "VoicePlayAndWait('nothing') done = true");
  Frame();
  EXPECT_EQ(Eval("done"), "true") << "a name that does not load returns at once";
}

} // namespace
