// Branches, items and background chores of running branch dialogs, driven
// frame by frame; each scenario's dialog UI events are compared as one log.
#include "BranchRunKit.h"
#include "core/Long32.h"
#include "scriptvm/ScriptVMLibs.h"

#include <map>

namespace {

using branchruntest::BranchRunFixture;

class BranchRunScenarioTest : public BranchRunFixture {
protected:
  // Every exchange in these outlines uses x.chore, so the fixture makes that chore once, 0.05 s
  // long, for each test.
  BranchRunScenarioTest() { MakeChore("x.chore", 0.05f); }

  // Runs the dialog "D" of the outline and takes the first step.
  int32_t Start(const std::string& outline, const char* branch = "") {
    // The resource is kept in mhRes so later lines can reach its items and instances after Start
    // returns.
    mhRes = Build(outline);
    // Run only queues the request and returns the id. Nothing begins until Frame runs the
    // manager's step, so the first log a scenario checks is the one from this Frame.
    const int32_t id = DialogManager::Run(mhRes, String("D"), String(branch));
    Frame();
    return id;
  }
  // Lets a playing exchange (0.05 s) finish and the item end.
  void PlayOut() { Frames(6); }

  Handle<DialogResource> mhRes;
};

// One turn of a scenario: an optional choice, then the play-out, then the log and the choices
// expected after it.
struct BranchScenarioStep {
  const char* select; // a choice to select before playing out ("" none)
  // "#" is swapped for the instance id by BranchRunLogOf, so the expected strings don't depend on
  // which id the run was given.
  const char* log;    // the events of that step, "#" the id
  // Names of the choices on offer after the step, space-separated, as Choices returns them; ""
  // means none.
  const char* choices;
};

struct BranchScenario {
  const char* name;
  const char* outline;
  // Written to the manager's mBehaviorFlags before the dialog starts. Zero is the default, and
  // kBCEnterItemBehavior is one of the bits a scenario sets.
  int32_t behavior;
  // Events from the first Frame after Run, before any step runs.
  const char* firstLog;
  // Empty when the first frame already settles the case, as in the skipped enter item scenario.
  std::vector<BranchScenarioStep> steps;
  const char* message; // a "Dialog System" line expected, or ""
};

// Each scenario reuses the fixture's manager and state, so the loop below resets flags, log and
// instances around every scenario.
TEST_F(BranchRunScenarioTest, BranchesEnterOfferJumpReturnAndExit) {
  const BranchScenario scenarios[] = {
      {"nothing available exits through the exit item at once",
       R"(dialog D
  branch START
    item A hidden=nowhere
      exchange chore=x.chore
    exit Bye
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, item+ #, x+ #",
       {{"", "x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"a fallback choice only without ordinary ones",
       R"(dialog D
  branch START
    item A hidden=nowhere
      exchange chore=x.chore
    item F fallback=1 exit=2
      exchange chore=x.chore
    item G fallback=1 input=5
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"F", "item+ #, x+ #, x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"ordinary choices hide the fallback ones",
       R"(dialog D
  branch START
    item A exit=2
      exchange chore=x.chore
    item F fallback=1
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"A", "item+ #, x+ #, x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"a jump and a return: A is not begun again and its enter item does not replay",
       R"(dialog D
  branch START
    enter Hi
      exchange chore=x.chore
    item Go branch=B
      exchange chore=x.chore
    item End exit=2
      exchange chore=x.chore
  branch B
    item Back exit=1
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, item+ #, x+ #",
       {{"", "x- #, item- #, choices #", "Go End"},
        {"Go", "item+ #, x+ #, x- #, item- #, branch+ #, choices #", "Back"},
        {"Back", "item+ #, x+ #, x- #, item- #, branch- #, choices #", "Go End"},
        {"End", "item+ #, x+ #, x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"exit trigger 1 without an exit item leaves the branch (and the dialog with it)",
       R"(dialog D
  branch START
    item A exit=1
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"A", "item+ #, x+ #, x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"exit trigger 2 from a jumped-to branch ends the dialog, skipping the branch below",
       R"(dialog D
  branch START
    item Go branch=B
      exchange chore=x.chore
  branch B
    item Stop exit=2
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"Go", "item+ #, x+ #, x- #, item- #, branch+ #, choices #", "Stop"},
        {"Stop", "item+ #, x+ #, x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"with an exit item, its own trigger decides: 1 leaves the branch",
       R"(dialog D
  branch START
    item Go branch=B
      exchange chore=x.chore
  branch B
    item Leave exit=1
      exchange chore=x.chore
    exit Bye exit=1
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"Go", "item+ #, x+ #, x- #, item- #, branch+ #, choices #", "Leave"},
        {"Leave", "item+ #, x+ #, x- #, item- #, item+ #, x+ #", ""},
        {"", "x- #, item- #, branch- #, choices #", "Go"}},
       ""},
      {"with an exit item, its own trigger decides: 2 ends the dialog",
       R"(dialog D
  branch START
    item Go branch=B
      exchange chore=x.chore
  branch B
    item Leave exit=1
      exchange chore=x.chore
    exit Bye exit=2
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"Go", "item+ #, x+ #, x- #, item- #, branch+ #, choices #", "Leave"},
        {"Leave", "item+ #, x+ #, x- #, item- #, item+ #, x+ #", ""},
        {"", "x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"an item's exit trigger beats its branch link",
       R"(dialog D
  branch START
    item Go branch=B exit=2
      exchange chore=x.chore
  branch B
    item Never
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"Go", "item+ #, x+ #, x- #, item- #, branch- #, dlg- #", ""}},
       ""},
      {"a jump to a missing branch: the message, and the branch is left",
       R"(dialog D
  branch START
    item Go branch=Nowhere
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {{"Go", "item+ #, x+ #, x- #, item- #, dlg- #", ""}},
       "Error, attempt to jump to branch Nowhere failed, unable to find branch\n"},
      {"behaviour bit 1: the first enter item is taken even when unavailable (it ends at once)",
       R"(dialog D
  branch START
    enter Hi hidden=nowhere
      exchange chore=x.chore
    item End exit=2
      exchange chore=x.chore)",
       DialogManager::kBCEnterItemBehavior,
       "dlg+ #, branch+ #",
       {{"", "choices #", "End"}},
       ""},
      {"without the bit an unavailable enter item is skipped",
       R"(dialog D
  branch START
    enter Hi hidden=nowhere
      exchange chore=x.chore
    item End exit=2
      exchange chore=x.chore)",
       0,
       "dlg+ #, branch+ #, choices #",
       {},
       ""},
  };
  // The scenarios run in order in one fixture. Leftovers from one would show up in the next one's
  // log if they weren't drained.
  for (const BranchScenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Set for every scenario, not only the one that needs it, so kBCEnterItemBehavior doesn't leak
    // into the scenarios after it.
    DialogManager::Get().mBehaviorFlags = s.behavior;
    // Drains events left by the previous scenario's ClearInstances so that firstLog sees only this
    // start.
    Log();
    const int32_t id = Start(s.outline);
    EXPECT_EQ(Log(), branchruntest::BranchRunLogOf(s.firstLog, id));
    for (const BranchScenarioStep& step : s.steps) {
      SCOPED_TRACE(step.select);
      // A selection starts the item's exchange at once, which is why the step logs read "item+ #,
      // x+ #" before the play-out's "x- #".
      if (*step.select) Select(id, step.select);
      PlayOut();
      EXPECT_EQ(Log(), branchruntest::BranchRunLogOf(step.log, id));
      // Checked after the log because the offer reflects where the step left the branch stack.
      EXPECT_EQ(Choices(id), step.choices);
    }
    // Only a few scenarios expect a "Dialog System" line; the rest pass "" and skip the search.
    if (*s.message) {
      EXPECT_NE(DialogLines().find(s.message), std::string::npos) << DialogLines();
    }
    // Drops the instance even when the scenario left it mid-branch, so the next Start runs on an
    // empty manager.
    DialogManager::ClearInstances();
  }
}

