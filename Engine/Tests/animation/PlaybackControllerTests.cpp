// Playback controllers: the time line against python's fmod in single
// precision, the frame pass's order of callbacks and deletions, the leak
// check and script references, fades on both curves, the hierarchy with its
// activation, muting and refused cycles, and what listeners hear.
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/ConsoleHook.h"
#include "core/Thread.h"
#include "core/runtime/Callbacks.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

void CaptureConsole(int, const char*, const char* text) { Log().push_back(text); }

// A callback that logs its name when called.
FunctionBase* Logger(const char* name) {
  struct Named : FunctionBase {
    explicit Named(const char* n) : mName(n) {}
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void*, MetaClassDescription*) override { Log().push_back(mName); }
    std::string mName;
  };
  return new Named(name);
}

class PlaybackControllers : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
    InstallPlaybackControllerHooks();
    Log().clear();
    SetConsoleHook(CaptureConsole);
  }
  void TearDown() override {
    SetConsoleHook(nullptr);
    mHeld.clear();
    PlaybackController::PurgeUnreferenced();
    EXPECT_EQ(PlaybackController::All().GetCount(), 0);
  }
  PlaybackController* Make(float length = 2.0f) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->SetLength(length);
    mHeld.push_back(c);
    return c.Get();
  }
  // Played and past the pass that skips its first advance.
  PlaybackController* Playing(float length = 2.0f) {
    PlaybackController* c = Make(length);
    c->Play();
    PlaybackController::AdvanceAll(0.001f, 0.001f);
    c->SetTime(0.0f);
    c->PropagateTime(0.0f);
    return c;
  }
  void Listen(PlaybackController* c) {
    for (const char* list : {"end", "state", "completion"}) {
      CallbackList& l = std::string(list) == "end"     ? c->mEndCallbacks
                        : std::string(list) == "state" ? c->mStateChangeCallbacks
                                                       : c->mCompletionCallbacks;
      l.PushBack(Logger(list));
    }
  }
  std::vector<Ptr<PlaybackController>> mHeld;
};

using testsupport::Hex;

constexpr int32_t kFlagEnd = PlaybackController::kEndReached;

// ---------------------------------------------------------------- the time line

