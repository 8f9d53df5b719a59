// The dialog manager's requests, ids and per-frame step, driven frame by
// frame with the dialog UI's callbacks recorded.
#include "BranchRunKit.h"

#include <climits>

namespace {

using branchruntest::BranchRunFixture;

constexpr const char* kRequestOutline = R"(
dialog Talk
  branch START
    item Ask exit=2
      exchange chore=x.chore
dialog Other
  branch START
    item Go exit=2
      exchange chore=x.chore
solo Shout
  exchange chore=x.chore
solo Quiet spoken=0
  exchange chore=x.chore
)";

class BranchRunRequestTest : public BranchRunFixture {
protected:
  BranchRunRequestTest() {
    MakeChore("x.chore", 0.05f);
    mhRes = Build(kRequestOutline);
  }

  // The end callbacks of the instance note "end <id>".
  static void WatchEnd(int32_t id) {
    DialogInstance* instance = DialogManager::GetDialogInstance(id);
    ASSERT_NE(instance, nullptr);
    instance->GetEndCallbacks().PushBack(
        new Function1<int32_t>(+[](int32_t ended) { branchruntest::BranchRunNote("end ", ended); }));
  }

  Handle<DialogResource> mhRes;
};

TEST_F(BranchRunRequestTest, ADialogRunsFromRequestToEnd) {
  const int32_t id = DialogManager::Run(mhRes, String("talk"), String());
  ASSERT_GT(id, 0);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(DialogManager::IsAnyRunning());
  EXPECT_EQ(DialogManager::GetCurrentInstance(), nullptr);
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg+ #, branch+ #, choices #", id));
  EXPECT_EQ(DialogManager::GetCurrentInstanceID(), id);
  EXPECT_EQ(Choices(id), "Ask");
  WatchEnd(id);
  Select(id, "Ask");
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("item+ #, x+ #", id));
  Frames(6);
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("x- #, item- #, branch- #, end #, dlg- #", id));
  EXPECT_EQ(DialogManager::GetDialogInstance(id), nullptr);
  EXPECT_EQ(DialogManager::GetCurrentInstanceID(), -1);
  EXPECT_FALSE(DialogManager::IsAnyRunning());
}

TEST_F(BranchRunRequestTest, BadRequestsAnswerMinusOneWithTheirMessage) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"nobody", "\" has neither a dialog nor solo item with name \"nobody\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DialogManager::Run(mhRes, String(c.name), String()), -1);
    EXPECT_NE(DialogLines().find(c.message), std::string::npos) << DialogLines();
  }
  // A name that is both a dialog and a solo item.
  DialogResource* res = mhRes.GetObject();
  res->CreateSoloItem()->mName = "Talk";
  EXPECT_EQ(DialogManager::Run(mhRes, String("Talk"), String()), -1);
  EXPECT_NE(DialogLines().find("\" has both a dialog and solo item with name \"Talk\"\n"), std::string::npos);
  EXPECT_EQ(DialogManager::Run(Handle<DialogResource>(), String("Talk"), String()), -1);
  EXPECT_NE(DialogLines().find("Invalid handle to DialogResource\n"), std::string::npos);
  EXPECT_FALSE(DialogManager::IsAnyRunning());
}