// Three branches, so the outcome shows which link won: Go's own link leads to B, the script's
// request leads to C.
TEST_F(BranchRunScenarioTest, AScriptJumpRequestReplacesTheItemsLinkWhenItEnds) {
  const int32_t id = Start(R"(dialog D
  branch START
    item Go branch=B
      exchange chore=x.chore
  branch B
    item InB exit=2
      exchange chore=x.chore
  branch C
    item InC exit=2
      exchange chore=x.chore)");
  Select(id, "Go");
  // Asked while Go's exchange plays. When Go ends, C replaces the branch=B link, as the offered
  // "InC" shows.
  DialogManager::GetDialogInstance(id)->GetActiveBranchInstance()->RequestJump(String("C"));
  PlayOut();
  EXPECT_EQ(Choices(id), "InC");
  // Asked while choices are on offer, the jump happens at the next step.
  DialogManager::GetDialogInstance(id)->GetActiveBranchInstance()->RequestJump(String("B"));
  // A single Frame is enough, because no item plays and the jump waits only for the step.
  Frame();
  EXPECT_EQ(Choices(id), "InB");
}

// Go has neither a link nor an exit, so on its end START offers its choices again, and that offer
// fires the listener.
TEST_F(BranchRunScenarioTest, AJumpAskedForWhileAnItemsEndOffersChoicesIsTakenInThatStep) {
  const int32_t id = Start(R"(dialog D
  branch START
    item Go
      exchange chore=x.chore
  branch B
    item InB exit=2
      exchange chore=x.chore)");
  Select(id, "Go");
  // The choices offered again once Go has ended ask for a jump, as a
  // script's new-choice callback would.
  Listen(
      DialogUI::Event::kNewChoice, +[](int32_t instanceID) {
        // The callback gets only the id, so it finds the branch through the manager.
        DialogBranchInstance* branch = DialogManager::GetDialogInstance(instanceID)->GetActiveBranchInstance();
        // Without this check the jump would also be asked for again once B offers its own choices.
        if (branch->GetElement()->mName == "START") branch->RequestJump(String("B"));
      });
  Log();
  std::string step;
  // Runs until Go's end shows in the log. The ten-frame cap keeps the test from spinning if item-
  // never appears.
  for (int frame = 0; frame < 10 && step.find("item-") == std::string::npos; ++frame) {
    Frame();
    step = Log();
  }
  // Both offers land in the same step: START's choices, then the jump into B with B's choices, all
  // before the frame returns.
  EXPECT_EQ(step, branchruntest::BranchRunLogOf("x- #, item- #, choices #, branch+ #, choices #", id));
  EXPECT_EQ(Choices(id), "InB");
}

