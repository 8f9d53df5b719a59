// The dialog resource: ".dlog" files against the Python writer and reader
// (Engine/Tests/oracles/dlog.py), the lookups, walks and traversals over a
// loaded dialog, a cyclic dialog that every walk must leave, the language
// databases and the list of dialogs, and the node chain contexts.
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNode.h"
#include "dialog/model/DlgNodeChainContext.h"
#include "dialog/model/DlgNodeExchange.h"
#include "dialog/model/DlgNodes.h"
#include "language/LanguageHooks.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaTestSupport.h"
#include "scene/SceneTestKit.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using scenetest::SceneTest;

DlgObjID DlgResId(const char* text) { return DlgObjID(Symbol(text)); }

std::string DlgResPython(const char* name) {
  auto py = testsupport::RunPython({"Engine/Tests/oracles/dlog.py", "write", name});
  // A nonzero exit only records a failure, so the test goes on and the oracle's output printed
  // with it shows why the write failed.
  EXPECT_EQ(py.exitCode, 0) << py.out;
  // The oracle prints the dialog as one line of hex; trailing line ends are trimmed so only the
  // hex digits reach FromHex.
  std::string hex = py.out;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return metatest::FromHex(hex);
}

// Keeps the ids a walk visits, in order.
struct DlgResRecorder {
  // Not owned: the array must outlive both the recorder and any walk that fires its callback.
  DCArray<DlgObjID>* out;
  void Note(DlgObjID id) { out->Append(id); }
  void Listen(CallbackList& callbacks) {
    // Each call adds one more callback to the list, so calling Listen twice on the same list would
    // record every visited id twice.
    callbacks.PushBack(new Method1<DlgResRecorder, DlgObjID>(this, &DlgResRecorder::Note));
  }
};

// Bytes are compared as hex text so that a mismatch in gtest's message shows readable digits
// rather than raw binary.
std::string DlgResHex(const std::string& bytes) {
  return testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class DlgResource : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Runs after the scene setup, so the dialog's stored classes are described before any test
    // reads or writes a dialog.
    DescribeDlgStoredClasses();
  }
  void TearDown() override {
    // Chain contexts registered by a test stay in a shared registry; clearing it here keeps one
    // test's registrations from changing the next test's results.
    DlgNodeChainContext::GetRegistry().clear();
    SceneTest::TearDown();
  }

public:
  // The Python fixture, read into dlg; the read's outcome.
  metatest::ReadOutcome Load(const char* name, Dlg& dlg) { return metatest::ReadRoot(DlgResPython(name), dlg); }

  // Unknown ids come back as "?" and the default id as "null", so a wrong answer still reads
  // clearly in a failure message.
  std::vector<std::string> Names(const DCArray<DlgObjID>& ids) {
    std::vector<std::string> out;
    for (const DlgObjID& id : ids) out.push_back(NameOf(id));
    return out;
  }
  // The fixture's text of an id (the ids are the symbols of these texts).
  std::string NameOf(const DlgObjID& id) {
    // A linear search over every fixture text; an id must match the symbol of one of these exactly
    // to get a name.
    static const char* const kTexts[] = {"every.dlog-id",
                                         "cyclic.dlog-id",
                                         "f-main",
                                         "f-empty",
                                         "fc-1",
                                         "fc-2",
                                         "start",
                                         "text",
                                         "wait",
                                         "marker",
                                         "choices",
                                         "choice-1",
                                         "pre-1",
                                         "exit",
                                         "script",
                                         "exchange",
                                         "logic",
                                         "jump",
                                         "chore",
                                         "idle",
                                         "notes",
                                         "cancel",
                                         "conditional",
                                         "case-1",
                                         "sequence",
                                         "elem-1",
                                         "parallel",
                                         "pel-1",
                                         "a",
                                         "b",
                                         "c"};
    for (const char* text : kTexts)
      if (DlgResId(text) == id) return text;
    // The default id is named "null" apart from other unknown ids, so tests can expect "null"
    // where a lookup finds nothing.
    return id == DlgObjID() ? "null" : "?";
  }
};

