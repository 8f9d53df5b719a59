// Dialog runs frame by frame through the manager's PeriodicCall: runs that
// finish at once, invisible nodes, jumps with pending nodes, the 25-step
// bound, pause, stop after a node, update flags, deferred and late stops,
// the callbacks of look-ahead runs, and an executor's walk when a run
// removes itself.
#include "DlgRunKit.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgInlineList.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::RunEnds;
using dlgrttest::ScriptedInstance;
using DlgRuns = DlgRunTest;

int gDlgRunBegins = 0;
int gDlgRunEnds = 0;
void DlgRunCountBegin(int) { ++gDlgRunBegins; }
void DlgRunCountEnd(int) { ++gDlgRunEnds; }

TEST_F(DlgRuns, ARunThatCompletesAtOnceFinishesInItsFirstUpdate) {
  Handle<Dlg> dlg = MakeDlg("once.dlog");
  Add<DlgNodeStart>(dlg, "start");
  Add<DlgNodeText>(dlg, "text");
  Add<DlgNodeMarker>(dlg, "marker");
  Chain(dlg, {"start", "text", "marker"});
  GetDlgDialogBeginCallbacks().PushBack(new Function1<int>(&DlgRunCountBegin));
  GetDlgDialogEndCallbacks().PushBack(new Function1<int>(&DlgRunCountEnd));
  gDlgRunBegins = gDlgRunEnds = 0;

  const int32_t id = Start(dlg, "start");
  ASSERT_GT(id, 0);
  EXPECT_EQ(gDlgRunBegins, 1);
  EXPECT_EQ(Start(dlg, "no such node"), -1);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(gDlgRunEnds, 1);
  EXPECT_EQ(Begins({"start", "text", "marker"}), (std::vector<std::string>{"start", "text", "marker"}));
  for (const char* name : {"start", "text", "marker"}) EXPECT_EQ(Root()->GetExecutionCount(Id(name)), 1) << name;

  // Look-ahead runs (modes 2 and 3) fire neither dialog callback.
  for (int32_t mode : {DlgContext::kModeEvaluate, DlgContext::kModeEvaluateAndRecord}) {
    const int32_t lookAhead = Start(dlg, "start", false, mode);
    ASSERT_GT(lookAhead, 0);
    mManager->PeriodicCall();
    EXPECT_EQ(mManager->FindInstance(lookAhead), nullptr);
  }
  EXPECT_EQ(gDlgRunBegins, 1);
  EXPECT_EQ(gDlgRunEnds, 1);
  EXPECT_TRUE(Begins({}).empty());
}

TEST_F(DlgRuns, AnInvisibleStartNodeIsSkippedWithoutItsBegin) {
  Handle<Dlg> dlg = MakeDlg("hidden.dlog");
  Add<DlgNodeStart>(dlg, "start")->mVisCond.mScriptVisCond = "false";
  Add<DlgNodeText>(dlg, "hidden")->mVisCond.mScriptVisCond = "nil";
  Add<DlgNodeText>(dlg, "shown");
  Chain(dlg, {"start", "hidden", "shown"});
  const int32_t id = Start(dlg, "start");
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(Begins({"start", "hidden", "shown"}), std::vector<std::string>{"shown"});
  EXPECT_EQ(Root()->GetExecutionCount(Id("start")), 0);
}

TEST_F(DlgRuns, AJumpWithTwoPendingNodesRunsBothChainsThenFinishes) {
  Handle<Dlg> dlg = MakeDlg("jump.dlog");
  Add<DlgNodeNotes>(dlg, "hop");
  Add<DlgNodeText>(dlg, "target");
  Add<DlgNodeText>(dlg, "first");
  Add<DlgNodeMarker>(dlg, "first-end");
  Add<DlgNodeText>(dlg, "second");
  Add<DlgNodeText>(dlg, "never");
  Chain(dlg, {"hop", "never"});
  Chain(dlg, {"first", "first-end"});
  DCArray<DlgObjIDAndDlg> pending;
  pending.Append(DlgObjIDAndDlg(Id("first"), dlg));
  pending.Append(DlgObjIDAndDlg(Id("second"), dlg));
  ScriptedInstance::Step() = [&](ScriptedInstance& at) {
    PostGoTo(at, dlg, Id("target"), &pending);
    return DlgNodeInstance::kStateBusy;
  };
  const int32_t id = Start(dlg, "hop");
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(Begins({"hop", "target", "first", "first-end", "second", "never"}),
            (std::vector<std::string>{"hop", "target", "first", "first-end", "second"}));
}

