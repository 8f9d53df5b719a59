// The "dialog" script functions through a real script state and the
// branch-dialog runtime: their results, their failure results (false, nil,
// "", -1 or no value) and what they change, one table per group.
#include "DialogScriptKit.h"
#include "app/AuthoringNotes.h"
#include "script/LUAFunction.h"

#include <string>
#include <vector>

namespace {

using dialogscripttest::DialogScriptFixture;

// "Talk" offers the choices Ask and Bye after its enter item; Ask leads to
// the branch More, Bye ends the dialog. Every exchange plays a 50 ms chore.
constexpr const char* kDialogScriptTalk = R"(dialog Talk
  branch START
    enter Hi
      exchange chore=short.chore
    item Ask branch=More
      exchange chore=short.chore
    item Bye exit=2
      exchange chore=short.chore
  branch More
    item Tell exit=1
      exchange chore=short.chore
solo Shout
  exchange chore=short.chore
solo Quiet
  exchange
  exchange
)";

struct DialogScriptCase {
  std::string expression;
  std::string expected;
};

class DialogScriptFunctionTest : public DialogScriptFixture {
protected:
  void SetUp() override {
    DialogScriptFixture::SetUp();
    MakeChore("short.chore", 0.05f);
    mTalk = Build(kDialogScriptTalk);
    DialogResource* res = mTalk.GetObject();
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(res->GetName(), "run1.dlg");
    Ptr<DialogBranch> start = res->FindDialog(String("Talk"))->FindBranch(String("START"));
    Ptr<DialogItem> ask = start->FindItem(DialogBranch::kItems, String("Ask"));
    ask->mUserData = Symbol("ask-data");
    ask->mDispTextProxy.mText = "[aside] Ask away";
    ask->GetExchange(0)->AddLine()->mLangResProxy.mText = "{grin} What news?";
    res->FindSoloItem(String("Shout"), false)->mUserData = Symbol("shout-data");
    Ptr<DialogText> sign = res->CreateText();
    sign->mName = "Sign";
    sign->mLangResProxy.mText = "Open [closed on Sundays] daily";
    mAskExchangeUID = ask->GetExchange(0)->mUID;
    mQuietExchangeUID = res->FindSoloItem(String("Quiet"), false)->GetExchange(0)->mUID;
    mAskUID = ask->mUID;
  }

  // Runs Talk and plays frames up to its first choices.
  int32_t RunTalkToChoices() {
    EXPECT_EQ(Run("id = DialogRun('run1.dlg', 'Talk')"), "");
    const int32_t id = std::stoi(Eval("id"));
    EXPECT_GT(id, 0);
    ScriptFrames(10);
    EXPECT_EQ(Choices(id), "Ask Bye");
    return id;
  }

