// Palette class statuses and their registry at a fixed frame step: fade
// times from the groups and preferences, cross-fades with their priority
// chain and play position, the ends, the registry's answers, the monitor,
// deletion from every side and the end of a dialog.
#include "ActingRuntimeKit.h"

using actingtest::PaletteStatus;

namespace {

class ActingStatus : public actingtest::ActingRuntimeTest {
protected:
  void SetUp() override {
    ActingRuntimeTest::SetUp();
    MakeAnimation("calm.anm", 4.0f);
    MakeAnimation("wave.anm", 2.0f);
    mGuide = MakeGuide("ann.style", {"Happy", "Sad", "brave"}, {"Default", "Excited"}, "calm.anm");
    mHappy = mGuide->FindPaletteClass("Happy");
    mSad = mGuide->FindPaletteClass("Sad");
    mGuideHandle = Handle<StyleGuide>(String("ann.style"));
    MakeActingAgent("ann");
  }
  bool Show(ActingPaletteClass* c, int32_t group = -1, int32_t dialog = -1, int kind = 1, const char* agent = "ann") {
    return ActingPaletteClass::TransitionToPaletteClass(kind, agent, mGuideHandle, Ptr<ActingPaletteClass>(c), false,
                                                        group, dialog);
  }
  static bool ShowResource(const char* name, int kind = 1, int32_t dialog = -1, const char* agent = "ann") {
    AnimOrChore resource;
    if (name) resource.SetByName(name);
    return ActingPaletteClass::TransitionToAnimOrChore(kind, agent, resource, false, dialog);
  }
  static float FadeOf(PaletteStatus* status) {
    return status->mpController ? status->mpController->mFadeDuration : -1.0f;
  }