// Each fixture must read without error, write back identical bytes, and those written bytes must
// then pass the oracle's own "check" reader.
TEST_F(DlgResource, PythonDialogsLoadAndTheEngineWritesThemBackByteForByte) {
  for (const char* name : {"every", "empty", "cyclic", "dangling", "selflink"}) {
    SCOPED_TRACE(name);
    const std::string python = DlgResPython(name);
    Dlg dlg;
    const metatest::ReadOutcome outcome = metatest::ReadRoot(python, dlg);
    EXPECT_EQ(outcome.mResult, eMetaOpDone);
    EXPECT_EQ(outcome.mFlags & MetaStream::kFlagError, 0u);
    const std::string written = metatest::WriteRoot(dlg);
    EXPECT_EQ(DlgResHex(written), DlgResHex(python));
    // The written hex is fed to the oracle on its input; the oracle answers "ok" and a newline
    // only when it accepts the bytes.
    auto py = testsupport::RunPython({"Engine/Tests/oracles/dlog.py", "check", name}, {}, DlgResHex(written));
    EXPECT_EQ(py.out, "ok\n");
  }

  Dlg dlg;
  // The "every" fixture is loaded again so its fields can be checked one by one against the values
  // the oracle wrote.
  ASSERT_EQ(Load("every", dlg).mResult, eMetaOpDone);
  EXPECT_EQ(dlg.mName, String("every.dlog"));
  EXPECT_EQ(dlg.mDlgObjID, DlgResId("every.dlog-id"));
  EXPECT_EQ(uint32_t(dlg.mTaskID), 3u);
  EXPECT_EQ(uint32_t(dlg.mProjectID), 7u);
  EXPECT_EQ(dlg.mChronology, 2);
  EXPECT_EQ(dlg.mResourcePath, String("dialogs\\every.dlog"));
  EXPECT_EQ(dlg.mDefFolderID, DlgResId("f-main"));
  EXPECT_EQ(dlg.mLangDB.mLanguageResources.size(), 3u);
  EXPECT_EQ(dlg.mFolders.mSize, 2);
  // The node array and the by-id map must agree: seventeen nodes, each id present once in the map.
  EXPECT_EQ(dlg.mNodes.mSize, 17);
  EXPECT_EQ(dlg.mNodesByID.size(), 17u);
  EXPECT_EQ(dlg.mFolders[0]->mName, Symbol("main"));
  EXPECT_EQ(dlg.mFolders[1]->mChildren.mSize, 0);
  // The cast fails for any node that is not an exchange, so the null checks below also confirm the
  // node's class.
  auto* exchange = dynamic_cast<DlgNodeExchange*>(dlg.FindNode(DlgResId("exchange")));
  ASSERT_NE(exchange, nullptr);
  ASSERT_NE(exchange->mpLines, nullptr);
  ASSERT_NE(exchange->mpNotes, nullptr);
  // Every folder child and every child of a node has its owner.
  EXPECT_EQ(dlg.mChildOwners.size(), 2u + 2u + 1u + 1u + 1u);
  EXPECT_EQ(dlg.mChildOwners.at(DlgResId("fc-2")), DlgResId("f-main"));
  EXPECT_EQ(dlg.mChildOwners.at(DlgResId("pre-1")), DlgResId("choices"));
  // Object state holds for what was read.
  ObjectStateRecord state;
  // Runs the object-state meta operation over the whole loaded dialog; it must report done for the
  // read data.
  EXPECT_EQ(PerformMetaOperation(&dlg, GetMetaClassDescription<Dlg>(), nullptr, eMetaOperation_ObjectState, &state),
            eMetaOpDone);
}

TEST_F(DlgResource, ANodeOfAnUnknownClassFailsTheLoadAndLeavesNothingRegistered) {
  std::string bytes = DlgResPython("dangling");
  // The first node's class key: the symbol of "class DlgNodeText".
  const uint64_t key = GetMetaClassDescription<DlgNodeText>()->mTypeHash;
  // Finds the first copy of the eight-byte class key, as laid out in memory, within the fixture
  // bytes; that copy is the first node's class key.
  const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&key), 8));
  ASSERT_NE(at, std::string::npos);
  // Flipping bits in one byte turns the key into one that names no class, so the read meets a node
  // it cannot build.
  bytes[at] ^= 0x5a;
  Dlg dlg;
  const metatest::ReadOutcome outcome = metatest::ReadRoot(bytes, dlg);
  EXPECT_EQ(outcome.mResult, eMetaOpFailed);
  EXPECT_NE(outcome.mFlags & MetaStream::kFlagError, 0u);
  // After the failed read the node array, the id map and the owner map must all be empty, with no
  // part of the dialog left behind.
  EXPECT_EQ(dlg.mNodes.mSize, 0);
  EXPECT_TRUE(dlg.mNodesByID.empty());
  EXPECT_TRUE(dlg.mChildOwners.empty());
}

