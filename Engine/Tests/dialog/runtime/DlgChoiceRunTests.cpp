// Choices at run time under the manager: what a Choices node offers, when
// the offer is taken (with its pre- and post-choice chains), replaced or
// withdrawn, and the callbacks that report it.
#include "DlgRunKit.h"
#include "dialog/model/DlgNodeChoices.h"
#include "dialog/runtime/DlgChoiceInstance.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::RunEnds;

std::vector<int> gDlgChoiceAvailable;
std::vector<int> gDlgChoiceChanged;
void DlgChoiceNoteAvailable(int id) { gDlgChoiceAvailable.push_back(id); }
void DlgChoiceNoteChanged(int id) { gDlgChoiceChanged.push_back(id); }

class DlgChoiceRuns : public DlgRunTest {
protected:
  void SetUp() override {
    DlgRunTest::SetUp();
    UseBuiltNodeInstances();
    GetDlgChoicesAvailableCallbacks().PushBack(new Function1<int>(&DlgChoiceNoteAvailable));
    GetDlgChoicesChangedCallbacks().PushBack(new Function1<int>(&DlgChoiceNoteChanged));
    gDlgChoiceAvailable.clear();
    gDlgChoiceChanged.clear();
  }

  // start -> ask (Choices) -> hold (a Wait for an input nobody gives).
  DlgNodeChoices* MakeAsk(const Handle<Dlg>& dlg) {
    Add<DlgNodeStart>(dlg, "start");
    auto* ask = Add<DlgNodeChoices>(dlg, "ask");
    Add<DlgNodeWait>(dlg, "hold")->Add(new DlgConditionInput());
    Chain(dlg, {"start", "ask", "hold"});
    return ask;
  }
  // A choice heading a chain of one marker (an action node) named
  // "<name>1"; with an input condition when asked.
  DlgChoice* Offer(const Handle<Dlg>& dlg, DlgNodeChoices* ask, const std::string& name, bool input) {
    Add<DlgNodeMarker>(dlg, name + "1");
    DlgChoice* choice = AddChoice(ask, name, name + "1");
    if (input) choice->Add(new DlgConditionInput());
    return choice;
  }
  Ptr<DlgInstance> RunOf(int32_t id) { return mManager->FindInstance(id); }
  // The names of the offered choices, in offer order.
  std::vector<std::string> Offered(const Ptr<DlgInstance>& run, const std::vector<std::string>& names) {
    DlgChoiceInstanceList offered;
    DlgGetActiveChoices(Ptr<DlgContext>(run.Get()), offered);
    std::vector<std::string> out;
    for (const Ptr<DlgChoiceInstance>& choice : offered) {
      std::string found = "?";
      for (const std::string& name : names)
        if (choice->mChoiceID == Id(name)) found = name;
      out.push_back(found);
    }
    return out;
  }
  // Selects the offered choice of that name as DlgSelectChoice does.
  void Select(const Ptr<DlgInstance>& run, const std::string& name) {
    DlgChoiceInstanceList offered;
    DlgGetActiveChoices(Ptr<DlgContext>(run.Get()), offered);
    for (const Ptr<DlgChoiceInstance>& choice : offered) {
      int32_t input = -1;
      if (choice->mChoiceID == Id(name) && choice->GetInputInstanceID(input))
        DlgConditionInstanceInput::SetInputReceived(input, true);
    }
  }
  void Frame() { mManager->PeriodicCall(); }
};