// A node that jumps to the other of two nodes as often as asked, then
// waits: every jump is a step that ends with a request acted on.
TEST_F(DlgRuns, TwentyFiveStepsInARowEndARunSilently) {
  Handle<Dlg> dlg = MakeDlg("circle.dlog");
  Add<DlgNodeNotes>(dlg, "a");
  Add<DlgNodeNotes>(dlg, "b");
  for (int jumps : {24, 25}) {
    SCOPED_TRACE(jumps);
    int left = jumps;
    ScriptedInstance::Step() = [&](ScriptedInstance& at) {
      if (left > 0) {
        --left;
        PostGoTo(at, dlg, at.mpNode.Get()->mName == Symbol("a") ? Id("b") : Id("a"));
      }
      return DlgNodeInstance::kStateBusy;
    };
    mConsole.Clear();
    const int32_t id = Start(dlg, "a");
    mManager->PeriodicCall();
    EXPECT_EQ(left, 0);
    EXPECT_EQ(mManager->FindInstance(id) != nullptr, jumps == 24);
    EXPECT_TRUE(Texts().empty());
    mManager->Stop(id, true, false);
  }
  EXPECT_TRUE(RunEnds().empty());
}

TEST_F(DlgRuns, APausedRunIsSkippedUntilResumed) {
  Handle<Dlg> dlg = MakeDlg("pause.dlog");
  Add<DlgNodeStart>(dlg, "start");
  const int32_t id = Start(dlg, "start");
  mManager->Pause(id);
  mManager->PeriodicCall();
  ASSERT_NE(mManager->FindInstance(id), nullptr);
  EXPECT_TRUE(Begins({"start"}).empty());
  mManager->Resume(id);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
}

// Paused while it waits, after frames that found no paused flag, resumed
// and paused again, then let go by a write through the flag's value
// pointer (which tells no lookup of the change): each frame sees the flag
// as it is now, however it got there.
TEST_F(DlgRuns, APauseAfterTheRunHasWaitedHoldsItFromTheNextFrame) {
  Handle<Dlg> dlg = MakeDlg("pause2.dlog");
  Add<DlgNodeWait>(dlg, "wait")->Add(new DlgConditionInput());
  Add<DlgNodeWait>(dlg, "hold")->Add(new DlgConditionInput());
  Chain(dlg, {"wait", "hold"});
  const int32_t id = Start(dlg, "wait");
  mManager->PeriodicCall();
  mManager->PeriodicCall();
  const Ptr<DlgInstance> run = mManager->FindInstance(id);
  ASSERT_NE(run, nullptr);
  auto* wait = dynamic_cast<DlgNodeInstanceWait*>(run->GetCurrentNodeInstance().Get());
  ASSERT_NE(wait, nullptr);
  int32_t input = -1;
  ASSERT_TRUE(wait->GetInputInstanceID(input));
  mManager->Pause(id);
  DlgConditionInstanceInput::SetInputReceived(input, true);
  mManager->PeriodicCall();
  EXPECT_EQ(Begins({"wait", "hold"}), std::vector<std::string>{"wait"});
  mManager->Resume(id);
  mManager->Pause(id);
  mManager->PeriodicCall();
  EXPECT_TRUE(Begins({"wait", "hold"}).empty());
  bool* paused = run->GetRuntimeProps()->GetKeyValuePtr<bool>(Symbol("is_paused"), true);
  ASSERT_NE(paused, nullptr);
  *paused = false;
  mManager->PeriodicCall();
  EXPECT_EQ(Begins({"wait", "hold"}), std::vector<std::string>{"hold"});
  mManager->Stop(id, true, false);
}

TEST_F(DlgRuns, AStopAfterTheNodeEndsTheRunInTheFrameTheWaitCompletes) {
  Handle<Dlg> dlg = MakeDlg("stop.dlog");
  Add<DlgNodeWait>(dlg, "wait")->Add(new DlgConditionInput());
  Add<DlgNodeText>(dlg, "after");
  Chain(dlg, {"wait", "after"});
  const int32_t id = Start(dlg, "wait");
  mManager->PeriodicCall();
  const Ptr<DlgInstance> run = mManager->FindInstance(id);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->miState, DlgInstance::kWaiting);
  mManager->StopAfterNodeCompletes(id);
  mManager->PeriodicCall();
  EXPECT_NE(mManager->FindInstance(id), nullptr);
  auto* wait = dynamic_cast<DlgNodeInstanceWait*>(run->GetCurrentNodeInstance().Get());
  ASSERT_NE(wait, nullptr);
  int32_t input = -1;
  ASSERT_TRUE(wait->GetInputInstanceID(input));
  DlgConditionInstanceInput::SetInputReceived(input, true);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(Begins({"wait", "after"}), std::vector<std::string>{"wait"});
}