TEST_F(DlgResource, LookupsAnswerAsTheGraphSays) {
  Dlg empty;
  ASSERT_EQ(Load("empty", empty).mResult, eMetaOpDone);
  // An empty dialog has no entries in any of its maps, so each lookup below must return null
  // rather than fail.
  EXPECT_TRUE(empty.mNodesByName.empty() && empty.mNodesByID.empty() && empty.mChildOwners.empty());
  EXPECT_EQ(empty.FindNode(DlgResId("start")), nullptr);
  EXPECT_EQ(empty.FindChild(DlgResId("fc-1")), nullptr);
  EXPECT_EQ(empty.FindFolderByName(String("main")), nullptr);

  Dlg dlg;
  ASSERT_EQ(Load("every", dlg).mResult, eMetaOpDone);
  auto id = [&](const DlgNode* node) { return node ? NameOf(node->mDlgObjID) : std::string("null"); };
  auto childName = [&](const Ptr<DlgChild>& child) { return child ? NameOf(child->mDlgObjID) : std::string("null"); };
  // Every lookup runs while the array is built, before any check; each case pairs a label, the
  // name found and the name wanted.
  struct Case {
    const char* what;
    std::string got, want;
  } cases[] = {
      // Two nodes are named "opening": the first in the file wins.
      {"FindNodeByName", id(dlg.FindNodeByName(Symbol("opening"))), "start"},
      {"ResolveObjID folder child", NameOf(dlg.ResolveObjID(DlgResId("fc-1"))), "null"},
      {"ResolveObjID node child", NameOf(dlg.ResolveObjID(DlgResId("choice-1"))), "choices"},
      {"ResolveObjID node", NameOf(dlg.ResolveObjID(DlgResId("start"))), "null"},
      {"FindChainFirstNode in a folder chain", id(dlg.FindChainFirstNode(DlgResId("marker"))), "start"},
      {"FindChainFirstNode from a choice's chain", id(dlg.FindChainFirstNode(DlgResId("exit"))), "choices"},
      {"FindChainFirstNode of a child id", id(dlg.FindChainFirstNode(DlgResId("pre-1"))), "choices"},
      {"FindChainHeadChild", childName(dlg.FindChainHeadChild(DlgResId("wait"))), "fc-1"},
      {"FindChildLinkingTo a first node", childName(dlg.FindChildLinkingTo(DlgResId("exit"))), "choice-1"},
      {"FindChildLinkingTo a later node", childName(dlg.FindChildLinkingTo(DlgResId("text"))), "null"},
      {"FindNodeChildByName", childName(dlg.FindNodeChildByName(Symbol("yes"))), "choice-1"},
      {"FindChild of a node's child", childName(dlg.FindChild(DlgResId("pre-1"))), "pre-1"},
      {"GetPrevID", NameOf(dlg.GetPrevID(DlgResId("text"))), "start"},
      {"GetNextID node", NameOf(dlg.GetNextID(DlgResId("text"))), "wait"},
      {"GetNextID child", NameOf(dlg.GetNextID(DlgResId("fc-2"))), "choices"},
      {"GetNextID folder", NameOf(dlg.GetNextID(DlgResId("f-main"))), "null"},
      {"FindInChain", id(dlg.FindInChain(DlgResId("marker"), DlgResId("start"), DlgObjID())), "marker"},
      {"FindInChain from a child", id(dlg.FindInChain(DlgResId("wait"), DlgResId("fc-1"), DlgObjID())), "wait"},
      {"FindInChain stopped", id(dlg.FindInChain(DlgResId("marker"), DlgResId("start"), DlgResId("wait"))), "null"},
      {"FindInChain stop is the target", id(dlg.FindInChain(DlgResId("wait"), DlgResId("start"), DlgResId("wait"))),
       "null"},
      {"FindFolderOfChild", dlg.FindFolderOfChild(DlgResId("fc-2")) ? "f-main" : "null", "f-main"},
      {"FindFolderLinkingTo", dlg.FindFolderLinkingTo(DlgResId("choices")) ? "f-main" : "null", "f-main"},
      {"FindFolderByName", dlg.FindFolderByName(String("EMPTY")) == dlg.GetFolder(1) ? "f-empty" : "?", "f-empty"},
  };
  // The label names the failing lookup, since all the cases share this one check.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // The description: the dialog, then nodes, folders and children.
  EXPECT_EQ(dlg.GetObjectDescription(dlg.mDlgObjID), GetMetaClassDescription<Dlg>());
  EXPECT_EQ(dlg.GetObjectDescription(DlgResId("exchange")), GetMetaClassDescription<DlgNodeExchange>());
  EXPECT_EQ(dlg.GetObjectDescription(DlgResId("f-main")), GetMetaClassDescription<DlgFolder>());
  EXPECT_EQ(dlg.GetObjectDescription(DlgResId("fc-1")), GetMetaClassDescription<DlgFolderChild>());
  EXPECT_EQ(dlg.GetObjectDescription(DlgResId("nothing")), nullptr);
  // ContainsID covers every kind of id the dialog holds: the dialog, nodes, folders, folder
  // children and children of nodes.
  for (const char* known : {"every.dlog-id", "start", "f-empty", "fc-1", "choice-1"})
    EXPECT_TRUE(dlg.ContainsID(DlgResId(known))) << known;
  EXPECT_FALSE(dlg.ContainsID(DlgResId("nothing")));

  // The loaded dialog by its id, while its database is searched (the
  // fixture's database starts flagged as not searched).
  EXPECT_FALSE(dlg.IsAvailable());
  EXPECT_TRUE(Dlg::FindLoadedByID(DlgResId("every.dlog-id")).IsEmpty());
  // Clearing just that flag makes the same dialog available and findable by id, with nothing else
  // changed.
  dlg.mLangDB.mFlags.mFlags &= ~int32_t(LanguageDB::kNotSearched);
  EXPECT_TRUE(dlg.IsAvailable());
  EXPECT_EQ(Dlg::FindLoadedByID(DlgResId("every.dlog-id")).GetObjectName(), String("every.dlog"));
  EXPECT_TRUE(Dlg::FindLoadedByID(DlgResId("nothing")).IsEmpty());

  // A missing previous node: the error line once per call.
  Dlg dangling;
  ASSERT_EQ(Load("dangling", dangling).mResult, eMetaOpDone);
  // Drops earlier output so the next check sees only the lines this call prints.
  TakeLines();
  // Walking back from "y" reaches a previous id with no node, so the search gives null and prints
  // the error line once.
  EXPECT_EQ(dangling.FindChainFirstNode(DlgResId("y")), nullptr);
  EXPECT_EQ(TakeLines(),
            std::vector<std::string>{
                "Error, node chain ended abruptly when traversing backwards in Dlg::FindChainFirstNode\n"});
  // A first node whose heading child has no owner.
  EXPECT_EQ(dangling.FindChainFirstNode(DlgResId("x")), nullptr);
  EXPECT_EQ(TakeLines().size(), 1u);
}