TEST_F(PlaybackControllers, TheTimeLine) {
  // Each case: from time 0 or SetTime, on a length of 0.7; the expected
  // time comes from python (math.fmod and float32 steps).
  struct Case {
    const char* what;
    const char* oracle; // python expression of the expected time
    float step;         // advanced by this (0: SetTime(setTime) instead)
    float scale;
    bool looping;
    bool pauseAtEnd;
    float setTime;
    bool end;
    bool paused;
    int loops;
  };
  const float L = 0.7f;
  const Case cases[] = {
      {"past the end stops at the length", "L", 0.9f, 1.0f, false, false, 0, true, false, 0},
      {"pause at the end", "L", 0.9f, 1.0f, false, true, 0, true, true, 0},
      {"negative scale stops at 0, no pause", "f(0)", 0.5f, -1.0f, false, true, 0, true, false, 0},
      {"looping by 2.5 lengths", "loop(f(0) + f(f(2.5) * L), 1)", 2.5f * L, 1.0f, true, false, 0, false, false, 2},
      {"looping by -2.5 lengths", "loop(f(0) - f(f(2.5) * L), -1)", 2.5f * L, -1.0f, true, false, 0, false, false, 3},
      {"SetTime 2.5 lengths looping", "wrap(f(f(2.5) * L))", 0, 1.0f, true, false, 2.5f * L, false, false, 0},
      {"SetTime 2.5 lengths not looping", "L", 0, 1.0f, false, false, 2.5f * L, false, false, 0},
      {"SetTime -0.25 lengths", "wrap(f(f(-0.25) * L))", 0, 1.0f, false, false, -0.25f * L, false, false, 0},
  };
  std::string program =
      "import math, numpy as np\n"
      "f = np.float32\nL = f(0.7)\n"
      "def wrap(t):\n  r = f(math.fmod(float(t), float(L)))\n  return f(r + L) if r < 0 else r\n"
      "def loop(t, d):\n"
      "  while d > 0 and t > L: t = f(t - L)\n"
      "  while d < 0 and t < 0: t = f(t + L)\n"
      "  return wrap(t) if t > L or t < 0 else t\n"
      "for e in [";
  for (const Case& c : cases) program += std::string(c.oracle) + ",";
  program += "]:\n  print(np.array([e], dtype=np.float32).tobytes().hex())\n";
  const auto oracle = testsupport::RunPython({"-c", program});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.out;
  std::istringstream expected(oracle.out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaybackController* p = Playing(L);
    p->SetTimeScale(c.scale);
    if (c.looping) p->SetFlag(PlaybackController::kLooping);
    if (c.pauseAtEnd) p->SetFlag(PlaybackController::kPauseAtEnd);
    if (c.step > 0) PlaybackController::AdvanceAll(c.step, c.step);
    else p->SetTime(c.setTime);
    std::string want;
    ASSERT_TRUE(std::getline(expected, want));
    EXPECT_EQ(Hex(p->GetTime()), want);
    EXPECT_EQ(p->GetEffectiveTime(), p->GetTime());
    EXPECT_EQ((p->GetFlags() & kFlagEnd) != 0, c.end);
    EXPECT_EQ(p->IsPaused(), c.paused);
    EXPECT_EQ(p->mLoops, c.loops);
  }
  EXPECT_TRUE(Log().empty());

  // Bad times: not a number; a negative time on a zero length.
  PlaybackController* bad = Make(1.0f);
  bad->SetTime(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(bad->GetTime(), 0.0f);
  bad->SetLength(0.0f);
  bad->SetTime(-1.0f);
  EXPECT_EQ(bad->GetTime(), 0.0f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Bad time in PlaybackController\n", "Bad time in PlaybackController\n"}));

  // A looping step so large that one length no longer changes it, or an
  // endless one, is folded by SetTime rather than wrapped length by length
  // (which would never end).
  Log().clear();
  for (float scale : {1e30f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(scale);
    PlaybackController* far = Playing(L);
    far->SetFlag(PlaybackController::kLooping);
    far->SetTimeScale(scale);
    PlaybackController::AdvanceAll(1.0f, 1.0f);
    EXPECT_GE(far->GetTime(), 0.0f);
    EXPECT_LE(far->GetTime(), L);
    EXPECT_EQ(far->mLoops, 0);
    far->Stop();
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"Bad time in PlaybackController\n"}));

  // A zero length is reported and killed when it would advance.
  Log().clear();
  PlaybackController* zero = Playing(0.0f);
  Listen(zero);
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Playback Controller has zero length!\n", "end", "state", "completion"}));
  EXPECT_TRUE(zero->GetFlags() & PlaybackController::kCompleted);
}

TEST_F(PlaybackControllers, DeltasAndTheUnscaledFlag) {
  PlaybackController* scaled = Make(10.0f);
  PlaybackController* unscaled = Make(10.0f);
  scaled->Play();
  unscaled->Play();
  PlaybackController::AdvanceAll(0.001f, 0.001f);
  unscaled->SetFlag(PlaybackController::kUnscaledTime);
  // A game delta of 0 advances only the unscaled one, and still deletes.
  new PlaybackController;
  EXPECT_EQ(PlaybackController::All().GetCount(), 3);
  PlaybackController::AdvanceAll(0.0f, 0.25f);
  EXPECT_EQ(scaled->GetTime(), 0.0f);
  EXPECT_EQ(unscaled->GetTime(), 0.25f);
  EXPECT_EQ(PlaybackController::All().GetCount(), 2);
  // The time scale multiplies the step.
  scaled->SetTimeScale(2.0f);
  PlaybackController::AdvanceAll(0.25f, 1.0f);
  EXPECT_EQ(scaled->GetTime(), 0.5f);
  EXPECT_EQ(unscaled->GetTime(), 1.25f);
}

// ---------------------------------------------------------------- the frame pass

TEST_F(PlaybackControllers, PlayedInFrameNAdvancesFirstInFrameNPlus2) {
  PlaybackController* c = Make(10.0f);
  PlaybackController::AdvanceAll(0.1f, 0.1f); // frame N's pass, before the script
  c->Play();                                  // the script in frame N
  PlaybackController::AdvanceAll(0.1f, 0.1f); // N + 1
  EXPECT_EQ(c->GetTime(), 0.0f);
  PlaybackController::AdvanceAll(0.1f, 0.1f); // N + 2
  EXPECT_EQ(c->GetTime(), 0.1f);
}

TEST_F(PlaybackControllers, TheEndRunsInTheNextPassInOrder) {
  PlaybackController* c = Playing(1.0f);
  Listen(c);
  c->mFadeEndCallbacks.PushBack(Logger("fade"));
  PlaybackController::AdvanceAll(2.0f, 2.0f);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(c->GetTime(), 1.0f);
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"end", "state", "completion"}));
  EXPECT_FALSE(c->GetFlags() & kFlagEnd);
  EXPECT_TRUE(c->GetFlags() & PlaybackController::kCompleted);

  // Paused at its end: only marked completed, still active.
  Log().clear();
  PlaybackController* p = Playing(1.0f);
  p->SetFlag(PlaybackController::kPauseAtEnd);
  Listen(p);
  PlaybackController::AdvanceAll(2.0f, 2.0f);
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  EXPECT_EQ(Log(), std::vector<std::string>{"end"});
  EXPECT_TRUE(p->GetFlags() & PlaybackController::kCompleted);
  EXPECT_TRUE(p->IsActive());
}

