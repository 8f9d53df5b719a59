// The node kinds of the dialog graph: defaults and enumerations, the stored
// form of every kind against the Python writer and reader
// (Engine/Tests/oracles/dlg_nodes.py), the exchange with its lines and notes,
// line collections, the grouping nodes' child sets, the choices node, and
// note collections.
#include "dialog/model/DlgNodes.h"
#include "meta/MetaDefaultOperations.h"
#include "scene/SceneTestKit.h"
#include "support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scenetest::SceneTest;

// Fixture for the node-kind tests; tear-down sets the script-node blocking default back to false,
// so a test that turns it on cannot change nodes built in later tests.
class DlgNodeTypes : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Readers find the stored classes by their names' symbols.
    GetMetaClassDescription<DlgConditionalCase>();
    GetMetaClassDescription<DlgNodeSequence::Element>();
    GetMetaClassDescription<DlgNodeParallel::PElement>();
    GetMetaClassDescription<DlgChoice>();
    GetMetaClassDescription<DlgChoicesChildPre>();
    GetMetaClassDescription<DlgChoicesChildPost>();
    GetMetaClassDescription<DlgConditionTime>();
    GetMetaClassDescription<DlgConditionInput>();
  }
  void TearDown() override {
    SetScriptNodeBlockingDefault(false);
    SceneTest::TearDown();
  }
};

// Builds an id from the symbol of a text.
DlgObjID Id(const char* text) { return DlgObjID(Symbol(text)); }

// Makes a child of the given class with the symbol of id as its id and gives it to the set; no
// link is set.
template <class Child>
Child* AddChild(DlgChildSet& set, const char* id) {
  auto* child = new Child();
  child->mDlgObjID = Id(id);
  set.Add(child);
  return child;
}

// An enumeration member's value list, "name=value" in listed order.
std::string EnumValues(MetaClassDescription* type, const char* member) {
  // Walks the class's member list for the member named member and joins its enumeration values as
  // "name=value " in list order, trailing space included; an unknown member gives "no member".
  for (MetaMemberDescription* m = type->mpMembers; m; m = m->mpNext) {
    if (std::string(m->mpName) != member) continue;
    std::string out;
    for (MetaEnumDescription* e = m->mpEnumValues; e; e = e->mpNext)
      out += std::string(e->mpName) + "=" + std::to_string(e->mValue) + " ";
    return out;
  }
  return "no member";
}

TEST_F(DlgNodeTypes, SimpleNodesStartWithTheirDefaults) {
  const DlgNodeIdle idle;
  EXPECT_EQ(idle.mTransitionTimeOverride, 0.25f);
  EXPECT_EQ(idle.mTransitionStyleOverride, 4);
  EXPECT_EQ(idle.mIdleSlot, 1);
  EXPECT_EQ(idle.mOverrideOptionTime, DlgNodeIdle::eUseDefaults);
  EXPECT_EQ(idle.mOverrideOptionStyle, DlgNodeIdle::eUseDefaults);
  const DlgNodeJump jump;
  EXPECT_EQ(jump.mJumpTargetClass, 1);
  EXPECT_EQ(jump.mJumpBehavior, 1);
  EXPECT_EQ(jump.mVisibilityBehavior, 1);
  EXPECT_EQ(jump.mJumpToName, Symbol());
  EXPECT_EQ(jump.mJumpToLink.mDlgObjID, DlgObjID());
  // The start node's output index defaults to 10000.
  EXPECT_EQ(DlgNodeStart().m_outputIndex, 10000);
  EXPECT_EQ(DlgNodeCancelChoices().mCancelGroup, 1);
  const DlgNodeChore chore;
  EXPECT_EQ(chore.mPriority, 100);
  EXPECT_FALSE(chore.mLooping);

  // A new script node takes the default of its time; later changes leave it.
  DlgNodeScript before;
  // before was built while the default was false, so changing the default now leaves it false.
  SetScriptNodeBlockingDefault(true);
  EXPECT_TRUE(GetScriptNodeBlockingDefault());
  DlgNodeScript after;
  EXPECT_FALSE(before.mbBlocking);
  // after, built once the default is true, takes it, while its retire flag stays off.
  EXPECT_TRUE(after.mbBlocking);
  EXPECT_FALSE(after.mbExecuteOnInstanceRetire);

  // Only text nodes hold a line of their own.
  struct Case {
    // Each case makes a node of one kind through a lambda and gives how many language proxies it
    // should report.
    std::function<DlgNode*()> make;
    int count;
  } cases[] = {
      {[] { return new DlgNodeText(); }, 1},   {[] { return new DlgNodeStart(); }, 0},
      {[] { return new DlgNodeScript(); }, 0}, {[] { return new DlgNodeIdle(); }, 0},
      {[] { return new DlgNodeChore(); }, 0},  {[] { return new DlgNodeNotes(); }, 0},
  };
  for (const Case& c : cases) {
    DlgNode* node = c.make();
    std::vector<LanguageResProxy*> out;
    // The returned count and the vector's size must agree; the class name's CRC labels any
    // failure.
    EXPECT_EQ(node->CollectLangResIDs(out), c.count) << node->GetClassInfo()->mName.GetCRC();
    ASSERT_EQ(int(out.size()), c.count);
    if (auto* text = dynamic_cast<DlgNodeText*>(node)) {
      // The text node reports the address of its own proxy member.
      EXPECT_EQ(out[0], &text->mLangResProxy);
    }
    delete node;
  }

  // Enumerations carry their value lists; both jump enumerations know 3.
  MetaClassDescription* jumpType = GetMetaClassDescription<DlgNodeJump>();
  // Each expected list runs from 3 down to 1, the order in which the description's value list
  // holds them.
  EXPECT_EQ(EnumValues(jumpType, "mJumpBehavior"), "eReturn=3 eJumpExecuteAndReturn=2 eJumpAndExecute=1 ");
  EXPECT_EQ(EnumValues(jumpType, "mVisibilityBehavior"), "eReturn=3 eObeyVisibility=2 eIgnoreVisibility=1 ");
  EXPECT_EQ(EnumValues(GetMetaClassDescription<DlgNodeIdle>(), "mOverrideOptionTime"), "eOverride=2 eUseDefaults=1 ");
  EXPECT_EQ(EnumValues(GetMetaClassDescription<DlgNodeExchange::Entry>(), "mType"), "eNote=2 eLine=1 ");
}