TEST_F(DlgResource, TraversalsVisitInTheirOrder) {
  Dlg dlg;
  ASSERT_EQ(Load("every", dlg).mResult, eMetaOpDone);
  DCArray<DlgObjID> visited;
  DlgResRecorder recorder{&visited};
  CallbackList callbacks;
  recorder.Listen(callbacks);

  // The choices' sets come in the order of their names' symbols.
  const bool choicesFirst = Symbol("choices").GetCRC() < Symbol("pre-choices").GetCRC();
  std::vector<std::string> afterChoices = {"exit", "script"};
  if (!choicesFirst) std::swap(afterChoices[0], afterChoices[1]);
  std::vector<std::string> want = {"choices",     afterChoices[0], afterChoices[1], "exchange", "logic",
                                   "jump",        "chore",         "idle",          "notes",    "cancel",
                                   "conditional", "sequence",      "parallel"};
  // Starting at "choices", every node below it is visited once, in the order the list above gives.
  dlg.VisitDownstream(DlgResId("choices"), callbacks);
  EXPECT_EQ(Names(visited), want);

  // Nodes with the same downstream give the same class: "start" and "text" both give 2, while
  // "parallel" gives 1.
  EXPECT_EQ(dlg.ClassifyDownstream(DlgResId("start")), 2);
  EXPECT_EQ(dlg.ClassifyDownstream(DlgResId("text")), 2);
  EXPECT_EQ(dlg.ClassifyDownstream(DlgResId("parallel")), 1);
  EXPECT_EQ(dlg.ClassifyDownstreamOf(DlgResId("fc-1")), 2);
  // An id that is not in the dialog gives 1, the same value as "parallel".
  EXPECT_EQ(dlg.ClassifyDownstreamOf(DlgResId("nothing")), 1);

  DCArray<Ptr<DlgNode>> nodes;
  // Each call refills the array: it holds 17 nodes after every one of the three calls, so results
  // are not appended to what was already there.
  for (int32_t type : {0, 18, 20}) {
    dlg.CollectNodesOfType(nodes, type);
    EXPECT_EQ(nodes.mSize, 17) << type;
  }
  // Type 5 picks out only the "exit" node.
  dlg.CollectNodesOfType(nodes, 5);
  ASSERT_EQ(nodes.mSize, 1);
  EXPECT_EQ(nodes[0]->mDlgObjID, DlgResId("exit"));
  // Once collection ends the dialog keeps no pointer to the caller's array.
  EXPECT_EQ(dlg.mpCollectedNodes, nullptr);
  EXPECT_EQ(dlg.mCollectType, 20);
  Set<DlgObjID, DlgObjIDLess> ids;
  dlg.CollectNodeIDsOfType(ids, 19);
  EXPECT_EQ(ids.size(), 17u);
  // The set is cleared so the next count covers only text nodes.
  ids.clear();
  dlg.CollectNodeIDsOfType(ids, DlgNodeText::kType);
  EXPECT_EQ(ids.size(), 1u);
  dlg.CollectChildIDsOf(DlgResId("choices"), ids);
  EXPECT_EQ(ids.size(), 2u);

  DCArray<DlgObjID> collected;
  // With mode 1, collection from a folder child lists the child and then each node of its chain in
  // order.
  dlg.CollectIDs(DlgResId("fc-1"), collected, 1);
  EXPECT_EQ(Names(collected), (std::vector<std::string>{"fc-1", "start", "text", "wait", "marker"}));
  collected.Clear();
  // With mode 3, collection lists "choices" and then each child followed by the node it links to,
  // in the set's CRC order.
  dlg.CollectIDs(DlgResId("choices"), collected, 3);
  std::vector<std::string> underChoices = {"choice-1", "exit", "pre-1", "script"};
  if (!choicesFirst) underChoices = {"pre-1", "script", "choice-1", "exit"};
  underChoices.insert(underChoices.begin(), "choices");
  EXPECT_EQ(Names(collected), underChoices);
  collected.Clear();
  dlg.CollectIDs(dlg.mDlgObjID, collected, 2);
  // The dialog, two folders, two folder children, 17 nodes and the seven
  // children of nodes.
  EXPECT_EQ(collected.mSize, 1 + 2 + 2 + 17 + 5);

  DCArray<DlgObjID> path;
  // A path found from an empty start runs from the dialog through folder, node and child down to
  // the target.
  EXPECT_TRUE(dlg.FindPath(path, DlgResId("exit")));
  EXPECT_EQ(Names(path), (std::vector<std::string>{"every.dlog-id", "f-main", "choices", "choice-1", "exit"}));
  path.Clear();
  // A failed search leaves the path empty, with nothing half-written.
  EXPECT_FALSE(dlg.FindPath(path, DlgResId("nothing")));
  EXPECT_EQ(path.mSize, 0);
  // A path that already holds an id searches from that id: "exit" cannot be reached from "start",
  // and the path keeps only "start".
  path.Append(DlgResId("start"));
  EXPECT_FALSE(dlg.FindPath(path, DlgResId("exit")));
  EXPECT_EQ(Names(path), std::vector<std::string>{"start"});
  // "marker" lies down the chain from "start", so the path gains each node after "start" up to it.
  EXPECT_TRUE(dlg.FindPath(path, DlgResId("marker")));
  EXPECT_EQ(Names(path), (std::vector<std::string>{"start", "text", "wait", "marker"}));

  // The tree under the folder, with the print depth of each visit.
  std::vector<std::pair<std::string, int>> tree;
  // Records the dialog's print depth at each visit, to show how deep the tree walk is when it
  // reaches each id.
  struct DepthRecorder {
    Dlg* dlg;
    std::vector<std::pair<std::string, int>>* out;
    DlgResource* test;
    void Note(DlgObjID id) { out->push_back({test->NameOf(id), dlg->mPrintDepth}); }
  } depths{&dlg, &tree, this};
  CallbackList treeCallbacks;
  treeCallbacks.PushBack(new Method1<DepthRecorder, DlgObjID>(&depths, &DepthRecorder::Note));
  dlg.VisitTree(DlgResId("f-main"), treeCallbacks);
  ASSERT_GE(tree.size(), 7u);
  // The folder is visited at depth 0, and both its child and the child's first node at depth 1.
  EXPECT_EQ(tree[0], (std::pair<std::string, int>{"f-main", 0}));
  EXPECT_EQ(tree[1], (std::pair<std::string, int>{"fc-1", 1}));
  EXPECT_EQ(tree[2], (std::pair<std::string, int>{"start", 1}));
  // The walk must restore the print depth to 0 when it ends.
  EXPECT_EQ(dlg.mPrintDepth, 0);

  TakeLines();
  // At depth 2, each object found is printed after two tab lines; "nothing" prints no lines at
  // all.
  dlg.mPrintDepth = 2;
  dlg.PrintObject(DlgResId("f-main"));
  dlg.PrintObject(DlgResId("fc-1"));
  dlg.PrintObject(DlgResId("nothing"));
  // Restored so later printing starts again from no indent.
  dlg.mPrintDepth = 0;
  const std::string childLine =
      std::string(GetMetaClassDescription<DlgFolderChild>()->GetTypeName().c_str()) + " \"\", ID: \n";
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"\t", "\t", "Folder: \"\", ID: \n", "\t", "\t", childLine}));
}