  void ExpectAll(const std::vector<DialogScriptCase>& cases) {
    for (const DialogScriptCase& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  }

  Handle<DialogResource> mTalk;
  uint32_t mAskExchangeUID = 0;
  uint32_t mQuietExchangeUID = 0;
  uint32_t mAskUID = 0;
};

// The resource queries, found and not found, with the arguments' forms.
TEST_F(DialogScriptFunctionTest, ResourceQueriesAnswerOrGiveTheirFailureResults) {
  const std::string askX = std::to_string(mAskExchangeUID);
  const std::string quietX = std::to_string(mQuietExchangeUID);
  const std::vector<DialogScriptCase> cases = {
      {"DialogExists('run1.dlg', 'talk')", "true"},
      {"DialogExists('run1', 'Shout')", "true"},
      {"DialogExists('run1.dlg', 'Shout', true)", "true"},
      {"DialogExists('run1.dlg', 'Ask')", "false"},
      {"DialogExists('nosuch.dlg', 'Talk')", "false"},
      {"DialogExists({}, 'Talk')", "false"},
      {"names(DialogGetAllNames('run1.dlg'))", "Talk,Shout,Quiet,Sign"},
      {"names(DialogGetAllNames('run1.dlg', 'SOLO'))", "Shout,Quiet"},
      {"names(DialogGetAllNames('run1.dlg', 'Interactive'))", "Talk"},
      {"names(DialogGetAllNames('run1.dlg', 'text'))", "Sign"},
      {"names(DialogGetAllNames('run1.dlg', 'items'))", ""},
      // The kind is read only from exactly two arguments.
      {"names(DialogGetAllNames('run1.dlg', 'solo', 1))", "Talk,Shout,Quiet,Sign"},
      {"names(DialogGetAllNames('nosuch.dlg'))", "nil"},
      {"DialogGetSoloItemNumExchanges('run1.dlg', 'quiet')", "2"},
      {"DialogGetSoloItemNumExchanges('run1.dlg', 'Talk')", "nil"},
      {"DialogGetSoloItemNumExchanges('nosuch.dlg', 'Quiet')", "nil"},
      {"DialogGetSoloItemUserdata('run1.dlg', 'Shout') == 'shout-data'", "true"},
      {"DialogGetSoloItemUserdata('run1.dlg', 'Nope')", "nil"},
      {"DialogGetText('run1.dlg', 'sign')", "Open daily"},
      {"DialogGetText('run1.dlg', 'Talk')", ""},
      {"DialogGetText('nosuch.dlg', 'Sign')", ""},
      {"DialogExchangeGetNumLines('run1.dlg', " + askX + ")", "1"},
      {"DialogExchangeGetNumLines('run1.dlg', '" + quietX + "')", "0"},
      {"DialogExchangeGetNumLines('run1.dlg', " + askX + ".9)", "1"},
      // The id of an item is no exchange's.
      {"DialogExchangeGetNumLines('run1.dlg', " + std::to_string(mAskUID) + ")", "nil"},
      {"DialogExchangeGetNumLines('run1.dlg', 4294967296 + " + askX + ")", "nil"},
      {"DialogExchangeGetNumLines('nosuch.dlg', " + askX + ")", "nil"},
      {"type(DialogExchangeGetChore('run1.dlg', " + askX + "))", "table"},
      {"DialogExchangeGetChore('run1.dlg', " + quietX + ")", "nil"},
      {"DialogGetNumChoices(99)", "-1"},
      {"DialogGetChoiceName(99, 1)", ""},
      {"DialogSelectChoice(99, 1)", "false"},
      {"DialogGetChoiceUserdata(99, 1)", "nil"},
      {"DialogGetChoiceTexture(99, 1)", "nil"},
      {"DialogGetInstanceActiveDlgName(99)", ""},
      {"DialogGetCurrentID()", "nil"},
      {"DialogIsRunning()", "false"},
      {"DialogIsRunning(99)", "false"},
      {"DialogLineIsRunning()", "false"},
      {"DialogIsSoloItemRunning(99)", "false"},
      {"DialogIsSoloItemCutscene(99)", "false"},
      {"DialogItemExitsDialog(99)", "nil"},
      {"DialogExchangeExitsDialog(99)", "nil"},
      {"DialogJumpToBranch(99, 'More')", "false"},
      {"DialogJumpToBranch(nil, 'More')", "false"},
      {"DialogGetCurPlaybackController()", "nil"},
      {"DialogGetPlaybackController(99)", "nil"},
      {"DialogGetSoloItemChore(99)", "nil"},
      {"DialogStop(99)", "false"},
      {"DialogContinue(99, 'Talk')", "false"},
      {"select('#', DialogSanityCheck())", "0"},
      {"select('#', DialogWait(99))", "0"},
      {"select('#', DialogStopAll())", "0"},
  };
  ExpectAll(cases);
  EXPECT_EQ(Eval("DialogRun('nosuch.dlg', 'Talk')"), "-1");
  EXPECT_EQ(Eval("DialogRun('run1.dlg', 'Nope')"), "-1");
  EXPECT_EQ(DialogLines(),
            "Invalid handle to DialogResource\n"
            "Error: Dialog resource \"run1.dlg\" has neither a dialog nor solo item with name \"Nope\"\n");
  EXPECT_FALSE(DialogManager::IsAnyRunning());
}

// The kind code comes from the file: a damaged element of another class
// that claims to be an exchange gives nil, not its bytes read as lines.
TEST_F(DialogScriptFunctionTest, AnExchangeKindCodeOnAnotherElementGivesNil) {
  Ptr<DialogDialog> talk = mTalk.GetObject()->FindDialog(String("Talk"));
  talk->mDialogElemType = DialogBase::kExchange;
  talk->mUID = 90001;
  ExpectAll(
      {{"DialogExchangeGetNumLines('run1.dlg', 90001)", "nil"}, {"DialogExchangeGetChore('run1.dlg', 90001)", "nil"}});
}

// The choice functions read choice n (1-based) of the active branch
// instance: 0 and n + 1 give the failure results and select nothing.
TEST_F(DialogScriptFunctionTest, ChoiceFunctionsTakeOnlyIndicesOneToN) {
  const int32_t id = RunTalkToChoices();
  const std::vector<DialogScriptCase> cases = {
      {"DialogGetNumChoices(id)", "2"},
      {"DialogGetChoiceName(id, 1)", "Ask"},
      {"DialogGetChoiceName(id, 2.7)", "Bye"},
      {"DialogGetChoiceName(id, '2')", "Bye"},
      {"DialogGetChoiceName(id, 0)", ""},
      {"DialogGetChoiceName(id, 3)", ""},
      {"DialogGetChoiceDispText(id, 1)", "Ask away"},
      {"DialogGetChoiceDispText(id, 3)", ""},
      {"DialogGetChoiceFirstLine(id, 1)", "What news?"},
      {"DialogGetChoiceFirstLine(id, 0)", ""},
      {"DialogGetChoiceUserdata(id, 1) == 'ask-data'", "true"},
      {"DialogGetChoiceUserdata(id, 2)", "nil"},
      {"DialogGetChoiceUserdata(id, 0)", "nil"},
      {"DialogGetChoiceTexture(id, 1)", "nil"},
      {"DialogGetInstanceActiveDlgName(id)", "Talk"},
      {"DialogGetCurrentID() == id", "true"},
      {"DialogIsRunning(id)", "true"},
      {"DialogIsRunning()", "true"},
      {"DialogLineIsRunning()", "false"},
      {"DialogItemExitsDialog(id)", "nil"},
      {"DialogSelectChoice(id, 0)", "false"},
      {"DialogSelectChoice(id, 3)", "false"},
  };
  ExpectAll(cases);
  Log();
  ScriptFrame();
  EXPECT_EQ(Log(), "") << "an invalid index selected a choice";
  EXPECT_EQ(Eval("DialogSelectChoice(id, 2)"), "true");
  ScriptFrame();
  EXPECT_EQ(Log(), branchruntest::BranchRunLogOf("item+ #, x+ #", id));
  // Bye plays: it ends the dialog; its exchange does not.
  EXPECT_EQ(Eval("DialogItemExitsDialog(id)"), "true");
  EXPECT_EQ(Eval("DialogExchangeExitsDialog(id)"), "false");
  EXPECT_EQ(Eval("DialogLineIsRunning()"), "true");
  EXPECT_EQ(Eval("type(DialogGetPlaybackController(id))"), "table");
  EXPECT_EQ(Eval("type(DialogGetPlaybackController(99))"), "table") << "the current instance's";
  EXPECT_EQ(Eval("type(DialogGetCurPlaybackController(id))"), "table");
  EXPECT_EQ(Eval("type(DialogGetCurPlaybackController())"), "table");
  EXPECT_EQ(Eval("DialogGetCurPlaybackController(99)"), "nil");
  ScriptFrames(10);
  EXPECT_EQ(Eval("DialogIsRunning(id)"), "false");
  EXPECT_EQ(Eval("DialogGetCurrentID()"), "nil");
}

// Continue, jump, set branch and stop on a running instance; a pending
// (not yet started) id cannot be continued.
TEST_F(DialogScriptFunctionTest, ContinueJumpAndStopSteerTheRunningInstance) {
  ASSERT_EQ(Run("pending = DialogRun('run1.dlg', 'Talk')"), "");
  EXPECT_EQ(Eval("DialogContinue(pending, 'Talk')"), "false");
  EXPECT_EQ(Eval("DialogIsRunning(pending)"), "true");
  EXPECT_EQ(Eval("DialogGetNumChoices(pending)"), "0") << "no active branch instance yet";
  ASSERT_EQ(Run("DialogStop(pending)"), "");
  ScriptFrame();
  EXPECT_EQ(Log(), "");

  const int32_t id = RunTalkToChoices();
  EXPECT_EQ(Eval("DialogJumpToBranch(id, '')"), "false");
  EXPECT_EQ(Eval("DialogJumpToBranch(nil, 'More')"), "true");
  DialogBranchInstance* active = DialogManager::GetDialogInstance(id)->GetActiveBranchInstance();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->mRequestedJumpBranch, "More");
  // Continuing with the dialog that runs already only logs.
  EXPECT_EQ(Eval("DialogContinue(id, 'TALK')"), "true");
  EXPECT_EQ(DialogLines(), "trying to run dialog twice\n");
  ASSERT_EQ(Run("DialogSetBranch(nil, 'Talk', 'More')"), "");
  EXPECT_EQ(Eval("DialogStop(id)"), "true");
  ScriptFrame();
  EXPECT_EQ(Eval("DialogStop(id)"), "false");