TEST_F(PlaybackControllers, ACallbackMayRemoveItselfAndDropTheLastReference) {
  static Ptr<PlaybackController> held;
  static FunctionBase* self;
  held = new PlaybackController;
  held->SetLength(1.0f);
  struct Dropper : FunctionBase {
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void* value, MetaClassDescription*) override {
      auto* c = static_cast<PlaybackController*>(value);
      c->mEndCallbacks.Remove(self);
      held = nullptr;
      Log().push_back("dropped");
      delete this;
    }
  };
  self = new Dropper;
  held->mEndCallbacks.PushBack(self);
  held->mCompletionCallbacks.PushBack(Logger("completion"));
  held->Play();
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  PlaybackController::AdvanceAll(5.0f, 5.0f);
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"dropped", "completion"}));
  EXPECT_EQ(PlaybackController::All().GetCount(), 0);
}

TEST_F(PlaybackControllers, ThePassKeepsCreationOrderWhileCallbacksChangeTheSet) {
  struct Run : FunctionBase {
    explicit Run(std::function<void()> f) : mRun(std::move(f)) {}
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void*, MetaClassDescription*) override { mRun(); }
    std::function<void()> mRun;
  };
  std::vector<PlaybackController*> made;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
    made.push_back(Make());
    made.back()->mEndCallbacks.PushBack(Logger(name));
    if (*name == 'B') {
      // Deleted outside any pass: a hole in the order, so the pass moves
      // every controller after it.
      PlaybackController gone;
      gone.mEndCallbacks.PushBack(Logger("gone"));
    }
  }
  auto drop = [this](PlaybackController* c) {
    for (Ptr<PlaybackController>& p : mHeld)
      if (p.Get() == c) p = nullptr;
  };
  // D's end drops C (walked and moved already) and E (not yet), purges
  // within the pass and makes G, which the same pass still reaches.
  made[3]->mEndCallbacks.PushBack(new Run([&, this] {
    drop(made[2]);
    drop(made[4]);
    PlaybackController::PurgeUnreferenced();
    made.push_back(Make());
    made.back()->mEndCallbacks.PushBack(Logger("G"));
    made.back()->SetFlag(kFlagEnd);
  }));
  for (PlaybackController* c : made) c->SetFlag(kFlagEnd);
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"A", "B", "C", "D", "F", "G"}));
  const std::vector<PlaybackController*> left = {made[0], made[1], made[3], made[5], made[6]};
  std::vector<PlaybackController*> listed;
  for (PlaybackController* c = PlaybackController::All().GetHead(); c; c = c->mpNext) listed.push_back(c);
  EXPECT_EQ(listed, left);
  // The next pass walks what is left in the same order.
  made[3]->mEndCallbacks.Clear();
  made[3]->mEndCallbacks.PushBack(Logger("D"));
  Log().clear();
  for (PlaybackController* c : left) c->SetFlag(kFlagEnd);
  PlaybackController::AdvanceAll(0.1f, 0.1f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"A", "B", "D", "F", "G"}));
}

TEST_F(PlaybackControllers, KillAllPurgeAndDeletionFiresNothing) {
  PlaybackController* stopped = Make();
  PlaybackController* playing = Playing();
  Listen(stopped);
  Listen(playing);
  // An unreferenced one with callbacks everywhere: deleted silently.
  auto* loose = new PlaybackController;
  Listen(loose);
  loose->mFadeEndCallbacks.PushBack(Logger("fade"));
  PlaybackController::PurgeUnreferenced();
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(PlaybackController::All().GetCount(), 2);
  PlaybackController::KillAll();
  EXPECT_EQ(Log(), (std::vector<std::string>{"end", "completion", "end", "state", "completion"}));
  EXPECT_EQ(PlaybackController::All().GetCount(), 2);
  mHeld.clear();
  PlaybackController::KillAll();
  EXPECT_EQ(PlaybackController::All().GetCount(), 0);
}