TEST_F(DlgResource, EveryWalkEndsOnACyclicDialog) {
  Dlg dlg;
  ASSERT_EQ(Load("cyclic", dlg).mResult, eMetaOpDone);
  DCArray<DlgObjID> visited;
  DlgResRecorder recorder{&visited};
  CallbackList callbacks;
  recorder.Listen(callbacks);
  // Downstream from "a" each node is visited once, so the walk ends after "b" even though the
  // chain loops back.
  dlg.VisitDownstream(DlgResId("a"), callbacks);
  EXPECT_EQ(Names(visited), (std::vector<std::string>{"a", "b"}));
  visited.Clear();
  dlg.VisitTree(DlgResId("f-main"), callbacks);
  EXPECT_EQ(Names(visited), (std::vector<std::string>{"f-main", "fc-1", "a", "b"}));
  EXPECT_EQ(dlg.mPrintDepth, 0);
  DCArray<DlgObjID> ids;
  // Five ids come from the cyclic dialog, with no id repeated around the loop.
  dlg.CollectIDs(dlg.mDlgObjID, ids, 2);
  EXPECT_EQ(ids.mSize, 5);
  ids.Clear();
  dlg.CollectIDs(DlgResId("c"), ids, 1);
  EXPECT_EQ(Names(ids), std::vector<std::string>{"c"});
  DCArray<DlgObjID> path;
  EXPECT_FALSE(dlg.FindPath(path, DlgResId("nothing")));
  EXPECT_EQ(dlg.FindInChain(DlgResId("nothing"), DlgResId("a"), DlgObjID()), nullptr);
  EXPECT_EQ(dlg.FindChainHeadChild(DlgResId("c")), nullptr);
  EXPECT_EQ(dlg.ClassifyDownstream(DlgResId("a")), 2);
  DCArray<Ptr<DlgNode>> nodes;
  dlg.CollectNodesOfType(nodes, 0);
  EXPECT_EQ(nodes.mSize, 2);
  TakeLines();
  // Both backward searches fail on the cycle; each prints its own error line, two in all.
  EXPECT_EQ(dlg.FindChainFirstNode(DlgResId("c")), nullptr);
  EXPECT_EQ(dlg.FindChainFirstNode(DlgResId("a")), nullptr);
  EXPECT_EQ(TakeLines().size(), 2u);

  // A folder child carrying its own folder's id: the tree walk visits the
  // folder once instead of nesting it without end.
  Ptr<DlgChild> self = new DlgFolderChild();
  self->mDlgObjID = DlgResId("f-main");
  dlg.FindFolder(DlgResId("f-main"))->mChildren.Append(self);
  visited.Clear();
  dlg.VisitTree(DlgResId("f-main"), callbacks);
  EXPECT_EQ(Names(visited), (std::vector<std::string>{"f-main", "fc-1", "a", "b"}));
  EXPECT_EQ(dlg.mPrintDepth, 0);

  // A folder without nodes whose one child links to its own id, and a ring
  // of two children: the tree walk visits each child once.
  Dlg selfLinked;
  ASSERT_EQ(Load("selflink", selfLinked).mResult, eMetaOpDone);
  visited.Clear();
  selfLinked.VisitTree(DlgResId("f-main"), callbacks);
  EXPECT_EQ(Names(visited), (std::vector<std::string>{"f-main", "fc-1"}));
  DlgFolder* folder = selfLinked.FindFolder(DlgResId("f-main"));
  ASSERT_NE(folder, nullptr);
  // Relinks the first child to "fc-2" and adds "fc-2" linking back, so the two children form a
  // ring.
  folder->mChildren[0]->mLink.mDlgObjID = DlgResId("fc-2");
  Ptr<DlgChild> ring = new DlgFolderChild();
  ring->mDlgObjID = DlgResId("fc-2");
  ring->mLink.mDlgObjID = DlgResId("fc-1");
  folder->mChildren.Append(ring);
  // The owner map is rebuilt so it covers the child added by hand before the next walk.
  selfLinked.RebuildChildOwners();
  visited.Clear();
  selfLinked.VisitTree(DlgResId("f-main"), callbacks);
  EXPECT_EQ(Names(visited), (std::vector<std::string>{"f-main", "fc-1", "fc-2"}));
  EXPECT_EQ(selfLinked.mPrintDepth, 0);
}