std::map<std::string, std::string> PythonNodes() {
  // Runs the oracle in write-all mode; a nonzero exit is reported, but its output is still parsed.
  auto py = testsupport::RunPython({"Engine/Tests/oracles/dlg_nodes.py", "write-all"});
  EXPECT_EQ(py.exitCode, 0) << py.out;
  std::map<std::string, std::string> out;
  std::istringstream lines(py.out);
  // Reads whitespace-separated name and hex pairs until the text runs out, storing raw bytes by
  // name; a repeated name would replace the earlier bytes.
  for (std::string name, hex; lines >> name >> hex;) out[name] = metatest::FromHex(hex);
  return out;
}

std::string HexOf(const std::string& bytes) {
  // Hex text of a byte string, in the form the oracle's check mode reads.
  return testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST_F(DlgNodeTypes, EveryKindReadsThePythonLayoutAndWritesItBack) {
  const std::map<std::string, std::string> fixtures = PythonNodes();
  struct Case {
    // Each case names a fixture, the class description used to make, read, write and delete the
    // object, and a check on the object read.
    const char* fixture;
    MetaClassDescription* type;
    std::function<void(void*)> check;
  } cases[] = {
      {"start", GetMetaClassDescription<DlgNodeStart>(),
       [](void* o) { EXPECT_EQ(static_cast<DlgNodeStart*>(o)->m_outputIndex, 42); }},
      {"exit", GetMetaClassDescription<DlgNodeExit>(),
       [](void* o) {
         EXPECT_EQ(uint32_t(static_cast<DlgNodeExit*>(o)->mTaskID), 7u);
         EXPECT_EQ(static_cast<DlgNodeExit*>(o)->mPrev.mDlgObjID, Id("start-1"));
       }},
      {"marker", GetMetaClassDescription<DlgNodeMarker>(),
       [](void* o) { EXPECT_EQ(static_cast<DlgNodeMarker*>(o)->mName, Symbol("here")); }},
      {"notes", GetMetaClassDescription<DlgNodeNotes>(),
       [](void* o) { EXPECT_EQ(static_cast<DlgNodeNotes*>(o)->mNoteText, String("remember the door")); }},
      {"text", GetMetaClassDescription<DlgNodeText>(),
       [](void* o) {
         EXPECT_EQ(static_cast<DlgNodeText*>(o)->mLangResProxy.mID, 1234u);
         // The fixture stores context 3, and the read keeps it.
         EXPECT_EQ(static_cast<DlgNodeText*>(o)->mChainContextTypeID, 3);
       }},
      {"script", GetMetaClassDescription<DlgNodeScript>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeScript*>(o);
         EXPECT_EQ(n->mScriptText, String("print('x')"));
         EXPECT_TRUE(n->mbBlocking);
         EXPECT_TRUE(n->mbExecuteOnInstanceRetire);
       }},
      {"logic", GetMetaClassDescription<DlgNodeLogic>(),
       [](void* o) {
         EXPECT_EQ(static_cast<DlgNodeLogic*>(o)->mRule.mName, String("gate"));
         EXPECT_EQ(static_cast<DlgNodeLogic*>(o)->mRule.mAgentCategory, String("Doors"));
       }},
      {"wait", GetMetaClassDescription<DlgNodeWait>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeWait*>(o);
         ASSERT_EQ(n->mConditions.mSize, 2);
         auto* time = dynamic_cast<DlgConditionTime*>(n->mConditions[0].Get());
         ASSERT_NE(time, nullptr);
         EXPECT_EQ(time->mSeconds, 2.5f);
         EXPECT_NE(dynamic_cast<DlgConditionInput*>(n->mConditions[1].Get()), nullptr);
       }},
      {"cancel", GetMetaClassDescription<DlgNodeCancelChoices>(),
       [](void* o) { EXPECT_EQ(static_cast<DlgNodeCancelChoices*>(o)->mCancelGroup, 7); }},
      {"chore", GetMetaClassDescription<DlgNodeChore>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeChore*>(o);
         EXPECT_EQ(n->mChore.GetObjectName(), String("wave.chore"));
         EXPECT_EQ(n->mPriority, 55);
         EXPECT_TRUE(n->mLooping);
         EXPECT_EQ(n->mName, Symbol("waving"));
         EXPECT_EQ(n->mNext.mDlgObjID, Id("exit-1"));
       }},
      {"idle", GetMetaClassDescription<DlgNodeIdle>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeIdle*>(o);
         EXPECT_EQ(n->mhIdle.GetObjectName(), String("idle.chore"));
         EXPECT_EQ(n->mOverrideOptionTime, 2);
         EXPECT_EQ(n->mTransitionTimeOverride, 0.5f);
         EXPECT_EQ(n->mTransitionStyleOverride, 3);
         EXPECT_EQ(n->mIdleSlot, 2);
       }},
      {"jump", GetMetaClassDescription<DlgNodeJump>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeJump*>(o);
         EXPECT_EQ(n->mJumpToLink.mDlgObjID, Id("target-1"));
         // The jump link carries its own required context type, 3 here.
         EXPECT_EQ(n->mJumpToLink.mRequiredCCType, 3);
         EXPECT_EQ(n->mJumpToName, Symbol("far"));
         EXPECT_EQ(n->mJumpBehavior, 3);
         EXPECT_EQ(n->mhJumpToDlg.GetObjectName(), String("other.dlog"));
       }},
      {"conditional", GetMetaClassDescription<DlgNodeConditional>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeConditional*>(o);
         ASSERT_EQ(n->mCases.mChildren.mSize, 2);
         EXPECT_EQ(n->mCases.GetChild(0)->mName, Symbol("first"));
         EXPECT_EQ(n->mCases.GetChild(1)->mLink.mDlgObjID, Id("chain-2"));
       }},
      {"sequence", GetMetaClassDescription<DlgNodeSequence>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeSequence*>(o);
         ASSERT_EQ(n->mElements.mChildren.mSize, 1);
         auto* e = static_cast<DlgNodeSequence::Element*>(n->mElements.GetChild(0).Get());
         EXPECT_EQ(e->mRepeat, 4);
         EXPECT_EQ(e->mPlayPosition, 3);
         EXPECT_EQ(n->mPlaybackMode, 2);
         EXPECT_EQ(n->mLifetimeMode, 1);
         EXPECT_EQ(n->mElemUseCriteria.mClassIDs.size(), 2u);
       }},
      {"parallel", GetMetaClassDescription<DlgNodeParallel>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeParallel*>(o);
         ASSERT_EQ(n->mPElements.mChildren.mSize, 2);
         EXPECT_EQ(n->mPElements.GetChild(1)->mDlgObjID, Id("pel-2"));
       }},
      {"exchange", GetMetaClassDescription<DlgNodeExchange>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeExchange*>(o);
         EXPECT_EQ(n->mPriority, 0.5f);
         EXPECT_EQ(n->mhChore.GetObjectName(), String("talk.chore"));
         ASSERT_EQ(n->mEntries.mSize, 3);
         ASSERT_NE(n->mpNotes, nullptr);
         ASSERT_NE(n->mpLines, nullptr);
         // The exchange's note generator stands at 4, and notes 1 and 3 exist.
         EXPECT_EQ(n->mpNotes->miNextUniqueID, 4);
         ASSERT_NE(n->mpNotes->GetNote(1), nullptr);
         EXPECT_EQ(n->mpNotes->GetNote(1)->mEntries.mSize, 1);
         EXPECT_NE(n->mpNotes->GetNote(3), nullptr);
         EXPECT_EQ(n->mpLines->miNextUniqueID, 6);
         ASSERT_NE(n->mpLines->GetLine(5), nullptr);
         EXPECT_EQ(n->mpLines->GetLine(5)->mLangResProxy.mID, 1005u);
       }},
      {"exchange-lines", GetMetaClassDescription<DlgNodeExchange>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeExchange*>(o);
         // This fixture stores lines but no notes, so no notes collection is made.
         EXPECT_EQ(n->mpNotes, nullptr);
         ASSERT_NE(n->mpLines, nullptr);
         EXPECT_EQ(n->mpLines->mLines.size(), 1u);
       }},
      {"choices", GetMetaClassDescription<DlgNodeChoices>(),
       [](void* o) {
         auto* n = static_cast<DlgNodeChoices*>(o);
         ASSERT_EQ(n->mChoices.mChildren.mSize, 2);
         auto* yes = static_cast<DlgChoice*>(n->mChoices.GetChild(0).Get());
         EXPECT_EQ(yes->mName, Symbol("yes"));
         ASSERT_EQ(yes->mConditions.mSize, 1);
         EXPECT_EQ(yes->mConditions[0]->mDlgObjID, Id("cond-3"));
         // The pre-choice accessor returns the first child of the pre-choices set, which here
         // links to chain-8.
         ASSERT_NE(n->GetPreChoice().Get(), nullptr);
         EXPECT_EQ(n->GetPreChoice()->mLink.mDlgObjID, Id("chain-8"));
         ASSERT_NE(n->GetPostChoice().Get(), nullptr);
       }},
      {"lines", GetMetaClassDescription<DlgLineCollection>(),
       [](void* o) { EXPECT_EQ(static_cast<DlgLineCollection*>(o)->mLines.size(), 2u); }},
      {"note-collection", GetMetaClassDescription<NoteCollection>(),
       [](void* o) {
         auto* notes = static_cast<NoteCollection*>(o);
         EXPECT_EQ(notes->mNotes.size(), 2u);
         ASSERT_NE(notes->GetNote(3), nullptr);
         EXPECT_EQ(notes->GetNote(3)->mName, String("n3"));
       }},
  };
  std::string written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ASSERT_TRUE(fixtures.count(c.fixture));
    // Each object is made and later deleted through its class description, so the checks cast the
    // raw pointer back to the known class.
    void* object = c.type->New();
    const metatest::ReadOutcome outcome = metatest::ReadRoot(fixtures.at(c.fixture), object, c.type);
    EXPECT_EQ(outcome.mResult, eMetaOpDone);
    EXPECT_EQ(outcome.mFlags & MetaStream::kFlagError, 0u);
    c.check(object);
    // Rewrites every object as a "name hex" line for the oracle to compare against its own layout.
    written += std::string(c.fixture) + " " + HexOf(metatest::WriteRoot(object, c.type)) + "\n";
    c.type->Delete(object);
  }
  // check-all reads those lines from its input and prints "name ok" for each match, so the
  // expected text lists every fixture in case order.
  auto py = testsupport::RunPython({"Engine/Tests/oracles/dlg_nodes.py", "check-all"}, {}, written);
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.fixture) + " ok\n";
  EXPECT_EQ(py.out, expected);
}

