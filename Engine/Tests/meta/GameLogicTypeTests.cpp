// The game-logic records as the reflection layer holds them: logic groups
// (their stored default, assignment and its block rules), rules (stored
// order, copy, script-object counts) and rule sets (the map kept out of
// streams, shared rules freed once).
#include "MetaTestSupport.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Rules.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using metatest::ConsoleCapture;

// Before each test, the current thread is set up as the main thread and the engine types are
// registered, so the descriptions used below exist.
class GameLogicTypes : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

using testsupport::U32;

// The body of a plain stream: what follows the magic and the version table.
using metatest::Body;

// Builds a group whose nested array was grown to capacity before any append. It holds count
// children; the first is named firstName and the rest "other".
LogicGroup Nested(int32_t count, int32_t capacity, const char* firstName = "g") {
  LogicGroup group;
  group.mLogicGroups.GrowTo(capacity);
  for (int32_t i = 0; i < count; ++i) {
    LogicGroup child;
    child.mName = i == 0 ? firstName : "other";
    group.mLogicGroups.Append(child);
  }
  return group;
}

TEST_F(GameLogicTypes, ADefaultGroupIsStoredMemberByMember) {
  LogicGroup group;
  // A default group has the condition type.
  EXPECT_EQ(group.mType, LogicGroup::kTypeCondition);
  // mOperator 1, an empty item map, an empty array (each in its block), the
  // group operator 1, the type 1, the name "0".
  const std::string expected = U32(1) + U32(8) + U32(0) + U32(8) + U32(0) + U32(1) + U32(1) + U32(9) + U32(1) + "0";
  EXPECT_EQ(Body(metatest::WriteRoot(group)), expected);
}