TEST_F(DlgRuns, UpdateFlagsZeroLeaveRequestsQueued) {
  Handle<Dlg> dlg = MakeDlg("flags.dlog");
  Add<DlgNodeNotes>(dlg, "hop");
  Add<DlgNodeText>(dlg, "target");
  ScriptedInstance::Step() = [&](ScriptedInstance& at) {
    if (at.mState == DlgNodeInstance::kStateNew) PostGoTo(at, dlg, Id("target"));
    return DlgNodeInstance::kStateBusy;
  };
  DlgExecutor executor;
  ASSERT_EQ(executor.GetUpdateFlags(), 0u);
  const Ptr<DlgContext> root = Root(dlg);
  const int32_t id = executor.Run(root, Id("hop"), false);
  for (int frame = 0; frame < 3; ++frame) executor.Update();
  ASSERT_NE(executor.FindInstance(id), nullptr);
  EXPECT_EQ(root->GetRequestQueue()->mCount, 1);
  EXPECT_EQ(Begins({"hop", "target"}), std::vector<std::string>{"hop"});
  // The manager's flags 3 let the same run jump.
  EXPECT_EQ(mManager->GetUpdateFlags(), DlgExecutor::kUpdateGoTo | DlgExecutor::kUpdateEnd);
}

TEST_F(DlgRuns, LateStopsAndStepNowRunsFinishAtTheNextUpdate) {
  Handle<Dlg> dlg = MakeDlg("late.dlog");
  Add<DlgNodeWait>(dlg, "wait")->Add(new DlgConditionInput());
  Add<DlgNodeStart>(dlg, "start");
  // A stop without remove-now: the run is interrupted now and finishes,
  // with its end callbacks, at the next update.
  const int32_t waiting = Start(dlg, "wait");
  mManager->PeriodicCall();
  mManager->Stop(waiting, false, false);
  EXPECT_NE(mManager->FindInstance(waiting), nullptr);
  EXPECT_TRUE(RunEnds().empty());
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(waiting), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{waiting});
  RunEnds().clear();
  // A step-now run that finishes in that step stays in the set, and the
  // next update calls its end callbacks again.
  const int32_t stepped = Start(dlg, "start", true);
  ASSERT_NE(mManager->FindInstance(stepped), nullptr);
  EXPECT_EQ(mManager->FindInstance(stepped)->miState, DlgInstance::kFinished);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(stepped), nullptr);
  EXPECT_EQ(RunEnds(), (std::vector<int>{stepped}));
}

TEST_F(DlgRuns, StopsAskedDuringTheUpdateRunAfterItInOrder) {
  Handle<Dlg> dlg = MakeDlg("stops.dlog");
  Add<DlgNodeNotes>(dlg, "stopper");
  Add<DlgNodeWait>(dlg, "wait")->Add(new DlgConditionInput());
  const int32_t first = Start(dlg, "wait");
  const int32_t second = Start(dlg, "wait");
  mManager->PeriodicCall();
  std::vector<bool> presentDuring;
  ScriptedInstance::Step() = [&](ScriptedInstance&) {
    mManager->Stop(second, true, true);
    mManager->Stop(first, true, true);
    presentDuring = {mManager->FindInstance(first) != nullptr, mManager->FindInstance(second) != nullptr};
    return DlgNodeInstance::kStateBusy;
  };
  const int32_t stopper = Start(dlg, "stopper");
  mManager->PeriodicCall();
  EXPECT_EQ(presentDuring, (std::vector<bool>{true, true}));
  EXPECT_EQ(mManager->FindInstance(first), nullptr);
  EXPECT_EQ(mManager->FindInstance(second), nullptr);
  EXPECT_NE(mManager->FindInstance(stopper), nullptr);
  EXPECT_EQ(RunEnds(), (std::vector<int>{second, first}));
  EXPECT_EQ(mManager->mStopCommands.mSize, 0);
  // Reset stops what is left, without end callbacks.
  DlgManager::Reset();
  EXPECT_EQ(mManager->GetInstanceCount(), 0);
  EXPECT_EQ(RunEnds().size(), 2u);
}