TEST_F(PlaybackControllers, TheLeakCheckWhenTheScriptLetsGo) {
  MetaClassDescription* d = GetMetaClassDescription<PlaybackController>();
  struct Case {
    const char* what;
    int32_t flags;
    bool leaked;
  } cases[] = {
      {"looping", PlaybackController::kLooping, true},
      {"paused", PlaybackController::kPaused, true},
      {"fading out", PlaybackController::kLooping | PlaybackController::kFadingOut, false},
      {"exempt", PlaybackController::kLooping | PlaybackController::kNoLeakCheck, false},
      {"completed", PlaybackController::kLooping | PlaybackController::kCompleted, false},
      {"ends by itself", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log().clear();
    PlaybackController* p = Playing();
    p->SetFlag(c.flags);
    PerformMetaOperation(p, d, nullptr, eMetaOperation_AttachScriptObject, nullptr);
    EXPECT_TRUE(p->GetFlags() & PlaybackController::kScriptReferenced);
    PerformMetaOperation(p, d, nullptr, eMetaOperation_DetachScriptObject, nullptr);
    EXPECT_FALSE(p->GetFlags() & PlaybackController::kScriptReferenced);
    EXPECT_EQ(Log(), c.leaked ? std::vector<std::string>{"Possibly leaked playback controller\n"}
                              : std::vector<std::string>{});
    EXPECT_EQ(p->IsPlaying(), !c.leaked);
  }
  String name;
  PerformMetaOperation(Make(), d, nullptr, eMetaOperation_GetObjectName, &name);
  EXPECT_EQ(name, "Controller");
}

// Deleting a controller a script object still refers to reports one that
// nothing would have ended, but stops, completes and calls back nothing.
TEST_F(PlaybackControllers, DeletionReportsALeakWithoutCallingBack) {
  for (const bool looping : {true, false}) {
    SCOPED_TRACE(looping ? "looping" : "ends by itself");
    auto* c = new PlaybackController;
    c->SetLength(1.0f);
    if (looping) c->SetFlag(PlaybackController::kLooping);
    c->Play();
    Listen(c);
    Ptr<ScriptObject> record = ScriptManager::CreateScriptObject(c, GetMetaClassDescription<PlaybackController>());
    EXPECT_TRUE(c->GetFlags() & PlaybackController::kScriptReferenced);
    Log().clear();
    PlaybackController::PurgeUnreferenced();
    EXPECT_EQ(Log(),
              looping ? std::vector<std::string>{"Possibly leaked playback controller\n"} : std::vector<std::string>{});
    EXPECT_EQ(ScriptManager::FindScriptObject(c), nullptr);
    ScriptObject* raw = record.Get();
    record = nullptr;
    delete raw;
  }
}

// ---------------------------------------------------------------- fades

TEST_F(PlaybackControllers, EasedFadesFollowTheCurve) {
  PlaybackController* c = Playing(10.0f);
  c->mFadeEndCallbacks.PushBack(Logger("fade end"));
  c->FadeTo(1.0f, 0.0f, 1.0f, false, PlaybackController::eFadeEased);
  EXPECT_EQ(c->mContribution, 0.0f);
  EXPECT_EQ(c->mActiveContribution, 0.0f);
  PlaybackController::AdvanceAll(0.5f, 0.5f);
  EXPECT_EQ(c->mContribution, 0.5f);
  EXPECT_TRUE(Log().empty());
  PlaybackController::AdvanceAll(0.5f, 0.5f);
  EXPECT_EQ(c->mContribution, 1.0f);
  EXPECT_EQ(c->mActiveContribution, 1.0f);
  EXPECT_EQ(Log(), std::vector<std::string>{"fade end"});
  EXPECT_FALSE(c->GetFlags() & PlaybackController::kFading);
  EXPECT_EQ(c->mFadeDuration, 0.0f);
}

TEST_F(PlaybackControllers, LinearFadesOnRootsAndChildren) {
  PlaybackController* root = Playing(10.0f);
  root->FadeTo(1.0f, 0.0f, 1.0f, false, PlaybackController::eFadeLinear);
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(root->mContribution, 0.25f);
  EXPECT_EQ(root->mEffectiveContribution, 0.25f);

  // A child under a parent at 0.5 steps its own contribution at the same
  // rate; its effective contribution is half of it.
  PlaybackController* parent = Playing(10.0f);
  parent->SetContribution(0.5f);
  // Played first: a child that is not playing is not advanced.
  PlaybackController* child = Make(10.0f);
  child->Play();
  child->SetParent(parent);
  PlaybackController::AdvanceAll(0.001f, 0.001f);
  child->FadeTo(1.0f, 0.0f, 1.0f, false, PlaybackController::eFadeLinear);
  for (float expected : {0.25f, 0.5f}) {
    PlaybackController::AdvanceAll(0.25f, 0.25f);
    EXPECT_EQ(child->mContribution, expected);
    EXPECT_EQ(child->mEffectiveContribution, expected * 0.5f);
    EXPECT_EQ(child->mActiveContribution, expected * 0.5f);
  }
  child->SetParent(nullptr);
}

TEST_F(PlaybackControllers, AFinishedFadeOutEndsAtTheNextPass) {
  PlaybackController* c = Playing(10.0f);
  Listen(c);
  c->FadeOut(0.5f, PlaybackController::eFadeLinear);
  EXPECT_TRUE(c->GetFlags() & PlaybackController::kFadingOut);
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(c->mContribution, 0.5f);
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(c->mContribution, 0.0f);
  EXPECT_TRUE(c->GetFlags() & kFlagEnd);
  EXPECT_TRUE(Log().empty());
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"end", "state", "completion"}));

  // With nothing to fade: stopped and completed at once, without the end.
  for (float contribution : {0.0f, 1.0f}) {
    Log().clear();
    PlaybackController* now = Playing(10.0f);
    now->SetContribution(contribution);
    Listen(now);
    now->FadeOut(contribution == 0.0f ? 1.0f : 0.0f, PlaybackController::eFadeLinear);
    EXPECT_EQ(Log(), (std::vector<std::string>{"state", "completion"}));
    EXPECT_FALSE(now->IsPlaying());
  }
  // Equal ends or no time set the contribution at once, pausing on request.
  PlaybackController* at = Playing(10.0f);
  at->FadeTo(0.0f, 0.2f, 0.6f, true, PlaybackController::eFadeLinear);
  EXPECT_EQ(at->mContribution, 0.6f);
  EXPECT_TRUE(at->IsPaused());
}

