// The dialog model's objects: ids (order, hash, renewal over whole trees),
// links and chain heads, the node, child and child-set bases and their
// lookups, the type registries with their factories and prototypes,
// visibility conditions and object properties in streams and copies,
// condition sets, node criteria and instance creators.
#include "dialog/model/DlgNodes.h"
#include "language/LanguageResProxy.h"
#include "meta/MetaDefaultOperations.h"
#include "scene/SceneTestKit.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using scenetest::SceneTest;

// Fixture for every test in this file; tear-down empties the dialog class registries and the
// condition creator table, so a registration or creator from one test never reaches the next.
class DlgModel : public SceneTest {
protected:
  void SetUp() override {
    SceneTest::SetUp();
    // Readers find the stored classes by their names' symbols.
    GetMetaClassDescription<DlgConditionalCase>();
    GetMetaClassDescription<DlgNodeSequence::Element>();
    GetMetaClassDescription<DlgConditionTime>();
    GetMetaClassDescription<DlgConditionInput>();
    GetMetaClassDescription<DlgConditionRule>();
  }
  void TearDown() override {
    ClearDlgClassRegistries();
    DlgInstanceFactories::Get().Clear();
    SceneTest::TearDown();
  }
};

// Builds an id straight from a raw 64-bit symbol value, so a test can choose the exact high and
// low words without hashing a string.
DlgObjID Id(uint64_t value) { return DlgObjID(Symbol(value)); }

// Makes a child of the given class with the symbol of id as its id, points its link at the symbol
// of link unless link is null, and hands the child to the set.
template <class Child>
Child* AddChild(DlgChildSet& set, const char* id, const char* link) {
  auto* child = new Child();
  child->mDlgObjID = DlgObjID(Symbol(id));
  if (link) child->mLink.mDlgObjID = DlgObjID(Symbol(link));
  set.Add(child);
  return child;
}

TEST_F(DlgModel, IdsCompareOrderAndHashByTheirTwoWords) {
  // The null id is the symbol of the end marker, not 0 (python's CRC-64).
  auto py = testsupport::RunPython({"Engine/Tests/oracles/crc64.py"}, {}, "5f2a5f2a2a5f546865456e645f2a2a5f2a5f\n");
  ASSERT_EQ(py.exitCode, 0) << py.out;
  char hex[17];
  // Formats the null id's 64-bit CRC as 16 lowercase, zero-padded hex digits, matching the form of
  // the oracle's text.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(DlgObjID().mID.GetCRC()));
  // The oracle prints the digest as the 16 characters starting at offset 17 of its output.
  EXPECT_EQ(py.out.substr(17, 16), hex);
  // The default id and the id of an empty string differ; only the latter has a CRC of 0, as the
  // next line checks.
  EXPECT_NE(DlgObjID(), DlgObjID(String("")));
  EXPECT_EQ(DlgObjID(String("")).mID.GetCRC(), 0u);
  // Ids made from strings ignore case, so "Start" and "START" give one id.
  EXPECT_EQ(DlgObjID(String("Start")), DlgObjID(String("START")));

  const DlgObjIDLess less;
  const DlgObjID topBitHigh = Id(0x8000000000000000ull);
  const DlgObjID allButTopHigh = Id(0x7FFFFFFFFFFFFFFFull);
  // The order compares the 64-bit values unsigned: 0x7FFFFFFFFFFFFFFF sorts before
  // 0x8000000000000000, which a signed comparison would reverse.
  EXPECT_TRUE(less(allButTopHigh, topBitHigh));
  EXPECT_FALSE(less(topBitHigh, allButTopHigh));
  // The order is strict: an id is never less than itself.
  EXPECT_FALSE(less(topBitHigh, topBitHigh));

  // The hash is the low word; equality still needs both.
  const DlgObjIDHash hash;
  EXPECT_EQ(hash(Id(0x12345678ABCDEF01ull)), size_t(0xABCDEF01u));
  // 0x100000007 and 7 share the low word 7, so they hash alike, but the next line shows they stay
  // unequal.
  EXPECT_EQ(hash(Id(0x1ull << 32 | 7)), hash(Id(7)));
  EXPECT_NE(Id(0x1ull << 32 | 7), Id(7));

  // A state key is the id's symbol with the text appended: here the symbol of 42 concatenated with
  // "vis died off".
  EXPECT_EQ(MakeDlgStateKey(Id(42), "vis died off"), Symbol(uint64_t(42)).Concat("vis died off"));
}

