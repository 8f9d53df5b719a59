// Node instances: retirement on a stop request, the node begin and end
// callbacks (their text checked by the reference Lua compiler, and a
// dialog name that holds quotes and line breaks kept one string), and the
// state keys and clearing one object's dialog state.
#include "DlgRuntimeTestKit.h"
#include "dialog/model/DlgNodeChoices.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using dlgrttest::DlgRuntimeTest;
using dlgrttest::StepInstance;
using DlgNodeInstances = DlgRuntimeTest;

// A stop request makes the first Update retire the instance. A later Update answers the same
// without reaching OnStop again, so the counter stays at 1.
TEST_F(DlgNodeInstances, AStopRequestRetiresOnceAtTheNextStep) {
  DlgNodeText node;
  Ptr<StepInstance<DlgNodeInstanceText>> instance = Typed<DlgNodeInstanceText>(Root(), &node);
  EXPECT_EQ(instance->GetState(), DlgNodeInstance::kStateNew);
  EXPECT_EQ(instance->GetNode().Get(), &node);
  instance->mbStopRequested = true;
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateRetired);
  EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateRetired);
  EXPECT_EQ(instance->mStops, 1);
  instance->Stop(); // the stop from outside always reaches OnStop
  EXPECT_EQ(instance->mStops, 2);

  Ptr<DlgNodeInstance> active;
  // A text instance names itself as the active instance.
  instance->GetActiveInstance(active);
  EXPECT_EQ(active.Get(), instance.Get());
  Ptr<DlgChildInstance> child = new DlgChildInstance(Root(), Handle<Dlg>(), WeakPtr<DlgNode>(), DlgObjID());
  // The pointer held a child beforehand, and the search clears it, since a text instance has no
  // child under any id.
  instance->FindChildInstance(child, DlgObjID(Symbol("any")));
  EXPECT_EQ(child, nullptr);
}

// Each visit fires the begin callbacks, raises the count, then fires the end callbacks on the same
// run context. Begin therefore sees 0 then 1, and end sees 1 then 2. The type 12 callback runs
// before the any-type one, and the tb entries show that 12 matches the text node here.
TEST_F(DlgNodeInstances, CallbacksFireInRunsOnlyWithTheCounts) {
  ASSERT_EQ(
      Run("trace = ''\n"
          "function typeBegin(d, id, inst, n) trace = trace .. 'tb ' .. d .. ' ' .. id .. ' ' .. inst .. ' ' .. n "
          ".. '|' end\n"
          "function anyBegin(d, id, inst, n) trace = trace .. 'ab ' .. n .. '|' end\n"
          "function anyEnd(d, id, inst, n) trace = trace .. 'ae ' .. type(d) .. type(id) .. type(inst) .. type(n) "
          ".. ' ' .. n .. '|' end\n"),
      "");
  DlgSetNodeBeginCallback(12, String("typeBegin"));
  DlgSetNodeBeginCallback(DlgNodeInstance::kAnyNodeType, String("anyBegin"));
  DlgSetNodeEndCallback(DlgNodeInstance::kAnyNodeType, String("anyEnd"));
  DlgSetNodeEndCallback(5, String("neverCalled"));
  Handle<Dlg> dlg = MakeDlg("intro.dlog");
  DlgNodeText node;
  node.mDlgObjID = DlgObjID(Symbol("line one"));
  // The id argument is "dlg_id: " followed by the symbol's CRC in decimal.
  const std::string id = "dlg_id: " + std::to_string(node.mDlgObjID.mID.GetCRC());

  Ptr<DlgContext> run = Root(dlg);
  for (int visit = 0; visit < 2; ++visit) {
    Ptr<DlgNodeInstance> instance = Instance<DlgNodeInstanceText>(run, &node);
    instance->NodeBegin();
    instance->IncrementExecutionCount(node.GetID());
    instance->NodeEnd();
  }
  // Both visits share run, so both report its miUniqueID as the instance argument.
  const std::string inst = std::to_string(run->miUniqueID);
  EXPECT_EQ(Eval("trace"), "tb intro.dlog " + id + " " + inst + " 0|ab 0|ae stringstringnumbernumber 1|tb intro.dlog " +
                               id + " " + inst + " 1|ab 1|ae stringstringnumbernumber 2|");

  // Look-aheads and vanished nodes call nothing.
  ASSERT_EQ(Run("trace = ''"), "");
  // In both look-ahead modes, begin and end leave the trace empty.
  for (int mode : {DlgContext::kModeEvaluate, DlgContext::kModeEvaluateAndRecord}) {
    Ptr<DlgNodeInstance> instance = Instance<DlgNodeInstanceText>(Root(dlg, mode), &node);
    instance->NodeBegin();
    instance->NodeEnd();
  }
  // The node is deleted while its instance lives. After that, begin, end and the visibility
  // refresh add nothing to the trace.
  auto* gone = new DlgNodeText();
  Ptr<DlgNodeInstance> orphan = Instance<DlgNodeInstanceText>(Root(dlg), gone);
  delete gone;
  orphan->NodeBegin();
  orphan->NodeEnd();
  orphan->RefreshVisibilityConditions();
  EXPECT_EQ(Eval("trace"), "");

  // After the registrations are cleared, a begin on the same run context adds nothing.
  DlgClearAllCallbacks();
  Instance<DlgNodeInstanceText>(run, &node)->NodeBegin();
  EXPECT_EQ(Eval("trace"), "");
}