TEST_F(PlaybackControllers, CrossFadeWithTheDefaultTarget) {
  PlaybackController* incoming = Playing(10.0f);
  incoming->SetContribution(0.2f);
  PlaybackController::CrossFade(nullptr, incoming, 1.0f, -1.0f, 0);
  EXPECT_EQ(incoming->mFadeTo, 1.0f);
  EXPECT_EQ(incoming->mFadeFrom, 0.2f);
  PlaybackController* outgoing = Playing(10.0f);
  outgoing->SetContribution(0.8f);
  PlaybackController* next = Playing(10.0f);
  next->SetContribution(0.0f);
  PlaybackController::CrossFade(outgoing, next, 1.0f, -1.0f, 0);
  EXPECT_EQ(next->mFadeTo, 0.8f);
  EXPECT_TRUE(outgoing->GetFlags() & PlaybackController::kFadingOut);
}

// ---------------------------------------------------------------- hierarchy

TEST_F(PlaybackControllers, ChildrenFollowTheirParent) {
  PlaybackController* parent = Playing(10.0f);
  PlaybackController* older = Make(10.0f);
  PlaybackController* newer = Make(10.0f);
  older->SetParent(parent);
  newer->SetParent(parent);
  // Active although never played; the newest child first.
  EXPECT_TRUE(older->IsActive() && newer->IsActive());
  EXPECT_EQ(parent->mpFirstChild.Get(), newer);
  EXPECT_EQ(newer->mpNextSibling.Get(), older);
  EXPECT_EQ(newer->GetRoot().Get(), parent);
  Set<Ptr<PlaybackController>> children;
  parent->GetChildren(children);
  EXPECT_EQ(children.size(), 2u);
  // Time following.
  older->EnableTimeSync();
  PlaybackController::AdvanceAll(0.5f, 0.5f);
  EXPECT_EQ(older->GetEffectiveTime(), 0.5f);
  EXPECT_EQ(older->GetTime(), 0.0f);
  // Contribution and muting down the chain.
  parent->SetContribution(0.5f);
  EXPECT_EQ(older->mActiveContribution, 0.5f);
  parent->SetMuted(true);
  EXPECT_EQ(older->mEffectiveContribution, 0.0f);
  EXPECT_EQ(newer->mActiveContribution, 0.0f);
  parent->SetMuted(false);
  EXPECT_EQ(newer->mEffectiveContribution, 0.5f);
  // The parent's completion sends its children off: active again only if
  // playing.
  older->SetFlag(PlaybackController::kPlaying);
  parent->Complete();
  EXPECT_EQ(parent->mpFirstChild.Get(), nullptr);
  EXPECT_EQ(older->mpParent.Get(), nullptr);
  EXPECT_TRUE(older->IsActive());
  EXPECT_FALSE(newer->IsActive());
  EXPECT_EQ(older->GetEffectiveTime(), older->GetTime());
  EXPECT_EQ(parent->mCompletionCallbacks.GetCount(), 0);
}