TEST_F(DlgNodeTypes, ExchangesKeepTheirCollectionsAndEntriesInStep) {
  DlgNodeExchange fresh;
  // A fresh exchange has priority 9900, no collections and neither collection bit set.
  EXPECT_EQ(fresh.mPriority, 9900.0f);
  EXPECT_EQ(fresh.mpNotes, nullptr);
  EXPECT_EQ(fresh.mpLines, nullptr);
  EXPECT_EQ(fresh.mFlags.mFlags & 0x3, 0);
  EXPECT_EQ(fresh.mEntries.mSize, 0);
  std::vector<LanguageResProxy*> proxies;
  EXPECT_EQ(fresh.CollectLangResIDs(proxies), 0);
  // Asking for a line makes the collection.
  EXPECT_EQ(fresh.GetLine(1).Get(), nullptr);
  EXPECT_NE(fresh.mpLines, nullptr);
  EXPECT_EQ(fresh.mFlags.mFlags & 0x2, 0x2);

  // Lines 3 and 5, no note 1: the note entry goes, the lines stay in order.
  DlgNodeExchange node;
  node.mEntries.Append({3, DlgNodeExchange::Entry::eLine});
  node.mEntries.Append({1, DlgNodeExchange::Entry::eNote});
  node.mEntries.Append({5, DlgNodeExchange::Entry::eLine});
  node.mEntries.Append({4, 7}); // another type stays
  for (int id : {5, 3, 9}) {
    DlgLine& line = node.GetLines()->mLines[id];
    line.miUniqueID = id;
    line.mLangResProxy.mID = uint32_t(100 + id);
  }
  // AddNote gives id 1 in a fresh collection; removing that note leaves the note entry pointing at
  // nothing.
  node.GetNotes()->AddNote();     // note 1 exists ...
  node.GetNotes()->RemoveNote(1); // ... until removed
  node.RemoveDanglingEntries();
  ASSERT_EQ(node.mEntries.mSize, 3);
  EXPECT_EQ(node.mEntries[0].mID, 3);
  EXPECT_EQ(node.mEntries[1].mID, 5);
  EXPECT_EQ(node.mEntries[2].mType, 7);
  DCArray<int32_t> ids;
  ids.Append(-1);
  // Appends the ids of line entries after what ids already held and returns how many it added: 2,
  // so the size becomes 3 with -1 kept first.
  EXPECT_EQ(node.GetEntryIndices(DlgNodeExchange::Entry::eLine, ids), 2);
  ASSERT_EQ(ids.mSize, 3);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(ids[2], 5);
  // No note entries remain, so nothing is appended.
  EXPECT_EQ(node.GetEntryIndices(DlgNodeExchange::Entry::eNote, ids), 0);
  // The proxies come in line-id order.
  EXPECT_EQ(node.CollectLangResIDs(proxies), 3);
  ASSERT_EQ(proxies.size(), 3u);
  EXPECT_EQ(proxies[0]->mID, 103u);
  EXPECT_EQ(proxies[2]->mID, 109u);

  // A copy owns copies of the collections.
  {
    DlgNodeExchange copy(node);
    ASSERT_NE(copy.mpLines, nullptr);
    // The copy holds its own line and note collections, not the source's pointers.
    EXPECT_NE(copy.mpLines, node.mpLines);
    EXPECT_NE(copy.mpNotes, node.mpNotes);
    EXPECT_EQ(copy.mpLines->mLines.size(), 3u);
  }

  // Written with an empty notes collection, the collection goes and its bit
  // is clear: the reader makes none.
  const std::string bytes = metatest::WriteRoot(node);
  EXPECT_EQ(node.mpNotes, nullptr);
  EXPECT_EQ(node.mFlags.mFlags & 0x3, 0x2);
  DlgNodeExchange back;
  EXPECT_EQ(metatest::ReadRoot(bytes, back).mResult, eMetaOpDone);
  EXPECT_EQ(back.mpNotes, nullptr);
  ASSERT_NE(back.mpLines, nullptr);
  EXPECT_EQ(back.mpLines->mLines.size(), 3u);
  EXPECT_EQ(back.mEntries.mSize, 3);

  // An emptied line collection is dropped with its entries when written.
  node.RemoveAllLines(false);
  EXPECT_NE(node.mpLines, nullptr);
  EXPECT_EQ(node.mpLines->miNextUniqueID, 1);
  ASSERT_EQ(node.mEntries.mSize, 1); // the entry of another type
  node.mEntries.Append({3, DlgNodeExchange::Entry::eLine});
  // Writing deletes the empty lines collection, clears bit 0x2 and drops the dangling line entry,
  // leaving one entry.
  const std::string noLines = metatest::WriteRoot(node);
  EXPECT_EQ(node.mpLines, nullptr);
  EXPECT_EQ(node.mFlags.mFlags & 0x2, 0);
  EXPECT_EQ(node.mEntries.mSize, 1);
  DlgNodeExchange backAgain;
  backAgain.GetLines()->mLines[8].miUniqueID = 8; // what a reader held goes
  EXPECT_EQ(metatest::ReadRoot(noLines, backAgain).mResult, eMetaOpDone);
  EXPECT_EQ(backAgain.mpLines, nullptr);
  EXPECT_EQ(backAgain.mFlags.mFlags & 0x3, 0);

  // Deleting the collections clears their bits.
  node.GetNotes();
  // RemoveAllNotes(true) deletes the collection itself, so the pointer becomes null and bit 0x1
  // clears.
  node.RemoveAllNotes(true);
  EXPECT_EQ(node.mpNotes, nullptr);
  EXPECT_EQ(node.mFlags.mFlags & 0x1, 0);

  // A line count past the bytes left: the stream's error flag, 0, and the
  // node keeps what was read.
  std::string inflated = bytes;
  const std::string count("\x03\x00\x00\x00\x03\x00\x00\x00", 8); // map count, then key 3
  // rfind takes the last match in the bytes written before the lines were removed.
  const size_t at = inflated.rfind(count);
  ASSERT_NE(at, std::string::npos);
  // Byte 3 is the count's high byte in little-endian order, so the count 3 becomes 0x7F000003, far
  // more than the bytes left.
  inflated[at + 3] = 0x7F;
  DlgNodeExchange refused;
  const metatest::ReadOutcome outcome = metatest::ReadRoot(inflated, refused);
  EXPECT_EQ(outcome.mResult, eMetaOpFailed);
  EXPECT_NE(outcome.mFlags & MetaStream::kFlagError, 0u);
  // The three entries read before the lines remain, and the lines collection exists but stays
  // empty.
  EXPECT_EQ(refused.mEntries.mSize, 3);
  ASSERT_NE(refused.mpLines, nullptr);
  EXPECT_TRUE(refused.mpLines->mLines.empty());
}