TEST_F(DlgModel, RenewingIdsReachesEveryOwnerAndLeavesLinksAlone) {
  // Builds one conditional node with an id, prev and next links, a named visibility rule and two
  // cases, of which only the first links anywhere.
  auto build = [] {
    auto* node = new DlgNodeConditional();
    node->mDlgObjID = DlgObjID(String("cond"));
    node->mPrev.mDlgObjID = DlgObjID(String("before"));
    node->mNext.mDlgObjID = DlgObjID(String("after"));
    node->mVisCond.GetRule()->mName = "shown";
    AddChild<DlgConditionalCase>(node->mCases, "case a", "chain a");
    AddChild<DlgConditionalCase>(node->mCases, "case b", nullptr);
    return node;
  };
  DlgNodeConditional* first = build();
  DlgNodeConditional* second = build();
  // The second tree differs only in its root id, so after renewal both trees must yield identical
  // id lists.
  second->mDlgObjID = DlgObjID(String("other"));
  MetaClassDescription* type = GetMetaClassDescription<DlgNodeConditional>();
  for (DlgNodeConditional* node : {first, second})
    EXPECT_EQ(PerformMetaOperation(node, type, nullptr, eMetaOperation_ClearDlgObjIDs, nullptr), eMetaOpDone);

  const DlgObjID zero(String(""));
  EXPECT_EQ(first->mDlgObjID, zero);
  // Prev and next are links to other nodes, not ids this node owns, so renewal keeps them.
  EXPECT_EQ(first->mPrev.mDlgObjID, DlgObjID(String("before")));
  EXPECT_EQ(first->mNext.mDlgObjID, DlgObjID(String("after")));
  for (Ptr<DlgChild>& child : first->mCases.mChildren) EXPECT_EQ(child->mDlgObjID, zero);
  EXPECT_EQ(first->mCases.GetChild(0)->mLink.mDlgObjID, DlgObjID(String("chain a")));
  // The second case was built without a link, so its link still holds the default id.
  EXPECT_EQ(first->mCases.GetChild(1)->mLink.mDlgObjID, DlgObjID());
  DCArray<DlgObjID> a, b;
  first->CollectIDs(a, true);
  second->CollectIDs(b, true);
  // Three ids come back: the node's own and its two cases', all renewed to the zero id in both
  // trees.
  ASSERT_EQ(a.mSize, 3);
  for (int i = 0; i < a.mSize; ++i) EXPECT_EQ(a[i], b[i]);

  // A wait node's conditions are renewed through their own classes.
  DlgNodeWait wait;
  auto* time = new DlgConditionTime();
  time->mDlgObjID = DlgObjID(String("t"));
  wait.Add(time);
  // The wait node holds its time condition in a condition list, and renewal still reaches it.
  PerformMetaOperation(&wait, GetMetaClassDescription<DlgNodeWait>(), nullptr, eMetaOperation_ClearDlgObjIDs, nullptr);
  EXPECT_EQ(time->mDlgObjID, zero);

  // A chain head built with true starts with the zero id, one built with false keeps the default
  // id, and either way its link is the default id.
  EXPECT_EQ(DlgChainHead(true).mDlgObjID, zero);
  EXPECT_EQ(DlgChainHead(false).mDlgObjID, DlgObjID());
  EXPECT_EQ(DlgChainHead(true).mLink.mDlgObjID, DlgObjID());
  delete first;
  delete second;
}

