// Dialog contexts: ids, shared property sets and queue, the dialog lock,
// visitors copied at derivation, the look-ahead budget, execution counts,
// post-exit calls, the context symbol (against the python CRC-64 oracle)
// and the request snapshot; then the visitor dispatch of every instance
// kind.
#include "DlgRuntimeTestKit.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "resource/HandleObjectInfo.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRuntimeTest;
using dlgrttest::StepInstance;

// Counts every kind of visit.
class DlgCtxCountingVisitor : public DlgContextVisitor {
public:
  void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override {
    ++mVisitCount;
    mSeen.push_back(instance.Get());
  }
  void VisitChildInstance(const Ptr<DlgChildInstance>&) override { ++mChildVisits; }
  std::vector<DlgNodeInstance*> mSeen;
  int mChildVisits = 0;
};

class DlgCtxCountingFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override { out = new DlgCtxCountingVisitor(); }
};

using DlgContexts = DlgRuntimeTest;

TEST_F(DlgContexts, RootsAndDerivedContextsShareTheRun) {
  // Ids: consecutive from the given generator, and from the fallback when
  // there is no manager.
  Ptr<DlgContext> first = Root(), second = Root();
  EXPECT_EQ(second->miUniqueID, first->miUniqueID + 1);
  Ptr<DlgContext> fallbackA = new DlgContext(Handle<Dlg>(), 1, nullptr, &mState);
  Ptr<DlgContext> fallbackB = new DlgContext(Handle<Dlg>(), 1, nullptr, &mState);
  EXPECT_EQ(fallbackB->miUniqueID, fallbackA->miUniqueID + 1);
  EXPECT_TRUE(Texts().empty()) << "a runtime-flagged set warns nothing";

  // The warning, once, for a set without the runtime flag.
  PropertySet plain;
  Ptr<DlgContext> unflagged = new DlgContext(Handle<Dlg>(), 1, &mGenerator, &plain);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Warning, DlgContext created with instance properties not flagged as "
                                              "runtime props.  Dialog using this context will not affect save "
                                              "games.\n"});
  // With no set, the global state set, found or created.
  Ptr<DlgContext> global = new DlgContext(Handle<Dlg>(), 1, &mGenerator, nullptr);
  EXPECT_EQ(global->GetInstanceProps(), PropertySet::FindOrCreate(String("all_dlg_state.prop")).GetObject());
  Texts();

  // Derived: the parent's dialog, or another one; the id, the sets and the
  // queue shared; each dialog locked while a context holds it.
  Handle<Dlg> mine = MakeDlg("mine.dlog"), other = MakeDlg("other.dlog");
  HandleObjectInfo* mineInfo = mine.mpHandleObjectInfo;
  HandleObjectInfo* otherInfo = other.mpHandleObjectInfo;
  const int mineLocks = mineInfo->mLockCount, otherLocks = otherInfo->mLockCount;
  {
    Ptr<DlgContext> root = Root(mine, DlgContext::kModeEvaluate);
    Ptr<DlgContext> same = new DlgContext(root, Handle<Dlg>());
    Ptr<DlgContext> elsewhere = new DlgContext(root, other);
    EXPECT_EQ(same->GetDlg().mpHandleObjectInfo, mineInfo);
    EXPECT_EQ(elsewhere->GetDlg().mpHandleObjectInfo, otherInfo);
    EXPECT_EQ(mineInfo->mLockCount, mineLocks + 2);
    EXPECT_EQ(otherInfo->mLockCount, otherLocks + 1);
    for (DlgContext* c : {same.Get(), elsewhere.Get()}) {
      EXPECT_EQ(c->miUniqueID, root->miUniqueID);
      EXPECT_EQ(c->mMode, DlgContext::kModeEvaluate);
      EXPECT_EQ(c->GetInstanceProps(), &mState);
      EXPECT_EQ(c->GetRuntimeProps(), root->GetRuntimeProps());
      EXPECT_EQ(c->GetRequestQueue(), root->GetRequestQueue());
    }
    Ptr<DlgContext> copy = new DlgContext(*elsewhere);
    EXPECT_EQ(copy->GetDlg().mpHandleObjectInfo, otherInfo);
    EXPECT_EQ(otherInfo->mLockCount, otherLocks + 2);
    // The run's sets outlive the root.
    PropertySet* runtime = root->GetRuntimeProps();
    root = nullptr;
    EXPECT_EQ(same->GetRuntimeProps(), runtime);
  }
  EXPECT_EQ(mineInfo->mLockCount, mineLocks);
  EXPECT_EQ(otherInfo->mLockCount, otherLocks);

  // Node and child instances report the run's id.
  Ptr<DlgContext> run = Root();
  DlgNodeText text;
  Ptr<DlgNodeInstance> node = Instance<DlgNodeInstanceText>(run, &text);
  Ptr<DlgChildInstance> child = new DlgChildInstance(Ptr<DlgContext>(node.Get()), Handle<Dlg>(),
                                                     WeakPtr<DlgNode>(&text), DlgObjID(Symbol("none")));
  EXPECT_EQ(node->miUniqueID, run->miUniqueID);
  EXPECT_EQ(child->miUniqueID, run->miUniqueID);
  EXPECT_EQ(child->GetChild(), nullptr);
}

