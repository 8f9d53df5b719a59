// The Start, Text, Wait and Marker instances in each mode, and the
// look-aheads: Evaluate's snapshot, the node finder queries, the search
// for unplayed nodes through Choices nodes, and downstream visibility.
#include "DlgRunKit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::ScriptedInstance;
using DlgBasicInstances = DlgRunTest;
using DlgLookAheads = DlgRunTest;

// Each case builds a new property set flagged as runtime, a root context in the case's mode, and
// an instance of the named node. It sets the stop request, records three Update answers, and then
// reads the node's execution count from the root. For example, Text answers 3 three times in every
// mode, but it counts once in run mode and zero times in evaluate mode.
TEST_F(DlgBasicInstances, EachModeStepsAndCountsAsItsKindSays) {
  Handle<Dlg> dlg = MakeDlg("basic.dlog");
  Add<DlgNodeStart>(dlg, "start");
  Add<DlgNodeText>(dlg, "text");
  Add<DlgNodeMarker>(dlg, "marker");
  Add<DlgNodeWait>(dlg, "wait-empty");
  Add<DlgNodeWait>(dlg, "wait-input")->Add(new DlgConditionInput());
  // Each case gives the node to instance, the context mode, whether a stop is requested before the
  // first step, the three Update answers expected, and the execution count the root should hold
  // afterwards.
  struct Case {
    const char* node;
    int32_t mode;
    bool stopRequested;
    std::vector<int32_t> answers;
    int count;
  } cases[] = {
      {"start", DlgContext::kModeRun, false, {3, 3, 3}, 1},
      {"text", DlgContext::kModeEvaluate, false, {3, 3, 3}, 0},
      {"marker", DlgContext::kModeEvaluateAndRecord, false, {3, 3, 3}, 1},
      // Pass-through kinds do not retire on a stop request.
      {"text", DlgContext::kModeRun, true, {3, 3, 3}, 1},
      {"wait-input", DlgContext::kModeRun, false, {2, 2, 2}, 1},
      {"wait-empty", DlgContext::kModeRun, false, {3, 3, 3}, 1},
      {"wait-input", DlgContext::kModeEvaluate, false, {3, 3, 3}, 0},
      {"wait-input", DlgContext::kModeEvaluateAndRecord, false, {3, 3, 3}, 1},
      {"wait-input", DlgContext::kModeRun, true, {4, 4, 4}, 0},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(std::string(cs.node) + " mode " + std::to_string(cs.mode));
    PropertySet state;
    state.mPropertyFlags.mFlags |= PropertySet::kPropRuntime;
    const Ptr<DlgContext> root = new DlgContext(dlg, cs.mode, &mGenerator, &state);
    Ptr<DlgNodeInstance> instance;
    // CreateInstance fills the pointer passed as its first argument. An empty Handle is passed as
    // the dialog argument.
    dlg.GetObject()->FindNode(Id(cs.node))->CreateInstance(instance, root, Handle<Dlg>());
    ASSERT_NE(instance, nullptr);
    // The request is set before the first Update so that every step sees it. Under a stop,
    // wait-input answers 4 and counts nothing, while text still answers 3 and counts once.
    instance->mbStopRequested = cs.stopRequested;
    std::vector<int32_t> answers;
    // Three steps show whether the answer changes after the first one. In every case here it stays
    // the same.
    for (int step = 0; step < 3; ++step) answers.push_back(instance->Update());
    EXPECT_EQ(answers, cs.answers);
    EXPECT_EQ(root->GetExecutionCount(Id(cs.node)), cs.count);
  }
}