// Branch and dialog names are given here in other cases than the outline's ("side", "d"), and the
// expected choices show they are still found.
TEST_F(BranchRunScenarioTest, SetActiveBranchEntersThatBranchAtTheNextRun) {
  mhRes = Build(R"(dialog D
  branch START
    item A exit=2
      exchange chore=x.chore
  branch Side
    item S exit=2
      exchange chore=x.chore)");
  // The solo-less instance of a continue: the branch is set, then the
  // dialog runs from it; the start branch given to a dialog that already
  // has its instance is not used.
  const int32_t id = DialogManager::Run(mhRes, String("D"), String("side"));
  // The start branch "side" is used on this first run, since no branch has been set yet.
  Frame();
  EXPECT_EQ(Choices(id), "S");
  DialogInstance* instance = DialogManager::GetDialogInstance(id);
  // Setting the branch clears the current offer: no choices until the dialog runs again.
  instance->SetActiveBranch(String("d"), String("START"));
  EXPECT_EQ(Choices(id), "");
  // "side" is passed again but ignored, since a branch is already set; the offer comes from START.
  instance->RunDialog(String("D"), String("side"));
  EXPECT_EQ(Choices(id), "A");
  // An unknown branch leaves the stack empty: the dialog ends when run.
  instance->SetActiveBranch(String("D"), String("missing"));
  Log();
  // With "missing" no branch gets pushed, so the dialog has nothing to play and ends on the
  // following step.
  instance->RunDialog(String("D"), String());
  Frame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("dlg- #", id));
}