TEST_F(PlaybackControllers, ACycleOfParentsIsRefused) {
  PlaybackController* a = Make();
  PlaybackController* b = Make();
  PlaybackController* c = Make();
  b->SetParent(a);
  c->SetParent(b);
  Log().clear();
  a->SetParent(c);
  a->SetParent(a);
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_EQ(a->mpParent.Get(), nullptr);
  EXPECT_EQ(c->GetRoot().Get(), a);
  c->SetParent(nullptr);
  b->SetParent(nullptr);
}

TEST_F(PlaybackControllers, ListenersHearOnlyRealChanges) {
  struct Counter : PlaybackControllerListener {
    void OnContributionChanged(float, float) override { ++contribution; }
    void OnPriorityChanged(int, int) override { ++priority; }
    void OnAdditiveMixChanged(float, float) override { ++mix; }
    int contribution = 0, priority = 0, mix = 0;
  } counter;
  PlaybackController* c = Make();
  c->AddListener(&counter);
  c->Play();                // 0 -> 1
  c->Play();                // no change
  c->SetContribution(1.0f); // no change
  c->SetContribution(0.5f);
  c->SetPriority(0);
  c->SetPriority(3);
  c->SetAdditiveMix(1.0f);
  c->SetAdditiveMix(0.5f);
  c->Stop(); // 0.5 -> 0
  EXPECT_EQ(counter.contribution, 3);
  EXPECT_EQ(counter.priority, 1);
  EXPECT_EQ(counter.mix, 1);
  c->RemoveListener(&counter);
}

TEST_F(PlaybackControllers, LockedResourcesAndTheSceneScale) {
  PlaybackController* c = Playing(10.0f);
  // No scene: the own scale.
  c->SetTimeScale(0.5f);
  EXPECT_EQ(c->GetEffectiveTimeScale(), 0.5f);
  EXPECT_EQ(c->GetScene(), nullptr);
}

// The pass advances a plain root on its own record; a scene, a parent or
// children must send a controller through the whole advance again, and
// losing them must bring it back.
TEST_F(PlaybackControllers, ScenesAndLinksTakeTheWholeAdvance) {
  auto scene = std::make_unique<Scene>();
  scene->mTimeScale = 0.5f;
  PlaybackController* root = Playing(10.0f);
  PlaybackController* child = Playing(10.0f);
  PlaybackController* follower = Make(10.0f);
  root->SetTime(0.0f);
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(root->GetTime(), 0.25f);
  root->SetScene(scene.get());
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(root->GetTime(), 0.375f);
  // A playing child under it: the root's scene scales the child too.
  child->SetTime(0.0f);
  child->SetParent(root);
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(root->GetTime(), 0.5f);
  EXPECT_EQ(child->GetTime(), 0.125f);
  root->SetScene(nullptr);
  // A child that follows the root's time, where the root has no scene.
  follower->SetParent(root);
  follower->EnableTimeSync();
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(root->GetTime(), 0.75f);
  EXPECT_EQ(child->GetTime(), 0.375f);
  EXPECT_EQ(follower->GetEffectiveTime(), 0.75f);
  // Without its children the root is plain again, and so is the child
  // that left it.
  child->RemoveFromParent(root);
  follower->RemoveFromParent(root);
  PlaybackController::AdvanceAll(0.25f, 0.25f);
  EXPECT_EQ(root->GetTime(), 1.0f);
  EXPECT_EQ(child->GetTime(), 0.625f);
  EXPECT_EQ(follower->GetEffectiveTime(), 0.0f);
}

} // namespace