TEST_F(DlgNodeTypes, LineCollectionsFindByKeyClearAndCompareLineByLine) {
  DlgLineCollection lines;
  for (int id : {2, 6}) {
    lines.mLines[id].miUniqueID = id;
    lines.mLines[id].mLangResProxy.mID = uint32_t(id * 10);
  }
  lines.miNextUniqueID = 7;
  // GetLine matches the key exactly: 4 lies between 2 and 6 yet finds nothing, and 7, the next id
  // to hand out, is not a line yet.
  EXPECT_EQ(lines.GetLine(4), nullptr); // between two ids: not the neighbour
  EXPECT_EQ(lines.GetLine(7), nullptr);
  ASSERT_NE(lines.GetLine(6), nullptr);
  EXPECT_EQ(lines.GetLine(6)->mLangResProxy.mID, 60u);
  // A default line has unique id -1.
  EXPECT_EQ(DlgLine().miUniqueID, -1);

  DlgLineCollection back;
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(lines), back).mResult, eMetaOpDone);
  // The generator value 7 survives the round trip.
  EXPECT_EQ(back.miNextUniqueID, 7);
  MetaClassDescription* mapType = GetMetaClassDescription<Map<int32_t, DlgLine, std::less<int32_t>>>();
  EXPECT_NE(mapType->mFlags & MetaFlag_Container, 0u);
  // Runs the equivalence meta operation on the map with b as the other side and returns the equal
  // flag it sets.
  auto equal = [&](Map<int32_t, DlgLine, std::less<int32_t>>& a, const Map<int32_t, DlgLine, std::less<int32_t>>& b) {
    EquivalenceRecord record{false, &b};
    PerformMetaOperation(&a, mapType, nullptr, eMetaOperation_Equivalence, &record);
    return record.mbEqual;
  };
  EXPECT_TRUE(equal(back.mLines, lines.mLines));
  // A different proxy id in one line makes the maps unequal; once it is restored, a different
  // unique id does too.
  back.mLines[6].mLangResProxy.mID = 61;
  EXPECT_FALSE(equal(back.mLines, lines.mLines));
  back.mLines[6].mLangResProxy.mID = 60;
  back.mLines[6].miUniqueID = 5;
  EXPECT_FALSE(equal(back.mLines, lines.mLines));

  // Clear empties the map and resets the generator to 1.
  lines.Clear();
  EXPECT_TRUE(lines.mLines.empty());
  EXPECT_EQ(lines.miNextUniqueID, 1);
}