TEST_F(DlgContexts, VisitorsBudgetsCountsAndRequests) {
  const DlgCtxCountingFactory factory;
  Ptr<DlgContext> root = Root();
  Ptr<DlgContextVisitor> early = root->AddVisitor(factory);
  DlgNodeExit exitNode;
  Ptr<StepInstance<DlgNodeInstanceExit>> node = Typed<DlgNodeInstanceExit>(root, &exitNode);
  Ptr<DlgContextVisitor> late = root->AddVisitor(factory);
  Ptr<DlgContextVisitor> own = node->AddVisitor(factory);
  auto* earlyCounts = static_cast<DlgCtxCountingVisitor*>(early.Get());
  auto* lateCounts = static_cast<DlgCtxCountingVisitor*>(late.Get());
  auto* ownCounts = static_cast<DlgCtxCountingVisitor*>(own.Get());
  // Copied at derivation only: the later visitor of the root never sees
  // the node, the node's own never reaches the root.
  node->VisitOnce();
  node->VisitOnce();
  EXPECT_EQ(earlyCounts->mVisitCount, 1);
  EXPECT_EQ(ownCounts->mVisitCount, 1);
  EXPECT_EQ(lateCounts->mVisitCount, 0);
  node->Visit();
  EXPECT_EQ(earlyCounts->mVisitCount, 2);
  EXPECT_EQ(ownCounts->mVisitCount, 2);
  EXPECT_TRUE(node->mbVisited);
  root->VisitOnce(); // a plain context shows nothing
  EXPECT_EQ(earlyCounts->mVisitCount + lateCounts->mVisitCount + ownCounts->mVisitCount, 4);
  Ptr<DlgContext> bare = Root();
  bare->VisitOnce();
  EXPECT_TRUE(bare->mbVisited);

  // The budget: absent reads -999 and decrements to nothing; 0 goes to -1.
  const Symbol budgetKey("node_count_remaining");
  EXPECT_EQ(root->GetNodeCountRemaining(), -999);
  EXPECT_EQ(root->DecrementNodeCountRemaining(), -999);
  EXPECT_FALSE(root->GetRuntimeProps()->ExistKey(budgetKey, false));
  node->SetNodeCountRemaining(0);
  EXPECT_EQ(root->DecrementNodeCountRemaining(), -1);
  EXPECT_EQ(node->GetNodeCountRemaining(), -1);

  // Execution counts in the instance set's map.
  const DlgObjID seen(Symbol("seen")), unseen(Symbol("unseen"));
  EXPECT_EQ(root->IncrementExecutionCount(seen), 1);
  EXPECT_EQ(node->IncrementExecutionCount(seen), 2);
  EXPECT_EQ(root->GetExecutionCount(seen), 2);
  EXPECT_EQ(root->GetExecutionCount(unseen), 0);
  DlgContext::ExecutionCountMap* counts = DlgContext::GetExecutionCountMap(&mState);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->size(), 1u);
  DlgContext::EraseExecutionCount(counts, seen);
  EXPECT_EQ(root->GetExecutionCount(seen), 0);

  // Post-exit calls: untouched when none, then in order.
  DCArray<String> calls;
  calls.Append(String("kept"));
  root->GetPostExitScriptCalls(calls);
  ASSERT_EQ(calls.mSize, 1);
  node->AddPostExitScriptCall(String("a()"));
  root->AddPostExitScriptCall(String("b()"));
  root->GetPostExitScriptCalls(calls);
  ASSERT_EQ(calls.mSize, 2);
  EXPECT_EQ(std::string(calls[0].c_str()) + std::string(calls[1].c_str()), "a()b()");

  // Requests: the exit request, the found test, and a snapshot that gives
  // a waiting go-to request back with its target.
  DlgRequestQueue* queue = root->GetRequestQueue();
  const Symbol target("jump to node id");
  const DlgObjID where(Symbol("where"));
  queue->Push(DlgRequest::kGoToNode, DlgRequest::kGoToPriority)->mArgs.SetKeyValue<DlgObjID>(target, &where, true);
  DlgContext::RequestSnapshot* snapshot = node->SaveRequests();
  node->PushExitRequest(1000);
  EXPECT_FALSE(root->IsFoundRequestFirst());
  queue->Push(DlgRequest::kFoundNode, DlgRequest::kFoundPriority);
  EXPECT_TRUE(root->IsFoundRequestFirst());
  node->RestoreRequests(snapshot);
  DlgContext::FreeRequestSnapshot(snapshot);
  ASSERT_EQ(queue->mCount, 1);
  DlgObjID read;
  EXPECT_TRUE(queue->Front()->mArgs.GetKeyValue<DlgObjID>(target, read, 0));
  EXPECT_EQ(read, where);
  // A snapshot of a run without a queue empties the queue made since.
  Ptr<DlgContext> fresh = Root();
  snapshot = fresh->SaveRequests();
  fresh->PushExitRequest(1000);
  fresh->RestoreRequests(snapshot);
  DlgContext::FreeRequestSnapshot(snapshot);
  EXPECT_EQ(fresh->GetRequestQueue()->mCount, 0);
}

