// The nodes that steer a run: Exit, Notes, Idle, Logic, Script and Jump,
// stepped one by one in each mode, and in runs of the manager (a jump that
// comes back, a jump into another dialog, a jump to the parent Choices
// node, the idles ended with the run, the script calls kept for after it);
// the manager's node search as text objects use it.
#include "DlgRunKit.h"
#include "animation/PlaybackControllerSetup.h"
#include "animation/controller/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/Idle.h"
#include "dialog/runtime/DlgNodeInstanceFlow.h"
#include "language/LanguageDB.h"
#include "language/LanguageRes.h"
#include "meta/IntrinsicMeta.h"
#include "render/objects/RenderObjectText.h"
#include "scene/GameLogic.h"
#include "scene/LogicGroup.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRunTest;
using dlgrttest::RunEnds;

class DlgFlowNodes : public DlgRunTest {
protected:
  void SetUp() override {
    DlgRunTest::SetUp();
    // The run kit stands a scripted kind in for Notes: the real one here.
    RegisterDlgNodeInstanceCreators();
    InstallPlaybackControllerHooks();
    RegisterIntrinsicMetaOperations();
    RegisterIntrinsicArithmetic();
    GameLogic::Initialize();
    const int zero = 0, five = 5;
    PropertySet* logic = GameLogic::GetPropertySet()->GetObject();
    logic->SetKeyValue<int>(Symbol("n"), &five, true);
    logic->SetKeyValue<int>(Symbol("branch"), &zero, true);
    auto* chore = new Chore();
    chore->mName = "breathe.chore";
    chore->mLength = 2.0f;
    mhFlowIdle = Handle<Chore>(mCache.AddCachedObject(String("breathe.chore"), chore));
    Run("flowHeard = {} function OnFlowBegin(d, id, inst, n) flowHeard[#flowHeard + 1] = d end");
  }
  void TearDown() override {
    IdleManager::Get().Clear();
    mhFlowIdle.Clear();
    PlaybackController::PurgeUnreferenced();
    GameLogic::Shutdown();
    DlgRunTest::TearDown();
  }

  // An instance of the node as a run in the mode would make it, in a root
  // context of its own.
  Ptr<DlgNodeInstance> FlowInstance(const Handle<Dlg>& dlg, const std::string& name, int32_t mode) {
    Ptr<DlgNodeInstance> made;
    dlg.GetObject()->FindNode(Id(name))->CreateInstance(made, Root(dlg, mode), Handle<Dlg>());
    return made;
  }
  static std::vector<int> FlowQueue(DlgContext& context) {
    std::vector<int> kinds;
    for (DlgRequest* at = context.GetRequestQueue()->Front(); at; at = at->mpNext) kinds.push_back(at->mKind);
    return kinds;
  }
  static IdleInstance* FlowSlot(const DlgContext& context, int32_t slot) {
    IdleGroup* group = IdleManager::Get().Find(context.GetContextSymbol());
    return group ? group->FindInstance(slot) : nullptr;
  }
  // Sets the game-logic key "branch" to value when the group runs.
  static void FlowSetBranch(Rule& rule, LogicGroup& group, int value) {
    LogicGroup::LogicItem& item = group.mItems["set"];
    item.mName = LogicGroup::GameLogicItemName();
    item.SetKeyValue(Symbol("branch"), &value, true);
    rule.SetRuntimeProps(*GameLogic::GetPropertySet());
  }
  static int FlowBranch() {
    int value = -1;
    GameLogic::GetPropertySet()->GetObject()->GetKeyValue<int>(Symbol("branch"), value, 1);
    return value;
  }

  Handle<Chore> mhFlowIdle;
};