  // A solo item: running, pending and cut-scene state.
  Ptr<DialogItem> shout = mTalk.GetObject()->FindSoloItem(String("Shout"), false);
  shout->mbCutscene = true;
  ASSERT_EQ(Run("solo = DialogRun('run1.dlg', 'Shout')"), "");
  EXPECT_EQ(Eval("DialogIsSoloItemRunning(solo)"), "true");
  EXPECT_EQ(Eval("DialogIsSoloItemCutscene(solo)"), "true");
  ScriptFrame();
  EXPECT_EQ(Eval("DialogIsSoloItemRunning(solo)"), "true");
  EXPECT_EQ(Eval("DialogIsSoloItemCutscene(solo)"), "true");
  EXPECT_EQ(Eval("type(DialogGetSoloItemChore(solo))"), "table");
  shout->mbCutscene = false;
  EXPECT_EQ(Eval("DialogIsSoloItemCutscene(solo)"), "false");
  ScriptFrames(10);
  EXPECT_EQ(Eval("DialogIsSoloItemRunning(solo)"), "false");
}

// A spoken solo item's dialog-begin callback runs as the step starts the
// item, before its item instance exists: the item is still listed as
// pending then, so asked of its own id it is a running solo item and,
// here, a cut scene.
TEST_F(DialogScriptFunctionTest, ASpokenSoloItemsBeginCallbackSeesItRunning) {
  Ptr<DialogItem> shout = mTalk.GetObject()->FindSoloItem(String("Shout"), false);
  shout->mbCutscene = true;
  ASSERT_EQ(Run("begun = {} function OnBegin(id) begun[#begun + 1] = tostring(id == solo) .. ' ' .. "
                "tostring(DialogIsSoloItemRunning(id)) .. ' ' .. tostring(DialogIsSoloItemCutscene(id)) end "
                "DialogUISetDlgBeginCallback('OnBegin') solo = DialogRun('run1.dlg', 'Shout')"),
            "");
  ScriptFrame();
  EXPECT_EQ(Eval("names(begun)"), "true true true");
}