  StyleGuide* mGuide = nullptr;
  ActingPaletteClass* mHappy = nullptr;
  ActingPaletteClass* mSad = nullptr;
  Handle<StyleGuide> mGuideHandle;
};

// How long a status takes to come in: the preferences and the two groups'
// overrides decide, an instant class takes none.
TEST_F(ActingStatus, FadeInTimesComeFromPreferencesAndGroups) {
  struct Case {
    const char* name;
    float inOverride; // "Style Idle Transition In Time Override"; 0 = unset
    float oldGroup, newGroup;
    bool predecessor, instant;
    float expected;
  } cases[] = {
      {"in-override without predecessor", 2.0f, -1.0f, -1.0f, false, false, 2.0f},
      {"in-override ignored with predecessor", 2.0f, -1.0f, -1.0f, true, false, 0.5f},
      {"old group's time", 0.0f, 0.3f, -1.0f, true, false, 0.3f},
      {"new group's own time wins", 0.0f, 0.3f, 0.8f, true, false, 0.8f},
      {"nothing set", 0.0f, -1.0f, -1.0f, true, false, 0.5f},
      {"instant class", 2.0f, -1.0f, -1.0f, false, true, 0.00001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetActingStatusesForTest();
    mActingEngine.Prefs()->RemoveKey(Symbol("Style Idle Transition In Time Override"), true);
    if (c.inOverride != 0.0f) Pref<float>("Style Idle Transition In Time Override", c.inOverride);
    mHappy->GetDefaultPaletteGroup()->mIdleTransitionTimeOverride = c.oldGroup;
    mSad->GetDefaultPaletteGroup()->mIdleTransitionTimeOverride = c.newGroup;
    mSad->mInstantChange = c.instant;
    if (c.predecessor) {
      ASSERT_TRUE(Show(mHappy));
    }
    ASSERT_TRUE(Show(mSad));
    PaletteStatus* status = Current(1, "ann");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->mState, PaletteStatus::eStatusTransitionIn);
    EXPECT_FLOAT_EQ(FadeOf(status), c.expected);
  }
  mSad->mInstantChange = false;
  EXPECT_FLOAT_EQ(PaletteStatus::GetIdleTransitionTime(nullptr, nullptr), 0.5f);
}

// A successor comes in above its predecessor, in step with its play
// position, ends it once fully in and drops back to the first priority
// when it is gone.
TEST_F(ActingStatus, CrossFadesChainPrioritiesAndPlayPositions) {
  mSad->GetDefaultPaletteGroup()->mIdle.SetByName("wave.anm");
  mHappy->mInstantChange = true;
  ASSERT_TRUE(Show(mHappy));
  PaletteStatus* first = Current(1, "ann");
  Frame(1.6f); // 40% of the 4 s idle
  EXPECT_EQ(first->mState, PaletteStatus::eStatusActive);
  ASSERT_TRUE(Show(mSad));
  PaletteStatus* second = Current(1, "ann");
  ASSERT_TRUE(Show(mHappy, mHappy->FindPaletteGroupByName("Excited")->miUniqueID));
  PaletteStatus* third = Current(1, "ann");
  EXPECT_EQ(first->mPriority, -600);
  EXPECT_EQ(second->mPriority, -599);
  EXPECT_EQ(third->mPriority, -598);
  EXPECT_EQ(second->mpController->mPriority, -599);
  EXPECT_NEAR(second->mpController->GetTime(), 0.8f, 1e-4f); // 40% of 2 s
  EXPECT_NEAR(third->mpController->GetTime(), 1.6f, 1e-4f);
  EXPECT_EQ(second->mpController->mName, Symbol("wave.anm"));
  EXPECT_TRUE(second->mpController->HasFlag(PlaybackController::kLooping));

  // The first ends at once: the second falls back to -600, the third keeps
  // its place.
  first->TransitionOut(0.0f);
  EXPECT_EQ(first->mState, PaletteStatus::eStatusFinished);
  EXPECT_EQ(second->mPriority, -600);
  EXPECT_EQ(second->mpController->mPriority, -600);
  EXPECT_EQ(third->mPriority, -598);
  EXPECT_EQ(second->mpPrevStatus.Get(), nullptr);

  // Once fully in, the third ends the second over 0.01 s.
  Frame(0.6f);
  EXPECT_EQ(third->mState, PaletteStatus::eStatusActive);
  EXPECT_EQ(second->mState, PaletteStatus::eStatusTransitionOut);
  EXPECT_FLOAT_EQ(second->mpController->mFadeDuration, 0.01f);
  // Finished, it is deleted by the monitor in the same frame.
  Frame(0.02f);
  EXPECT_EQ(Statuses(1, "ann"), (std::vector<PaletteStatus*>{third}));
  mHappy->mInstantChange = false;
}

// The ways a status ends.
TEST_F(ActingStatus, EndingFadesStopsOrFinishesAtOnce) {
  ASSERT_TRUE(Show(mHappy));
  PaletteStatus* status = Current(1, "ann");
  Frame(0.6f);
  ASSERT_EQ(status->mState, PaletteStatus::eStatusActive);
  Ptr<PlaybackController> controller = status->mpController;
  status->TransitionOut(-1.0f); // the group's time: the preference's default
  EXPECT_EQ(status->mState, PaletteStatus::eStatusTransitionOut);
  EXPECT_FLOAT_EQ(controller->mFadeDuration, 0.5f);
  Frame(0.6f); // finished, then deleted by the monitor
  EXPECT_EQ(Current(1, "ann"), nullptr);

  // A controller already at 0: the fade stops and completes it, which
  // detaches the status, and the state still becomes 4.
  ASSERT_TRUE(Show(mSad));
  PaletteStatus* silent = Current(1, "ann");
  silent->mpController->SetContribution(0.0f);
  silent->mpController->SetEffectiveContribution(0.0f, true);
  silent->mState = PaletteStatus::eStatusActive;
  silent->TransitionOut(1.0f);
  EXPECT_EQ(silent->mState, PaletteStatus::eStatusTransitionOut);
  EXPECT_EQ(silent->mpController.Get(), nullptr);
  EXPECT_EQ(silent->mpPaletteClass, nullptr);
  EXPECT_EQ(Current(1, "ann"), silent);

  // A chore plays its DEFAULT track on the status's agent, looping.
  MakeDefaultChore("fidget.chore", 3.0f);
  ASSERT_TRUE(ShowResource("fidget.chore", 2));
  PaletteStatus* chore = Current(2, "ann");
  ASSERT_NE(chore->mpController.Get(), nullptr);
  ChoreInst* instance = ChoreInst::FromController(*chore->mpController);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetRemappedAgentName("DEFAULT"), String("ann"));
  EXPECT_TRUE(chore->mpController->HasFlag(PlaybackController::kLooping));

  // An animation for an agent that does not exist: the line, no controller,
  // active at once and finished when told to end.
  mConsole.Clear();
  ASSERT_TRUE(ShowResource("wave.anm", 3, -1, "nobody"));
  PaletteStatus* lost = Current(3, "nobody");
  EXPECT_EQ(lost->mState, PaletteStatus::eStatusActive);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"ActingPaletteClass::PaletteClassStatus::TransitionIn::local::Play "
                                                   "Error, unable to find agent: nobody\n"}));
  lost->TransitionOut(-1.0f);
  EXPECT_EQ(lost->mState, PaletteStatus::eStatusFinished);
}

