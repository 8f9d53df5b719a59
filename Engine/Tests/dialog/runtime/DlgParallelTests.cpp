// Parallel nodes under the dialog manager: element chains that end after
// different frame counts, invisible elements, stopping the run, a node with
// nothing visible, and the downstream look-ahead from each element.
#include "DlgRunKit.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::ScriptedInstance;

class DlgParallels : public DlgRunTest {
protected:
  void SetUp() override {
    DlgRunTest::SetUp();
    mParallelFrames.clear();
    mParallelSteps.clear();
    // A Notes node holds its chain for the frames the test gave it.
    ScriptedInstance::Step() = [this](ScriptedInstance& instance) {
      const DlgNode* node = instance.GetNode().Get();
      ++mParallelSteps[node];
      return --mParallelFrames[node] > 0 ? DlgNodeInstance::kStateBusy : DlgNodeInstance::kStateDone;
    };
  }

  // A Parallel node "par" between "start" and "end", with one element per
  // entry: the element's chain is one Notes node that lasts the frames.
  DlgNodeParallel* MakeParallel(const Handle<Dlg>& dlg, const std::vector<int>& frames) {
    Add<DlgNodeStart>(dlg, "start");
    auto* parallel = Add<DlgNodeParallel>(dlg, "par");
    Add<DlgNodeMarker>(dlg, "end");
    Chain(dlg, {"start", "par", "end"});
    for (size_t i = 0; i < frames.size(); ++i) {
      const std::string name = "chain" + std::to_string(i + 1);
      mParallelFrames[Add<DlgNodeNotes>(dlg, name)] = frames[i];
      auto* element = new DlgNodeParallel::PElement();
      element->mDlgObjID = Id("elem" + std::to_string(i + 1));
      element->mLink.mDlgObjID = Id(name);
      parallel->mPElements.Add(element);
    }
    return parallel;
  }
  DlgNodeParallel::PElement* Element(DlgNodeParallel* parallel, int index) {
    return static_cast<DlgNodeParallel::PElement*>(parallel->mPElements.GetChild(index).Get());
  }
  int Steps(const Handle<Dlg>& dlg, const std::string& name) {
    return mParallelSteps[dlg.GetObject()->FindNode(Id(name))];
  }

  std::map<const DlgNode*, int> mParallelFrames;
  std::map<const DlgNode*, int> mParallelSteps;
};

// Chains of 1, 3 and 2 frames start in the node's first step and the node
// completes in the frame in which the longest ends; an invisible element
// never starts. The node counts its execution once.
TEST_F(DlgParallels, TheNodeCompletesWhenItsLongestChainEnds) {
  Handle<Dlg> dlg = MakeDlg("parallel.dlog");
  DlgNodeParallel* parallel = MakeParallel(dlg, {1, 3, 2, 1});
  Element(parallel, 3)->mVisCond.mScriptVisCond = "false";
  const int32_t id = Start(dlg, "start");
  for (int frame = 1; frame <= 2; ++frame) {
    mManager->PeriodicCall();
    EXPECT_NE(mManager->FindInstance(id), nullptr) << frame;
  }
  EXPECT_EQ(Steps(dlg, "chain1"), 1);
  EXPECT_EQ(Steps(dlg, "chain2"), 2);
  EXPECT_EQ(Steps(dlg, "chain3"), 2);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(Steps(dlg, "chain2"), 3);
  EXPECT_EQ(Steps(dlg, "chain4"), 0);
  EXPECT_EQ(Begins({"start", "par", "end", "chain1", "chain2", "chain3", "chain4"}),
            (std::vector<std::string>{"start", "par", "chain1", "chain2", "chain3", "end"}));
  EXPECT_EQ(Root()->GetExecutionCount(Id("par")), 1);
}