// Pending solo items start one by one in id order: while the first one's
// enter script runs, the second still waits, so the script sees it
// running, can stop it before it starts, and an item it asks for starts
// in the same step.
TEST_F(DialogScriptFunctionTest, PendingSoloItemsStartOneByOneInIdOrder) {
  Ptr<DialogItem> shout = mTalk.GetObject()->FindSoloItem(String("Shout"), false);
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopping the second" : "asking for a third");
    shout->mEnterScript =
        stop ? "stopped = DialogStop(b)" : "seen = DialogIsSoloItemRunning(b) c = c or DialogRun('run1.dlg', 'Quiet')";
    ASSERT_EQ(Run("seen, stopped, c = nil, nil, nil a = DialogRun('run1.dlg', 'Shout') "
                  "b = DialogRun('run1.dlg', 'Quiet')"),
              "");
    const int32_t b = std::stoi(Eval("b"));
    ScriptFrame();
    if (stop) {
      EXPECT_EQ(Eval("stopped"), "true");
      EXPECT_EQ(DialogManager::GetDialogInstance(b), nullptr);
    } else {
      EXPECT_EQ(Eval("seen"), "true");
      const int32_t c = std::stoi(Eval("c"));
      EXPECT_FALSE(DialogManager::IsPending(c));
      ASSERT_NE(DialogManager::GetDialogInstance(c), nullptr);
      EXPECT_NE(DialogManager::GetDialogInstance(c)->GetSoloItemInstance(), nullptr) << "started in the same step";
      EXPECT_NE(DialogManager::GetDialogInstance(b)->GetSoloItemInstance(), nullptr);
    }
    EXPECT_FALSE(DialogManager::IsPending(b));
    DialogManager::StopAll();
    ScriptFrames(2);
    EXPECT_FALSE(DialogManager::IsAnyRunning());
    Log();
  }
}