TEST_F(BranchRunRequestTest, RequestsBetweenStepsAndTheirEvents) {
  // A run requested twice before the step: only the second starts.
  const int32_t first = DialogManager::Run(mhRes, String("Talk"), String());
  const int32_t second = DialogManager::Run(mhRes, String("Talk"), String());
  EXPECT_NE(first, second);
  EXPECT_EQ(DialogManager::GetDialogInstance(first), nullptr);
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg+ #, branch+ #, choices #", second));

  // Running another dialog stops the running one at once (its end
  // callbacks); its removal and end come before the new one's begin.
  WatchEnd(second);
  const int32_t third = DialogManager::Run(mhRes, String("Other"), String());
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("end #", second));
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg- #", second) +
                       branchruntest::BranchRunLogOf(", dlg+ #, branch+ #, choices #", third));

  // A solo item runs beside the dialog; the dialog stays current.
  const int32_t solo = DialogManager::Run(mhRes, String("Shout"), String());
  EXPECT_TRUE(DialogManager::IsPending(solo));
  EXPECT_EQ(DialogManager::GetPendingSoloItem(solo)->mName, String("Shout"));
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg+ #, item+ #, x+ #", solo));
  EXPECT_EQ(DialogManager::GetCurrentInstanceID(), third);
  EXPECT_EQ(DialogManager::CountSoloItemInstances(), 1);
  EXPECT_EQ(DialogManager::GetIdleInstanceID(), third);
  DArray<int32_t> soloIDs;
  DialogManager::CollectSoloItemInstanceIDs(soloIDs);
  EXPECT_EQ(Ids(soloIDs), std::vector<int32_t>{solo});

  // Continuing the current instance with its own dialog is refused.
  EXPECT_TRUE(DialogManager::Continue(third, String("OTHER"), String()));
  EXPECT_NE(DialogLines().find("trying to run dialog twice\n"), std::string::npos);
  // A pending id is not running: no continue.
  const int32_t pending = DialogManager::Run(mhRes, String("Shout"), String());
  EXPECT_FALSE(DialogManager::Continue(pending, String("Talk"), String()));
  // Stopped in the frame it was requested: gone at once.
  EXPECT_TRUE(DialogManager::Stop(pending));
  EXPECT_EQ(DialogManager::GetDialogInstance(pending), nullptr);
  EXPECT_FALSE(DialogManager::Stop(pending));
  // No id names the empty request slot.
  EXPECT_FALSE(DialogManager::Stop(-1));

  // The solo item ends by itself; the dialog goes on.
  Frames(6);
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("x- #, item- #, dlg- #", solo));
  EXPECT_EQ(DialogManager::GetIdleInstanceID(), third);
  DialogManager::StopAll();
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg- #", third));
  EXPECT_FALSE(DialogManager::IsAnyRunning());
}

TEST_F(BranchRunRequestTest, AnUnspokenSoloItemEndsWithoutDialogCallbacks) {
  const int32_t solo = DialogManager::Run(mhRes, String("Quiet"), String());
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("item+ #, x+ #", solo));
  EXPECT_EQ(DialogManager::GetIdleInstanceID(), solo);
  Frames(6);
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("x- #, item- #", solo));
}

TEST_F(BranchRunRequestTest, ContinuingASoloItemInstanceIsRefusedAndTheSoloGoesOn) {
  const int32_t solo = DialogManager::Run(mhRes, String("Shout"), String());
  Frame();
  Log();
  EXPECT_TRUE(DialogManager::Continue(solo, String("Talk"), String()));
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg+ #", solo));
  EXPECT_EQ(DialogManager::GetCurrentInstanceID(), solo);
  EXPECT_NE(DialogLines().find("Error, attempted to run a dialog on a dialog instance already running a solo item\n"),
            std::string::npos);
  Frames(6);
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("x- #, item- #, dlg- #", solo));
}

// A continue request's instance belongs to the running instances: stopping
// everything or clearing must not delete it a second time (the sanitizers
// report a double delete or a use after free otherwise).
TEST_F(BranchRunRequestTest, AWaitingContinueRequestIsNotDeletedTwice) {
  for (bool clear : {false, true}) {
    const int32_t id = DialogManager::Run(mhRes, String("Talk"), String());
    Frame();
    EXPECT_TRUE(DialogManager::Continue(id, String("Other"), String()));
    if (clear) {
      DialogManager::ClearInstances();
    } else {
      DialogManager::StopAll();
    }
    Frame();
    EXPECT_EQ(DialogManager::GetDialogInstance(id), nullptr) << clear;
    EXPECT_FALSE(DialogManager::IsAnyRunning()) << clear;
    Log();
  }
}