// The item playback modes over three exchanges that all pass, as an owner
// sees them: each visit reads the current exchange, then the item's exit
// advances. Fresh instances each time, as branches make them.
TEST_F(BranchRunScenarioTest, PlaybackModesPickExchangesInTheirOrder) {
  // A mode value passed as mode= in the outline, with the exchange index each visit is expected to
  // read.
  struct Case {
    int32_t mode;
    std::vector<int32_t> visits; // -1: the item refuses to play
  } cases[] = {
      {0, {0, 1, 2, 0, 1, 2, 0}},
      {1, {0, 1, 2, 2, 2, 2}},
      {2, {0, 1, 2, -1, -1}},
      {6, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clears stored item state, so each mode starts as if its item had never played.
    DialogManager::ClearRuntimeState();
    Handle<DialogResource> res =
        Build("solo S mode=" + std::to_string(c.mode) + "\n  exchange\n  exchange\n  exchange\n");
    // The solo item at index 0 is used straight, without a run, so no dialog callbacks are
    // involved.
    Ptr<DialogItem> item = res.GetObject()->GetSoloItem(0);
    std::vector<int32_t> visits;
    for (size_t i = 0; i < c.visits.size(); ++i) {
      // A new instance per visit. The progress seen across visits (0, 1, 2 …) therefore lives
      // outside the instance, stored for the item, as the item state test below shows.
      DialogItemInstance visit(item, String(), -1, 0);
      // Only mode 2 refuses here, after its three exchanges have each played once.
      if (!visit.CanPlay()) {
        visits.push_back(-1);
        continue;
      }
      visits.push_back(visit.GetCurrentExchangeIndex());
      // Advancing is what moves the stored index; the next visit reads the result.
      visit.AdvanceToNextExchange();
    }
    EXPECT_EQ(visits, c.visits);
  }
}

// The shuffle modes: every cycle plays each passing exchange once, and a
// new cycle never starts with the exchange that ended the last one.
TEST_F(BranchRunScenarioTest, ShuffleModesPlayEachExchangeOncePerCycle) {
  // A fixed seed makes the shuffle order repeatable. The first twelve picks below depend on it.
  svm::RuntimeRandomSeed(12345);
  Handle<DialogResource> res = Build("solo S mode=3\n  exchange\n  exchange\n  exchange\n  exchange\n");
  Ptr<DialogItem> item = res.GetObject()->GetSoloItem(0);
  std::vector<int32_t> order;
  // 40 visits of 4 exchanges give ten full cycles to check.
  for (int i = 0; i < 40; ++i) {
    DialogItemInstance visit(item, String(), -1, 0);
    ASSERT_TRUE(visit.CanPlay());
    order.push_back(visit.GetCurrentExchangeIndex());
    visit.AdvanceToNextExchange();
  }
  // The order a model of the generator and the pick computes apart from
  // the engine: Engine/Tests/oracles/branch_item_shuffle.py 12345 4 12.
  EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 12),
            (std::vector<int32_t>{0, 2, 3, 1, 0, 3, 2, 1, 3, 2, 0, 1}));
  // Each slice of four, sorted, must be 0..3: every exchange once per cycle.
  for (size_t cycle = 0; cycle < order.size(); cycle += 4) {
    std::vector<int32_t> part(order.begin() + cycle, order.begin() + cycle + 4);
    std::sort(part.begin(), part.end());
    EXPECT_EQ(part, (std::vector<int32_t>{0, 1, 2, 3})) << cycle;
    if (cycle > 0) {
      // The first pick of a cycle must differ from the last pick of the one before, e.g. cycle two
      // starting at index 4 compared with index 3.
      EXPECT_NE(order[cycle], order[cycle - 1]) << cycle;
    }
  }

  // "shuffle_repeat_final": the first three once each, then the fourth for
  // ever; with one exchange, that one again and again.
  for (int n : {4, 1}) {
    // Run with n = 4 and again with n = 1 to cover the single-exchange case.
    std::string outline = "solo R mode=4\n";
    for (int i = 0; i < n; ++i) outline += "  exchange\n";
    Handle<DialogResource> final = Build(outline);
    Ptr<DialogItem> finalItem = final.GetObject()->GetSoloItem(0);
    std::vector<int32_t> seen;
    for (int i = 0; i < 7; ++i) {
      DialogItemInstance visit(finalItem, String(), -1, 0);
      seen.push_back(visit.GetCurrentExchangeIndex());
      visit.AdvanceToNextExchange();
    }
    // The first n - 1 visits are checked as a set, since their order is shuffled. For n = 1 that
    // set is empty.
    std::vector<int32_t> head(seen.begin(), seen.begin() + (n - 1));
    std::sort(head.begin(), head.end());
    std::vector<int32_t> expectedHead;
    for (int i = 0; i < n - 1; ++i) expectedHead.push_back(i);
    EXPECT_EQ(head, expectedHead) << n;
    // From visit n - 1 onward every read is the final index: with n = 4, visits 3 to 6 all read 3.
    for (size_t i = size_t(n - 1); i < seen.size(); ++i) EXPECT_EQ(seen[i], n - 1) << n;
  }

  // "shuffle_die_off": each once, then the item hides itself.
  Handle<DialogResource> die = Build("solo X mode=5\n  exchange\n  exchange\n  exchange\n");
  // Mode 5 with three exchanges: three playable visits, then the item stops offering itself.
  Ptr<DialogItem> dieItem = die.GetObject()->GetSoloItem(0);
  std::vector<int32_t> played;
  for (int i = 0; i < 3; ++i) {
    DialogItemInstance visit(dieItem, String(), -1, 0);
    ASSERT_TRUE(visit.CanPlay());
    played.push_back(visit.GetCurrentExchangeIndex());
    visit.AdvanceToNextExchange();
  }
  std::sort(played.begin(), played.end());
  EXPECT_EQ(played, (std::vector<int32_t>{0, 1, 2}));
  // A fourth instance of the same item reads the stored state and refuses.
  DialogItemInstance after(dieItem, String(), -1, 0);
  EXPECT_FALSE(after.CanPlay());
}

