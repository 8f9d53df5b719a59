// The node visitors: the criteria finder (stop at the first match or
// collect all), the property collector with and without a key filter, and
// the callback visitor.
#include "DlgRuntimeTestKit.h"
#include "core/runtime/Callbacks.h"
#include "dialog/runtime/DlgNodeVisitors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using dlgrttest::DlgRuntimeTest;
using dlgrttest::StepInstance;
using DlgNodeVisitors = DlgRuntimeTest;

// Builds an ID from a symbol of the text; the test maps found entries back to letters by comparing
// against IDs made here.
DlgObjID DlgVisId(const char* text) { return DlgObjID(Symbol(text)); }

// Each case runs the same four visits, a, b, c, then a again, through a fresh evaluate-mode root,
// and checks what the finder recorded and queued and how each step answered.
TEST_F(DlgNodeVisitors, TheFinderRecordsMatchesInVisitOrder) {
  DlgNodeText a, c;
  DlgNodeExit b;
  a.mDlgObjID = DlgVisId("a");
  b.mDlgObjID = DlgVisId("b");
  c.mDlgObjID = DlgVisId("c");
  struct Case {
    const char* name;
    bool stopAtFirst;
    int32_t classID;
    std::vector<const char*> found;
    // The number of requests expected in the root's queue afterwards: one per match under
    // stop-at-first (a, c, a gives 3), none when collecting all.
    int foundRequests;
  } cases[] = {
      {"stop at first still records later matches", true, 12, {"a", "c", "a"}, 3},
      {"collect all, a node entered twice found twice", false, 12, {"a", "c", "a"}, 0},
      {"nothing passes", true, 9, {}, 0},
      {"another kind", false, 5, {"b"}, 0},
  };
  Handle<Dlg> dlg = MakeDlg("find.dlog");
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Ptr<DlgContext> root = Root(dlg, DlgContext::kModeEvaluate);
    Ptr<DlgContextVisitor> visitor = root->AddVisitor(DlgVisitorNodeFinderCritFactory::Instance());
    auto* finder = dynamic_cast<DlgVisitorNodeFinderCrit*>(visitor.Get());
    ASSERT_NE(finder, nullptr);
    // The factory's finder starts with stop-at-first set, so that default is checked before the
    // case overrides it.
    EXPECT_TRUE(finder->mbStopAtFirst);
    finder->mbStopAtFirst = cs.stopAtFirst;
    finder->mCriteria.AddClassID(cs.classID);
    // The run: a, b, c, then a again (a jump back).
    std::vector<Ptr<StepInstance<DlgNodeInstanceText>>> texts;
    int results = 0;
    // The node a appears twice, so each visit gets its own new instance, and a node entered twice
    // can be found twice.
    for (DlgNode* node : std::vector<DlgNode*>{&a, &b, &c, &a}) {
      Ptr<StepInstance<DlgNodeInstanceText>> instance = Typed<DlgNodeInstanceText>(root, node);
      // Packs each step's answer into one decimal digit in visit order, which works only while
      // every Update returns a single digit; matching and non-matching instances answer different
      // digits, giving 4344 for a, b, c, a.
      results = results * 10 + instance->Update();
      texts.push_back(instance);
    }
    // Every instance reaches the visitor whether it matches or not, so the count is 4 in every
    // case.
    EXPECT_EQ(finder->mVisitCount, 4);
    std::vector<std::string> found, expected(cs.found.begin(), cs.found.end());
    // Found IDs that match none of the three letters add nothing, so they show up as a shorter
    // list than expected.
    for (const DlgObjIDAndDlg& entry : finder->mFound) {
      // Each entry carries the dialog of the run, compared by its handle info pointer.
      EXPECT_EQ(entry.mDlg.mpHandleObjectInfo, dlg.mpHandleObjectInfo);
      for (const char* name : {"a", "b", "c"})
        if (entry.mID == DlgVisId(name)) found.push_back(name);
    }
    EXPECT_EQ(found, expected);
    DlgRequestQueue* queue = root->GetRequestQueue();
    EXPECT_EQ(queue->mCount, cs.foundRequests);
    // True exactly when a found request is queued, which happens only in the stop-at-first case
    // with matches.
    EXPECT_EQ(root->IsFoundRequestFirst(), cs.foundRequests > 0);
    // A found instance retires at its step, calling OnStop once.
    EXPECT_EQ(results, cs.stopAtFirst && !cs.found.empty() ? 4344 : 3333);
    // texts[0] is the first instance of a; when a stop applies it retires at its own step and
    // OnStop runs once.
    EXPECT_EQ(texts[0]->mStops, cs.stopAtFirst && !cs.found.empty() ? 1 : 0);
  }
}