TEST_F(DlgContexts, ContextSymbolMatchesTheOracle) {
  mGenerator.miNextUniqueID = 12;
  Ptr<DlgContext> root = Root();
  ASSERT_EQ(root->miUniqueID, 12);
  const std::string text = "DlgContext12";
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, testsupport::Hex(text) + "\n");
  ASSERT_EQ(py.exitCode, 0) << py.out;
  char ours[40];
  std::snprintf(ours, sizeof ours, "%016llx", static_cast<unsigned long long>(root->GetContextSymbol().GetCRC()));
  EXPECT_EQ(py.out.substr(17, 16), ours);
}

// Each kind reaches its own operation; a visitor of nodes alone sees every
// node kind and nothing else.
class DlgCtxKindVisitor : public DlgContextVisitor {
public:
#define DLG_CTX_RECORD(Operation, Kind) \
  void Operation(const Ptr<Kind>&) override { mCalls.push_back(#Operation); }
  DLG_CTX_RECORD(VisitCancelChoices, DlgNodeInstanceCancelChoices)
  DLG_CTX_RECORD(VisitChoices, DlgNodeInstanceChoices)
  DLG_CTX_RECORD(VisitConditional, DlgNodeInstanceConditional)
  DLG_CTX_RECORD(VisitChore, DlgNodeInstanceChore)
  DLG_CTX_RECORD(VisitExchange, DlgNodeInstanceExchange)
  DLG_CTX_RECORD(VisitExit, DlgNodeInstanceExit)
  DLG_CTX_RECORD(VisitIdle, DlgNodeInstanceIdle)
  DLG_CTX_RECORD(VisitJump, DlgNodeInstanceJump)
  DLG_CTX_RECORD(VisitLogic, DlgNodeInstanceLogic)
  DLG_CTX_RECORD(VisitNotes, DlgNodeInstanceNotes)
  DLG_CTX_RECORD(VisitScript, DlgNodeInstanceScript)
  DLG_CTX_RECORD(VisitSequence, DlgNodeInstanceSequence)
  DLG_CTX_RECORD(VisitParallel, DlgNodeInstanceParallel)
  DLG_CTX_RECORD(VisitStart, DlgNodeInstanceStart)
  DLG_CTX_RECORD(VisitWait, DlgNodeInstanceWait)
  DLG_CTX_RECORD(VisitText, DlgNodeInstanceText)
  DLG_CTX_RECORD(VisitMarker, DlgNodeInstanceMarker)
  DLG_CTX_RECORD(VisitChildInstance, DlgChildInstance)
#undef DLG_CTX_RECORD
  std::vector<std::string> mCalls;
};

class DlgCtxKindFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override { out = new DlgCtxKindVisitor(); }
};

TEST_F(DlgContexts, EveryKindShowsItselfThroughItsOwnOperation) {
  const DlgCtxCountingFactory counting;
  const DlgCtxKindFactory kinds;
  Ptr<DlgContext> root = Root();
  Ptr<DlgContextVisitor> nodesOnly = root->AddVisitor(counting);
  Ptr<DlgContextVisitor> byKind = root->AddVisitor(kinds);
  DlgNodeText node;
  std::vector<Ptr<DlgNodeInstance>> instances = {
      Instance<DlgNodeInstanceCancelChoices>(root, &node), Instance<DlgNodeInstanceChoices>(root, &node),
      Instance<DlgNodeInstanceConditional>(root, &node),   Instance<DlgNodeInstanceChore>(root, &node),
      Instance<DlgNodeInstanceExchange>(root, &node),      Instance<DlgNodeInstanceExit>(root, &node),
      Instance<DlgNodeInstanceIdle>(root, &node),          Instance<DlgNodeInstanceJump>(root, &node),
      Instance<DlgNodeInstanceLogic>(root, &node),         Instance<DlgNodeInstanceNotes>(root, &node),
      Instance<DlgNodeInstanceScript>(root, &node),        Instance<DlgNodeInstanceSequence>(root, &node),
      Instance<DlgNodeInstanceParallel>(root, &node),      Instance<DlgNodeInstanceStart>(root, &node),
      Instance<DlgNodeInstanceWait>(root, &node),          Instance<DlgNodeInstanceText>(root, &node),
      Instance<DlgNodeInstanceMarker>(root, &node)};
  for (const Ptr<DlgNodeInstance>& instance : instances) EXPECT_EQ(instance->Update(), DlgNodeInstance::kStateDone);
  Ptr<DlgChildInstance> child =
      new DlgChildInstance(root, Handle<Dlg>(), WeakPtr<DlgNode>(&node), DlgObjID(Symbol("c")));
  child->Visit();
  child->Visit();

  auto* counted = static_cast<DlgCtxCountingVisitor*>(nodesOnly.Get());
  ASSERT_EQ(counted->mSeen.size(), instances.size());
  for (size_t i = 0; i < instances.size(); ++i) EXPECT_EQ(counted->mSeen[i], instances[i].Get()) << i;
  EXPECT_EQ(counted->mChildVisits, 2);
  const std::vector<std::string> expected = {
      "VisitCancelChoices", "VisitChoices",  "VisitConditional",   "VisitChore",        "VisitExchange",
      "VisitExit",          "VisitIdle",     "VisitJump",          "VisitLogic",        "VisitNotes",
      "VisitScript",        "VisitSequence", "VisitParallel",      "VisitStart",        "VisitWait",
      "VisitText",          "VisitMarker",   "VisitChildInstance", "VisitChildInstance"};
  EXPECT_EQ(static_cast<DlgCtxKindVisitor*>(byKind.Get())->mCalls, expected);
}

// A visitor that lets go of the last outside references to itself and to
// the instance inside its visit.
class DlgCtxDroppingVisitor : public DlgContextVisitor {
public:
  void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override {
    (*mpHeld)->mVisitors.clear();
    *mpHeld = nullptr;
    mpSelf->Clear();
    mSeenID = instance->miUniqueID;
  }
  Ptr<DlgNodeInstance>* mpHeld = nullptr;
  Ptr<DlgContextVisitor>* mpSelf = nullptr;
  int mSeenID = 0;
};

class DlgCtxDroppingFactory : public DlgContextVisitorFactory {
public:
  void Create(Ptr<DlgContextVisitor>& out) const override { out = new DlgCtxDroppingVisitor(); }
};

TEST_F(DlgContexts, DroppingTheLastReferencesInsideAVisitIsSafe) {
  const DlgCtxDroppingFactory factory;
  DlgNodeText node;
  Ptr<DlgContext> root = Root();
  Ptr<DlgContextVisitor> visitor = root->AddVisitor(factory);
  Ptr<DlgNodeInstance> instance = Instance<DlgNodeInstanceText>(root, &node);
  root->mVisitors.clear();
  auto* dropping = static_cast<DlgCtxDroppingVisitor*>(visitor.Get());
  dropping->mpHeld = &instance;
  dropping->mpSelf = &visitor;
  DlgNodeInstance* raw = instance.Get();
  raw->VisitOnce(); // ASan reports a use after free if the call lets go early
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(visitor, nullptr);
}

} // namespace