// The first frame offers the visible choices whose chains reach an action
// node and reports them once; a selection is taken in the next frame.
TEST_F(DlgChoiceRuns, ARunOffersItsVisibleChoicesAndTakesTheSelectedOne) {
  Handle<Dlg> dlg = MakeDlg("offer.dlog");
  DlgNodeChoices* ask = MakeAsk(dlg);
  const std::vector<std::string> names = {"a", "b", "talk", "hidden"};
  Offer(dlg, ask, "a", true);
  Offer(dlg, ask, "b", true);
  // A chain of text alone reaches no action node: not offered.
  Add<DlgNodeText>(dlg, "words");
  AddChoice(ask, "talk", "words")->Add(new DlgConditionInput());
  Offer(dlg, ask, "hidden", true)->mVisCond.mScriptVisCond = "false";

  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = RunOf(id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->miState, DlgInstance::kWaiting);
  EXPECT_EQ(Offered(run, names), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(gDlgChoiceAvailable, std::vector<int>{id});
  EXPECT_EQ(Root()->GetExecutionCount(Id("ask")), 1);
  EXPECT_EQ(Begins({"start", "ask", "hold"}), (std::vector<std::string>{"start", "ask", "hold"}));

  // Nothing selected: the offer stands.
  Frame();
  EXPECT_EQ(Offered(run, names).size(), 2u);
  Select(run, "b");
  Frame();
  EXPECT_EQ(RunOf(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(Begins({"a1", "b1"}), std::vector<std::string>{"b1"});
  // The run's end removed both choice sets.
  EXPECT_FALSE(run->GetRuntimeProps()->ExistKey(kDlgActiveChoicesKey, false));
  EXPECT_FALSE(run->GetRuntimeProps()->ExistKey(kDlgPendingChoicesKey, false));
  EXPECT_EQ(gDlgChoiceAvailable.size(), 1u);
}

// Look-aheads offer nothing; a mode-3 one counts the node as a run would.
TEST_F(DlgChoiceRuns, LookAheadsOfferNothing) {
  Handle<Dlg> dlg = MakeDlg("lookahead.dlog");
  DlgNodeChoices* ask = MakeAsk(dlg);
  Offer(dlg, ask, "a", true);
  for (const int32_t mode : {DlgContext::kModeEvaluate, DlgContext::kModeEvaluateAndRecord}) {
    SCOPED_TRACE(mode);
    const Ptr<DlgContext> root = Root(dlg, mode);
    const int before = root->GetExecutionCount(Id("ask"));
    DlgExecutor executor;
    executor.Evaluate(root, Id("start"), DlgObjID());
    EXPECT_FALSE(root->GetRuntimeProps()->ExistKey(kDlgActiveChoicesKey, false));
    EXPECT_EQ(root->GetExecutionCount(Id("ask")) - before, mode == DlgContext::kModeEvaluate ? 0 : 1);
  }
  EXPECT_TRUE(gDlgChoiceAvailable.empty());
}

// A choice without conditions is taken at the next application, and with
// no input condition on offer nobody is told that choices are available.
TEST_F(DlgChoiceRuns, AChoiceWithoutConditionsIsTakenAtTheNextFrame) {
  Handle<Dlg> dlg = MakeDlg("free.dlog");
  DlgNodeChoices* ask = MakeAsk(dlg);
  Offer(dlg, ask, "free", false);
  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = RunOf(id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(Offered(run, {"free"}), std::vector<std::string>{"free"});
  EXPECT_TRUE(gDlgChoiceAvailable.empty());
  Begins({});
  Frame();
  EXPECT_EQ(RunOf(id), nullptr);
  EXPECT_EQ(Begins({"free1"}), std::vector<std::string>{"free1"});
}

// An offer that waits on unmet inputs alone is passed over from frame to
// frame; each change that can meet one of its choices is seen at the next
// frame: an input activated after its flag was stored, a choice added to
// the node's list.
TEST_F(DlgChoiceRuns, AWaitingOfferIsLookedAtAgainWhenItCanBeMet) {
  for (const bool addChoice : {false, true}) {
    SCOPED_TRACE(addChoice ? "a choice added" : "an input activated");
    Handle<Dlg> dlg = MakeDlg(addChoice ? "quietadd.dlog" : "quietinput.dlog");
    DlgNodeChoices* ask = MakeAsk(dlg);
    Offer(dlg, ask, "a", true);
    // Hidden when the node is visited; added to the offer by hand later.
    DlgChoice* free = Offer(dlg, ask, "free", false);
    free->mVisCond.mScriptVisCond = "false";
    const int32_t id = Start(dlg, "start");
    Frame();
    const Ptr<DlgInstance> run = RunOf(id);
    ASSERT_NE(run, nullptr);
    DlgChoiceInstanceList offered;
    DlgGetActiveChoices(Ptr<DlgContext>(run.Get()), offered);
    ASSERT_EQ(offered.mSize, 1);
    const Ptr<DlgChoiceInstance> a = offered[0];
    const Ptr<DlgChoiceInstance> extra = new DlgChoiceInstance(
        Ptr<DlgContext>(a->mpChoicesInstance.Get()), Handle<Dlg>(), WeakPtr<DlgNode>(ask), free->GetID(), free);
    extra->mpChoicesInstance = a->mpChoicesInstance;
    Frame();
    Frame();
    Begins({});
    if (addChoice) {
      DlgAddChoiceInstance(extra, kDlgActiveChoicesKey);
      Frame();
      EXPECT_EQ(Begins({"a1", "free1"}), std::vector<std::string>{"free1"});
    } else {
      a->mInstances[0]->SetActive(false);
      Frame();
      Select(run, "a");
      Frame();
      ASSERT_EQ(RunOf(id), run);
      a->mInstances[0]->SetActive(true);
      Frame();
      EXPECT_EQ(Begins({"a1"}), std::vector<std::string>{"a1"});
    }
    EXPECT_EQ(RunOf(id), nullptr);
  }
}

// A second visit of the node replaces its offer; two choices met in one
// frame post two requests in offer order and both leave the offer.
TEST_F(DlgChoiceRuns, ASecondVisitReplacesTheOfferAndMetChoicesPostInOfferOrder) {
  Handle<Dlg> dlg = MakeDlg("again.dlog");
  DlgNodeChoices* ask = MakeAsk(dlg);
  Offer(dlg, ask, "a", true);
  Offer(dlg, ask, "b", true);
  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = RunOf(id);
  ASSERT_NE(run, nullptr);
  PostGoTo(*run, dlg, Id("ask"));
  Frame();
  EXPECT_EQ(Offered(run, {"a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Root()->GetExecutionCount(Id("ask")), 2);

  Select(run, "b");
  Select(run, "a");
  mManager->ApplyPendingChoices();
  EXPECT_TRUE(Offered(run, {}).empty());
  DlgRequestQueue* queue = run->GetRequestQueue();
  ASSERT_EQ(queue->mCount, 2);
  std::vector<DlgObjID> targets;
  for (DlgRequest* request = queue->Front(); request; request = request->mpNext) {
    EXPECT_EQ(request->mKind, DlgRequest::kGoToNode);
    DlgObjID target;
    EXPECT_TRUE(request->mArgs.GetKeyValue<DlgObjID>(Symbol("jump to node id"), target, 1));
    targets.push_back(target);
    EXPECT_FALSE(request->mArgs.ExistKey(Symbol("pending nodes post jump"), false));
  }
  EXPECT_EQ(targets, (std::vector<DlgObjID>{Id("a1"), Id("b1")}));
}

// A taken choice plays its pre-choice chain, its own and its post-choice
// chain in that order; an invisible pre- or post-choice child adds nothing.
TEST_F(DlgChoiceRuns, ATakenChoicePlaysItsVisibleFramingChainsInOrder) {
  struct Case {
    bool preVisible;
    bool postVisible;
    std::vector<std::string> played;
  };
  const std::vector<Case> cases = {
      {true, true, {"pre1", "a1", "post1"}},
      {false, true, {"a1", "post1"}},
      {true, false, {"pre1", "a1"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    Handle<Dlg> dlg = MakeDlg(("frame" + std::to_string(index++) + ".dlog").c_str());
    DlgNodeChoices* ask = MakeAsk(dlg);
    Offer(dlg, ask, "a", true);
    Add<DlgNodeMarker>(dlg, "pre1");
    Add<DlgNodeMarker>(dlg, "post1");
    auto* pre = new DlgChoicesChildPre();
    pre->mDlgObjID = Id("pre");
    pre->mLink.mDlgObjID = Id("pre1");
    if (!c.preVisible) pre->mVisCond.mScriptVisCond = "false";
    ask->mPreChoice.Add(pre);
    auto* post = new DlgChoicesChildPost();
    post->mDlgObjID = Id("post");
    post->mLink.mDlgObjID = Id("post1");
    if (!c.postVisible) post->mVisCond.mScriptVisCond = "false";
    ask->mPostChoice.Add(post);

    const int32_t id = Start(dlg, "start");
    Frame();
    const Ptr<DlgInstance> run = RunOf(id);
    ASSERT_NE(run, nullptr);
    Select(run, "a");
    Begins({});
    Frame();
    EXPECT_EQ(RunOf(id), nullptr);
    EXPECT_EQ(Begins({"pre1", "a1", "post1"}), c.played);
  }
}

// A choice selected in the frame its run reaches a second Choices node
// still takes the run to the chosen chain: the second node's look-aheads
// leave the queued request as they found it.
TEST_F(DlgChoiceRuns, ASelectionSurvivesTheLookAheadsOfASecondChoicesNode) {
  Handle<Dlg> dlg = MakeDlg("second.dlog");
  Add<DlgNodeStart>(dlg, "start");
  auto* ask = Add<DlgNodeChoices>(dlg, "ask");
  Add<DlgNodeWait>(dlg, "gate")->Add(new DlgConditionInput());
  auto* ask2 = Add<DlgNodeChoices>(dlg, "ask2");
  Add<DlgNodeWait>(dlg, "hold")->Add(new DlgConditionInput());
  Chain(dlg, {"start", "ask", "gate", "ask2", "hold"});
  Offer(dlg, ask, "a", true);
  Offer(dlg, ask2, "z", true);
  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = RunOf(id);
  ASSERT_NE(run, nullptr);
  ASSERT_TRUE(ReceiveWaitInput(run->GetCurrentNodeInstance()));
  Select(run, "a");
  Begins({});
  Frame();
  EXPECT_EQ(Begins({"ask2", "hold", "a1"}), (std::vector<std::string>{"ask2", "hold", "a1"}));
  EXPECT_EQ(RunOf(id), nullptr);
}

// A Cancel Choices node withdraws every offer of its run and reports it
// once, even with nothing on offer; a look-ahead withdraws nothing.
TEST_F(DlgChoiceRuns, CancelChoicesWithdrawsEveryOffer) {
  Handle<Dlg> dlg = MakeDlg("cancel.dlog");
  Add<DlgNodeStart>(dlg, "start");
  auto* ask = Add<DlgNodeChoices>(dlg, "ask");
  auto* ask2 = Add<DlgNodeChoices>(dlg, "ask2");
  Add<DlgNodeWait>(dlg, "gate")->Add(new DlgConditionInput());
  Add<DlgNodeCancelChoices>(dlg, "cancel");
  Add<DlgNodeWait>(dlg, "hold")->Add(new DlgConditionInput());
  Chain(dlg, {"start", "ask", "ask2", "gate", "cancel", "hold"});
  Offer(dlg, ask, "a", true);
  Offer(dlg, ask2, "z", true);
  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = RunOf(id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(Offered(run, {"a", "z"}).size(), 2u);

  // A look-ahead through the cancel node leaves the offer alone.
  DlgNodeAndDlg found;
  DlgNodeCriteria criteria = DlgNodeTypeCriteria();
  criteria.AddClassID(DlgNodeWait::kType);
  DlgExecutor::EvaluateToNodeFromNode(found, Ptr<DlgContext>(run.Get()), Handle<Dlg>(), criteria, Id("cancel"), false);
  EXPECT_EQ(found.mpNode.Get(), dlg.GetObject()->FindNode(Id("hold")));
  EXPECT_EQ(Offered(run, {"a", "z"}).size(), 2u);
  EXPECT_TRUE(gDlgChoiceChanged.empty());

  ASSERT_TRUE(ReceiveWaitInput(run->GetCurrentNodeInstance()));
  Frame();
  ASSERT_NE(RunOf(id), nullptr);
  EXPECT_TRUE(Offered(run, {}).empty());
  EXPECT_EQ(gDlgChoiceChanged, std::vector<int>{id});

  // Nothing on offer: still reported, once.
  gDlgChoiceChanged.clear();
  Handle<Dlg> bare = MakeDlg("bare.dlog");
  Add<DlgNodeCancelChoices>(bare, "cancel");
  Add<DlgNodeWait>(bare, "hold")->Add(new DlgConditionInput());
  Chain(bare, {"cancel", "hold"});
  const int32_t bareID = Start(bare, "cancel");
  Frame();
  EXPECT_EQ(gDlgChoiceChanged, std::vector<int>{bareID});
}

} // namespace