// Director's comments are stripped unless the preference says false.
TEST_F(DialogScriptFunctionTest, TextsAreStrippedUnlessThePreferenceSaysFalse) {
  RunTalkToChoices();
  struct {
    int preference; // -1 absent
    const char* text;
    const char* disp;
    const char* first;
  } rows[] = {
      {-1, "Open daily", "Ask away", "What news?"},
      {0, "Open [closed on Sundays] daily", "[aside] Ask away", "{grin} What news?"},
      {1, "Open daily", "Ask away", "What news?"},
  };
  for (const auto& row : rows) {
    if (row.preference >= 0) mEngine.Put<bool>("Strip director's comments", row.preference != 0);
    EXPECT_EQ(Eval("DialogGetText('run1.dlg', 'Sign')"), row.text);
    EXPECT_EQ(Eval("DialogGetChoiceDispText(id, 1)"), row.disp);
    EXPECT_EQ(Eval("DialogGetChoiceFirstLine(id, 1)"), row.first);
  }
  EXPECT_EQ(Eval("DialogGetChoiceName(id, 1)"), "Ask");
}

// The missing-chore report walks dialogs, branches (enter, ordinary, exit
// items), then solo items; the notes come per exchange, note id, entry.
TEST_F(DialogScriptFunctionTest, MissingChoresAndSoloItemNotesComeInWalkOrder) {
  MakeChore("ok.chore", 1.0f);
  Handle<DialogResource> second = Build(R"(dialog D1
  branch B1
    enter E1
      exchange chore=ok.chore
      exchange
    item I1
      exchange chore=missing.chore
    exit X1
      exchange chore=ok.chore
      exchange chore=nosuch.chore
solo S1
  exchange chore=ok.chore
  exchange
)");
  ASSERT_NE(second.GetObject(), nullptr);
  ASSERT_EQ(Run("missing = DialogGetMissingChores('run2.dlg')"), "");
  EXPECT_EQ(Eval("#missing"), "4");
  EXPECT_EQ(Eval("missing[1]"), "FILE: run2.dlg\t DIALOG: D1\t BRANCH: B1\t ENTER ITEM: E1\t EXCHANGE NUMBER: 2");
  EXPECT_EQ(Eval("missing[2]"), "FILE: run2.dlg\t DIALOG: D1\t BRANCH: B1\t ITEM: I1\t EXCHANGE NUMBER: 1");
  EXPECT_EQ(Eval("missing[3]"), "FILE: run2.dlg\t DIALOG: D1\t BRANCH: B1\t EXIT ITEM: X1\t EXCHANGE NUMBER: 2");
  EXPECT_EQ(Eval("missing[4]"), "FILE: run2.dlg\t SOLO ITEM: S1\t EXCHANGE NUMBER: 2");
  EXPECT_EQ(Eval("select('#', DialogGetMissingChores('nosuch.dlg'))"), "0");
  // A dangling id in a list is skipped.
  second.GetObject()->mSoloItems.Append(999);
  EXPECT_EQ(Eval("#DialogGetMissingChores('run2.dlg')"), "4");
  EXPECT_EQ(Eval("names(DialogGetAllNames('run2.dlg', 'solo'))"), "S1");

  Ptr<DialogItem> solo = second.GetObject()->FindSoloItem(String("S1"), false);
  auto addNote = [](DialogExchange& exchange, std::vector<std::pair<const char*, const char*>> entries) {
    Note* note = nullptr;
    exchange.mNotes.AddNote(&note);
    for (auto& [category, text] : entries) {
      auto* entry = new Note::Entry;
      entry->mCategory = category;
      entry->mText = text;
      note->AddEntry(entry);
    }
  };
  addNote(*solo->GetExchange(1), {{"audio", "x2 first"}});
  addNote(*solo->GetExchange(0), {{"writing", "x1 a"}, {"audio", "x1 b"}});
  addNote(*solo->GetExchange(0), {{"art", "x1 c"}});
  ASSERT_EQ(Run("notes = DialogGetSoloItemNotes('run2.dlg', 's1') out = {} "
                "for i = 1, #notes do out[i] = notes[i].category .. ':' .. notes[i].text end"),
            "");
  EXPECT_EQ(Eval("table.concat(out, ',')"), "writing:x1 a,audio:x1 b,art:x1 c,audio:x2 first");
  EXPECT_EQ(Eval("select('#', DialogGetSoloItemNotes('run2.dlg', 'D1'))"), "0");
  EXPECT_EQ(Eval("select('#', DialogGetSoloItemNotes('nosuch.dlg', 'S1'))"), "0");
  EXPECT_EQ(Eval("#DialogGetSoloItemNotes('run1.dlg', 'Shout')"), "0");
}