TEST_F(DlgFlowNodes, EachKindStepsByModeWithItsRequestsAndCounts) {
  Handle<Dlg> dlg = MakeDlg("flow.dlog");
  Add<DlgNodeExit>(dlg, "exit");
  Add<DlgNodeNotes>(dlg, "notes");
  Add<DlgNodeScript>(dlg, "empty-blocking")->mbBlocking = true;
  Add<DlgNodeScript>(dlg, "script")->mScriptText = "flowRan = (flowRan or 0) + 1";
  Add<DlgNodeText>(dlg, "hidden")->mVisCond.mScriptVisCond = "false";
  Add<DlgNodeText>(dlg, "shown");
  auto jump = [&](const char* name, const char* to, int32_t behavior, int32_t visibility) {
    auto* node = Add<DlgNodeJump>(dlg, name);
    node->mJumpToName = Symbol(to);
    node->mJumpBehavior = behavior;
    node->mVisibilityBehavior = visibility;
  };
  jump("to-missing", "no such node", DlgNodeJump::eJumpAndExecute, DlgNodeJump::eIgnoreVisibility);
  jump("obey-hidden", "hidden", DlgNodeJump::eJumpAndExecute, DlgNodeJump::eObeyVisibility);
  jump("ignore-hidden", "hidden", DlgNodeJump::eJumpAndExecute, DlgNodeJump::eIgnoreVisibility);
  jump("obey-shown", "shown", DlgNodeJump::eJumpAndExecute, DlgNodeJump::eObeyVisibility);
  jump("return", "", DlgNodeJump::eReturn, DlgNodeJump::eIgnoreVisibility);
  auto* logic = Add<DlgNodeLogic>(dlg, "logic");
  FlowSetBranch(logic->mRule, logic->mRule.mActions, 1);

  const int32_t run = DlgContext::kModeRun, look = DlgContext::kModeEvaluate,
                record = DlgContext::kModeEvaluateAndRecord;
  const struct {
    const char* node;
    int32_t mode;
    int32_t first, second;          // the answers of two steps
    std::vector<int> queued, after; // request kinds after each step
    int count;
  } cases[] = {
      {"exit", run, 2, 2, {3}, {3}, 1},         {"exit", look, 2, 2, {}, {}, 0},
      {"exit", record, 3, 3, {}, {}, 1},        {"notes", run, 3, 3, {}, {}, 1},
      {"notes", look, 3, 3, {}, {}, 0},         {"notes", record, 3, 3, {}, {}, 1},
      {"empty-blocking", run, 3, 3, {}, {}, 1}, {"script", look, 3, 3, {}, {}, 0},
      {"script", record, 3, 3, {}, {}, 1},      {"logic", look, 3, 3, {}, {}, 0},
      {"logic", record, 3, 3, {}, {}, 1},       {"to-missing", run, 3, 3, {}, {}, 1},
      {"obey-hidden", run, 3, 3, {}, {}, 1},    {"ignore-hidden", run, 2, 2, {1}, {1}, 1},
      {"obey-shown", run, 2, 2, {1}, {1}, 1},   {"obey-shown", look, 2, 2, {1}, {1}, 1},
      {"return", run, 2, 3, {2}, {}, 1},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.node) + " in mode " + std::to_string(c.mode);
    mState.Clear();
    const Ptr<DlgNodeInstance> instance = FlowInstance(dlg, c.node, c.mode);
    ASSERT_TRUE(instance) << what;
    EXPECT_EQ(instance->Update(), c.first) << what;
    EXPECT_EQ(FlowQueue(*instance), c.queued) << what;
    EXPECT_EQ(instance->Update(), c.second) << what;
    EXPECT_EQ(FlowQueue(*instance), c.after) << what;
    EXPECT_EQ(instance->GetExecutionCount(Id(c.node)), c.count) << what;
  }
  // Look-aheads run no script text and apply no rule.
  EXPECT_EQ(Eval("tostring(flowRan)"), "nil");
  EXPECT_EQ(FlowBranch(), 0);
  // The go-to request carries the target and its dialog.
  const Ptr<DlgNodeInstance> go = FlowInstance(dlg, "obey-shown", run);
  go->Update();
  DlgObjID target;
  Handle<Dlg> into;
  ASSERT_TRUE(go->GetRequestQueue()->Front()->mArgs.GetKeyValue<DlgObjID>(Symbol("jump to node id"), target, 1));
  ASSERT_TRUE(go->GetRequestQueue()->Front()->mArgs.GetKeyValue<Handle<Dlg>>(Symbol("jump to node dlg"), into, 1));
  EXPECT_EQ(target, Id("shown"));
  EXPECT_EQ(into.GetObject(), dlg.GetObject());
}

