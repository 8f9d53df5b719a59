// The controller and animation binding areas through the script host: the
// controller functions' answers, waits and reports, and animations made on
// disk, queried, cleared and played on agents.
#include "../scene/SceneTestKit.h"
#include "../script/ScriptRunKit.h"
#include "animation/AnimationTypes.h"
#include "animation/ControllerScriptFunctions.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/AnimationScriptFunctions.h"
#include "animation/agents/Mover.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/SingleValue.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "script/ScriptManager.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class AnimationScripts : public scenetest::SceneFileTest {
protected:
  void SetUp() override {
    SceneFileTest::SetUp();
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    InstallAnimationAgentHooks();
    RegisterControllerScriptFunctions();
    RegisterAnimationScriptFunctions();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
    mConsole.Clear();
  }
  void TearDown() override {
    ScriptManager::DestroyState();
    mHeld.clear();
    if (mAgent) Agent::Delete(mAgent);
    PlaybackController::KillAll();
    PlaybackController::PurgeUnreferenced();
    GetControllerScriptHooks() = ControllerScriptHooks();
    SceneFileTest::TearDown();
  }

  std::string Run(const std::string& code) { return scripttest::RunScript(L, code); }
  std::string Eval(const std::string& expression) { return scripttest::EvalScript(L, expression); }
  // A played controller of that length, named by a script global.
  PlaybackController* Global(const char* name, float length = 1.0f) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->SetLength(length);
    c->Play();
    ScriptPushPlaybackController(L, c.Get());
    lua_setglobal(L, name);
    mHeld.push_back(c);
    return c.Get();
  }
  void Frame(uint32_t ms = 100) {
    PlaybackController::AdvanceAll(ms / 1000.0f, ms / 1000.0f);
    ScriptManager::Update(ms / 1000.0f);
  }
  // Runs the text in a script thread that sets done when it returns.
  void Thread(const std::string& code) {
    EXPECT_EQ(Run("done = false"), "");
    ScriptManager::StartThreadFromString(String((code + " done = true").c_str()));
  }

  lua_State* L = nullptr;
  Ptr<Agent> mAgent;
  std::vector<Ptr<PlaybackController>> mHeld; // what a game's owner would hold
};