// Background chores change in the loaded resource only when the chore
// loads and the dialog (and branch) are found.
TEST_F(DialogScriptFunctionTest, BackgroundChoreSettersChangeOnlyWhatTheyFind) {
  MakeChore("bg.chore", 1.0f);
  Ptr<DialogDialog> talk = mTalk.GetObject()->FindDialog(String("Talk"));
  Ptr<DialogBranch> more = talk->FindBranch(String("More"));
  const std::vector<std::string> noChange = {
      "DialogSetBranchBackgroundChore('run1.dlg', 'Talk', 'More', 'nosuch.chore')",
      "DialogSetBranchBackgroundChore('run1.dlg', 'Talk', 'Less', 'bg.chore')",
      "DialogSetBranchBackgroundChore('nosuch.dlg', 'Talk', 'More', 'bg.chore')",
      "DialogSetDialogBackgroundChore('run1.dlg', 'Nope', 'bg.chore')",
      "DialogSetDialogBackgroundChore('run1.dlg', 'Talk', 'nosuch')",
  };
  for (const std::string& call : noChange) {
    ASSERT_EQ(Run(call), "");
    EXPECT_TRUE(talk->mhBackgroundChore.IsEmpty()) << call;
    EXPECT_TRUE(more->mhBackgroundChore.IsEmpty()) << call;
  }
  ASSERT_EQ(Run("DialogSetBranchBackgroundChore('run1', 'talk', 'more', 'bg')"), "");
  EXPECT_EQ(more->mhBackgroundChore.GetObjectName(), "bg.chore");
  EXPECT_TRUE(talk->mhBackgroundChore.IsEmpty());
  ASSERT_EQ(Run("DialogSetDialogBackgroundChore('run1.dlg', 'Talk', 'bg.chore')"), "");
  EXPECT_EQ(talk->mhBackgroundChore.GetObjectName(), "bg.chore");
}