// The game-specific rule is off until a game names its agent.
TEST_F(ActingStatus, TheGameRuleIsInertUntilConfigured) {
  ActingPaletteClass* brave = mGuide->FindPaletteClass("brave");
  GetActingHooks().mGameName = &GetGameName;
  SetGameName("Harrowfen1 Remastered");
  ASSERT_TRUE(Show(mHappy));
  ASSERT_TRUE(Show(brave));
  float t = -1.0f;
  EXPECT_FALSE(Current(1, "ann")->GetGameSpecificTransitionTime(t));
  EXPECT_EQ(t, 0.0f);
  GetActingTransitionRule().mAgentName = "ANN";
  EXPECT_TRUE(Current(1, "ann")->GetGameSpecificTransitionTime(t));
  EXPECT_FLOAT_EQ(t, 0.05f);
  ASSERT_TRUE(Show(mSad));
  EXPECT_FLOAT_EQ(FadeOf(Current(1, "ann")), 0.05f);
  ASSERT_TRUE(Show(mHappy)); // neither name starts with "b"
  EXPECT_FLOAT_EQ(FadeOf(Current(1, "ann")), 0.5f);
  SetGameName("Other");
  ASSERT_TRUE(Show(brave));
  EXPECT_FLOAT_EQ(FadeOf(Current(1, "ann")), 0.5f);
  SetGameName("");
}

// The registry's answers and what each request leaves current.
TEST_F(ActingStatus, RegistryRequestsAnswerAsTheyShould) {
  const int32_t excited = mHappy->FindPaletteGroupByName("Excited")->miUniqueID;
  const int32_t defaultGroup = mHappy->GetDefaultPaletteGroup()->miUniqueID;
  EXPECT_TRUE(Show(nullptr)); // nothing to end
  EXPECT_EQ(Current(1, "ann"), nullptr);
  EXPECT_TRUE(Show(mHappy));
  EXPECT_EQ(Current(1, "ann")->mPaletteGroupID, defaultGroup);
  EXPECT_FALSE(Show(mHappy));               // already shown
  EXPECT_FALSE(Show(mHappy, defaultGroup)); // the same group by id
  EXPECT_EQ(Statuses(1, "ann").size(), 1u);
  EXPECT_TRUE(Show(mHappy, 9999)); // an unknown id shows the default group
  EXPECT_EQ(Current(1, "ann")->mPaletteGroupID, defaultGroup);
  EXPECT_TRUE(Show(mHappy, excited));
  EXPECT_EQ(Statuses(1, "ann").size(), 3u);
  EXPECT_FALSE(Show(mHappy, -1, -1, 5)); // no list for kind 5
  EXPECT_TRUE(Show(nullptr, -1, -1, 5));
  Ptr<PaletteStatus> none;
  EXPECT_FALSE(ActingPaletteClass::FindCurrentStatus(0, "ann", none));

  // Asked again while it fades out: it fades in again, and a new status
  // follows it.
  PaletteStatus* fading = Current(1, "ann");
  Frame(0.6f);
  fading->TransitionOut(1.0f);
  ASSERT_EQ(fading->mState, PaletteStatus::eStatusTransitionOut);
  EXPECT_TRUE(Show(mHappy, excited));
  EXPECT_EQ(fading->mState, PaletteStatus::eStatusTransitionIn);
  EXPECT_NE(Current(1, "ann"), fading);
  EXPECT_EQ(Current(1, "ann")->mpPrevStatus.Get(), fading);

  // Ending the current one: the out-override, else the group's time.
  Pref<float>("Style Idle Transition Out Time Override", 1.5f);
  Frame(0.6f);
  PaletteStatus* current = Current(1, "ann");
  ASSERT_EQ(current->mState, PaletteStatus::eStatusActive);
  EXPECT_TRUE(Show(nullptr));
  EXPECT_FLOAT_EQ(current->mpController->mFadeDuration, 1.5f);
  mActingEngine.Prefs()->RemoveKey(Symbol("Style Idle Transition Out Time Override"), true);

  // Resources: a valid one is not replaced by one that does not load, nor
  // ended by one that names nothing; a class status is.
  EXPECT_TRUE(ShowResource("wave.anm", 2));
  EXPECT_EQ(Current(2, "ann")->mMode, PaletteStatus::eStatusModeAnimOrChore);
  EXPECT_FALSE(ShowResource("missing.anm", 2));
  EXPECT_FALSE(ShowResource(nullptr, 2));
  ASSERT_TRUE(Show(mSad, -1, -1, 4));
  Frame(0.6f);
  EXPECT_TRUE(ShowResource(nullptr, 4));
  EXPECT_EQ(Current(4, "ann")->mState, PaletteStatus::eStatusTransitionOut);
}