TEST_F(DlgNodeTypes, GroupingNodesOwnOneNamedSetAndCopiesOwnTheirs) {
  DlgNodeSequence sequence;
  EXPECT_EQ(sequence.mPlaybackMode, 1);
  EXPECT_EQ(sequence.mLifetimeMode, 3);
  // A sequence owns exactly one set, named "elements".
  ASSERT_EQ(sequence.mChildSets.size(), 1u);
  EXPECT_EQ(sequence.mChildSets.begin()->first, Symbol("elements"));
  const DlgNodeSequence::Element element;
  EXPECT_EQ(element.mRepeat, DlgNodeSequence::Element::eOne);
  EXPECT_EQ(element.mPlayPosition, DlgNodeSequence::Element::eUnspecified);

  DlgNodeParallel parallel;
  AddChild<DlgNodeParallel::PElement>(parallel.mPElements, "p1");
  AddChild<DlgNodeParallel::PElement>(parallel.mPElements, "p2");
  Symbol setName;
  int index = -1;
  EXPECT_NE(parallel.FindChild(Id("p2"), setName, &index).Get(), nullptr);
  // The parallel node's set is named "pelements", and p2 sits at index 1.
  EXPECT_EQ(setName, Symbol("pelements"));
  EXPECT_EQ(index, 1);

  DlgNodeConditional conditional;
  for (DlgNode* node : std::initializer_list<DlgNode*>{&sequence, &parallel, &conditional}) {
    DCArray<Ptr<DlgChildSet>> sets;
    // CollectChildSets appends the main set and returns the total size, so repeated calls on one
    // array give 1, 2, 3.
    EXPECT_EQ(node->CollectChildSets(sets), 1);
    EXPECT_EQ(sets[0].Get(), node->GetChildSet().Get());
    EXPECT_EQ(node->CollectChildSets(sets), 2);
    EXPECT_EQ(node->CollectChildSets(sets), 3);
  }

  // A copy owns copies of the children and names its own set; either may
  // go first (the address sanitizer sees a double delete or a leak).
  for (int sourceFirst : {0, 1}) {
    auto* source = new DlgNodeConditional();
    for (const char* id : {"c1", "c2", "c3"}) AddChild<DlgConditionalCase>(source->mCases, id);
    auto* copy = new DlgNodeConditional(*source);
    ASSERT_EQ(copy->mCases.mChildren.mSize, 3);
    // The copy's children are new objects that keep the same ids.
    EXPECT_NE(copy->mCases.GetChild(0).Get(), source->mCases.GetChild(0).Get());
    EXPECT_EQ(copy->mCases.GetChild(2)->mDlgObjID, Id("c3"));
    // The copy's map entry points at the copy's own mCases, not the source's.
    EXPECT_EQ(copy->mChildSets.begin()->second.Get(), copy->GetChildSet().Get());
    // Deleting in both orders shows that neither node frees children or sets that the other holds.
    delete (sourceFirst ? source : copy);
    delete (sourceFirst ? copy : source);
  }
}