TEST_F(DlgFlowNodes, TheThreeConsoleLinesOfJumpsAndIdles) {
  Handle<Dlg> dlg = MakeDlg("lines.dlog");
  Add<DlgNodeJump>(dlg, "nameless");
  // A chain of its own with no child above it: no parent to find.
  Add<DlgNodeJump>(dlg, "orphan")->mJumpTargetClass = DlgNodeJump::eToParent;
  Add<DlgNodeIdle>(dlg, "idle")->mhIdle = mhFlowIdle;
  // A broken file whose chain runs back in a circle: the walk to the head
  // ends where it began, with no parent.
  Add<DlgNodeText>(dlg, "round-a");
  Add<DlgNodeText>(dlg, "round-b");
  Add<DlgNodeJump>(dlg, "round-up")->mJumpTargetClass = DlgNodeJump::eToParent;
  Chain(dlg, {"round-a", "round-b", "round-up"});
  dlg.GetObject()->FindNode(Id("round-a"))->mPrev.mDlgObjID = Id("round-up");

  mConsole.Clear();
  EXPECT_EQ(FlowInstance(dlg, "nameless", DlgContext::kModeRun)->Update(), 3);
  EXPECT_EQ(FlowInstance(dlg, "orphan", DlgContext::kModeRun)->Update(), 3);
  EXPECT_EQ(FlowInstance(dlg, "round-up", DlgContext::kModeRun)->Update(), 3);
  // The idle manager cannot give the run's group (its key is held by
  // nothing).
  const Ptr<DlgNodeInstance> idle = FlowInstance(dlg, "idle", DlgContext::kModeRun);
  IdleManager::Get().mGroups[idle->GetContextSymbol()] = Ptr<IdleGroup>();
  EXPECT_EQ(idle->Update(), 3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Warning, jumping did not specify target name, terminating...\n",
                         "Error attempting to jump to parent of node with id \"\" - parent not found\n",
                         "Error attempting to jump to parent of node with id \"\" - parent not found\n",
                         "Warning, Idle Node Instance unable to find idle group.  Not initiating idle...\n"}));
  EXPECT_TRUE(FlowQueue(*idle).empty());
}

TEST_F(DlgFlowNodes, IdlesStartInTheRunsGroupWithTheNodesTransitionAndEndWithTheRun) {
  Handle<Dlg> dlg = MakeDlg("idles.dlog");
  auto idle = [&](const char* name, int32_t styleOption, int32_t style, int32_t timeOption, float time) {
    auto* node = Add<DlgNodeIdle>(dlg, name);
    node->mhIdle = mhFlowIdle;
    node->mIdleSlot = 3;
    node->mOverrideOptionStyle = styleOption;
    node->mTransitionStyleOverride = style;
    node->mOverrideOptionTime = timeOption;
    node->mTransitionTimeOverride = time;
  };
  const int32_t use = DlgNodeIdle::eUseDefaults, over = DlgNodeIdle::eOverride;
  // Overrides that are not chosen must not be read: 2 would cut, 0.0 too.
  idle("defaults", use, 2, use, 0.0f);
  idle("time only", use, 2, over, 0.75f);
  idle("style only", over, 3, use, 0.0f);
  idle("cut", over, 2, over, 0.5f);
  const struct {
    const char* node;
    bool cut;
    float fade;
    int32_t curve;
  } cases[] = {
      {"defaults", false, 0.25f, PlaybackController::eFadeEased},
      {"time only", false, 0.75f, PlaybackController::eFadeEased},
      {"style only", false, 0.25f, PlaybackController::eFadeLinear},
      {"cut", true, 0.0f, 0},
  };
  for (const auto& c : cases) {
    const Ptr<DlgNodeInstance> instance = FlowInstance(dlg, c.node, DlgContext::kModeRun);
    EXPECT_EQ(instance->Update(), 3) << c.node;
    IdleInstance* slot = FlowSlot(*instance, 3);
    ASSERT_NE(slot, nullptr) << c.node;
    if (c.cut) {
      EXPECT_TRUE(slot->mpCurrentIdle) << c.node;
      EXPECT_EQ(slot->mFadingIn.size(), 0) << c.node;
      continue;
    }
    ASSERT_EQ(slot->mFadingIn.size(), 1) << c.node;
    EXPECT_FLOAT_EQ(slot->mFadingIn[0]->mFadeDuration, c.fade) << c.node;
    EXPECT_EQ(slot->mFadingIn[0]->mFadeCurve, c.curve) << c.node;
  }
  // In a look-ahead nothing starts.
  const Ptr<DlgNodeInstance> looking = FlowInstance(dlg, "defaults", DlgContext::kModeEvaluate);
  EXPECT_EQ(looking->Update(), 3);
  EXPECT_EQ(IdleManager::Get().Find(looking->GetContextSymbol()), nullptr);

  // A run: two idle nodes of one slot share the slot's instance of the
  // run's group (the second cuts in); the idle plays on while the run
  // waits, and the run's end fades it out with the slot's defaults. (The manager's ids and the test's own overlap: a
  // fresh idle manager keeps the groups apart.)
  IdleManager::Get().Clear();
  Add<DlgNodeStart>(dlg, "start");
  auto* hold = Add<DlgNodeScript>(dlg, "hold");
  hold->mbBlocking = true;
  hold->mScriptText = "coroutine.yield()";
  Add<DlgNodeExit>(dlg, "exit");
  Add<DlgNodeText>(dlg, "after exit");
  Chain(dlg, {"start", "defaults", "cut", "hold", "exit", "after exit"});
  const int32_t id = Start(dlg, "start");
  const Ptr<DlgInstance> instance = mManager->FindInstance(id);
  ASSERT_TRUE(instance);
  mManager->PeriodicCall();
  IdleGroup* group = IdleManager::Get().Find(instance->GetContextSymbol());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->mInstances.size(), 1u);
  IdleInstance* slot = FlowSlot(*instance, 3);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->mpCurrentIdle);
  EXPECT_EQ(slot->mFadingIn.size(), 0);
  PlaybackController::AdvanceAll(0.05f, 0.05f);
  ScriptManager::StepThreads(0.1f);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(Begins({"start", "defaults", "cut", "hold", "exit", "after exit"}),
            (std::vector<std::string>{"start", "defaults", "cut", "hold", "exit"}));
  EXPECT_FALSE(slot->mpCurrentIdle);
  ASSERT_EQ(slot->mFadingOut.size(), 1);
  EXPECT_FLOAT_EQ(slot->mFadingOut[0]->mFadeDuration, 0.25f);
}