// Finished statuses leave their lists at the monitor's next call; deleting
// them all, or their class, leaves the controllers to their owners.
TEST_F(ActingStatus, DeletionByMonitorByAllAndByClass) {
  ASSERT_TRUE(Show(mHappy));
  PaletteStatus* status = Current(1, "ann");
  status->TransitionOut(0.0f);
  EXPECT_EQ(Current(1, "ann"), status); // finished, still listed
  Frame(0.0f);
  EXPECT_EQ(Current(1, "ann"), nullptr);

  ASSERT_TRUE(Show(mHappy));
  ASSERT_TRUE(ShowResource("wave.anm", 2));
  Ptr<PlaybackController> playing = Current(2, "ann")->mpController;
  ActingPaletteClass::DeleteAllStatus();
  EXPECT_EQ(Current(1, "ann"), nullptr);
  EXPECT_EQ(Current(2, "ann"), nullptr);
  EXPECT_TRUE(playing->IsPlaying());

  // A class that goes deletes the statuses that show it.
  auto* loose = new StyleGuide;
  ActingPaletteClass* glad = loose->CreatePaletteClass(true);
  glad->GetDefaultPaletteGroup()->mIdle.SetByName("calm.anm");
  ASSERT_TRUE(Show(mSad));
  ASSERT_TRUE(Show(glad));
  ASSERT_TRUE(Show(glad, -1, -1, 3));
  delete loose;
  EXPECT_EQ(Current(1, "ann")->mpPaletteClass, mSad);
  EXPECT_EQ(Current(1, "ann")->mpPrevStatus.Get(), nullptr);
  EXPECT_EQ(Current(3, "ann"), nullptr);
}

// A per-frame step that deletes the guide whose statuses the frame walk
// visits next (as a cache eviction during a status's step would).
struct ActingGuideReaper : Periodic {
  void PeriodicCall() override {
    delete mpGuide;
    mpGuide = nullptr;
  }
  StyleGuide* mpGuide = nullptr;
};

TEST_F(ActingStatus, AGuideDeletedDuringTheFrameWalkTakesItsStatusesSafely) {
  auto* guide = new StyleGuide;
  ActingPaletteClass* c = guide->CreatePaletteClass(true);
  c->mName = "Glad";
  c->GetDefaultPaletteGroup()->mIdle.SetByName("calm.anm");
  for (int kind = 1; kind <= 4; ++kind)
    ASSERT_TRUE(ActingPaletteClass::TransitionToPaletteClass(kind, "ann", Handle<StyleGuide>(),
                                                             Ptr<ActingPaletteClass>(c), false, -1, -1));
  ActingGuideReaper reaper; // newest: walked before the statuses
  reaper.mpGuide = guide;
  Frame(0.1f);
  for (int kind = 1; kind <= 4; ++kind) EXPECT_EQ(Current(kind, "ann"), nullptr);
}

// The end of a dialog ends its statuses at once and clears the style
// idles of the agent the entry's name maps to.
TEST_F(ActingStatus, TheEndOfADialogEndsItsStatuses) {
  UseActingCast("ann", "ann");
  MakeActingAgent("bob");
  PropertySet* annProps = Agent::FindAgent(Symbol("ann"))->GetAgentProps().GetObject();
  PropertySet* bobProps = Agent::FindAgent(Symbol("bob"))->GetAgentProps().GetObject();
  const String idle = "Happy";
  const bool on = true;
  for (PropertySet* props : {annProps, bobProps}) {
    props->SetKeyValue(Symbol("Style Idle3"), &idle, true);
    props->SetKeyValue(Symbol("Style Idles On"), &on, true);
  }
  ASSERT_TRUE(Show(mHappy, -1, 7, 1, "ann"));
  ASSERT_TRUE(Show(mSad, -1, 8, 2, "ann"));
  ASSERT_TRUE(Show(mHappy, -1, 7, 1, "bob")); // "bob" is no actor of the map
  PaletteStatus* ann7 = Current(1, "ann");
  PaletteStatus* bob7 = Current(1, "bob");
  mConsole.Clear();
  ActingPaletteClass::EndStatusesOfDialog(7);
  EXPECT_EQ(ann7->mState, PaletteStatus::eStatusFinished);
  EXPECT_EQ(bob7->mState, PaletteStatus::eStatusFinished);
  EXPECT_NE(Current(2, "ann")->mState, PaletteStatus::eStatusFinished);
  String read;
  bool readOn = true;
  EXPECT_TRUE(annProps->GetKeyValue<String>(Symbol("Style Idle3"), read, 0));
  EXPECT_EQ(read, "");
  EXPECT_TRUE(annProps->GetKeyValue<bool>(Symbol("Style Idles On"), readOn, 0));
  EXPECT_FALSE(readOn);
  EXPECT_TRUE(bobProps->GetKeyValue<String>(Symbol("Style Idle3"), read, 0));
  EXPECT_EQ(read, "Happy"); // names that differ clear nothing
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{" warning: unable to find agent for actor: bob\n"}));
}

} // namespace