// A Wait whose only condition is a timer must stay busy. Pausing the instance must reach the
// timer, setting its paused flag and freezing its elapsed time, and resuming clears the flag.
TEST_F(DlgBasicInstances, PauseAndResumeReachTheWaitsConditions) {
  Handle<Dlg> dlg = MakeDlg("timed.dlog");
  auto* time = new DlgConditionTime();
  // A thousand seconds cannot pass during the test, so the timer alone keeps the wait busy.
  time->mSeconds = 1000.0f;
  Add<DlgNodeWait>(dlg, "wait")->Add(time);
  Ptr<DlgNodeInstance> instance;
  dlg.GetObject()->FindNode(Id("wait"))->CreateInstance(instance, Root(dlg), Handle<Dlg>());
  auto* wait = dynamic_cast<DlgNodeInstanceWait*>(instance.Get());
  ASSERT_NE(wait, nullptr);
  ASSERT_EQ(wait->mInstances.size(), 1u);
  // The wait holds one condition instance for its one condition, and the cast checks that it is
  // the timer's instance.
  auto* timer = dynamic_cast<DlgConditionInstanceTime*>(wait->mInstances[0]);
  ASSERT_NE(timer, nullptr);
  // The timer is activated before the first step so that the update checks a live condition.
  timer->SetActive(true);
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
  instance->Pause();
  EXPECT_TRUE(timer->mbPaused);
  // The value is captured after Pause so the next Update can be shown not to advance it.
  const float elapsed = timer->mElapsed;
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateBusy);
  EXPECT_EQ(timer->mElapsed, elapsed);
  instance->Resume();
  EXPECT_FALSE(timer->mbPaused);
}

// The root's queue gets one jump to "hop" before Evaluate starts there. Afterwards the executor
// holds no instances and no flags, and the queue still holds just that request, still naming
// "hop".
TEST_F(DlgLookAheads, EvaluateLeavesTheQueueAndTheSetAsFound) {
  Handle<Dlg> dlg = MakeDlg("evaluate.dlog");
  Add<DlgNodeNotes>(dlg, "hop");
  Add<DlgNodeText>(dlg, "target");
  // Every scripted step posts a jump to "target" and reports busy, so each step the look-ahead
  // takes asks to move on again.
  ScriptedInstance::Step() = [&](ScriptedInstance& at) {
    PostGoTo(at, dlg, Id("target"));
    return DlgNodeInstance::kStateBusy;
  };
  const Ptr<DlgContext> root = Root(dlg, DlgContext::kModeEvaluate);
  // Posting before Evaluate lets the test show that this request survives the look-ahead
  // unchanged.
  PostGoTo(*root, dlg, Id("hop"));
  DlgExecutor executor;
  executor.Evaluate(root, Id("hop"), DlgObjID());
  EXPECT_EQ(executor.GetInstanceCount(), 0);
  EXPECT_EQ(executor.muFlags, 0u);
  DlgRequestQueue* queue = root->GetRequestQueue();
  ASSERT_EQ(queue->mCount, 1);
  DlgObjID target;
  // The only queued request still names "hop" and not "target", so no jump posted during the
  // look-ahead stayed on the root's queue.
  EXPECT_TRUE(queue->Front()->mArgs.GetKeyValue<DlgObjID>(Symbol("jump to node id"), target, 1));
  EXPECT_EQ(target, Id("hop"));
  // The look-ahead did jump (three steps at most) and never ran a callback.
  EXPECT_TRUE(Begins({}).empty());
}