// The remap, the callback setters, the exchange-repeated name and the
// switches.
TEST_F(DialogScriptFunctionTest, SettersReplaceTheirStateAndSwitchesSetTheirBits) {
  auto remap = [] {
    std::string out;
    for (const auto& [actor, agent] : DialogManager::GetChoreAgentRemap())
      out += std::string(actor.c_str()) + "=" + agent.c_str() + ";";
    return out;
  };
  ASSERT_EQ(Run("DialogSetChoreAgentRemap('Guard', 'Guard2', 'Cook', 'Chef', 'Guard', 'Guard3')"), "");
  EXPECT_EQ(remap(), "Cook=Chef;Guard=Guard3;");
  ASSERT_EQ(Run("DialogSetChoreAgentRemap('Guard', 'Guard2', 'Cook')"), "");
  EXPECT_EQ(remap(), "");
  ASSERT_EQ(Run("DialogSetChoreAgentRemap(1, 2)"), "");
  EXPECT_EQ(remap(), "1=2;");
  ASSERT_EQ(Run("DialogSetChoreAgentRemap()"), "");
  EXPECT_EQ(remap(), "");

  ASSERT_EQ(Run("DialogSetExchangeRepeatedCallback('OnRepeat')"), "");
  EXPECT_EQ(DialogManager::Get().mExchangeRepeatedCallback, "OnRepeat");

  // Each setter leaves its list with one script callback of that name.
  ASSERT_EQ(Run("seen = '' function a(id) seen = seen .. 'a' .. id end function b(id) seen = seen .. 'b' .. id end"),
            "");
  const char* setters[] = {
      "DialogUISetNewChoiceCallback",   "DialogUISetDlgBeginCallback",      "DialogUISetDlgEndCallback",
      "DialogUISetBranchBeginCallback", "DialogUISetBranchEndCallback",     "DialogUISetItemBeginCallback",
      "DialogUISetItemEndCallback",     "DialogUISetExchangeBeginCallback", "DialogUISetExchangeEndCallback"};
  const uint64_t usedBefore = LUAFunction::GetPool().GetUsedBytes();
  for (int i = 0; i < DialogUI::kEventCount; ++i) {
    SCOPED_TRACE(setters[i]);
    const DialogUI::Event event = DialogUI::Event(i);
    const std::string setter = setters[i];
    ASSERT_EQ(Run(setter + "('a') " + setter + "('b')"), "");
    EXPECT_EQ(DialogUI::Callbacks(event).GetCount(), 1);
    ASSERT_EQ(Run("seen = ''"), "");
    switch (event) {
      case DialogUI::Event::kNewChoice: DialogUI::OnNewChoice(7); break;
      case DialogUI::Event::kDlgBegin: DialogUI::OnDlgBegin(7); break;
      case DialogUI::Event::kDlgEnd: DialogUI::OnDlgEnd(7); break;
      case DialogUI::Event::kBranchBegin: DialogUI::OnBranchBegin(7); break;
      case DialogUI::Event::kBranchEnd: DialogUI::OnBranchEnd(7); break;
      case DialogUI::Event::kItemBegin: DialogUI::OnItemBegin(7); break;
      case DialogUI::Event::kItemEnd: DialogUI::OnItemEnd(7); break;
      case DialogUI::Event::kExchangeBegin: DialogUI::OnExchangeBegin(7); break;
      case DialogUI::Event::kExchangeEnd: DialogUI::OnExchangeEnd(7); break;
    }
    EXPECT_EQ(Eval("seen"), "b7");
    // A name that is no global gives a callback that does nothing.
    ASSERT_EQ(Run(setter + "('nosuch')"), "");
    EXPECT_EQ(DialogUI::Callbacks(event).GetCount(), 1);
  }
  // One pooled callback per list: the replaced ones went back to the pool.
  EXPECT_EQ(LUAFunction::GetPool().GetUsedBytes(),
            usedBefore + uint64_t(DialogUI::kEventCount * LUAFunction::GetPool().GetBlockSize()));

  ASSERT_EQ(Run("function check() end DialogUISetDlgTestCallback('check')"), "");
  EXPECT_GT(DialogUI::GetDlgTestCallbackRef(), 0);

  struct {
    const char* function;
    int32_t bit;
  } switches[] = {{"DialogSetBCEnterItemBehavior", DialogManager::kBCEnterItemBehavior},
                  {"DialogSetBCItemExecuteBehavior", DialogManager::kBCItemExecuteBehavior},
                  {"DialogSetBGChoreBehaviorVersion2", DialogManager::kBGChoreBehaviorVersion2},
                  {"DialogSetAllowDispTextForEmptyExchangesBehavior", DialogManager::kAllowDispTextForEmptyExchanges}};
  int32_t expected = 0;
  for (const auto& s : switches) {
    ASSERT_EQ(Eval(std::string("select('#', ") + s.function + "(1))"), "0");
    expected |= s.bit;
    EXPECT_EQ(DialogManager::GetBehaviorFlags(), expected) << s.function;
  }
  EXPECT_EQ(*TimedText::GetOptions(), 0);
  ASSERT_EQ(Run("TimedTextUseCreateChores() TimedTextUseCreateChores()"), "");
  EXPECT_EQ(*TimedText::GetOptions(), TimedText::kOptionCreateChores);
}