TEST_F(DlgNodeInstances, CallTextIsPlainForOrdinaryNamesAndQuotedForOthers) {
  DlgObjID id;
  id.mID = Symbol(uint64_t(0xFEDCBA9876543210ull));
  // The call text quotes the dialog name and the id. The 64-bit id is printed as an unsigned
  // decimal, which exceeds the largest signed 64-bit value. The two numbers follow unquoted.
  const String call = MakeDlgNodeCallbackCall(String("OnNode"), String("intro.dlog"), id, 7, 0);
  const std::string expected = "OnNode(\"intro.dlog\", \"dlg_id: 18364758544493064720\", 7, 0);";
  EXPECT_EQ(std::string(call.c_str()), expected);
  testsupport::TempDir dir;
  const std::string path = dir.Path() + "/call.lua";
  std::ofstream(path) << call.c_str();
  // luac -p only parses the file, so exit code 0 means the call text is valid Lua.
  const auto luac = testsupport::Run({"/usr/bin/luac5.1", "-p", path});
  EXPECT_EQ(luac.exitCode, 0) << luac.out;

  // A name with a quote, a backslash and a line break, or one that tries
  // to close the string and run code, arrives as one string.
  ASSERT_EQ(Run("got = nil; injected = nil\nfunction OnNode(d, id, inst, n) got = d end"), "");
  DlgSetNodeBeginCallback(12, String("OnNode"));
  DlgNodeText node;
  // One name holds a quote, a backslash and a line break. The other tries to close the string and
  // run a statement. In both cases got must equal the name exactly.
  for (const char* name : {"we\"ird\\na\nme.dlog", "x\", 1, 1); injected = 1 --.dlog"}) {
    DlgFireNodeCallbacks(GetDlgNodeBeginCallbacks(), 12, MakeDlg(name), node.GetID(), 1, 0);
    EXPECT_EQ(Eval("got"), name);
  }
  EXPECT_EQ(Eval("injected"), "nil");
}

TEST_F(DlgNodeInstances, StateKeysKeepTheirFirstSuffix) {
  DlgNodeText node;
  node.mDlgObjID = DlgObjID(Symbol("keyed"));
  // The second AddStateKey for key 1 is ignored, so the first suffix stays. Key 2 was never added
  // and gives an empty Symbol.
  node.AddStateKey(node.GetID(), 1, String("first"));
  node.AddStateKey(node.GetID(), 1, String("second"));
  EXPECT_EQ(node.GetStateKey(1), Symbol("keyed").Concat("first"));
  EXPECT_EQ(node.GetStateKey(2), Symbol());
  // The died-off key comes with the instance.
  Ptr<DlgNodeInstance> instance = Instance<DlgNodeInstanceText>(Root(), &node);
  // The key is the object id with the suffix "vis died off" appended by Concat.
  const Symbol diedOff = Symbol("keyed").Concat("vis died off");
  EXPECT_EQ(node.GetStateKey(DlgStatePropKeyOwner::kDiedOffKeyID), diedOff);

  const int one = 1;
  mState.SetKeyValue<int>(node.GetStateKey(1), &one, true);
  mState.SetKeyValue<int>(diedOff, &one, true);
  mState.SetKeyValue<int>(Symbol("other"), &one, true);
  // Only the node's own keys are removed, and the unrelated "other" key stays.
  node.RemoveStateKeys(&mState);
  EXPECT_FALSE(mState.ExistKey(node.GetStateKey(1), false));
  EXPECT_FALSE(mState.ExistKey(diedOff, false));
  EXPECT_TRUE(mState.ExistKey(Symbol("other"), false));
}

// Clearing one node's or child's dialog state takes its keys and its
// execution count and leaves its neighbours' alone.
TEST_F(DlgNodeInstances, ClearingDialogStateForgetsOneObjectOnly) {
  DlgNodeText cleared, neighbour;
  DlgChoice child, sibling;
  // Each object appears through both base types, because state keys come from one base and ids
  // from the other.
  const std::pair<DlgStatePropKeyOwner*, DlgObjIDOwner*> objects[] = {
      {&cleared, &cleared}, {&neighbour, &neighbour}, {&child, &child}, {&sibling, &sibling}};
  const char* names[] = {"cleared", "neighbour", "child", "sibling"};
  Ptr<DlgContext> run = Root();
  const int one = 1;
  for (int i = 0; i < 4; ++i) {
    DlgObjIDOwner& owner = *objects[i].second;
    owner.mDlgObjID = DlgObjID(Symbol(names[i]));
    objects[i].first->AddStateKey(owner.GetID(), 1, String("seen"));
    objects[i].first->AddStateKey(owner.GetID(), 2, String("used"));
    // Every object gets both keys set to 1 and an execution count of 2, so the checks can tell
    // what was cleared apart from what was left.
    for (int key = 1; key <= 2; ++key) mState.SetKeyValue<int>(objects[i].first->GetStateKey(key), &one, true);
    run->IncrementExecutionCount(owner.GetID());
    run->IncrementExecutionCount(owner.GetID());
  }
  ClearDialogState(cleared, &mState);
  ClearDialogState(child, &mState);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    // Only entries 0 and 2, "cleared" and "child", were passed to ClearDialogState.
    const bool gone = i == 0 || i == 2;
    for (int key = 1; key <= 2; ++key) EXPECT_EQ(mState.ExistKey(objects[i].first->GetStateKey(key), false), !gone);
    EXPECT_EQ(run->GetExecutionCount(objects[i].second->GetID()), gone ? 0 : 2);
  }
  ClearDialogState(neighbour, nullptr); // no set: nothing to clear
}

} // namespace