// The dialog is chained start, marker, text-1, wait, text-2. The single finder query stops at the
// first Text after start, while CollectNodes gathers every match along the whole chain.
TEST_F(DlgLookAheads, TheFinderQueriesReportWhatARunWouldReach) {
  Handle<Dlg> dlg = MakeDlg("finder.dlog");
  Add<DlgNodeStart>(dlg, "start");
  Add<DlgNodeMarker>(dlg, "marker");
  Add<DlgNodeText>(dlg, "text-1");
  Add<DlgNodeWait>(dlg, "wait")->Add(new DlgConditionInput());
  Add<DlgNodeText>(dlg, "text-2");
  Chain(dlg, {"start", "marker", "text-1", "wait", "text-2"});
  DlgNodeCriteria texts;
  texts.AddClassID(DlgNodeText::kType);
  DlgNodeAndDlg found;
  // With an empty Handle argument, the result still reports dlg, the dialog that the root context
  // was built on.
  DlgExecutor::EvaluateToNodeFromNode(found, Root(dlg), Handle<Dlg>(), texts, Id("start"), false);
  ASSERT_NE(found.mpNode, nullptr);
  EXPECT_EQ(found.mpNode->GetID(), Id("text-1"));
  EXPECT_EQ(found.mDlg.mpHandleObjectInfo, dlg.mpHandleObjectInfo);
  // A dialog that is not there finds nothing.
  DlgExecutor::EvaluateToNodeFromNode(found, Root(), Handle<Dlg>(), texts, Id("start"), false);
  EXPECT_EQ(found.mpNode, nullptr);

  // The copy keeps the Text class and adds Marker, so both kinds match while start and wait do
  // not.
  DlgNodeCriteria textsAndMarkers = texts;
  textsAndMarkers.AddClassID(DlgNodeMarker::kType);
  DCArray<DlgObjIDAndDlg> all;
  const Ptr<DlgContext> run = Root(dlg);
  // With the record argument false, run's counts are untouched.
  DlgExecutor::CollectNodes(run, dlg, textsAndMarkers, Id("start"), DlgObjID(), false, all);
  std::vector<DlgObjID> ids;
  for (const DlgObjIDAndDlg& entry : all) ids.push_back(entry.mID);
  // The look-ahead passes the Wait without waiting.
  EXPECT_EQ(ids, (std::vector<DlgObjID>{Id("marker"), Id("text-1"), Id("text-2")}));
  // Mode 2 counts nothing; a recording look-ahead counts as a run would.
  EXPECT_EQ(run->GetExecutionCount(Id("text-1")), 0);
  // The same run context is reused, so the count rising from 0 to 1 shows that only this recording
  // pass counted text-1.
  DlgExecutor::CollectNodes(run, dlg, textsAndMarkers, Id("start"), DlgObjID(), true, all);
  EXPECT_EQ(run->GetExecutionCount(Id("text-1")), 1);
  EXPECT_TRUE(Begins({}).empty());
}