TEST_F(DlgResource, DialogsWithDatabasesPerLanguageFollowTheGameLanguage) {
  // The count is taken first because other dialogs may already be on the list; the checks compare
  // against it.
  const int32_t before = Dlg::GetList().GetCount();
  {
    Dlg intro, shouting, plain;
    // Constructing a dialog puts it on the list, and the most recently built one is the tail.
    EXPECT_EQ(Dlg::GetList().GetCount(), before + 3);
    EXPECT_EQ(Dlg::GetList().GetTail(), &plain);
    intro.mName = "intro.dlog";
    intro.mFlags.mFlags = Dlg::kFlagLocalizedDB;
    shouting.mName = "Shout.dlog";
    shouting.mFlags.mFlags = Dlg::kFlagLocalizedDB;
    // A handle set before the language change must stay untouched.
    shouting.mhLocalizedLangDB = Handle<LanguageDB>(String("SHOUT_GERMAN.LANDB"));
    HandleObjectInfo* kept = shouting.mhLocalizedLangDB.GetHandleObjectInfo();
    plain.mName = "plain.dlog";

    // For "German", a dialog flagged for localized databases with no handle gets one named from
    // its own name in lower case; an unflagged dialog gets none.
    OnGameLanguageChangedDlg(String("German"));
    EXPECT_EQ(intro.mhLocalizedLangDB.GetObjectName(), String("intro_german.landb"));
    EXPECT_EQ(shouting.mhLocalizedLangDB.GetHandleObjectInfo(), kept);
    EXPECT_TRUE(plain.mhLocalizedLangDB.IsEmpty());
    // No such database loads: the embedded one answers.
    EXPECT_EQ(intro.GetLanguageDB(), &intro.mLangDB);
    EXPECT_EQ(Dlg::FindByLanguageDB(&shouting.mLangDB), &shouting);
    EXPECT_EQ(Dlg::FindByLanguageDB(nullptr), nullptr);

    // The language layer reaches dialogs through its two slots.
    Dlg::InstallLanguageHooks();
    EXPECT_TRUE(GetLanguageHooks().dialogOfDatabase(&plain.mLangDB).GetObjectName() == String("plain.dlog"));
    // Both slots are emptied before these dialogs go out of scope, so no later code calls in
    // through them.
    GetLanguageHooks().dialogLanguageDB = nullptr;
    GetLanguageHooks().dialogOfDatabase = nullptr;
  }
  // Each dialog leaves the list when it is destroyed, bringing the count back to where it started.
  EXPECT_EQ(Dlg::GetList().GetCount(), before);
}