TEST_F(DlgModel, FactoriesPostLoadAndRegistriesKeepStartUpOrder) {
  RegisterDlgClasses();
  const DCArray<Ptr<DlgNodeClassInfo>>& nodes = DlgNodeClassInfo::GetRegistry();
  const DCArray<Ptr<DlgChildClassInfo>>& children = DlgChildClassInfo::GetRegistry();
  // The expected registry order of node kind numbers is not numeric, so the test checks start-up
  // order rather than sorting.
  const std::vector<int> nodeOrder = {15, 1, 2, 3, 4, 5, 6, 7, 8, 14, 17, 9, 10, 16, 11, 12, 13};
  const std::vector<int> childOrder = {100, 101, 102, 104, 103, 107};
  ASSERT_EQ(nodes.mSize, int(nodeOrder.size()));
  ASSERT_EQ(children.mSize, int(childOrder.size()));
  // The chain-context type each kind's new node settles on.
  const std::map<int, int> contextType = {{1, 2},  {2, 1},  {3, 2},  {4, 2},  {5, 2},  {6, 2},  {7, 1},  {8, 2}, {9, 2},
                                          {10, 1}, {11, 1}, {12, 3}, {13, 2}, {14, 1}, {15, 2}, {16, 1}, {17, 2}};
  for (int i = 0; i < nodes.mSize; ++i) {
    DlgNodeClassInfo& info = *nodes[i];
    SCOPED_TRACE(info.mType);
    EXPECT_EQ(info.mType, nodeOrder[size_t(i)]);
    // Each record's prototype reports the record's own kind and points back to that same record.
    EXPECT_EQ(info.mpPrototype->GetType(), info.mType);
    EXPECT_EQ(info.mpPrototype->GetClassInfo().Get(), &info);
    EXPECT_EQ(info.mTypeFlags.mFlags, info.mpPrototype->GetTypeFlags().mFlags);
    EXPECT_EQ(info.mpPrototype->mChainContextTypeID, 1); // prototypes are never post-loaded
    Ptr<DlgNode> made;
    // The factory fills a Ptr passed by reference; the test deletes the made node through Get at
    // the end of each pass.
    info.mpFactory->Create(made);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetType(), info.mType);
    // A factory-made node settles on its context from the table (kind 12 on 3, kind 2 on 1), while
    // its prototype stays at 1.
    EXPECT_EQ(made->mChainContextTypeID, contextType.at(info.mType));
    // Both the prev and the next link require the node's own context type.
    EXPECT_EQ(made->mPrev.mRequiredCCType, made->mChainContextTypeID);
    EXPECT_EQ(made->mNext.mRequiredCCType, made->mChainContextTypeID);
    delete made.Get();
  }
  for (int i = 0; i < children.mSize; ++i) {
    EXPECT_EQ(children[i]->mType, childOrder[size_t(i)]);
    EXPECT_EQ(children[i]->mpPrototype->GetClassInfo().Get(), children[i].Get());
  }
  // Name lookup ignores case: "exchange" finds the record named "Exchange", whose flags are 0x51.
  EXPECT_EQ(DlgNodeClassInfo::FindByName(Symbol("Text"))->mTypeFlags.mFlags, 0x54);
  EXPECT_EQ(DlgNodeClassInfo::FindByName(Symbol("exchange"))->mTypeFlags.mFlags, 0x51);
  EXPECT_EQ(DlgNodeClassInfo::FindByType(7)->mTypeFlags.mFlags, 0x02);
  // No kind 18 is registered, so the lookup gives null rather than a new record.
  EXPECT_EQ(DlgNodeClassInfo::FindByType(18), nullptr);
  Ptr<DlgNodeClassInfo> exchange = DlgNodeClassInfo::FindByType(4);
  EXPECT_EQ(exchange->mName, Symbol("Exchange"));
  // Lookups hand back the same record each time, so the two Ptrs compare equal.
  EXPECT_EQ(DlgNodeClassInfo::FindByType(4), exchange);
  // Kind 105 is not in the child registry, yet a folder child's own record names it with owner 19.
  EXPECT_EQ(DlgChildClassInfo::FindByType(105), nullptr);
  EXPECT_EQ(DlgFolderChild().GetClassInfo()->mType, 105);
  EXPECT_EQ(DlgFolderChild().GetClassInfo()->mOwnerType, 19);
  EXPECT_EQ(std::string(DlgFolderChild().GetLabel().c_str()), "Chain:");
  EXPECT_EQ(std::string(DlgNodeParallel::PElement().GetLabel().c_str()), "Element:");

  // A node read with type 1 keeps it; post-load never changes 2 or 3.
  DlgNodeText read;
  // A default-built node starts at context 1.
  EXPECT_EQ(read.mChainContextTypeID, 1);
  read.mChainContextTypeID = 2;
  // PostLoad leaves the context 2 that was set as if read.
  read.PostLoad();
  EXPECT_EQ(read.mChainContextTypeID, 2);

  // Shutdown empties both; a second start-up registers each kind once.
  ClearDlgClassRegistries();
  // The references taken at the start still name the live registries, so the clearing shows
  // through them.
  EXPECT_EQ(nodes.mSize, 0);
  EXPECT_EQ(children.mSize, 0);
  EXPECT_EQ(DlgNodeClassInfo::FindByType(4), nullptr);
  RegisterDlgClasses();
  // The counts return to 17 and 6, so a second start-up registers each kind once and leaves no
  // duplicates from the first.
  EXPECT_EQ(nodes.mSize, 17);
  EXPECT_EQ(children.mSize, 6);
}