TEST_F(GameLogicTypes, AssignmentKeepsOrReplacesTheNestedBlock) {
  struct Case {
    const char* mpWhat;
    int32_t mSourceCount, mSourceCapacity, mTargetCapacity;
    int32_t mSize, mCapacity;
    bool mbSameBlock;
  };
  // Assignment reuses the target's block when its capacity covers the source's size, and then
  // keeps that capacity. Otherwise it takes a new block of the source's capacity. For example,
  // with target capacity 2 and source size 3 the block is replaced and the capacity becomes 4.
  // With target capacity 10 the block is kept and the capacity stays 10.
  const Case cases[] = {
      {"large enough: kept", 3, 4, 10, 3, 10, true},
      {"too small: replaced by the source's capacity", 3, 4, 2, 3, 4, false},
      {"empty source: kept, emptied", 0, 0, 4, 0, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    const LogicGroup source = Nested(c.mSourceCount, c.mSourceCapacity);
    LogicGroup target = Nested(1, c.mTargetCapacity, "old");
    // Remembered so the check can tell reuse of the block from replacement.
    const LogicGroup* block = target.mLogicGroups.mpStorage;
    target = source;
    EXPECT_EQ(target.mLogicGroups.mSize, c.mSize);
    EXPECT_EQ(target.mLogicGroups.mCapacity, c.mCapacity);
    EXPECT_EQ(target.mLogicGroups.mpStorage == block, c.mbSameBlock);
    // The name is checked only when the copy holds elements.
    if (c.mSize) {
      EXPECT_EQ(target.mLogicGroups[0].mName, "g");
    }
  }
}

TEST_F(GameLogicTypes, AssignmentFromItselfOrItsOwnNestedGroup) {
  LogicGroup group = Nested(2, 4, "inner");
  group.mName = "outer";
  group.mLogicGroups[0].mLogicGroups.Append(LogicGroup(LogicGroup::kTypeAction));
  LogicGroup& same = group;
  // Assigning a group to itself leaves its name and children as they were.
  group = same;
  EXPECT_EQ(group.mName, "outer");
  EXPECT_EQ(group.mLogicGroups.mSize, 2);
  // The source lives in the block the assignment clears: it is copied first.
  group = group.mLogicGroups[0];
  EXPECT_EQ(group.mName, "inner");
  ASSERT_EQ(group.mLogicGroups.mSize, 1);
  // The outer group now holds the first child's own nested array: one action group.
  EXPECT_EQ(group.mLogicGroups[0].mType, LogicGroup::kTypeAction);
}

TEST_F(GameLogicTypes, RulesAreStoredInTheirOwnOrder) {
  Rule rule;
  // A new rule has flag word 0x3, and both its action and else groups have the action type.
  EXPECT_EQ(rule.mFlags.mFlags, 0x3);
  EXPECT_EQ(rule.mActions.mType, LogicGroup::kTypeAction);
  EXPECT_EQ(rule.mElse.mType, LogicGroup::kTypeAction);
  std::string order;
  // Walks the description's member list from its head.
  for (MetaMemberDescription* m = GetMetaClassDescription<Rule>()->mpMembers; m; m = m->mpNext)
    order += std::string(m->mpName) + " ";
  EXPECT_EQ(order, "mName mFlags mConditions mActions mElse mAgentCategory ");
  rule.mName = "first";
  rule.mAgentCategory = "last";
  const std::string body = Body(metatest::WriteRoot(rule));
  // Writing follows that member order, so mName's text lies before mAgentCategory's in the stream.
  EXPECT_LT(body.find("first"), body.find("last"));
}

TEST_F(GameLogicTypes, ScriptObjectsCountOnARule) {
  Rule rule;
  MetaClassDescription* type = GetMetaClassDescription<Rule>();
  // Both bits of 0x804 must be set in the type's flags.
  EXPECT_EQ(type->mFlags & 0x804u, 0x804u);
  for (int id :
       {eMetaOperation_AttachScriptObject, eMetaOperation_AttachScriptObject, eMetaOperation_DetachScriptObject})
    EXPECT_EQ(PerformMetaOperation(&rule, type, nullptr, id, nullptr), eMetaOpDone);
  // Two attaches and one detach leave a lock count of 1, and the flag word stays at its default.
  EXPECT_EQ(rule.mScriptLockCount, 1);
  EXPECT_EQ(rule.mFlags.mFlags, 0x3);
}

TEST_F(GameLogicTypes, ACopiedRuleDropsItsElseActionsAndCategory) {
  Rule rule;
  rule.mName = "door";
  rule.mAgentCategory = "props";
  rule.mConditions.mName = "c";
  rule.mElse.mName = "e";
  rule.mScriptLockCount = 2;
  Rule copy(rule);
  EXPECT_EQ(copy.mName, "door");
  EXPECT_EQ(copy.mConditions.mName, "c");
  // The copy constructor keeps the name and conditions but gives the else group a fresh action
  // group named "0". It also empties the agent category and starts the lock count at 0.
  EXPECT_EQ(copy.mElse.mName, "0");
  EXPECT_EQ(copy.mElse.mType, LogicGroup::kTypeAction);
  EXPECT_TRUE(copy.mAgentCategory.empty());
  EXPECT_EQ(copy.mScriptLockCount, 0);
}

// The map is not a stored member: the set's own Serialize writes the rule
// names and the rules in a block after the members.
TEST_F(GameLogicTypes, TheRuleMapIsStoredByTheSetsOwnSerialize) {
  Rules rules;
  auto* rule = new Rule;
  rule->mName = "unlock door";
  rules.StoreRule("unlock door", rule);
  // Both sides start with flag word 0, so a bit seen after the read was set by the read.
  rules.mFlags.mFlags = 0;
  const std::string stream = metatest::WriteRoot(rules);
  EXPECT_NE(stream.find("unlock door"), std::string::npos);
  // The map is flagged as not serialized, so the rule name in the stream comes from the set's own
  // Serialize.
  EXPECT_EQ(GetMetaClassDescription<Rules>()->FindMember("mRuleMap")->mFlags & MetaFlag_NotSerialized,
            MetaFlag_NotSerialized);
  Rules back;
  back.mFlags.mFlags = 0;
  EXPECT_EQ(metatest::ReadRoot(stream, back).mResult, eMetaOpDone);
  // Reading sets bit 0 of the flag word.
  EXPECT_EQ(back.mFlags.mFlags & 1, 1);
  ASSERT_EQ(back.mRuleMap.size(), 1u);
  EXPECT_EQ(back.mRuleMap.begin()->second->mName, "unlock door");
}

// Copies share their rules: a change through one shows in the other, and
// destroying both frees each rule once (the sanitizer sees a second free).
TEST_F(GameLogicTypes, CopiedRuleSetsShareTheirRules) {
  // Captures console output so the message from the second RemoveRule can be checked.
  ConsoleCapture console;
  MetaClassDescription* type = GetMetaClassDescription<Rules>();
  auto* first = static_cast<Rules*>(type->New());
  auto* rule = new Rule;
  first->StoreRule("a", rule);
  auto* second = static_cast<Rules*>(type->New());
  // CopyConstruct builds into raw storage, so the set New made is destroyed first.
  type->Destroy(second);
  type->CopyConstruct(second, first);
  ASSERT_EQ(second->mRuleMap.size(), 1u);
  second->mRuleMap["a"]->mName = "changed";
  EXPECT_EQ(first->mRuleMap["a"]->mName, "changed");
  // The rule counts each set that holds it.
  EXPECT_EQ(rule->GetRuleSetHolders(), 2);
  type->Delete(first);
  // Deleting the first set leaves the shared rule alive for the second.
  EXPECT_EQ(second->mRuleMap["a"]->mName, "changed");
  second->RemoveRule("a");
  EXPECT_TRUE(second->mRuleMap.empty());
  second->RemoveRule("a");
  // Removing a name that is not held logs this message.
  EXPECT_TRUE(console.Has("Rules::RemoveRule: Rule named \"a\" does not exist.\n"));
  // A rule stored again under a held name replaces the old one.
  second->StoreRule("b", new Rule);
  second->StoreRule("b", new Rule);
  // Deletes the second set together with the rule it still holds.
  type->Delete(second);
}

TEST_F(GameLogicTypes, ARuleSurvivesAPlainStream) {
  ObjCacheMgr cache;
  Rule in;
  in.mName = "open";
  in.mAgentCategory = "doors";
  in.mFlags.mFlags = 0x23;
  LogicGroup::LogicItem item;
  item.mName = "Game Logic";
  item.mKeyNegateList[Symbol("locked")] = true;
  item.mKeyComparisonList[Symbol("count")] = 2;
  int32_t count = 3;
  // Stores the value 3 under "count".
  item.SetKeyValue<int>(Symbol("count"), &count, true);
  in.mConditions.mItems.emplace("Game Logic", item);
  in.mConditions.mOperator = 2;
  in.mActions.mLogicGroups.Append(LogicGroup(LogicGroup::kTypeAction));
  in.mActions.mLogicGroups[0].mName = "nested";
  in.mElse.mGroupOperator = 7;

  Rule out;
  const std::string bytes = metatest::WriteRoot(in);
  const metatest::ReadOutcome read = metatest::ReadRoot(bytes, out);
  EXPECT_EQ(read.mResult, eMetaOpDone);
  // The read consumes exactly the whole stream.
  EXPECT_EQ(read.mPosition, int64_t(bytes.size()));
  EXPECT_EQ(out.mName, "open");
  EXPECT_EQ(out.mAgentCategory, "doors");
  EXPECT_EQ(out.mFlags.mFlags, 0x23);
  EXPECT_EQ(out.mConditions.mOperator, 2);
  ASSERT_EQ(out.mConditions.mItems.size(), 1u);
  const LogicGroup::LogicItem& readItem = out.mConditions.mItems.begin()->second;
  EXPECT_EQ(readItem.mName, "Game Logic");
  EXPECT_TRUE(readItem.mKeyNegateList.at(Symbol("locked")));
  EXPECT_EQ(readItem.mKeyComparisonList.at(Symbol("count")), 2);
  int32_t readCount = 0;
  // GetKeyValue is not callable on a const item, hence the const_cast. It returns true because
  // "count" is held.
  EXPECT_TRUE(const_cast<LogicGroup::LogicItem&>(readItem).GetKeyValue<int>(Symbol("count"), readCount, 0));
  EXPECT_EQ(readCount, 3);
  ASSERT_EQ(out.mActions.mLogicGroups.mSize, 1);
  EXPECT_EQ(out.mActions.mLogicGroups[0].mName, "nested");
  EXPECT_EQ(out.mElse.mGroupOperator, 7);
}

} // namespace