TEST_F(BranchRunScenarioTest, ARandomDrawOf32767PicksTheLastCandidate) {
  // The generator's state that makes the next draw 32767: the draw is
  // bits 16-30 of state * 214013 + 2531011, so pick the state whose next
  // value has all those bits set (found by inverting the step).
  const uint32_t target = 0x7FFF0000u;
  // 214013 is odd, so it has an inverse modulo 2^32.
  uint32_t inverse = 1;
  // Newton's step for an inverse modulo 2^32. Starting from 1, which is right modulo 2, each pass
  // doubles the correct low bits: 1, 2, 4, 8, 16, then 32 after five passes.
  for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
  // Seeding with the state whose next value is the target means the first draw is 32767, the top
  // of the draw's range.
  svm::RuntimeRandomSeed((target - 2531011u) * inverse);
  Handle<DialogResource> res = Build("solo S mode=5\n  exchange\n  exchange\n  exchange\n");
  DialogItemInstance first(res.GetObject()->GetSoloItem(0), String(), -1, 0);
  // Three candidates and the largest draw must give index 2, the last one, and not an index past
  // the end.
  EXPECT_EQ(first.GetCurrentExchangeIndex(), 2);
}

TEST_F(BranchRunScenarioTest, ARepeatedExchangeCallsTheRepeatedCallbackWithItsId) {
  // The repeated callback is looked up by name in the Lua state, so a state must exist before runs
  // begin.
  ASSERT_TRUE(ScriptManager::CreateState());
  lua_State* L = ScriptManager::GetState();
  ASSERT_EQ(scripttest::RunScript(L, "seen = ''\nfunction OnRepeat(id) seen = seen .. id .. ';' end"), "");
  // Registered by the name of the script function defined above.
  DialogManager::SetExchangeRepeatedCallback(String("OnRepeat"));
  // Mode 1 with one exchange: every run after the first plays the same exchange again.
  mhRes = Build("solo S mode=1\n  exchange chore=x.chore\n");
  const uint32_t exchangeUID = mhRes.GetObject()->GetSoloItem(0)->GetExchange(0)->mUID;
  for (int i = 0; i < 3; ++i) {
    DialogManager::Run(mhRes, String("S"), String());
    // Seven frames let the 0.05 s exchange and its item end before the next run.
    Frames(7);
  }
  // Three runs give two ids: the first play is not a repeat. Each id is the exchange's mUID.
  EXPECT_EQ(scripttest::EvalScript(L, "seen"), std::to_string(exchangeUID) + ";" + std::to_string(exchangeUID) + ";");
  ScriptManager::DestroyState();
}

