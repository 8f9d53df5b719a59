// The Chore and Exchange node instances: the controller they make, fades,
// looping, the crossfade point, stops, the look-ahead modes, and the
// exchange's priority, generated chore and run id.
#include "DlgRunKit.h"
#include "animation/controller/PlaybackController.h"
#include "animation/values/KeyframedValue.h"
#include "chore/Chore.h"
#include "core/ConsoleHook.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/runtime/DlgChorePlayers.h"
#include "language/LanguageHooks.h"

#include <climits>
#include <cmath>

namespace dlgrttest {
namespace {

class DlgChorePlayerTest : public DlgRunTest {
protected:
  void TearDown() override {
    PlaybackController::KillAll();
    DlgRunTest::TearDown();
  }

  // A chore in the cache (length in seconds) with one agent per name.
  Chore* ChorePlayerChore(const char* name, float length, std::initializer_list<const char*> agents = {}) {
    auto* chore = new Chore();
    mCache.AddCachedObject(name, chore);
    chore->mName = name;
    chore->mLength = length;
    for (const char* agent : agents) chore->AddAgent(agent);
    return chore;
  }
  // A "Chore Crossfade" track on the agent with keys at the times.
  static void ChorePlayerCrossfadeKeys(Chore* chore, const char* agent, std::initializer_list<float> times) {
    const int32_t index = chore->AddResource(String(agent) + " crossfade", 0);
    ChoreResource* track = chore->GetResource(index);
    track->GetControlAnimation().ReleaseValues();
    chore->GetAgent(chore->FindAgentIndex(agent))->AddResourceIndex(index);
    auto* value = new KeyframedValue<bool>();
    value->mName = Symbol("Chore Crossfade");
    for (float t : times) {
      KeyframedValue<bool>::Sample key;
      key.mTime = t;
      key.mValue = true;
      value->mSamples.Append(key);
    }
    track->GetControlAnimation().mValues.Append(Ptr<AnimationValueInterfaceBase>(value));
  }
  // A chore node or exchange in a fresh dialog, and its instance in a run
  // of the mode.
  template <class Instance, class Node>
  Ptr<Instance> ChorePlayerInstance(Node*& node, int32_t mode = DlgContext::kModeRun) {
    mDlg = MakeDlg((std::string("player") + std::to_string(++mDialogs) + ".dlog").c_str());
    node = Add<Node>(mDlg, "node" + std::to_string(mDialogs));
    mRoot = new DlgContext(mDlg, mode, nullptr, &mState);
    Ptr<Instance> instance = new Instance(mRoot, mDlg, WeakPtr<DlgNode>(node));
    instance->RefreshVisibilityConditions();
    return instance;
  }
  static void ChorePlayerFrame(float seconds) { PlaybackController::AdvanceAll(seconds, seconds); }
  int ChorePlayerCount(DlgNode* node) { return mRoot->GetExecutionCount(node->GetID()); }
  // The console's texts joined, then forgotten.
  std::string ChorePlayerConsole() {
    std::string all;
    for (const std::string& text : Texts()) all += text;
    return all;
  }