// Until the dialog system registers the kinds, their records are empty;
// the folder child's, a kind never registered, names it all along. Run in
// a fresh process: an earlier test may have registered the kinds.
TEST_F(DlgModel, AKindsRecordIsEmptyUntilTheKindIsRegistered) {
  // The threadsafe style runs the block in a freshly started copy of the test binary, so
  // registrations made by earlier tests do not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each failed check ORs in its own bit, so the exit code shows which checks broke: 1 text, 2
  // choice, 4 folder, 8 after registration; for example 6 means the choice and folder checks. The
  // records held before registration show kind 12 and 100 afterwards, so registration fills them
  // in place.
  EXPECT_EXIT(
      {
        int failed = 0;
        const Ptr<DlgNodeClassInfo> text = DlgNodeText().GetClassInfo();
        const Ptr<DlgChildClassInfo> choice = DlgChoice().GetClassInfo();
        if (text->mType != 0 || text->mName != Symbol() || text->mpPrototype) failed |= 1;
        if (choice->mType != 0 || choice->mName != Symbol() || choice->mpPrototype) failed |= 2;
        const Ptr<DlgChildClassInfo> folder = DlgFolderChild().GetClassInfo();
        if (folder->mType != 105 || folder->mOwnerType != 19 || folder->mName != Symbol("Folder Child") ||
            !folder->mpPrototype)
          failed |= 4;
        RegisterDlgClasses();
        if (text->mType != 12 || text->mName != Symbol("Text") || choice->mType != 100 || choice->mOwnerType != 1)
          failed |= 8;
        ClearDlgClassRegistries();
        std::exit(failed);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(DlgModel, NodeLookupsWalkSetsInMapOrderAndChildrenInSetOrder) {
  // A node with two sets: map order is the names' unsigned symbol order.
  DlgNodeSequence node;
  // A second set lent to the node under the name "others", holding one case that shares a child
  // name with the main set.
  DlgChildSetConditionalCase extra;
  const Symbol elements("elements"), others("others");
  node.AddChildSet(others, &extra);
  // Map order follows the names' symbol values, which the test cannot fix in advance, so it
  // records which set comes first and branches on it.
  const bool othersFirst = others < elements;
  AddChild<DlgNodeSequence::Element>(node.mElements, "e0", "n0")->mName = Symbol("first");
  AddChild<DlgNodeSequence::Element>(node.mElements, "e1", nullptr)->mName = Symbol("shared");
  AddChild<DlgConditionalCase>(extra, "c0", "n2")->mName = Symbol("shared");
  node.mNext.mDlgObjID = DlgObjID(String("next"));

  Symbol setName("junk");
  int index = 7;
  // On a hit FindChild returns the child and writes the set's name and the child's index; setName
  // and index start as junk to show both are overwritten.
  EXPECT_EQ(node.FindChild(DlgObjID(String("e1")), setName, &index).Get(), node.mElements.GetChild(1).Get());
  EXPECT_EQ(setName, elements);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(node.FindChild(DlgObjID(String("none")), setName, &index), nullptr);
  // On a miss both outputs are reset, to the empty symbol and to -1.
  EXPECT_EQ(setName, Symbol());
  EXPECT_EQ(index, -1);
  DlgNodeExit plain;
  // A node with no child sets also misses and still resets index to -1.
  EXPECT_EQ(plain.FindChild(DlgObjID(String("e1")), setName, &index), nullptr);
  EXPECT_EQ(index, -1);

  // Two children are named "shared"; the lookup returns the one in whichever set comes first in
  // map order.
  DlgChild* sharedFirst = othersFirst ? extra.GetChild(0).Get() : node.mElements.GetChild(1).Get();
  EXPECT_EQ(node.FindChildByName(Symbol("shared")).Get(), sharedFirst);
  EXPECT_EQ(node.FindChildByName(Symbol("nobody")), nullptr);

  DCArray<DlgObjID> ids;
  // Four ids: the node's own, then its three children in set map order, so the second id is the
  // first child of the first set.
  EXPECT_EQ(node.CollectIDs(ids, true), 4);
  EXPECT_EQ(ids[0], node.mDlgObjID);
  EXPECT_EQ(ids[1], DlgObjID(String(othersFirst ? "c0" : "e0")));
  // Linked ids follow CollectChildSets (the main set), then mNext.
  DCArray<DlgObjID> linked;
  // Only n0 and the next link are returned: c0's link n2 sits in the lent set, and e1 has no link.
  EXPECT_EQ(node.CollectLinkedNodeIDs(linked), 2);
  EXPECT_EQ(linked[0], DlgObjID(String("n0")));
  EXPECT_EQ(linked[1], DlgObjID(String("next")));
  DCArray<DlgObjID> none;
  EXPECT_EQ(plain.CollectLinkedNodeIDs(none), 0);

  DCArray<Ptr<DlgChild>> gathered;
  EXPECT_TRUE(node.AddChildrenTo(gathered));
  // The second call adds nothing: three children after two calls show that a child already
  // gathered is not appended again.
  EXPECT_TRUE(node.AddChildrenTo(gathered));
  ASSERT_EQ(gathered.mSize, 3);
  EXPECT_EQ(gathered[0].Get(), othersFirst ? extra.GetChild(0).Get() : node.mElements.GetChild(0).Get());
  DCArray<Ptr<DlgChildSet>> sets;
  // Returns 2, one for each set in the node's map.
  EXPECT_EQ(node.AddChildSetsTo(sets), 2);
  // A node with no children reports false.
  EXPECT_FALSE(plain.AddChildrenTo(gathered));

  // Finds the child whose link points at n0, matching on the link rather than on the child's own
  // id.
  EXPECT_EQ(node.mElements.FindChildLinkingTo(DlgObjID(String("n0"))).Get(), node.mElements.GetChild(0).Get());
  // An index past the end gives null.
  EXPECT_EQ(node.mElements.GetChild(5), nullptr);
  node.mPrev.mDlgObjID = DlgObjID(String("head"));
  // Without kFlagFirstInChain the node reports the default id even though prev is set.
  EXPECT_EQ(node.GetChainHeadID(), DlgObjID());
  node.mFlags.mFlags = DlgNode::kFlagFirstInChain;
  // With the flag set, the chain head is the prev link's id.
  EXPECT_EQ(node.GetChainHeadID(), DlgObjID(String("head")));
  // Removes the map entry that points at the local set extra before the scope ends.
  node.mChildSets.erase(others);
}

TEST_F(DlgModel, ChildAndConditionSetsReadMixedClassesByTheirKeys) {
  DlgChildSetConditionalCase set;
  AddChild<DlgConditionalCase>(set, "a", "la");
  // A sequence element is placed in a conditional-case set; each child is written under its own
  // class key, so the reader rebuilds mixed classes.
  AddChild<DlgNodeSequence::Element>(set, "b", nullptr);
  AddChild<DlgConditionalCase>(set, "c", "lc")->mName = Symbol("third");
  // A non-default repeat on the element shows that the element's own fields survive, not only the
  // base child's.
  static_cast<DlgNodeSequence::Element*>(set.GetChild(1).Get())->mRepeat = 5;
  const std::string bytes = metatest::WriteRoot(set);
  DlgChildSetConditionalCase back;
  EXPECT_EQ(metatest::ReadRoot(bytes, back).mResult, eMetaOpDone);
  ASSERT_EQ(back.mChildren.mSize, 3);
  EXPECT_NE(dynamic_cast<DlgConditionalCase*>(back.GetChild(0).Get()), nullptr);
  auto* element = dynamic_cast<DlgNodeSequence::Element*>(back.GetChild(1).Get());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->mRepeat, 5);
  EXPECT_EQ(back.GetChild(2)->mName, Symbol("third"));
  EXPECT_EQ(back.GetChild(2)->mLink.mDlgObjID, DlgObjID(String("lc")));

  // Reading a condition set replaces what it held.
  DlgConditionSet conditions;
  auto* time = new DlgConditionTime();
  time->mSeconds = 2.5f;
  time->mDurationClass = DlgConditionTime::eIndefinitely;
  conditions.Add(time);
  conditions.Add(new DlgConditionInput());
  const std::string condBytes = metatest::WriteRoot(conditions);
  DlgConditionSet held;
  // The target already holds three conditions; after reading it holds exactly the two that were
  // written, in order.
  held.Add(new DlgConditionInput());
  held.Add(new DlgConditionInput());
  held.Add(new DlgConditionInput());
  EXPECT_EQ(metatest::ReadRoot(condBytes, held).mResult, eMetaOpDone);
  ASSERT_EQ(held.mConditions.mSize, 2);
  auto* readTime = dynamic_cast<DlgConditionTime*>(held.mConditions[0].Get());
  ASSERT_NE(readTime, nullptr);
  EXPECT_EQ(readTime->mSeconds, 2.5f);
  EXPECT_EQ(readTime->mDurationClass, DlgConditionTime::eIndefinitely);
  EXPECT_NE(dynamic_cast<DlgConditionInput*>(held.mConditions[1].Get()), nullptr);
  // The defaults are 1.0 seconds and eTimed, so the values read above did not come from defaults.
  EXPECT_EQ(DlgConditionTime().mSeconds, 1.0f);
  EXPECT_EQ(DlgConditionTime().mDurationClass, DlgConditionTime::eTimed);

  // The last child's key names no class: the read stops there with the
  // stream's error flag, and nothing half-made is kept.
  std::string unknown = bytes;
  // The case class's 64-bit type hash is the key each case child is stored under.
  const uint64_t caseKey = GetMetaClassDescription<DlgConditionalCase>()->mTypeHash;
  // rfind takes the last copy of that key, which belongs to the third child "c"; the element
  // before it is stored under a different key.
  const size_t at = unknown.rfind(std::string(reinterpret_cast<const char*>(&caseKey), 8));
  ASSERT_NE(at, std::string::npos);
  // Flipping bits in the first byte of that key leaves a key that names no class.
  unknown[at] ^= 0x5A;
  DlgChildSetConditionalCase refused;
  const metatest::ReadOutcome outcome = metatest::ReadRoot(unknown, refused);
  EXPECT_NE(outcome.mFlags & MetaStream::kFlagError, 0u);
  // The two children read before the bad key remain, and no part of the third is kept.
  EXPECT_EQ(refused.mChildren.mSize, 2);
}

TEST_F(DlgModel, VisibilityConditionsWriteWithoutChangingTheObject) {
  // An empty rule is written as no rule, and stays in the written object.
  DlgVisibilityConditions empty;
  Rule* emptyRule = empty.GetRule();
  // HasRule(false) asks only whether a rule object exists; HasRule(true) also asks that it hold
  // something, which a fresh rule does not.
  EXPECT_TRUE(empty.HasRule(false));
  EXPECT_FALSE(empty.HasRule(true));
  EXPECT_EQ(emptyRule->mFlags.mFlags & 0x6, 0x4);
  empty.mbDiesOff = true;
  // Writing treats the empty rule as absent but keeps the object's own rule pointer unchanged, as
  // the next two lines check.
  const std::string emptyBytes = metatest::WriteRoot(empty);
  EXPECT_EQ(empty.mpRule, emptyRule);
  EXPECT_TRUE(empty.HasRule(false));
  DlgVisibilityConditions emptyBack;
  EXPECT_EQ(metatest::ReadRoot(emptyBytes, emptyBack).mResult, eMetaOpDone);
  // The reader gets no rule and flags 0, yet other fields such as mbDiesOff still come through.
  EXPECT_EQ(emptyBack.mpRule, nullptr);
  EXPECT_EQ(emptyBack.mFlags.mFlags, 0);
  EXPECT_TRUE(emptyBack.mbDiesOff);

  // A rule with a condition survives; a copy owns a rule of its own.
  DlgVisibilityConditions full;
  LogicGroup::LogicItem item;
  item.mName = "Game Logic";
  item.mKeyNegateList[Symbol("locked")] = true;
  // One logic item keyed "Game Logic", negating key "locked", makes the rule non-empty, so it is
  // written.
  full.GetRule()->mConditions.mItems.emplace("Game Logic", item);
  full.GetRule()->mName = "door";
  full.mScriptVisCond = "return true";
  full.mDownstreamVisCond.mNodeTypeFlags.mFlags = 1 << 11;
  DlgVisibilityConditions back;
  const metatest::ReadOutcome read = metatest::ReadRoot(metatest::WriteRoot(full), back);
  EXPECT_EQ(read.mResult, eMetaOpDone);
  ASSERT_TRUE(back.HasRule(true));
  EXPECT_EQ(back.mpRule->mName, "door");
  // The single condition item comes back after the round trip.
  EXPECT_EQ(back.mpRule->mConditions.mItems.size(), 1u);
  EXPECT_EQ(back.mScriptVisCond, "return true");
  EXPECT_EQ(back.mDownstreamVisCond.mNodeTypeFlags.mFlags, 1 << 11);
  // A fresh downstream condition starts with -999 node evaluations.
  EXPECT_EQ(DlgDownstreamVisibilityConditions().mMaxNumNodeEvals, -999);

  // Data without a rule, read over an object that has one, leaves no rule
  // behind: a rule made later starts empty.
  EXPECT_EQ(metatest::ReadRoot(emptyBytes, back).mResult, eMetaOpDone);
  EXPECT_FALSE(back.HasRule(false));
  EXPECT_EQ(back.mpRule, nullptr);
  // GetRule makes a rule on demand, and the new one starts empty rather than bringing back "door".
  EXPECT_TRUE(back.GetRule()->IsEmpty());

  auto* copy = new DlgVisibilityConditions(full);
  // Copy construction gives the copy its own rule object with the same contents.
  EXPECT_NE(copy->mpRule, full.mpRule);
  EXPECT_EQ(copy->mpRule->mName, "door");
  DlgVisibilityConditions assigned;
  assigned = empty;
  // Assignment also gives the target a separate rule, even when the source's rule is empty.
  EXPECT_NE(assigned.mpRule, empty.mpRule);
  delete copy;
  // Deleting the copy leaves the original's rule intact.
  EXPECT_EQ(full.mpRule->mName, "door");
}

// An owner whose groups the test names.
class GroupOwner : public DlgObjectPropsOwner {
public:
  // Supplies parent property sets only for category 1; every other category gets none.
  void CollectPropGroups(int32_t category, Set<Handle<PropertySet>>& out) override {
    if (category == 1)
      for (const Handle<PropertySet>& parent : mParents) out.insert(parent);
  }
  // The parents the owner reports, in the order the test sets them.
  std::vector<Handle<PropertySet>> mParents;
};

TEST_F(DlgModel, ObjectPropertiesKeepTheirSetsParentsAndStoredForm) {
  GroupOwner owner;
  DlgObjectProps& props = owner.mDlgObjectProps;
  // With no parents reported, a refresh makes no user set and sets no flag.
  owner.RefreshParents();
  EXPECT_EQ(props.mpUserProps, nullptr);
  EXPECT_EQ(props.mFlags.mFlags, 0);
  EXPECT_FALSE(props.HasProps(3));

  Handle<PropertySet> a = PropertySet::FindOrCreate(String("groups_a.prop"));
  Handle<PropertySet> b = PropertySet::FindOrCreate(String("groups_b.prop"));
  LanguageResProxy inParent;
  inParent.mID = 77;
  // Stores a language resource with id 77 in parent a, to be found later through the parent list.
  a.GetObject()->SetKeyValue(Symbol("line"), &inParent, true);
  owner.mParents = {b, a};
  owner.RefreshParents();
  ASSERT_TRUE(props.HasProps(1));
  std::vector<std::string> parents;
  for (const Handle<PropertySet>& parent : props.mpUserProps->mParentList)
    parents.push_back(parent.GetObjectName().c_str());
  // The parents come out as a then b, not in the b, a order they were given.
  EXPECT_EQ(parents, (std::vector<std::string>{"groups_a.prop", "groups_b.prop"}));
  // A second refresh keeps two parents rather than adding them again.
  owner.RefreshParents();
  EXPECT_EQ(props.mpUserProps->mParentList.size(), 2u);

  // Language resources in own keys and parents' keys.
  LanguageResProxy own;
  own.mID = 5;
  props.GetProps(4)->SetKeyValue(Symbol("own"), &own, true);
  std::vector<LanguageResProxy*> found;
  // The parent's resource is found before the owner's own, giving ids 77 then 5.
  props.CollectLanguageResources(found);
  std::vector<uint32_t> foundIDs;
  for (LanguageResProxy* proxy : found) foundIDs.push_back(proxy->mID);
  EXPECT_EQ(foundIDs, (std::vector<uint32_t>{77, 5}));

  // Category 1 holds only its parents' keys: written without it, and the
  // written object keeps it; category 2 with a key of its own is written.
  int32_t value = 9;
  props.GetProps(2)->SetKeyValue(Symbol("mine"), &value, true);
  PropertySet* user = props.mpUserProps;
  const std::string bytes = metatest::WriteRoot(props);
  EXPECT_EQ(props.mpUserProps, user);
  // Flags are 7 = 1 | 2 | 4: category 1 from the parents, categories 2 and 4 from keys set here.
  EXPECT_EQ(props.mFlags.mFlags, 7);
  DlgObjectProps back;
  EXPECT_EQ(metatest::ReadRoot(bytes, back).mResult, eMetaOpDone);
  // The read flags are 6, which is 7 with bit 1 cleared: category 1 holds no key of its own, so it
  // was not written, and no user set is made.
  EXPECT_EQ(back.mFlags.mFlags, 6);
  EXPECT_EQ(back.mpUserProps, nullptr);
  int32_t readValue = 0;
  EXPECT_TRUE(back.mpProductionProps->GetKeyValue<int32_t>(Symbol("mine"), readValue, 0));
  EXPECT_EQ(readValue, 9);

  // A stream that breaks off inside one set still leaves a set behind every
  // flag it read, the sets after the broken one included.
  {
    DlgObjectProps whole, cut;
    // A 64-character string gives a run of 'x' long enough to cut the stream in the middle of set
    // 2's value.
    const String filler(std::string(64, 'x').c_str());
    whole.GetProps(2)->SetKeyValue<String>(Symbol("filler"), &filler, true);
    whole.GetProps(4)->SetKeyValue<int32_t>(Symbol("mine"), &value, true);
    const std::string written = metatest::WriteRoot(whole);
    // The cut falls at the first run of 32 'x', inside that string.
    const size_t inside = written.find(std::string(32, 'x'));
    ASSERT_NE(inside, std::string::npos);
    EXPECT_NE(metatest::ReadRoot(written.substr(0, inside), cut).mResult, eMetaOpDone);
    // Both flags read before the break survive: 6 = 2 | 4.
    EXPECT_EQ(cut.mFlags.mFlags, 6);
    for (int32_t category : DlgObjectProps::kCategories)
      EXPECT_EQ(cut.HasProps(category), cut.Slot(category) != nullptr) << category;
  }

  // Copies own their sets; destroying one leaves the other whole.
  auto* copy = new DlgObjectProps(props);
  // The copy holds its own production set rather than the original's pointer.
  EXPECT_NE(copy->mpProductionProps, props.mpProductionProps);
  EXPECT_EQ(copy->mFlags.mFlags, 7);
  delete copy;
  // Assigning, then copying and destroying the copy, must leave props' own set readable.
  back = props;
  delete new DlgObjectProps(back);
  EXPECT_TRUE(props.mpProductionProps->GetKeyValue<int32_t>(Symbol("mine"), readValue, 0));
  // DeleteAll drops every set and clears all flags.
  props.DeleteAll();
  EXPECT_EQ(props.mFlags.mFlags, 0);
}

TEST_F(DlgModel, CriteriaTestNodesAndPrototypes) {
  RegisterDlgClasses();
  const DlgNodeText text;
  const DlgNodeExchange exchange;
  const DlgNodeChoices choices;
  // Each case gives the criteria's field values, the class ids to add, the node to test (null
  // allowed) and the expected result.
  struct Case {
    const char* what;
    int32_t test, flagsThreshold, criteriaThreshold, defaultResult, flags;
    std::vector<int> ids;
    const DlgNode* node;
    bool passes;
  };
  using C = DlgNodeCriteria;
  // Tracing some cases: Text's flags 0x54 share no bit with 0xB, so "any" fails; Exchange's 0x51
  // shares bit 0x1, so it passes. "All 0x6" fails on Text because 0x54 lacks 0x2, while "all 0x14"
  // passes because 0x54 holds both 0x10 and 0x4.
  const Case cases[] = {
      {"null node", C::eRequired, C::eAny, C::eAny, C::eDefaultToPass, 0, {}, nullptr, false},
      {"no criteria, not pass", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {}, &text, false},
      {"no criteria, pass", C::eRequired, C::eAny, C::eAny, C::eDefaultToPass, 0, {}, &text, true},
      {"0xB any of Text 0x54", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0xB, {}, &text, false},
      {"0xB any of Exchange 0x51", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0xB, {}, &exchange, true},
      {"{4, 12} or 0x4, all", C::eRequired, C::eAny, C::eAll, C::eDefaultToNotPass, 0x4, {4, 12}, &text, true},
      {"{4, 12} and 0x4, Exchange",
       C::eRequired,
       C::eAny,
       C::eAll,
       C::eDefaultToNotPass,
       0x4,
       {4, 12},
       &exchange,
       false},
      {"all 0x6 of Text", C::eRequired, C::eAll, C::eAny, C::eDefaultToNotPass, 0x6, {}, &text, false},
      {"all 0x14 of Text", C::eRequired, C::eAll, C::eAny, C::eDefaultToNotPass, 0x14, {}, &text, true},
      {"threshold 0", C::eRequired, C::eAny, 0, C::eDefaultToPass, 0x4, {}, &exchange, true},
      {"threshold 0, not pass", C::eRequired, C::eAny, 0, C::eDefaultToNotPass, 0x4, {}, &text, false},
      {"forbidden choices", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {1}, &choices, false},
      {"forbidden other", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {1}, &text, true},
      {"forbidden all, one met", C::eForbidden, C::eAny, C::eAll, C::eDefaultToNotPass, 0x4, {4}, &text, true},
      {"test type 3", 3, C::eAny, C::eAny, C::eDefaultToPass, 0, {}, &text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DlgNodeCriteria criteria;
    // Setting mVal directly lets invalid values be tried: test type 3 fails even when the default
    // is pass.
    criteria.mTestType.mVal = c.test;
    criteria.mFlagsThreshold.mVal = c.flagsThreshold;
    criteria.mCriteriaThreshold.mVal = c.criteriaThreshold;
    criteria.mDefaultResult.mVal = c.defaultResult;
    criteria.mClassFlags.mFlags = c.flags;
    // With criteria threshold eAll, Text passes because kind 12 is listed and 0x54 has 0x4;
    // Exchange is listed as kind 4, but 0x51 lacks 0x4, so it fails.
    for (int id : c.ids) criteria.AddClassID(id);
    // A null node fails even when the default is pass. A forbidden criterion fails when the node's
    // kind is listed (choices, kind 1) and passes when not every criterion is met.
    EXPECT_EQ(criteria.Test(c.node), c.passes);
  }

  // Over the prototypes, in registry order.
  DlgNodeCriteria childless;
  // Forbidden with flag 0x20 keeps the kinds whose flags lack 0x20, so choices, with flags 0x61,
  // is left out.
  childless.mClassFlags.mFlags = 0x20;
  childless.mTestType.mVal = DlgNodeCriteria::eForbidden;
  Set<int> types{99};
  // The result holds no 99, so the call replaces what the set held with the matching prototype
  // kinds.
  childless.CollectMatchingNodeTypes(types);
  EXPECT_EQ(std::vector<int>(types.begin(), types.end()),
            (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 17}));
}

// A creator the runtime would register.
DlgConditionInstance* ConditionCreator(DlgCondition& condition) {
  // Returns the condition's own address cast to an instance, so a test can tell which object the
  // creator was given.
  return reinterpret_cast<DlgConditionInstance*>(&condition);
}

TEST_F(DlgModel, ConditionInstancesComeFromTheCreatorOfTheirClass) {
  DlgConditionInput input;
  // With no creator registered for the class, CreateInstance returns null.
  EXPECT_EQ(input.CreateInstance(), nullptr);
  // Creators are keyed by class description; the fixture's tear-down clears this table.
  DlgInstanceFactories::Get().mConditionCreators[GetMetaClassDescription<DlgConditionInput>()] = ConditionCreator;
  EXPECT_EQ(input.CreateInstance(), reinterpret_cast<DlgConditionInstance*>(&input));
  // A creator registered for the input class does not reach the time class, which still gets null.
  EXPECT_EQ(DlgConditionTime().CreateInstance(), nullptr);
}

} // namespace