TEST_F(BranchRunScenarioTest, ItemStateLivesUnderTheItemsUidAndEmptySetsGoAtTheNextStep) {
  // Two exchanges in mode 1, so one run leaves the stored index at 1 rather than at its start.
  mhRes = Build("solo S mode=1\n  exchange chore=x.chore\n  exchange chore=x.chore\n");
  Ptr<DialogItem> item = mhRes.GetObject()->GetSoloItem(0);
  PropertySet* logic = DialogManager::GetLogicProps().GetObject();
  // The set for an instance run through the manager is keyed by the item's mUID as a string.
  const Symbol key(String(item->mUID));
  DialogManager::Run(mhRes, String("S"), String());
  Frames(7);
  auto* state = logic->GetKeyValuePtr<PropertySet>(key, false);
  ASSERT_NE(state, nullptr);
  // Values not stored locally fall back to this default property set.
  EXPECT_TRUE(state->HasParent(Handle<PropertySet>(String("Default_Dialog_Item.prop")), false));
  int32_t current = -1;
  EXPECT_TRUE(state->GetKeyValue(Symbol("dlg current exchange index"), current, 0));
  EXPECT_EQ(current, 1);
  // "dlg visible" equals its default and was trimmed.
  EXPECT_FALSE(state->HasLocalKey(Symbol("dlg visible")));

  // A set left empty when its instance goes is removed by the next step;
  // one that gained keys again by then stays.
  DialogManager::ClearRuntimeState();
  for (const char* name : {"probe", "regain"}) {
    DialogItemInstance probe(item, String(name), -1, 0);
    // Index 0 matches the default, so after trimming these sets are left with no local keys.
    probe.SetCurrentExchangeIndex(0);
  }
  {
    DialogItemInstance kept(item, String("kept"), -1, 0);
    // Index 1 differs from the default, so this set keeps a key when its instance goes.
    kept.SetCurrentExchangeIndex(1);
  }
  auto stateOf = [&](const char* name) { return logic->GetKeyValuePtr<PropertySet>(Symbol(name), false); };
  ASSERT_NE(stateOf("probe"), nullptr);
  // The emptied set is still present until a step runs.
  EXPECT_EQ(stateOf("probe")->GetNumKeys(false), 0);
  // Gives "regain" a key again before the step, so the step must check emptiness then, not when
  // the instance went.
  stateOf("regain")->SetKeyValue(Symbol("dlg current exchange index"), &current, true);
  // The step removes only "probe", still empty; "regain" and "kept" both hold a key.
  Frame();
  EXPECT_EQ(stateOf("probe"), nullptr);
  EXPECT_NE(stateOf("regain"), nullptr);
  EXPECT_NE(stateOf("kept"), nullptr);
}