TEST_F(AnimationScripts, ControllerFunctionsAnswerAsTheirTableSays) {
  PlaybackController* c = Global("c");
  struct Case {
    const char* code; // run, then expression evaluated
    const char* expression;
    const char* expected;
  } cases[] = {
      {"ControllerSetVoice(c, true) ControllerSetLanguage(c, false)", "tostring(ControllerGetPriority(c))", "0"},
      {"ControllerSetContribution(c, 0.5) ControllerFadeTo(c, 2, 0.5, true)",
       "ControllerGetContribution(c) .. tostring(ControllerIsPaused(c))", "0.5true"},
      {"ControllerPlay(c) ControllerFadeTo(c, 0, 1)", "ControllerGetContribution(c)", "1"},
      {"ControllerPause(c) ControllerFadeIn(c)", "tostring(ControllerIsPaused(c))", "false"},
      {"ControllerSetPriority(c, -2.7)", "ControllerGetPriority(c)", "-2"},
      {"ControllerSetTime(c, 0.25)", "ControllerGetTime(c)", "0.25"},
      {"", "tostring(ControllerGetParent(c) == c) .. tostring(ControllerGetParent(c, false))", "truenil"},
      {"", "ControllerGetTime(1) .. ControllerGetContribution(1)", "00"},
      {"", "tostring(ControllerGetLength(1)) .. tostring(ControllerGetPriority(1))", "nilnil"},
      {"ControllerSetLength(c, 4)", "ControllerGetLength(c)", "4"},
      {"", "tostring(ControllerGetChore(c))", "nil"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    EXPECT_EQ(Run(k.code), "");
    EXPECT_EQ(Eval(k.expression), k.expected);
  }
  EXPECT_FALSE(c->HasFlag(PlaybackController::kSoundVoice));
  EXPECT_TRUE(c->HasFlag(PlaybackController::kTimeChanged));
  // The flag setters, each on and off.
  const std::pair<const char*, int32_t> flags[] = {{"ControllerSetLooping", PlaybackController::kLooping},
                                                   {"ControllerSetEndPause", PlaybackController::kPauseAtEnd},
                                                   {"ControllerDisableTimeSync", PlaybackController::kUnscaledTime},
                                                   {"ControllerSetVoice", PlaybackController::kSoundVoice},
                                                   {"ControllerSetMusic", PlaybackController::kSoundMusic},
                                                   {"ControllerSetAmbient", PlaybackController::kSoundAmbient},
                                                   {"ControllerDrift", PlaybackController::kNoLeakCheck}};
  for (const auto& [function, flag] : flags) {
    SCOPED_TRACE(function);
    EXPECT_EQ(Run(std::string(function) + "(c, true)"), "");
    EXPECT_TRUE(c->HasFlag(flag));
    EXPECT_EQ(Run(std::string(function) + "(c, false)"), "");
    EXPECT_FALSE(c->HasFlag(flag));
  }
  // A parent's root; the newest of two names.
  PlaybackController* child = Global("child");
  child->SetParent(Ptr<PlaybackController>(c));
  EXPECT_EQ(Eval("tostring(ControllerGetParent(child) == c)"), "true");
  EXPECT_EQ(Run("ControllerSetName(c, 'twin') ControllerSetName(child, 'Twin')"), "");
  EXPECT_EQ(Eval("tostring(ControllerFind('TWIN') == child) .. tostring(ControllerFind('none'))"), "truenil");
  // The chore the chores' hook names: nil without a chore instance, no
  // value at all for an instance that holds no chore.
  GetControllerScriptHooks().mGetChore = [](PlaybackController&) { return std::optional<HandleBase>(); };
  EXPECT_EQ(Eval("select('#', ControllerGetChore(c)) .. tostring(ControllerGetChore(c))"), "1nil");
  GetControllerScriptHooks().mGetChore = [](PlaybackController&) { return std::optional<HandleBase>(HandleBase()); };
  EXPECT_EQ(Eval("select('#', ControllerGetChore(c))"), "0");

  // Nil to Kill and IsPlaying is silent; a resource of another type is
  // reported from a script thread and gives no controller.
  mConsole.Clear();
  EXPECT_EQ(Eval("tostring(ControllerIsPlaying(nil))"), "false");
  EXPECT_EQ(Run("ControllerKill(nil)"), "");
  EXPECT_TRUE(mConsole.Lines().empty());
  ScriptManager::PushHandle(L, Handle<Animation>(String("walk.anm")));
  lua_setglobal(L, "resource");
  ScriptManager::StartThreadFromString("bad = ControllerGetLength(resource)");
  EXPECT_TRUE(mConsole.Has("ScriptObject is not of requested type."));
  EXPECT_EQ(Eval("tostring(bad)"), "nil");
}

TEST_F(AnimationScripts, ControllerWaitWakesOnlyWhenTheControllerEnds) {
  struct Case {
    const char* what;
    void (*prepare)(PlaybackController&);
    int framesToWake; // -1: never within 20 frames; else at least that many
  } cases[] = {
      {"played, not advanced yet: waits for its end", [](PlaybackController&) {}, 10},
      {"stopped: returns at once", [](PlaybackController& c) { c.Stop(); }, 0},
      {"looping: never on its own", [](PlaybackController& c) { c.SetFlag(PlaybackController::kLooping); }, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PlaybackController* c = Global("c", 1.0f);
    k.prepare(*c);
    Thread("ControllerWait(c)");
    int frames = 0;
    while (Eval("done") == "false" && frames < 20) {
      Frame();
      ++frames;
    }
    if (k.framesToWake < 0) {
      EXPECT_EQ(Eval("done"), "false");
      // Looping cleared: it reaches its end and wakes the thread.
      c->ClearFlag(PlaybackController::kLooping);
      for (int i = 0; i < 12 && Eval("done") == "false"; ++i) Frame();
      EXPECT_EQ(Eval("done"), "true");
    } else {
      // The end is found by the frame after the length; the thread
      // resumes in the script step after that.
      EXPECT_GE(frames, k.framesToWake);
      EXPECT_LE(frames, k.framesToWake + 3);
    }
  }
  // Killed: wakes.
  PlaybackController* killed = Global("k", 100.0f);
  Thread("ControllerWait(k)");
  Frame();
  EXPECT_EQ(Eval("done"), "false");
  EXPECT_EQ(Run("ControllerKill(k)"), "");
  Frame();
  EXPECT_EQ(Eval("done"), "true");
  EXPECT_FALSE(killed->IsPlaying());
}

TEST_F(AnimationScripts, AnimationCreateWritesInTheGameFoldersOnly) {
  namespace fs = std::filesystem;
  const fs::path root = mTemp.Path();
  struct Case {
    const char* call;
    const char* expected;
    const char* file; // written below the game folder, or null
  } cases[] = {
      {"AnimationCreate('walk')", "true", "Animations/walk.anm"},
      {"AnimationCreate('walk')", "false", nullptr},
      {"AnimationCreate('tools/anims/walk.anm')", "true", "tools/anims/walk.anm"},
      {"AnimationCreate('../escape.x')", "false", nullptr},
      {"AnimationCreate('tools/../../escape.x')", "false", nullptr},
      {"AnimationCreate('/tmp/escape')", "false", nullptr},
      {"AnimationCreate('C:escape')", "false", nullptr},
      {"AnimationCreate('a\\0b')", "false", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    mConsole.Clear();
    EXPECT_EQ(Eval("tostring(" + std::string(k.call) + ")"), k.expected);
    if (k.file) {
      EXPECT_TRUE(fs::exists(root / k.file));
      EXPECT_TRUE(mConsole.Has("Created: \"")) << "the line names the file";
    } else {
      EXPECT_FALSE(mConsole.Has("Created: \""));
    }
  }
  EXPECT_FALSE(fs::exists(root.parent_path() / "escape.anm"));
  // An absolute name inside the game's folders is written where it says.
  EXPECT_EQ(Eval("tostring(AnimationCreate('" + (root / "abs" / "run").string() + "'))"), "true");
  EXPECT_TRUE(fs::exists(root / "abs" / "run.anm"));
  // The stored name is the Symbol of the file part, extension included.
  const std::string check =
      "import sys, struct; sys.path.insert(0, sys.argv[2]); from crc64 import symbol; "
      "d = open(sys.argv[1], 'rb').read(); print(struct.pack('<Q', symbol('walk.anm')) in d)";
  const auto oracle = testsupport::RunPython(
      {"-c", check, (root / "tools/anims/walk.anm").string(), testsupport::SourcePath("Engine/Tests/oracles")});
  EXPECT_EQ(oracle.out, "True\n");
  // A folder that cannot be written: false, no line.
  fs::create_directories(root / "locked");
  fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  mConsole.Clear();
  const bool root_user = ::geteuid() == 0;
  if (!root_user) {
    EXPECT_EQ(Eval("tostring(AnimationCreate('locked/x'))"), "false");
    EXPECT_FALSE(mConsole.Has("Created: \""));
  }
  fs::permissions(root / "locked", fs::perms::owner_all);
}

TEST_F(AnimationScripts, PlayingAnimationsOnAgents) {
  // A cached animation moving its agent: "walk.anm", 2 s.
  auto* walk = new Animation();
  walk->mLength = 2.0f;
  walk->mName = Symbol("walk.anm");
  auto* value = new SingleValue<Transform>();
  value->mName = Symbol("absoluteNode");
  value->SetValueKind(4);
  value->mValue.mTrans = Vector3(0.0f, 0.0f, 3.0f);
  walk->mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  mCache.AddCachedObject("walk.anm", walk);
  mAgent = Agent::Create("hero", nullptr);

  struct Case {
    const char* call;
    int32_t priority;
    bool looping;
  } cases[] = {
      {"PlayAnimation('hero', 'walk')", 0, false},
      {"PlayAnimation('hero', 'walk', 5)", 5, false},
      {"PlayAnimation('hero', 'walk', 5, true)", 5, true},
      {"PlayAnimationLooping('hero', 'walk')", 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    EXPECT_EQ(Run(std::string("p = ") + k.call), "");
    EXPECT_EQ(Eval("ControllerGetPriority(p) .. ControllerGetLength(p)"), std::to_string(k.priority) + "2");
    PlaybackController* c = ScriptGetControllerArg((lua_getglobal(L, "p"), L), -1);
    lua_pop(L, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->HasFlag(PlaybackController::kLooping), k.looping);
    EXPECT_EQ(c->mName, Symbol("walk.anm"));
    EXPECT_TRUE(c->IsPlaying());
  }
  // The mover takes the node to the value.
  Mover* mover = mAgent->GetNode()->GetMover(Symbol(), false);
  ASSERT_NE(mover, nullptr);
  EXPECT_EQ(Eval("tostring(PlayAnimation('nobody', 'walk')) .. tostring(PlayAnimation('hero', 'missing'))"), "nilnil");

  // Waiting: four arguments play at priority 0; the thread wakes at the end.
  Thread("PlayAnimationAndWait('hero', 'walk', 5, 1)");
  PlaybackController* waited = PlaybackController::All().GetTail();
  EXPECT_EQ(waited->mPriority, 0);
  Thread("w = PlayAnimationAndWait('hero', 'missing')");
  EXPECT_EQ(Eval("done"), "true");
  EXPECT_EQ(Eval("tostring(w)"), "nil");

  EXPECT_EQ(Eval("AnimationGetName('walk') == 'walk.anm'"), "true");
  EXPECT_EQ(Eval("AnimationGetLength('walk') .. tostring(AnimationGetName('missing')) .. AnimationGetLength('x')"),
            "2nil0");
  // Playing, it is not cleared (its values are in the mover's mixers);
  // once every controller is gone it is.
  EXPECT_EQ(Eval("tostring(AnimationClear('walk'))"), "false");
  EXPECT_TRUE(mConsole.Has("AnimationClear: \"walk.anm\" is playing\n", "ScriptError"));
  ASSERT_EQ(walk->mValues.size(), 1);
  Agent::Delete(mAgent);
  PlaybackController::KillAll();
  EXPECT_EQ(Eval("tostring(AnimationClear('walk')) .. tostring(AnimationClear('missing'))"), "truefalse");
  EXPECT_EQ(walk->mValues.size(), 0);
  EXPECT_EQ(walk->mLength, 0.0f);
}

} // namespace