// start -> hub; hub offers "played" (a text already executed) and "deeper"
// (a second hub whose one choice leads back to the first hub, and a choice
// of the first hub leads to "fresh", never executed).
TEST_F(DlgLookAheads, UnplayedNodesAreFoundThroughChoicesWithinTheLimit) {
  // Each case runs a script that sets showFresh, then asks whether a Text with zero executions can
  // be reached. For example, with limit 1 from start, the search passes hub and finds fresh.
  // Starting from hub through to-deeper, it needs two hubs, deeper and then hub, to get back to
  // fresh.
  Handle<Dlg> dlg = MakeDlg("hub.dlog");
  Add<DlgNodeStart>(dlg, "start");
  auto* hub = Add<DlgNodeChoices>(dlg, "hub");
  auto* deeper = Add<DlgNodeChoices>(dlg, "deeper");
  Add<DlgNodeText>(dlg, "played");
  Add<DlgNodeText>(dlg, "fresh");
  Chain(dlg, {"start", "hub"});
  AddChoice(hub, "to-played", "played");
  AddChoice(hub, "to-deeper", "deeper");
  AddChoice(deeper, "back", "hub");
  // The choice to fresh is visible only while the script global showFresh is true.
  AddChoice(hub, "to-fresh", "fresh")->mVisCond.mScriptVisCond = "return showFresh";
  const Ptr<DlgContext> run = Root(dlg);
  // Counting "played" once leaves "fresh" as the only Text with a count of zero.
  run->IncrementExecutionCount(Id("played"));
  DlgNodeCriteria texts;
  texts.AddClassID(DlgNodeText::kType);
  // Each case gives a label, the node to start from, an optional choice of that node to go
  // through, the hub limit, the skip-visited flag, the value given to showFresh, and the expected
  // answer.
  struct Case {
    const char* name;
    const char* node;
    const char* child;
    int32_t limit;
    bool skipVisited;
    bool showFresh;
    bool expected;
  } cases[] = {
      {"below 0 looks at nothing", "start", nullptr, -1, false, true, false},
      {"0 sees only what the node reaches", "start", nullptr, 0, false, true, false},
      {"1 passes the hub", "start", nullptr, 1, false, true, true},
      {"an invisible choice is not followed", "start", nullptr, 1, false, false, false},
      {"from a choice, back round the hub", "hub", "to-deeper", 2, false, true, true},
      {"skip visited keeps the hub out", "hub", "to-deeper", 2, true, true, false},
      {"the limit counts hubs", "hub", "to-deeper", 1, false, true, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Run(std::string("showFresh = ") + (cs.showFresh ? "true" : "false"));
    // Cases without a child pass a default DlgObjID.
    const DlgObjID child = cs.child ? Id(cs.child) : DlgObjID();
    EXPECT_EQ(DlgExecutor::LeadsToUnplayedNode(run, Handle<Dlg>(), texts, Id(cs.node), child, cs.limit, cs.skipVisited),
              cs.expected);
  }
  // After all seven queries, fresh still has a count of zero, so these searches record nothing in
  // run.
  EXPECT_EQ(run->GetExecutionCount(Id("fresh")), 0);
  EXPECT_TRUE(Begins({}).empty());
}

// The gate's downstream condition looks along gate, step-1, step-2, goal for the flagged node
// types. The budget it is given drops by one for each node it looks at. For example, a budget of 3
// reaches goal and leaves 0, a budget of 2 drops to -1 and fails, and a budget of 9 ends at 6
// after the chain's three nodes.
TEST_F(DlgLookAheads, DownstreamVisibilityLooksForFlaggedTypesWithinTheBudget) {
  Handle<Dlg> dlg = MakeDlg("downstream.dlog");
  auto* gate = Add<DlgNodeText>(dlg, "gate");
  Add<DlgNodeText>(dlg, "step-1");
  Add<DlgNodeText>(dlg, "step-2");
  Add<DlgNodeMarker>(dlg, "goal");
  Chain(dlg, {"gate", "step-1", "step-2", "goal"});
  // 1 << 16 is the bit DlgNodeTypeBit gives type 17, which DlgNodeTypeFromName gives "Marker" in
  // the manager tests, so it selects goal.
  DlgDownstreamVisibilityConditions& downstream = gate->mVisCond.mDownstreamVisCond;
  struct Case {
    const char* name;
    int32_t flags;
    int32_t budget;
    bool visible;
    int32_t left;
  } cases[] = {
      {"no flags: no look-ahead", 0, 1, true, 1},
      {"the marker within three nodes", 1 << 16, 3, true, 0},
      {"two nodes are not enough", 1 << 16, 2, false, -1},
      {"no limit", 1 << 16, DlgContext::kNoNodeLimit, true, DlgContext::kNoNodeLimit},
      {"a type not on the way", 1 << 0, DlgContext::kNoNodeLimit, false, DlgContext::kNoNodeLimit},
      {"bits above the last type select nothing", int32_t(0xFFFE0000u), 9, false, 6},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    downstream.mNodeTypeFlags.mFlags = cs.flags;
    downstream.mMaxNumNodeEvals = cs.budget;
    const Ptr<DlgContext> run = Root(dlg);
    // The budget is passed by pointer and lowered in place. A kNoNodeLimit budget comes back as it
    // went in.
    int32_t budget = cs.budget;
    EXPECT_EQ(DlgContext::EvaluateDownstream(downstream, run, &budget, gate, nullptr), cs.visible);
    EXPECT_EQ(budget, cs.left);
    Ptr<DlgNodeInstance> instance;
    gate->CreateInstance(instance, run, Handle<Dlg>());
    // A new instance's IsVisible gives the same answer, so the gate's visibility includes its
    // downstream condition.
    EXPECT_EQ(instance->IsVisible(*gate, run), cs.visible);
  }
  // Without a node or child, or a dialog, nothing is reached.
  downstream.mNodeTypeFlags.mFlags = 1 << 16;
  int32_t budget = 5;
  // A null node, or a root without a dialog, returns false before anything is looked at, so the
  // budget is still 5 after both calls.
  EXPECT_FALSE(DlgContext::EvaluateDownstream(downstream, Root(dlg), &budget, nullptr, nullptr));
  EXPECT_FALSE(DlgContext::EvaluateDownstream(downstream, Root(), &budget, gate, nullptr));
  EXPECT_EQ(budget, 5);
  EXPECT_TRUE(Begins({}).empty());
}

} // namespace