TEST_F(DlgResource, ChainContextsJudgeNodesAndChains) {
  // After registering, id 2 finds the action context and id 4 finds nothing.
  DlgNodeChainContext::RegisterAll();
  ASSERT_EQ(DlgNodeChainContext::Find(2), &DlgNodeChainContextAction::Instance());
  EXPECT_EQ(DlgNodeChainContext::Find(4), nullptr);

  Dlg* dlg = new Dlg();
  ASSERT_EQ(Load("every", *dlg).mResult, eMetaOpDone);
  // The dialog is added to the object cache so the contexts can reach it through a handle.
  HandleObjectInfo* record = ObjCacheMgr::GetInstance()->AddCachedObject(String("every.dlog"), dlg);
  const Handle<Dlg> handle(record);
  DlgNodeChainContext& action = DlgNodeChainContextAction::Instance();
  DlgNodeChainContext& data = DlgNodeChainContextData::Instance();
  DlgNodeChainContext& unspecified = DlgNodeChainContextUnspecified::Instance();
  DlgNode* notes = dlg->FindNode(DlgResId("notes"));
  DlgNode* conditional = dlg->FindNode(DlgResId("conditional"));
  DlgNode* text = dlg->FindNode(DlgResId("text"));

  // The cases run in order and each set step changes the shared nodes, so a case with an empty set
  // step relies on the changes made by the cases before it.
  struct Case {
    const char* what;
    std::function<void()> set;
    DlgNodeChainContext* context;
    const char* node;
    bool allowed;
  } cases[] = {
      {"notes of the action context", [&] { notes->mChainContextTypeID = 2; }, &action, "notes", true},
      {"notes of the data context", [&] { notes->mChainContextTypeID = 3; }, &action, "notes", false},
      {"unspecified conditional, action", [&] { conditional->mChainContextTypeID = 1; }, &action, "conditional", true},
      {"unspecified conditional, data", [] {}, &data, "conditional", true},
      {"text in data", [&] { text->mChainContextTypeID = 3; }, &data, "text", true},
      {"text in action", [] {}, &action, "text", false},
      {"unspecified text in action", [&] { text->mChainContextTypeID = 1; }, &action, "text", true},
      {"missing node", [] {}, &action, "nothing", false},
      {"unspecified context, any node", [] {}, &unspecified, "text", true},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(c.context->IsNodeAllowed(handle, DlgResId(c.node)), c.allowed) << c.what;
    // Joining follows the node rule, except that the unspecified context allows every join.
    EXPECT_EQ(c.context->CanJoinB(handle, DlgResId("start"), DlgResId(c.node)), c.context == &unspecified || c.allowed)
        << c.what;
  }

  // Chains: the start chain holds a text node, so only the unspecified
  // rule of each node would let it into an action chain; the walk judges
  // by flags alone.
  text->mChainContextTypeID = 1;
  EXPECT_FALSE(action.IsChainValid(handle, DlgResId("wait")));
  EXPECT_FALSE(data.IsChainValid(handle, DlgResId("wait")));
  // The unspecified context defers to the action context (the last node
  // with a kind is the marker).
  EXPECT_FALSE(unspecified.IsChainValid(handle, DlgResId("wait")));
  DlgNode* first = nullptr;
  // Asking from "start" itself returns true and gives back the "start" node.
  EXPECT_TRUE(DlgNodeChainContext::GetFirstInChain(handle, DlgResId("start"), &first));
  EXPECT_EQ(first, dlg->FindNode(DlgResId("start")));

  DlgNodeCriteria criteria;
  // The same criteria object is reused, and each call below sets its flags anew.
  action.GetNodeCriteria(criteria, handle, DlgResId("start"));
  EXPECT_EQ(criteria.mClassFlags.mFlags, 0xb);
  EXPECT_EQ(criteria.mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);
  data.GetJoinCriteriaA(handle, DlgResId("start"), criteria);
  EXPECT_EQ(criteria.mClassFlags.mFlags, 0xe);
  unspecified.GetNodeCriteria(criteria, handle, DlgObjID());
  // With no node the unspecified context gives 0xf; given "wait" it gives 0xb, the same flags the
  // action context gave.
  EXPECT_EQ(criteria.mClassFlags.mFlags, 0xf);
  unspecified.GetNodeCriteria(criteria, handle, DlgResId("wait"));
  EXPECT_EQ(criteria.mClassFlags.mFlags, 0xb);

  TakeLines();
  Dlg* dangling = new Dlg();
  ASSERT_EQ(Load("dangling", *dangling).mResult, eMetaOpDone);
  const Handle<Dlg> broken(ObjCacheMgr::GetInstance()->AddCachedObject(String("dangling.dlog"), dangling));
  // The bad chain makes the search return false, set the out node to null and print its error line
  // once.
  EXPECT_FALSE(DlgNodeChainContext::GetFirstInChain(broken, DlgResId("y"), &first));
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"Error in DlgNodeChainContext::GetFirstInChain - bad chain\n"});
  // An empty handle gives false as well.
  EXPECT_FALSE(DlgNodeChainContext::GetFirstInChain(Handle<Dlg>(), DlgResId("y"), &first));

  // Before the registry is filled, the unspecified context implies none.
  DlgNodeChainContext::GetRegistry().clear();
  EXPECT_TRUE(unspecified.IsChainValid(handle, DlgResId("wait")));
  unspecified.GetJoinCriteriaB(handle, DlgResId("wait"), criteria);
  EXPECT_EQ(criteria.mClassFlags.mFlags, 0xf);
}

} // namespace