TEST_F(DlgNodeTypes, ChoicesHoldThreeSetsAndTheirFirstPreAndPostChildren) {
  DlgNodeChoices choices;
  // The choices kind is 1, with type flags 0x61.
  EXPECT_EQ(choices.GetType(), 1);
  EXPECT_EQ(choices.GetTypeFlags().mFlags, 0x61);
  ASSERT_EQ(choices.mChildSets.size(), 3u);
  // Each named map entry points at the node's own member set.
  EXPECT_EQ(choices.mChildSets.FindValue(Symbol("choices"))->Get(), &choices.mChoices);
  EXPECT_EQ(choices.mChildSets.FindValue(Symbol("pre-choices"))->Get(), &choices.mPreChoice);
  EXPECT_EQ(choices.mChildSets.FindValue(Symbol("post-choices"))->Get(), &choices.mPostChoice);
  // The main set is the "choices" set.
  EXPECT_EQ(choices.GetChildSet().Get(), &choices.mChoices);
  EXPECT_EQ(choices.GetPreChoice().Get(), nullptr);
  EXPECT_EQ(choices.GetPostChoice().Get(), nullptr);

  DCArray<Ptr<DlgChildSet>> sets;
  sets.Append(nullptr);
  sets.Append(nullptr);
  // The sets are appended after the two nulls in the order pre, choices, post, and the call
  // returns the new size 5.
  EXPECT_EQ(choices.CollectChildSets(sets), 5);
  EXPECT_EQ(sets[2].Get(), &choices.mPreChoice);
  EXPECT_EQ(sets[3].Get(), &choices.mChoices);
  EXPECT_EQ(sets[4].Get(), &choices.mPostChoice);

  DlgChoicesChildPre* first = AddChild<DlgChoicesChildPre>(choices.mPreChoice, "pre1");
  AddChild<DlgChoicesChildPre>(choices.mPreChoice, "pre2");
  // GetPreChoice gives the first child added, not the latest one.
  EXPECT_EQ(choices.GetPreChoice().Get(), first);
  EXPECT_EQ(DlgChoicesChildPre().GetLabel(), String("Pre Choice:"));
  EXPECT_EQ(DlgChoicesChildPost().GetType(), 102);
  EXPECT_EQ(choices.mPreChoice.GetChildDescription(), GetMetaClassDescription<DlgChoicesChildPre>());

  // A choice stores its child part, then its conditions; a reader takes
  // each class from its key, whatever set holds it.
  auto* choice = AddChild<DlgChoice>(choices.mChoices, "yes");
  choice->mLink.mDlgObjID = Id("after-yes");
  auto* time = new DlgConditionTime();
  time->mSeconds = 4.0f;
  choice->Add(time);
  // A post child placed in the choices set is stored under its own key and read back as that
  // class.
  AddChild<DlgChoicesChildPost>(choices.mChoices, "odd one");
  DlgNodeChoices back;
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(choices), back).mResult, eMetaOpDone);
  ASSERT_EQ(back.mChoices.mChildren.mSize, 2);
  auto* readChoice = dynamic_cast<DlgChoice*>(back.mChoices.GetChild(0).Get());
  ASSERT_NE(readChoice, nullptr);
  EXPECT_EQ(readChoice->mLink.mDlgObjID, Id("after-yes"));
  ASSERT_EQ(readChoice->mConditions.mSize, 1);
  EXPECT_EQ(static_cast<DlgConditionTime*>(readChoice->mConditions[0].Get())->mSeconds, 4.0f);
  EXPECT_NE(dynamic_cast<DlgChoicesChildPost*>(back.mChoices.GetChild(1).Get()), nullptr);
  EXPECT_EQ(back.mPreChoice.mChildren.mSize, 2);

  // A copy owns copies and names its own sets.
  DlgNodeChoices copy(back);
  // The copy holds new children, and a choice's conditions are copied with it.
  EXPECT_NE(copy.mChoices.GetChild(0).Get(), back.mChoices.GetChild(0).Get());
  EXPECT_EQ(copy.mChildSets.FindValue(Symbol("post-choices"))->Get(), &copy.mPostChoice);
  EXPECT_EQ(static_cast<DlgChoice*>(copy.mChoices.GetChild(0).Get())->mConditions.mSize, 1);
}