TEST_F(DlgFlowNodes, ALogicNodeRunsTheActionsWhenTheRuleHoldsElseTheElseGroup) {
  Handle<Dlg> dlg = MakeDlg("logic.dlog");
  const struct {
    const char* node;
    int condition; // the rule holds when the key "n" (5) equals it
    int branch;
  } cases[] = {{"holds", 5, 1}, {"fails", 6, 2}};
  for (const auto& c : cases) {
    auto* node = Add<DlgNodeLogic>(dlg, c.node);
    node->mRule.mName = c.node;
    FlowSetBranch(node->mRule, node->mRule.mActions, 1);
    FlowSetBranch(node->mRule, node->mRule.mElse, 2);
    LogicGroup::LogicItem& item = node->mRule.mConditions.mItems["n"];
    item.mName = LogicGroup::GameLogicItemName();
    item.SetKeyValue(Symbol("n"), &c.condition, true);

    const int zero = 0;
    GameLogic::GetPropertySet()->GetObject()->SetKeyValue<int>(Symbol("branch"), &zero, true);
    const Ptr<DlgNodeInstance> instance = FlowInstance(dlg, c.node, DlgContext::kModeRun);
    EXPECT_EQ(instance->Update(), 3) << c.node;
    EXPECT_EQ(FlowBranch(), c.branch) << c.node;
    // A later step leaves the rule alone.
    const int again = 0;
    GameLogic::GetPropertySet()->GetObject()->SetKeyValue<int>(Symbol("branch"), &again, true);
    EXPECT_EQ(instance->Update(), 3) << c.node;
    EXPECT_EQ(FlowBranch(), 0) << c.node;
  }
}