TEST_F(BranchRunScenarioTest, DestroyingAnItemInstanceKillsItsActiveChore) {
  // A 10 s chore is still active when the instance is cleared a frame later.
  MakeChore("long.chore", 10.0f);
  mhRes = Build("solo S\n  exchange chore=long.chore\n");
  const int32_t id = DialogManager::Run(mhRes, String("S"), String());
  Frame();
  Ptr<PlaybackController> controller =
      DialogManager::GetDialogInstance(id)->GetSoloItemInstance()->GetChoreController();
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->IsActive());
  // No frame runs between clearing and the check, so the chore must end during ClearInstances
  // itself.
  DialogManager::ClearInstances();
  EXPECT_FALSE(controller->IsActive());
  EXPECT_TRUE(controller->HasFlag(PlaybackController::kCompleted));
}

TEST_F(BranchRunScenarioTest, BackgroundChoresPlayAtTheirElementsPriorities) {
  // Ten-second chores stay active through the whole test, so every background chore is still in
  // mBGChores when it is read.
  for (const char* name : {"d.chore", "b.chore", "c.chore", "i.chore", "long.chore"}) MakeChore(name, 10.0f);
  const int32_t id = Start(R"(dialog D background=d.chore
  branch START background=b.chore
    item Go branch=B
      exchange chore=x.chore
  branch B background=c.chore
    item Wait background=i.chore
      exchange chore=long.chore)");
  DialogInstance* instance = DialogManager::GetDialogInstance(id);
  auto priorityOf = [&](const char* chore) {
    const DialogInstance::BGChoreState* state = instance->mBGChores.FindValue(String(chore));
    // 0 for a missing chore makes every expectation below fail rather than crash.
    return state ? state->mChorePBC->mPriority : 0;
  };
  // The expectations show each level set above the one before: dialog -998, START -978, the
  // jumped-to B -958, and the item -948.
  EXPECT_EQ(priorityOf("d.chore"), -998);
  EXPECT_EQ(priorityOf("b.chore"), -978);
  Select(id, "Go");
  PlayOut();
  EXPECT_EQ(priorityOf("c.chore"), -958);
  Select(id, "Wait");
  // Read straight after Select: the item's background chore starts as the item starts.
  EXPECT_EQ(priorityOf("i.chore"), -948);
  // Only lines logged while clearing are counted.
  mConsole.Clear();
  DialogManager::ClearInstances();
  int removals = 0;
  for (const auto& line : mConsole.Lines())
    if (line.text.rfind("Removing BG Chore: ", 0) == 0) {
      ++removals;
      EXPECT_EQ(line.level, 2);
      EXPECT_TRUE(line.channel.empty());
    }
  // Four removals: d, b, c and i. long.chore is an exchange chore, not a background one.
  EXPECT_EQ(removals, 4);
}