// Stopped and continued in one frame: the step removes the instance, and
// the continue request naming it goes with it instead of starting a
// deleted object.
TEST_F(BranchRunRequestTest, AContinueOfAnInstanceRemovedInTheSameStepIsDropped) {
  const int32_t id = DialogManager::Run(mhRes, String("Talk"), String());
  Frame();
  Log();
  EXPECT_TRUE(DialogManager::Stop(id));
  EXPECT_TRUE(DialogManager::Continue(id, String("Other"), String()));
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg- #", id));
  EXPECT_EQ(DialogManager::GetDialogInstance(id), nullptr);
  EXPECT_FALSE(DialogManager::IsAnyRunning());
}

// A dialog a begin callback asks for while the step starts one waits for
// the next step, and must not delete the instance being started; a solo
// item asked for while the pending ones start starts in the same step.
// Stopping everything from a solo item's begin callback leaves the item
// being started to the running set (the sanitizers report a use after
// free otherwise).
TEST_F(BranchRunRequestTest, RequestsMadeWhileTheStepStarts) {
  static Handle<DialogResource>* sRes = nullptr;
  static const char* sAsk = nullptr;
  static int32_t sAsked = -1;
  static bool sStopAll = false;
  sRes = &mhRes;
  Listen(
      DialogUI::Event::kDlgBegin, +[](int32_t) {
        if (sStopAll) {
          sStopAll = false;
          DialogManager::StopAll();
        }
        if (sAsk && sAsked == -1) sAsked = DialogManager::Run(*sRes, String(sAsk), String());
      });
  const struct {
    const char* run;
    const char* ask;
    bool sameStep;
  } cases[] = {{"Shout", "Shout", true}, {"Talk", "Other", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ask);
    sAsk = c.ask;
    sAsked = -1;
    const int32_t first = DialogManager::Run(mhRes, String(c.run), String());
    Frame();
    sAsk = nullptr;
    ASSERT_GT(sAsked, 0);
    EXPECT_NE(DialogManager::GetDialogInstance(sAsked), nullptr);
    std::string log = Log();
    EXPECT_NE(log.find(branchruntest::BranchRunLogOf("dlg+ #", first)), std::string::npos);
    if (!c.sameStep) {
      Frame();
      log = Log();
    }
    EXPECT_NE(log.find(branchruntest::BranchRunLogOf("dlg+ #", sAsked)), std::string::npos);
    DialogManager::StopAll();
    Frames(2);
    Log();
  }
  const int32_t stopping = DialogManager::Run(mhRes, String("Shout"), String());
  const int32_t waiting = DialogManager::Run(mhRes, String("Shout"), String());
  sStopAll = true;
  Frame();
  EXPECT_EQ(DialogManager::GetDialogInstance(waiting), nullptr);
  EXPECT_NE(DialogManager::GetDialogInstance(stopping), nullptr);
  Frames(2);
  EXPECT_FALSE(DialogManager::IsAnyRunning());
  Log();
}

// Ids: after the counter wraps, ids still held by running instances, the
// waiting request and pending solo items are skipped.
TEST_F(BranchRunRequestTest, NewIdsSkipEveryIdInUse) {
  DialogManager& m = DialogManager::Get();
  m.mNextInstanceID = INT_MAX;
  const int32_t last = DialogManager::Run(mhRes, String("Shout"), String());
  EXPECT_EQ(last, INT_MAX);
  EXPECT_EQ(m.mNextInstanceID, 1);
  const int32_t running = DialogManager::Run(mhRes, String("Shout"), String());
  Frame();
  const int32_t request = DialogManager::Run(mhRes, String("Talk"), String());
  const int32_t pending = DialogManager::Run(mhRes, String("Shout"), String());
  for (int32_t reused : {running, request, pending, last}) {
    m.mNextInstanceID = reused;
    const int32_t fresh = DialogManager::Run(mhRes, String("Shout"), String());
    EXPECT_NE(fresh, reused);
    for (int32_t held : {running, request, pending, last}) EXPECT_NE(fresh, held) << reused;
    DialogManager::Stop(fresh);
  }
}

} // namespace