TEST_F(DlgFlowNodes, ScriptNodesBlockOnTheirThreadOrWaitForTheRunsEnd) {
  Handle<Dlg> dlg = MakeDlg("script.dlog");
  auto script = [&](const char* name, const char* text, bool blocking, bool afterRun) {
    auto* node = Add<DlgNodeScript>(dlg, name);
    node->mScriptText = text;
    node->mbBlocking = blocking;
    node->mbExecuteOnInstanceRetire = afterRun;
  };
  script("blocking", "flowStage = 1 coroutine.yield() flowStage = 2", true, false);
  script("free", "freeStage = 1 coroutine.yield() freeStage = 2", false, false);
  script("later", "flowLater = (flowLater or 0) + 1", false, true);
  script("broken", "this is not script", true, false);

  // Blocking: waits while the thread lives, done once it has ended.
  const Ptr<DlgNodeInstance> blocking = FlowInstance(dlg, "blocking", DlgContext::kModeRun);
  EXPECT_EQ(blocking->Update(), 2);
  EXPECT_EQ(Eval("flowStage"), "1");
  EXPECT_EQ(blocking->Update(), 2);
  ScriptManager::StepThreads(0.1f);
  EXPECT_EQ(Eval("flowStage"), "2");
  EXPECT_EQ(blocking->Update(), 3);
  // Not blocking: done at once while the thread goes on, even when the
  // instance is let go.
  Ptr<DlgNodeInstance> free = FlowInstance(dlg, "free", DlgContext::kModeRun);
  EXPECT_EQ(free->Update(), 3);
  free.Clear();
  ScriptManager::StepThreads(0.1f);
  EXPECT_EQ(Eval("freeStage"), "2");
  // Text that does not compile starts no thread: nothing to wait for.
  EXPECT_EQ(FlowInstance(dlg, "broken", DlgContext::kModeRun)->Update(), 3);

  // Kept for after the run: appended once per visit, run after the end.
  // The jump back is visible until its begin callback has run once, so
  // the run passes the node twice.
  Add<DlgNodeStart>(dlg, "start");
  Add<DlgNodeText>(dlg, "between");
  auto* back = Add<DlgNodeJump>(dlg, "back");
  back->mJumpToName = Symbol("later");
  back->mVisCond.mScriptVisCond = "flowBackDone == nil";
  Add<DlgNodeExit>(dlg, "exit");
  Chain(dlg, {"start", "later", "between", "back", "exit"});
  Run("function FlowMarkBack() flowBackDone = true end");
  DlgSetNodeBeginCallback(DlgNodeJump::kType, String("FlowMarkBack"));
  const int32_t id = Start(dlg, "start");
  const Ptr<DlgInstance> instance = mManager->FindInstance(id);
  ASSERT_TRUE(instance);
  mManager->PeriodicCall();
  EXPECT_EQ(Eval("tostring(flowLater)"), "2");
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  DCArray<String> calls;
  instance->GetPostExitScriptCalls(calls);
  ASSERT_EQ(calls.mSize, 2);
  EXPECT_EQ(std::string(calls[0].c_str()), "flowLater = (flowLater or 0) + 1");
  EXPECT_EQ(Root()->GetExecutionCount(Id("later")), 2);
}

TEST_F(DlgFlowNodes, AJumpThatComesBackRunsTheNestedChainThenGoesOnAfterItself) {
  Handle<Dlg> dlg = MakeDlg("return.dlog");
  Add<DlgNodeStart>(dlg, "start");
  auto* call = Add<DlgNodeJump>(dlg, "call");
  call->mJumpToName = Symbol("sub");
  call->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
  Add<DlgNodeText>(dlg, "after");
  Add<DlgNodeText>(dlg, "sub");
  auto* hold = Add<DlgNodeScript>(dlg, "hold");
  hold->mbBlocking = true;
  hold->mScriptText = "coroutine.yield()";
  Add<DlgNodeJump>(dlg, "ret")->mJumpBehavior = DlgNodeJump::eReturn;
  Add<DlgNodeText>(dlg, "never");
  Chain(dlg, {"start", "call", "after"});
  Chain(dlg, {"sub", "hold", "ret", "never"});
  const std::vector<std::string> names{"start", "call", "after", "sub", "hold", "ret", "never"};

  const int32_t id = Start(dlg, "start");
  mManager->PeriodicCall();
  EXPECT_EQ(Begins(names), (std::vector<std::string>{"start", "call", "sub", "hold"}));
  // The jump answers for the nested run's node.
  Ptr<DlgNodeInstance> active;
  mManager->FindInstance(id)->GetCurrentNodeInstance()->GetActiveInstance(active);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->GetNode().Get(), dlg.GetObject()->FindNode(Id("hold")));
  ScriptManager::StepThreads(0.1f);
  // The return ends the nested run within the jump's step; the run goes
  // on after the jump in the same frame.
  mManager->PeriodicCall();
  EXPECT_EQ(Begins(names), (std::vector<std::string>{"ret", "after"}));
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  EXPECT_EQ(RunEnds(), std::vector<int>{id});
  EXPECT_EQ(Root()->GetExecutionCount(Id("call")), 1);
  EXPECT_EQ(Root()->GetExecutionCount(Id("never")), 0);
}