TEST_F(DlgNodeVisitors, TheCollectorMergesOneCategory) {
  DlgNodeText first, second;
  // Writes an int under the key into the props of the given category; the value is passed by
  // address.
  auto put = [](DlgObjectProps& props, int category, const char* key, int value) {
    props.GetProps(category)->SetKeyValue<int>(Symbol(key), &value, true);
  };
  put(first.mDlgObjectProps, 1, "keep", 1);
  put(first.mDlgObjectProps, 1, "drop", 1);
  put(first.mDlgObjectProps, 2, "production", 1);
  put(second.mDlgObjectProps, 1, "keep", 2);
  DlgNodeChoices choices; // with a choice that has properties of its own
  auto* choice = new DlgChoice();
  choice->mDlgObjID = DlgVisId("choice");
  put(choice->mDlgObjectProps, 1, "child", 3);
  choices.mChoices.Add(choice);

  struct Case {
    const char* name;
    int32_t category;
    bool filter;
    std::vector<std::pair<const char*, int>> expected;
  } cases[] = {
      {"every key, the later node's value standing", 1, false, {{"keep", 2}, {"drop", 1}, {"child", 3}}},
      {"only the filter's keys", 1, true, {{"keep", 2}}},
      {"another category", 2, false, {{"production", 1}}},
      {"category 3 collects nothing", 3, false, {}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Ptr<DlgContext> root = Root();
    Ptr<DlgContextVisitor> visitor = root->AddVisitor(DlgVisitorPropCollectorFactory::Instance());
    auto* collector = dynamic_cast<DlgVisitorPropCollector*>(visitor.Get());
    ASSERT_NE(collector, nullptr);
    // Set before any node is updated, so every visit collects from the same category.
    collector->mPropsCategory = cs.category;
    if (cs.filter) {
      // Only the key's presence in the filter selects it; the collected value 2 comes from the
      // node, not from this 0.
      const int any = 0;
      collector->mKeyFilter.SetKeyValue<int>(Symbol("keep"), &any, true);
    }
    // The order matters: second is visited after first, so its keep value of 2 replaces first's 1.
    Instance<DlgNodeInstanceText>(root, &first)->Update();
    Instance<DlgNodeInstanceText>(root, &second)->Update();
    // A child instance for the choice inside choices, with an empty dialog handle; visiting it is
    // the third visit and adds the choice's own "child" key.
    Ptr<DlgChildInstance> child =
        new DlgChildInstance(root, Handle<Dlg>(), WeakPtr<DlgNode>(&choices), choices.mChoices.mChildren[0]->GetID());
    ASSERT_NE(child->GetChild(), nullptr);
    child->Visit();
    EXPECT_EQ(collector->mVisitCount, 3);
    // Matching the key count rules out extra keys; category 3 must give 0.
    EXPECT_EQ(collector->mCollectedProps.GetNumKeys(false), int(cs.expected.size()));
    for (const auto& [key, value] : cs.expected) {
      // Seeded with -1 so that a read that writes nothing shows up as a mismatch.
      int read = -1;
      EXPECT_TRUE(collector->mCollectedProps.GetKeyValue<int>(Symbol(key), read, 0)) << key;
      EXPECT_EQ(read, value) << key;
    }
  }
}

struct DlgVisCallbackRecorder {
  std::vector<std::pair<DlgNode*, int>> calls;
  void Note(DlgNodeAndInstanceID value) { calls.emplace_back(value.mpNode, value.mInstanceID); }
};

TEST_F(DlgNodeVisitors, TheCallbackVisitorCallsItsListForEachNode) {
  Ptr<DlgContext> root = Root();
  Ptr<DlgContextVisitor> visitor = root->AddVisitor(DlgVisitorNodeCallbackFactory::Instance());
  auto* callbacks = dynamic_cast<DlgVisitorNodeCallback*>(visitor.Get());
  ASSERT_NE(callbacks, nullptr);
  DlgVisCallbackRecorder recorder;
  callbacks->mCallbacks.PushBack(
      new Method1<DlgVisCallbackRecorder, DlgNodeAndInstanceID>(&recorder, &DlgVisCallbackRecorder::Note));
  DlgNodeText node;
  // The orphan's node is deleted before it updates: the visitor still counts its visit, but the
  // callback list runs only for the live node.
  auto* gone = new DlgNodeText();
  Ptr<DlgNodeInstance> live = Instance<DlgNodeInstanceText>(root, &node);
  Ptr<DlgNodeInstance> orphan = Instance<DlgNodeInstanceText>(root, gone);
  delete gone;
  live->Update();
  orphan->Update();
  EXPECT_EQ(callbacks->mVisitCount, 2);
  // The instance ID passed to the callback is the root's unique ID.
  EXPECT_EQ(recorder.calls, (std::vector<std::pair<DlgNode*, int>>{{&node, root->miUniqueID}}));
}

} // namespace