  Handle<Dlg> mDlg;
  Ptr<DlgContext> mRoot;
  int mDialogs = 0;
};

TEST_F(DlgChorePlayerTest, ChoreNodePlaysFadesLoopsAndCrossfadesAsItsSettingsSay) {
  struct Case {
    const char* what;
    bool fadeFlag;
    bool looping;
    std::initializer_list<float> crossfadeKeys; // on the ".scene" agent
    float doneAt;                               // seconds of play; 0: never within 6 s
  } cases[] = {
      {"plain", false, false, {}, 4.0f},
      {"fades in", true, false, {}, 4.0f},
      {"looping", false, true, {}, 0.0f},
      {"looping to a crossfade", false, true, {0.5f, 2.0f}, 2.0f},
      {"crossfade at 0 never triggers", false, true, {0.0f}, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DlgNodeChore* node = nullptr;
    Ptr<DlgNodeInstanceChore> instance = ChorePlayerInstance<DlgNodeInstanceChore>(node);
    Chore* chore = ChorePlayerChore((std::string(k.what) + ".chore").c_str(), 4.0f, {"alice", "room.scene"});
    if (k.fadeFlag) chore->mFlags.mFlags |= Chore::kFadeInDialogs;
    if (k.crossfadeKeys.size()) ChorePlayerCrossfadeKeys(chore, "room.scene", k.crossfadeKeys);
    node->mChore = Handle<Chore>(mCache.FindCachedObject(chore->mName));
    node->mPriority = 30;
    node->mLooping = k.looping;

    ASSERT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
    const Ptr<PlaybackController> controller = instance->mpController;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mPriority, 30);
    EXPECT_EQ(controller->mName, Symbol(chore->mName.c_str()));
    EXPECT_EQ(controller->HasFlag(PlaybackController::kLooping), k.looping);
    EXPECT_EQ(controller->HasFlag(PlaybackController::kFadingIn), k.fadeFlag);
    if (k.fadeFlag) {
      EXPECT_FLOAT_EQ(controller->mFadeDuration, 0.25f);
    }
    EXPECT_EQ(ChorePlayerCount(node), 1);
    float played = 0.0f;
    int32_t state = DlgNodeInstance::kStateBusy;
    while (state == DlgNodeInstance::kStateBusy && played < 6.0f) {
      ChorePlayerFrame(0.1f);
      played += 0.1f;
      state = instance->Update();
    }
    if (k.doneAt == 0.0f) {
      EXPECT_EQ(state, DlgNodeInstance::kStateBusy);
      instance->Stop();
      EXPECT_TRUE(controller->HasFlag(PlaybackController::kCompleted));
      EXPECT_FALSE(instance->mpController);
      continue;
    }
    EXPECT_EQ(state, DlgNodeInstance::kStateDone);
    // Within a few frames of the point (the first advance after a start
    // is skipped).
    EXPECT_GE(played, k.doneAt);
    EXPECT_LT(played, k.doneAt + 0.35f);
    if (k.crossfadeKeys.size() == 0) {
      // Completed: let go of at once.
      EXPECT_FALSE(instance->mpController);
      continue;
    }
    // At the crossfade point the chore plays on, one priority up, fading
    // out over what is left; dropping the instance does not kill it.
    EXPECT_EQ(controller->mPriority, 31);
    EXPECT_TRUE(controller->HasFlag(PlaybackController::kFadingOut));
    EXPECT_NEAR(controller->mFadeDuration, 4.0f - controller->GetEffectiveTime(), 1e-4f);
    EXPECT_FLOAT_EQ(instance->mCrossfadeTime, 0.0f);
    instance.Clear();
    EXPECT_FALSE(controller->HasFlag(PlaybackController::kCompleted));
  }
}

TEST_F(DlgChorePlayerTest, PlayersPauseResumeRetireAndPlayNothingInLookAheads) {
  DlgNodeChore* node = nullptr;
  Ptr<DlgNodeInstanceChore> instance = ChorePlayerInstance<DlgNodeInstanceChore>(node);
  Chore* chore = ChorePlayerChore("pause.chore", 4.0f);
  node->mChore = Handle<Chore>(mCache.FindCachedObject(chore->mName));
  // Nothing to pause or resume yet.
  instance->Pause();
  instance->Resume();
  ASSERT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
  const Ptr<PlaybackController> controller = instance->mpController;
  instance->Pause();
  EXPECT_TRUE(controller->HasFlag(PlaybackController::kPaused));
  ChorePlayerFrame(1.0f);
  EXPECT_FLOAT_EQ(controller->GetTime(), 0.0f);
  instance->Resume();
  EXPECT_FALSE(controller->HasFlag(PlaybackController::kPaused));
  // A stop request retires the instance and kills the unfinished chore.
  instance->mbStopRequested = true;
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateRetired);
  EXPECT_TRUE(controller->HasFlag(PlaybackController::kCompleted));
  EXPECT_FALSE(instance->mpController);