// The waits: the thread sleeps until the instance ends; a run of a missing
// name logs, registers no wait and still yields; a failed continue returns
// no value and the thread goes on.
TEST_F(DialogScriptFunctionTest, WaitingFunctionsHoldTheThreadUntilTheInstanceEnds) {
  ASSERT_EQ(Run("log = '' function onChoice(id) DialogSelectChoice(id, 2) end "
                "DialogUISetNewChoiceCallback('onChoice')"),
            "");
  ASSERT_EQ(Run("ThreadStart(function() log = log .. 'a' DialogRunAndWait('run1.dlg', 'Talk') log = log .. 'b' "
                "DialogRunAndWait('run1.dlg', 'Nope') log = log .. 'c' "
                "local r = select('#', DialogContinueAndWait(99, 'Talk')) log = log .. 'd' .. r "
                "local s = DialogRun('run1.dlg', 'Shout') DialogWait(s) log = log .. 'e' end)"),
            "");
  // The thread holds while the dialog runs (through both choices).
  int frames = 0;
  const int32_t talk = DialogManager::Get().mRunRequestID;
  for (; Eval("log") == "a" && frames < 100; ++frames) {
    EXPECT_NE(DialogManager::GetDialogInstance(talk), nullptr);
    ScriptFrame();
  }
  EXPECT_GT(frames, 10);
  EXPECT_EQ(DialogManager::GetDialogInstance(talk), nullptr);
  ScriptFrames(30);
  EXPECT_EQ(Eval("log"), "abcd0e");
  EXPECT_EQ(DialogLines(),
            "Error: Dialog resource \"run1.dlg\" has neither a dialog nor solo item with name \"Nope\"\n");
}

// Outside a script thread the waits return at once.
TEST_F(DialogScriptFunctionTest, WaitsOnTheMainStackReturnAtOnce) {
  EXPECT_EQ(Eval("select('#', DialogRunAndWait('run1.dlg', 'Shout'))"), "0");
  EXPECT_EQ(Eval("DialogIsRunning()"), "true");
}

} // namespace

// An exchange without chore plays as timed text: its controller is the
// current one only in timed text's create-chores mode.
TEST_F(DialogScriptFunctionTest, TimedTextGivesItsChoreControllerOnlyWhenItCreatesChores) {
  for (bool createChores : {false, true}) {
    SCOPED_TRACE(createChores ? "create chores" : "plain");
    if (createChores) {
      ASSERT_EQ(Run("TimedTextUseCreateChores()"), "");
    }
    ASSERT_EQ(Run("quiet = DialogRun('run1.dlg', 'Quiet')"), "");
    ScriptFrame();
    ASSERT_NE(DialogUI::FindTimedText(std::stoi(Eval("quiet"))), nullptr);
    EXPECT_EQ(Eval("type(DialogGetCurPlaybackController(quiet))"), createChores ? "table" : "nil");
    EXPECT_EQ(Eval("DialogGetPlaybackController(quiet)"), "nil");
    ASSERT_EQ(Run("DialogStop(quiet)"), "");
    ScriptFrame();
  }
}