TEST_F(BranchRunScenarioTest, ABackgroundChoreLastsUntilItsLastRequestGoesAndFadesAndLoopsByItsFlagBits) {
  // Each behaviour reads its own bit of the chore's flag word: the other
  // bits (end pause 8, the loop bit 4 of every new chore) change nothing.
  for (int32_t flags : {2, 4, 0, 6, 12, 10, 8, 0xE}) {
    SCOPED_TRACE(flags);
    // Bit 4 sets looping and bit 2 sets fading in; the eight values cover each mix with and
    // without bit 8.
    const bool loops = (flags & 4) != 0, fades = (flags & 2) != 0;
    const std::string name = "bg" + std::to_string(flags) + ".chore";
    // The flag word is given to the chore as it is made, so each case needs its own name.
    MakeChore(name.c_str(), 10.0f, flags);
    mhRes = Build("solo S\n  exchange\n");
    DialogInstance instance(&DialogUINotifyNewChoice, mhRes);
    // The second request for the same chore returns 1 against the first one's 0 and raises the
    // priority to -958, still on one controller.
    EXPECT_EQ(instance.AddBGChore(String(name.c_str()), -978), 0);
    EXPECT_EQ(instance.AddBGChore(String(name.c_str()), -958), 1);
    Ptr<PlaybackController> controller = instance.mBGChores.FindValue(String(name.c_str()))->mChorePBC;
    EXPECT_EQ(controller->mPriority, -958);
    EXPECT_EQ(controller->HasFlag(PlaybackController::kLooping), loops);
    EXPECT_EQ(controller->HasFlag(PlaybackController::kFadingIn), fades);
    // Past the fade-in, so a fade-out has something to fade.
    for (int i = 0; i < 40; ++i) PlaybackController::AdvanceAll(0.016f, 0.016f);
    EXPECT_GT(controller->mEffectiveContribution, 0.0f);
    // Removing one of two requests keeps the chore and restores the earlier priority, -978.
    instance.RemoveBGChore(String(name.c_str()));
    EXPECT_TRUE(instance.HasBGChore(String(name.c_str())));
    EXPECT_EQ(controller->mPriority, -978);
    instance.RemoveBGChore(String(name.c_str()));
    EXPECT_FALSE(instance.HasBGChore(String(name.c_str())));
    // With bit 2 the last removal starts a fade-out; without it the controller is completed at
    // once.
    EXPECT_EQ(controller->HasFlag(PlaybackController::kFadingOut), fades);
    EXPECT_EQ(controller->HasFlag(PlaybackController::kCompleted), !fades);
  }
  // A chore that does not load: no controller, no entry.
  mhRes = Build("solo S\n  exchange\n");
  DialogInstance instance(&DialogUINotifyNewChoice, mhRes);
  // A chore that doesn't load adds nothing, so HasBGChore is false.
  instance.AddBGChore(String("missing.chore"), -998);
  EXPECT_FALSE(instance.HasBGChore(String("missing.chore")));
}

TEST_F(BranchRunScenarioTest, BehaviourBitFourPushesEveryElementsPriority) {
  MakeChore("same.chore", 10.0f);
  // Both the dialog and its branch name same.chore, so the settings differ only in how the second
  // request is handled.
  for (int32_t bits : {0, DialogManager::kBGChoreBehaviorVersion2}) {
    DialogManager::Get().mBehaviorFlags = bits;
    const int32_t id = Start(R"(dialog D background=same.chore
  branch START background=same.chore
    item A exit=2
      exchange chore=x.chore)");
    const DialogInstance::BGChoreState* state =
        DialogManager::GetDialogInstance(id)->mBGChores.FindValue(String("same.chore"));
    ASSERT_NE(state, nullptr);
    // Without the bit the branch's request is not stacked: one entry, priority stays at the
    // dialog's -998. With it there are two entries and the branch's -978 wins.
    EXPECT_EQ(state->mPriorityStack.mSize, bits ? 2 : 1);
    EXPECT_EQ(state->mChorePBC->mPriority, bits ? -978 : -998);
    // Clears the instance and its chore so the second setting starts from no background chores.
    DialogManager::ClearInstances();
  }
}

} // namespace

namespace {

TEST_F(BranchRunScenarioTest, SuspendEndsTheBackgroundChoresAndResumeRestartsThem) {
  for (const char* name : {"d.chore", "b.chore"}) MakeChore(name, 10.0f);
  const int32_t id = Start(R"(dialog D background=d.chore
  branch START background=b.chore
    item A exit=2
      exchange chore=x.chore)");
  DialogInstance* instance = DialogManager::GetDialogInstance(id);
  DialogDialogInstance* dialog = instance->GetActiveDialogInstance();
  ASSERT_NE(dialog, nullptr);
  // Suspend ends both background chores at once: no entries remain.
  dialog->Suspend();
  EXPECT_FALSE(instance->HasBGChore(String("d.chore")));
  EXPECT_FALSE(instance->HasBGChore(String("b.chore")));
  dialog->Resume();
  EXPECT_TRUE(instance->HasBGChore(String("d.chore")));
  EXPECT_TRUE(instance->HasBGChore(String("b.chore")));
  // After Resume, b.chore is back at the branch's -978 and not at the dialog's -998, so the levels
  // are restored along with the chores.
  EXPECT_EQ(instance->mBGChores.FindValue(String("b.chore"))->mChorePBC->mPriority, -978);
}

} // namespace