TEST_F(DlgNodeTypes, NoteCollectionsHandOutIdsCopyAndStore) {
  NoteCollection notes;
  // Ids start at 1 and rise by one with each note.
  EXPECT_EQ(notes.AddNote(), 1);
  Note* second = nullptr;
  // AddNote can also pass the new note back through the out pointer.
  EXPECT_EQ(notes.AddNote(&second), 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->miUniqueID, 2);
  EXPECT_EQ(notes.GetNote(2), second);
  EXPECT_EQ(notes.GetNote(3), nullptr);
  // Removing a missing id returns false and leaves the count at 2.
  EXPECT_FALSE(notes.RemoveNote(3));
  EXPECT_EQ(notes.mNotes.size(), 2u);
  auto* entry = new Note::Entry();
  entry->mCategory = "Bug";
  second->AddEntry(entry);
  // Category matching ignores case: "bUG" finds "Bug".
  EXPECT_TRUE(notes.HasEntryCategory("bUG"));
  EXPECT_FALSE(notes.HasEntryCategory("idea"));

  Set<int32_t> ids;
  ids.insert(9);
  // With false the ids are added to what the set held, keeping 9 and giving 1, 2, 9; with true the
  // set is cleared first, leaving 1 and 2.
  notes.CollectNoteIDs(ids, false);
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{1, 2, 9}));
  notes.CollectNoteIDs(ids, true);
  EXPECT_EQ(ids.size(), 2u);

  const NoteCollection& self = notes;
  notes = self; // itself: nothing changes
  EXPECT_EQ(notes.GetNote(2), second);
  NoteCollection copy(notes);
  // The copy holds new notes with their entries and copies the generator value 3.
  EXPECT_NE(copy.GetNote(2), second);
  EXPECT_EQ(copy.GetNote(2)->mEntries.mSize, 1);
  EXPECT_EQ(copy.miNextUniqueID, 3);

  // Empty, it stores its generator and the count 0.
  NoteCollection empty;
  // An empty collection still writes its generator, 5 here, and a count of 0.
  empty.miNextUniqueID = 5;
  NoteCollection emptyBack;
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(empty), emptyBack).mResult, eMetaOpDone);
  EXPECT_EQ(emptyBack.miNextUniqueID, 5);
  EXPECT_TRUE(emptyBack.mNotes.empty());

  const std::string bytes = metatest::WriteRoot(notes);
  NoteCollection back;
  EXPECT_EQ(metatest::ReadRoot(bytes, back).mResult, eMetaOpDone);
  EXPECT_EQ(back.mNotes.size(), 2u);
  EXPECT_EQ(back.miNextUniqueID, 3);
  EXPECT_EQ(back.GetNote(2)->mEntries[0]->mCategory, String("Bug"));
  // A note count past the bytes left reads no note.
  std::string inflated = bytes;
  // The generator's block (its size 8, next id 3), then the count 2.
  const std::string count("\x08\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00", 12);
  // Points at the count, 8 bytes past the match; if the pattern is missing, find gives npos and at
  // becomes npos + 8, which the next line rejects.
  const size_t at = inflated.find(count) + 8;
  ASSERT_NE(at, std::string::npos + 8);
  // Raises the count's high byte, so 2 becomes 0x7F000002, more notes than the bytes left can
  // hold.
  inflated[at + 3] = 0x7F;
  NoteCollection refused;
  const metatest::ReadOutcome outcome = metatest::ReadRoot(inflated, refused);
  EXPECT_EQ(outcome.mResult, eMetaOpFailed);
  // The read fails and keeps no note.
  EXPECT_TRUE(refused.mNotes.empty());

  notes.Clear();
  EXPECT_TRUE(notes.mNotes.empty());
  // Clear also resets the generator, so the next note gets id 1 again.
  EXPECT_EQ(notes.AddNote(), 1);
}

} // namespace