TEST_F(DlgRuns, AWalkGoesOnPastARunRemovedDuringItsOwnStep) {
  // A plain executor removes at once: the stepped run removes itself and a
  // later one, and starts another, which the same walk steps.
  Handle<Dlg> dlg = MakeDlg("walk.dlog");
  Add<DlgNodeNotes>(dlg, "remover");
  Add<DlgNodeText>(dlg, "text");
  DlgExecutor executor;
  auto start = [&](const char* node) {
    const int32_t id = executor.Run(new DlgContext(dlg, DlgContext::kModeRun, nullptr, &mState), Id(node), false);
    if (const Ptr<DlgInstance> instance = executor.FindInstance(id))
      instance->mEndCallbacks.PushBack(new Function1<int>(&dlgrttest::NoteRunEnd));
    return id;
  };
  const int32_t remover = start("remover");
  const int32_t removed = start("text");
  const int32_t kept = start("text");
  int32_t started = -1;
  ScriptedInstance::Step() = [&](ScriptedInstance&) {
    executor.RemoveInstance(remover);
    executor.RemoveInstance(removed);
    started = start("text");
    return DlgNodeInstance::kStateBusy;
  };
  executor.Update();
  EXPECT_EQ(RunEnds(), (std::vector<int>{kept, started}));
  EXPECT_EQ(executor.GetInstanceCount(), 0);
}

// The list that holds an executor's runs against std::vector: the same
// appends (in place, then into a block that grows twice), erases at the
// front, middle and end, and clears, with counted elements, so that a copy
// too many or a destruction too few shows in the counts.
TEST(DlgInlineListTest, AnswersAsAVectorThroughAppendsErasesAndClears) {
  std::vector<std::shared_ptr<int>> values;
  for (int i = 0; i < 6; ++i) values.push_back(std::make_shared<int>(i));
  {
    DlgInlineList<std::shared_ptr<int>> list;
    std::vector<std::shared_ptr<int>> oracle;
    struct Op {
      char mKind; // 'a' append values[mArg], 'e' erase at mArg, 'c' clear
      int mArg;
    };
    const Op ops[] = {{'a', 0}, {'e', 0}, {'a', 0}, {'a', 1}, {'a', 2}, {'e', 1}, {'e', 1}, {'a', 3},
                      {'a', 4}, {'a', 5}, {'a', 1}, {'e', 0}, {'e', 2}, {'c', 0}, {'a', 5}};
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(1, op.mKind) + std::to_string(op.mArg));
      if (op.mKind == 'a') {
        list.push_back(values[size_t(op.mArg)]);
        oracle.push_back(values[size_t(op.mArg)]);
      } else if (op.mKind == 'e') {
        const auto next = list.erase(list.begin() + op.mArg);
        oracle.erase(oracle.begin() + op.mArg);
        EXPECT_EQ(next, list.begin() + op.mArg);
      } else {
        list.clear();
        oracle.clear();
      }
      ASSERT_EQ(list.size(), oracle.size());
      EXPECT_EQ(list.empty(), oracle.empty());
      EXPECT_TRUE(std::equal(list.begin(), list.end(), oracle.begin(), oracle.end()));
      for (const auto& value : values)
        EXPECT_EQ(value.use_count(), 1 + 2 * std::count(oracle.begin(), oracle.end(), value));
    }
  }
  for (const auto& value : values) EXPECT_EQ(value.use_count(), 1);
}

// A Parallel node's executors: up to four in place, more in a block; made
// afresh each time, all empty.
TEST(DlgExecutorArrayTest, MakesEmptyExecutorsInPlaceOrInABlock) {
  DlgExecutorArray executors;
  for (const size_t count : {size_t(3), size_t(6), size_t(0), size_t(4), size_t(5)}) {
    SCOPED_TRACE(count);
    executors.Make(count);
    EXPECT_EQ(executors.size(), count);
    EXPECT_EQ(size_t(executors.end() - executors.begin()), count);
    for (const DlgExecutor& executor : executors) EXPECT_EQ(executor.GetInstanceCount(), 0);
  }
  executors.clear();
  EXPECT_TRUE(executors.empty());
}

} // namespace
