// Conditional nodes at run time: the first passing case's chain runs as a
// nested run of the node, in runs and in look-aheads, and the outer run
// continues after the node once that chain is done.
#include "DlgRunKit.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::RunEnds;

class DlgConditionalRuns : public DlgRunTest {
protected:
  void SetUp() override {
    DlgRunTest::SetUp();
    UseBuiltNodeInstances();
  }
  // A case of the node whose chain starts at first, visible while the
  // script global of its name is true.
  DlgConditionalCase* AddCase(DlgNodeConditional* node, const std::string& name, const std::string& first) {
    auto* added = new DlgConditionalCase();
    added->mDlgObjID = Id(name);
    added->mName = Symbol(name.c_str());
    added->mLink.mDlgObjID = Id(first);
    added->mVisCond.mScriptVisCond = String(("return " + name).c_str());
    node->mCases.Add(added);
    return added;
  }
  // start -> cond -> after; cases one, two, three with the chains
  // one1, two1, three1 (text nodes, done at once).
  DlgNodeConditional* MakeThreeCases(const Handle<Dlg>& dlg) {
    Add<DlgNodeStart>(dlg, "start");
    auto* cond = Add<DlgNodeConditional>(dlg, "cond");
    Add<DlgNodeMarker>(dlg, "after");
    Chain(dlg, {"start", "cond", "after"});
    for (const char* name : {"one", "two", "three"}) {
      Add<DlgNodeText>(dlg, std::string(name) + "1");
      AddCase(cond, name, std::string(name) + "1");
    }
    return cond;
  }
  // start -> cond -> after, whose one case "only" (passing) runs
  // gate (a Wait for an input) -> said.
  Handle<Dlg> MakeGatedCase(const char* name) {
    Handle<Dlg> dlg = MakeDlg(name);
    Add<DlgNodeStart>(dlg, "start");
    auto* cond = Add<DlgNodeConditional>(dlg, "cond");
    Add<DlgNodeMarker>(dlg, "after");
    Chain(dlg, {"start", "cond", "after"});
    Add<DlgNodeWait>(dlg, "gate")->Add(new DlgConditionInput());
    Add<DlgNodeText>(dlg, "said");
    Chain(dlg, {"gate", "said"});
    AddCase(cond, "only", "gate");
    Run("only = true");
    return dlg;
  }
  void Frame() { mManager->PeriodicCall(); }
};