  // Look-aheads play nothing; mode 3 counts the visit, mode 2 does not.
  for (int32_t mode : {DlgContext::kModeEvaluate, DlgContext::kModeEvaluateAndRecord}) {
    SCOPED_TRACE(mode);
    const int before = PlaybackController::All().GetCount();
    DlgNodeChore* evaluated = nullptr;
    Ptr<DlgNodeInstanceChore> chorePlayer = ChorePlayerInstance<DlgNodeInstanceChore>(evaluated, mode);
    evaluated->mChore = node->mChore;
    EXPECT_EQ(chorePlayer->Update(), DlgNodeInstance::kStateDone);
    EXPECT_EQ(ChorePlayerCount(evaluated), mode == DlgContext::kModeEvaluateAndRecord ? 1 : 0);
    DlgNodeExchange* exchange = nullptr;
    Ptr<DlgNodeInstanceExchange> speaker = ChorePlayerInstance<DlgNodeInstanceExchange>(exchange, mode);
    exchange->mEntries.Append(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
    EXPECT_EQ(speaker->Update(), DlgNodeInstance::kStateDone);
    EXPECT_EQ(ChorePlayerCount(exchange), mode == DlgContext::kModeEvaluateAndRecord ? 1 : 0);
    EXPECT_EQ(PlaybackController::All().GetCount(), before);
    EXPECT_EQ(ChorePlayerConsole(), "");
  }
}

TEST_F(DlgChorePlayerTest, ExchangePlaysItsChoreAtItsPriorityWithTheRunNamedMeanwhile) {
  // The priority a controller takes: the fraction dropped toward zero,
  // clamped to the int range.
  struct Case {
    float priority;
    int32_t expected;
  } cases[] = {{9900.7f, 9900}, {-3.5f, -3}, {3e10f, INT_MAX}, {-3e10f, INT_MIN}, {2147483648.0f, INT_MAX}, {std::nanf(""), 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.priority);
    DlgNodeExchange* node = nullptr;
    Ptr<DlgNodeInstanceExchange> instance = ChorePlayerInstance<DlgNodeInstanceExchange>(node);
    const Chore* chore = ChorePlayerChore(("said" + std::to_string(mDialogs) + ".chore").c_str(), 3.0f);
    node->mhChore = Handle<Chore>(mCache.FindCachedObject(chore->mName));
    node->mPriority = k.priority;
    ASSERT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
    EXPECT_EQ(instance->mpController->mPriority, k.expected);
    EXPECT_EQ(DlgExchangePriorityToInt(k.priority), k.expected);
  }

  // An authored chore: the controller takes its name and length and plays
  // at once. While its instance is built (the missing agent's line is
  // written then) the manager and the language hook name the run.
  DlgNodeExchange* node = nullptr;
  Ptr<DlgNodeInstanceExchange> instance = ChorePlayerInstance<DlgNodeInstanceExchange>(node);
  Chore* chore = ChorePlayerChore("authored.chore", 2.5f, {"ghost"});
  node->mhChore = Handle<Chore>(mCache.FindCachedObject(chore->mName));
  static std::vector<int32_t> sSeenIDs;
  sSeenIDs.clear();
  SetConsoleHook([](int, const char*, const char*) {
    sSeenIDs.push_back(DlgManager::GetManager()->miPlaybackInstanceID);
    sSeenIDs.push_back(GetLanguageHooks().currentDialogInstanceID());
  });
  const int32_t runID = instance->miUniqueID;
  EXPECT_NE(runID, -1);
  EXPECT_EQ(mManager->miPlaybackInstanceID, -1);
  const int32_t state = instance->Update();
  SetConsoleHook(nullptr);
  EXPECT_EQ(state, DlgNodeInstance::kStateBusy);
  EXPECT_EQ(sSeenIDs, (std::vector<int32_t>{runID, runID}));
  EXPECT_EQ(mManager->miPlaybackInstanceID, -1);
  EXPECT_EQ(GetLanguageHooks().currentDialogInstanceID(), -1);
  const Ptr<PlaybackController> controller = instance->mpController;
  EXPECT_EQ(controller->mName, Symbol("authored.chore"));
  EXPECT_FLOAT_EQ(controller->GetLength(), 2.5f);
  EXPECT_EQ(controller->mPriority, 9900);
  EXPECT_TRUE(controller->IsPlaying());
  EXPECT_FALSE(controller->HasFlag(DlgNodeInstanceExchange::kGeneratedChoreFlag));
  // A stop while it plays marks, stops and kills it; the instance retires.
  instance->mbStopRequested = true;
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateRetired);
  EXPECT_TRUE(controller->HasFlag(DlgNodeInstanceExchange::kStoppedByExchange | PlaybackController::kCompleted));
  EXPECT_FALSE(instance->mpController);
}

TEST_F(DlgChorePlayerTest, ExchangeWithoutAChoreGeneratesAnEmptyOneThatEndsAtTheNextControllerStep) {
  // Two lines and an entry whose line is missing (skipped) and a note.
  DlgNodeExchange* node = nullptr;
  Ptr<DlgNodeInstanceExchange> instance = ChorePlayerInstance<DlgNodeInstanceExchange>(node);
  node->GetLines()->mLines[1] = DlgLine();
  node->GetLines()->mLines[2] = DlgLine();
  for (const DlgNodeExchange::Entry entry : {DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine},
                                             DlgNodeExchange::Entry{9, DlgNodeExchange::Entry::eNote},
                                             DlgNodeExchange::Entry{5, DlgNodeExchange::Entry::eLine},
                                             DlgNodeExchange::Entry{2, DlgNodeExchange::Entry::eLine}})
    node->mEntries.Append(entry);
  mConsole.Clear();
  ASSERT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
  std::vector<std::string> lines;
  for (const filetest::ConsoleCapture::Line& line : mConsole.Lines())
    if (line.text.rfind("warning: unable to open actor agent map", 0) != 0) lines.push_back(line.text);
  mConsole.Clear();
  EXPECT_EQ(lines, (std::vector<std::string>{"Generating temp chore for Dialog Exchange Node \"", "player1.dlog", ": ",
                                             "", "\"\n"}));
  const Ptr<PlaybackController> controller = instance->mpController;
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->HasFlag(DlgNodeInstanceExchange::kGeneratedChoreFlag));
  EXPECT_EQ(controller->mPriority, 9900);
  EXPECT_FLOAT_EQ(controller->GetLength(), 0.0f);
  Chore* generated = controller->GetObjData<Chore>(Symbol("Exchange-generated chore"), false);
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(generated->GetNumResources(), 0);
  EXPECT_EQ(generated->mhSelf.GetObject(), generated);
  EXPECT_EQ(generated->mhSelf.GetObjectName(), String());

  // The controller step ends the zero-length controller; the next step
  // completes the node and lets go of the generated chore.
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
  // (The first advance after a start is skipped.)
  int frames = 0;
  while (!controller->HasFlag(PlaybackController::kCompleted) && frames < 3) {
    ChorePlayerFrame(0.016f);
    ++frames;
    if (!controller->HasFlag(PlaybackController::kCompleted)) {
      EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
    }
  }
  EXPECT_LE(frames, 2);
  EXPECT_EQ(ChorePlayerConsole(), "Playback Controller has zero length!\n");
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateDone);
  EXPECT_FALSE(instance->mpController);
  EXPECT_FALSE(generated->mhSelf.GetHandleObjectInfo());
  EXPECT_FALSE(controller->HasFlag(DlgNodeInstanceExchange::kStoppedByExchange));

  // No chore and no lines: nothing plays and nothing is written.
  DlgNodeExchange* silent = nullptr;
  Ptr<DlgNodeInstanceExchange> quiet = ChorePlayerInstance<DlgNodeInstanceExchange>(silent);
  silent->mEntries.Append(DlgNodeExchange::Entry{3, DlgNodeExchange::Entry::eNote});
  EXPECT_EQ(quiet->Update(), DlgNodeInstance::kStateDone);
  EXPECT_FALSE(quiet->mpController);
  EXPECT_EQ(ChorePlayerCount(silent), 1);
  EXPECT_EQ(ChorePlayerConsole(), "");

  // A stop while a generated chore plays kills it and releases the chore.
  DlgNodeExchange* stopped = nullptr;
  Ptr<DlgNodeInstanceExchange> stopping = ChorePlayerInstance<DlgNodeInstanceExchange>(stopped);
  stopped->GetLines()->mLines[1] = DlgLine();
  stopped->mEntries.Append(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
  ASSERT_EQ(stopping->Update(), DlgNodeInstance::kStateBusy);
  const Ptr<PlaybackController> killed = stopping->mpController;
  Chore* released = killed->GetObjData<Chore>(Symbol("Exchange-generated chore"), false);
  stopping->Stop();
  EXPECT_TRUE(killed->HasFlag(DlgNodeInstanceExchange::kStoppedByExchange | PlaybackController::kCompleted));
  EXPECT_FALSE(released->mhSelf.GetHandleObjectInfo());
  EXPECT_FALSE(stopping->mpController);
}

TEST_F(DlgChorePlayerTest, RunsPlayExchangesToTheEndOfTheirChain) {
  const Handle<Dlg> dlg = MakeDlg("spoken.dlog");
  Add<DlgNodeStart>(dlg, "start");
  auto* exchange = Add<DlgNodeExchange>(dlg, "hello");
  exchange->GetLines()->mLines[1] = DlgLine();
  exchange->mEntries.Append(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
  Add<DlgNodeMarker>(dlg, "after");
  Chain(dlg, {"start", "hello", "after"});
  const int32_t id = Start(dlg, "start");
  for (int frame = 0; frame < 5 && RunEnds().empty(); ++frame) {
    mManager->PeriodicCall();
    ChorePlayerFrame(0.016f);
  }
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(Begins({"start", "hello", "after"}), (std::vector<std::string>{"start", "hello", "after"}));
  EXPECT_TRUE(mConsole.Has("Generating temp chore for Dialog Exchange Node \""));
}

} // namespace
} // namespace dlgrttest