TEST_F(DlgFlowNodes, JumpsIntoAnotherDialogAndToTheParentChoicesNode) {
  Handle<Dlg> home = MakeDlg("home.dlog");
  Handle<Dlg> away = MakeDlg("away.dlog");
  Add<DlgNodeStart>(home, "start");
  auto* out = Add<DlgNodeJump>(home, "out");
  out->mJumpToName = Symbol("landing");
  out->mhJumpToDlg = away;
  Add<DlgNodeText>(home, "home-never");
  Chain(home, {"start", "out", "home-never"});
  Add<DlgNodeText>(away, "landing");
  Add<DlgNodeText>(away, "away-end");
  Chain(away, {"landing", "away-end"});
  DlgSetNodeBeginCallback(DlgNodeInstance::kAnyNodeType, String("OnFlowBegin"));

  const int32_t id = Start(home, "start");
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(id), nullptr);
  // The node callbacks name the dialog each node ran in.
  EXPECT_EQ(Eval("table.concat(flowHeard, ' ')"), "home.dlog home.dlog away.dlog away.dlog");
  EXPECT_EQ(Root()->GetExecutionCount(Id("away-end")), 1);
  EXPECT_EQ(Root()->GetExecutionCount(Id("home-never")), 0);

  // From the chain of a choice, the jump to the parent lands on the
  // Choices node, which offers its choice again and lets the run go on.
  Handle<Dlg> dlg = MakeDlg("parent.dlog");
  auto* choices = Add<DlgNodeChoices>(dlg, "choices");
  AddChoice(choices, "choice", "said");
  dlg.GetObject()->SetChildOwner(Id("choice"), Id("choices"));
  Add<DlgNodeText>(dlg, "said");
  Add<DlgNodeText>(dlg, "said-more");
  Add<DlgNodeJump>(dlg, "up")->mJumpTargetClass = DlgNodeJump::eToParent;
  Add<DlgNodeText>(dlg, "after-choices");
  Chain(dlg, {"said", "said-more", "up"});
  Chain(dlg, {"choices", "after-choices"});
  dlg.GetObject()->FindNode(Id("said"))->mPrev.mDlgObjID = Id("choice");
  Run("flowHeard = {}");
  DlgSetNodeBeginCallback(DlgNodeInstance::kAnyNodeType, String("OnNodeBegin"));
  const Ptr<DlgContext> root = new DlgContext(dlg, DlgContext::kModeRun, nullptr, &mState);
  const int32_t child = mManager->RunChild(root, Id("choices"), Id("choice"), false);
  ASSERT_GT(child, 0);
  mManager->PeriodicCall();
  EXPECT_EQ(mManager->FindInstance(child), nullptr);
  EXPECT_EQ(Begins({"choices", "said", "said-more", "up", "after-choices"}),
            (std::vector<std::string>{"said", "said-more", "up", "choices", "after-choices"}));
  for (const std::string& text : Texts()) EXPECT_EQ(text.find("parent not found"), std::string::npos) << text;
}

TEST_F(DlgFlowNodes, TextObjectsFindATextNodesLineThroughTheManager) {
  LanguageDB db;
  LanguageRes& line = db.mLanguageResources[ULong32(0x5151)];
  line.mID = 0x5151;
  line.mLocalData.Append(LanguageResLocal());
  line.mLocalData[0].mText = "Welcome [waves] to the inn {smiles}";
  Handle<Dlg> dlg = MakeDlg("signs.dlog");
  Add<DlgNodeText>(dlg, "sign")->mLangResProxy.mID = 0x5151;
  Add<DlgNodeNotes>(dlg, "note");

  const auto& find = RenderObject_Text::SourceHooks().mDlgNodeText;
  ASSERT_TRUE(find);
  String text("unchanged");
  EXPECT_TRUE(find(dlg, String("sign"), text));
  EXPECT_EQ(std::string(text.c_str()), "Welcome to the inn");
  // Another kind under the name, or no node: not found, text untouched.
  for (const char* name : {"note", "nowhere"}) {
    String other("unchanged");
    EXPECT_FALSE(find(dlg, String(name), other)) << name;
    EXPECT_EQ(std::string(other.c_str()), "unchanged") << name;
  }
  // Without a manager the search finds nothing.
  DlgManager::Shutdown();
  String none("unchanged");
  EXPECT_FALSE(find(dlg, String("sign"), none));
}

} // namespace