// The first passing case in set order runs, in the step the node is
// reached; a later visit asks the cases again; with no passing case (or a
// case whose link names no node) the node just completes.
TEST_F(DlgConditionalRuns, TheFirstPassingCaseRunsAndTheRunGoesOn) {
  Handle<Dlg> dlg = MakeDlg("cases.dlog");
  DlgNodeConditional* cond = MakeThreeCases(dlg);
  Add<DlgNodeText>(dlg, "unused");
  AddCase(cond, "dangling", "no such node");
  const std::vector<std::string> names = {"start", "cond", "one1", "two1", "three1", "after"};
  struct Case {
    std::string globals;
    std::vector<std::string> played;
  };
  const std::vector<Case> cases = {
      {"one, two, three, dangling = false, true, true, false", {"start", "cond", "two1", "after"}},
      {"one, two, three, dangling = false, false, true, false", {"start", "cond", "three1", "after"}},
      {"one, two, three, dangling = true, true, true, false", {"start", "cond", "one1", "after"}},
      {"one, two, three, dangling = false, false, false, false", {"start", "cond", "after"}},
      {"one, two, three, dangling = false, false, false, true", {"start", "cond", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.globals);
    Run(c.globals);
    Begins({});
    const int32_t id = Start(dlg, "start");
    Frame();
    EXPECT_EQ(mManager->FindInstance(id), nullptr);
    EXPECT_EQ(Begins(names), c.played);
  }
  EXPECT_EQ(Root()->GetExecutionCount(Id("cond")), int(cases.size()));
}

// A case chain that waits keeps the outer run waiting; the nested run is
// stepped once per outer step, and the node completes in the step in
// which it finishes.
TEST_F(DlgConditionalRuns, AWaitingCaseChainHoldsTheOuterRun) {
  const Handle<Dlg> dlg = MakeGatedCase("wait.dlog");
  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = mManager->FindInstance(id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->miState, DlgInstance::kWaiting);
  auto* node = dynamic_cast<DlgNodeInstanceConditional*>(run->GetCurrentNodeInstance().Get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetState(), DlgNodeInstance::kStateBusy);
  Ptr<DlgInstance> nested;
  node->GetSubInstance(nested);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(run->GetInnermostInstance(), nested);
  Ptr<DlgNodeInstance> active;
  node->GetActiveInstance(active);
  ASSERT_NE(dynamic_cast<DlgNodeInstanceWait*>(active.Get()), nullptr);
  EXPECT_EQ(Begins({"start", "cond", "gate", "said", "after"}), (std::vector<std::string>{"start", "cond", "gate"}));

  Frame();
  EXPECT_EQ(run->miState, DlgInstance::kWaiting);
  ASSERT_TRUE(ReceiveWaitInput(active));
  Frame();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(Begins({"start", "cond", "gate", "said", "after"}), (std::vector<std::string>{"said", "after"}));
}

// A stop after the current node, asked of the outer run, reaches the
// nested run: the run ends once the case's wait completes, and nothing
// after it plays.
TEST_F(DlgConditionalRuns, AStopAfterTheNodeReachesTheNestedRun) {
  const Handle<Dlg> dlg = MakeGatedCase("stopafter.dlog");
  const int32_t id = Start(dlg, "start");
  Frame();
  const Ptr<DlgInstance> run = mManager->FindInstance(id);
  ASSERT_NE(run, nullptr);
  mManager->StopAfterNodeCompletes(id);
  EXPECT_FALSE(run->mbStopAfterNode);
  EXPECT_TRUE(run->GetInnermostInstance()->mbStopAfterNode);
  ASSERT_TRUE(ReceiveWaitInput(run->GetInnermostInstance()->GetCurrentNodeInstance()));
  Begins({});
  Frame();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_TRUE(Begins({"said", "after"}).empty());
}

// In a look-ahead the node counts nothing and records no die-off, yet the
// chosen case's chain is looked through; mode 3 counts as a run would.
TEST_F(DlgConditionalRuns, ALookAheadRunsTheChosenCaseWithoutEffects) {
  Handle<Dlg> dlg = MakeDlg("evaluate.dlog");
  DlgNodeConditional* cond = MakeThreeCases(dlg);
  Add<DlgNodeMarker>(dlg, "inside");
  Chain(dlg, {"two1", "inside"});
  cond->mCases.GetChild(1)->mVisCond.mbDiesOff = true;
  Run("one, two, three = false, true, true");
  DlgNodeCriteria criteria = DlgNodeTypeCriteria();
  criteria.AddClassID(DlgNodeMarker::kType);
  // Twice each: a recorded die-off would turn the second look-ahead to the
  // third case, whose chain holds no marker before "after".
  struct Case {
    bool record;
    const char* found;
    int counted;
  };
  for (const Case& c :
       {Case{false, "inside", 0}, Case{false, "inside", 0}, Case{true, "inside", 1}, Case{true, "after", 1}}) {
    SCOPED_TRACE(c.record);
    const Ptr<DlgContext> root = Root(dlg);
    const int before = root->GetExecutionCount(Id("cond"));
    DlgNodeAndDlg found;
    DlgExecutor::EvaluateToNodeFromNode(found, root, Handle<Dlg>(), criteria, Id("cond"), c.record);
    EXPECT_EQ(found.mpNode.Get(), dlg.GetObject()->FindNode(Id(c.found)));
    EXPECT_EQ(root->GetExecutionCount(Id("cond")) - before, c.counted);
  }
  // The run sees the die-off the recording look-ahead noted.
  Begins({});
  const int32_t id = Start(dlg, "start");
  Frame();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(Begins({"start", "cond", "two1", "three1", "inside", "after"}),
            (std::vector<std::string>{"start", "cond", "three1", "after"}));
}

} // namespace