// Nothing visible (or no elements at all): the node is busy for its first
// step and done in its second.
TEST_F(DlgParallels, ANodeWithNothingVisibleCompletesOnItsSecondStep) {
  for (const bool hasElements : {true, false}) {
    SCOPED_TRACE(hasElements ? "hidden elements" : "no elements");
    Handle<Dlg> dlg = MakeDlg(hasElements ? "hidden-par.dlog" : "empty-par.dlog");
    DlgNodeParallel* parallel = MakeParallel(dlg, hasElements ? std::vector<int>{1, 1} : std::vector<int>{});
    for (int i = 0; i < parallel->mPElements.mChildren.GetSize(); ++i)
      Element(parallel, i)->mVisCond.mScriptVisCond = "nil";
    const int32_t id = Start(dlg, "start");
    mManager->PeriodicCall();
    ASSERT_NE(mManager->FindInstance(id), nullptr);
    mManager->PeriodicCall();
    EXPECT_EQ(mManager->FindInstance(id), nullptr);
    EXPECT_EQ(Steps(dlg, "chain1"), 0);
  }
}

// Stopping the run while the node waits ends every nested run: no element
// chain is stepped again.
TEST_F(DlgParallels, StoppingTheRunStopsEveryNestedRun) {
  Handle<Dlg> dlg = MakeDlg("stop-par.dlog");
  MakeParallel(dlg, {5, 5, 5});
  const int32_t id = Start(dlg, "start");
  mManager->PeriodicCall();
  const Ptr<DlgInstance> run = mManager->FindInstance(id);
  ASSERT_NE(run, nullptr);
  const Ptr<DlgNodeInstance> current = run->GetCurrentNodeInstance();
  auto* node = dynamic_cast<DlgNodeInstanceParallel*>(current.Get());
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->mExecutors.size(), 3u);
  for (const auto& executor : node->mExecutors) EXPECT_EQ(executor.GetInstanceCount(), 1);
  Ptr<DlgInstance> first;
  node->GetSubInstance(first);
  EXPECT_NE(first, nullptr);

  mManager->Stop(id, true, false);
  for (const auto& executor : node->mExecutors) EXPECT_EQ(executor.GetInstanceCount(), 0);
  for (int frame = 0; frame < 3; ++frame) mManager->PeriodicCall();
  for (const char* name : {"chain1", "chain2", "chain3"}) EXPECT_EQ(Steps(dlg, name), 1) << name;
}

// The node's downstream conditions look from every element's chain and
// then from the node's next node; one reaching element is enough.
TEST_F(DlgParallels, DownstreamVisibilityLooksFromEveryElement) {
  Handle<Dlg> dlg = MakeDlg("downstream-par.dlog");
  DlgNodeParallel* parallel = MakeParallel(dlg, {1, 1});
  // The end marker would be found after the node: a text there instead.
  Add<DlgNodeText>(dlg, "after");
  Add<DlgNodeMarker>(dlg, "goal");
  Chain(dlg, {"par", "after"});
  DlgDownstreamVisibilityConditions& downstream = parallel->mVisCond.mDownstreamVisCond;
  downstream.mNodeTypeFlags.mFlags = 1 << (DlgNodeMarker::kType - 1);
  downstream.mMaxNumNodeEvals = DlgContext::kNoNodeLimit;
  struct Case {
    const char* name;
    const char* chain1Next;
    const char* chain2Next;
    const char* afterNext;
    bool visible;
  } cases[] = {
      {"no element reaches the marker", "", "", "", false},
      {"the first element's chain", "goal", "", "", true},
      {"the second element's chain", "", "goal", "", true},
      {"the node's next node", "", "", "goal", true},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const auto link = [&](const char* from, const char* to) {
      dlg.GetObject()->FindNode(Id(from))->mNext.mDlgObjID = *to ? Id(to) : DlgObjID();
    };
    link("chain1", cs.chain1Next);
    link("chain2", cs.chain2Next);
    link("after", cs.afterNext);
    const Ptr<DlgContext> run = Root(dlg);
    Ptr<DlgNodeInstance> instance;
    parallel->CreateInstance(instance, run, Handle<Dlg>());
    ASSERT_NE(dynamic_cast<DlgNodeInstanceParallel*>(instance.Get()), nullptr);
    EXPECT_EQ(instance->IsVisible(*parallel, run), cs.visible);
  }
}

} // namespace
