// The game-logic set and rules over it.
#include "SceneLifecycleKit.h"
#include "meta/IntrinsicMeta.h"
#include "meta/propertyset/GlobalPropertyHandles.h"
#include "scene/GameLogic.h"
#include "scene/Rules.h"

namespace {

class GameLogicRules : public scenetest::SceneLifecycleTest {
protected:
  void SetUp() override {
    SceneLifecycleTest::SetUp();
    RegisterIntrinsicMetaOperations();
    RegisterIntrinsicArithmetic();
    GameLogic::Initialize();
    mLogic = GameLogic::GetPropertySet()->GetObject();
    ASSERT_NE(mLogic, nullptr);
  }
  void TearDown() override {
    GameLogic::Shutdown();
    SceneLifecycleTest::TearDown();
  }
  int Int(const char* key) {
    int value = -1;
    mLogic->GetKeyValue(Symbol(key), value, 1);
    return value;
  }
  void SetInt(const char* key, int value) { mLogic->SetKeyValue(Symbol(key), &value, true); }
  // A "Game Logic" item of the group with one int key.
  static LogicGroup::LogicItem& Item(LogicGroup& group, const char* name, const char* key, int value) {
    LogicGroup::LogicItem& item = group.mItems[name];
    item.mName = LogicGroup::GameLogicItemName();
    item.SetKeyValue(Symbol(key), &value, true);
    return item;
  }
  PropertySet* mLogic = nullptr;
};

TEST_F(GameLogicRules, ComparisonKindsNegationAndOperators) {
  SetInt("n", 5);
  const struct {
    int kind;
    int value;
    bool negate;
    bool expected;
  } cases[] = {{0, 5, false, true},  {0, 5, true, false}, {1, 6, false, true}, {1, 5, false, false},
               {2, 4, false, true},  {2, 5, true, true},  {2, 4, true, false}, {3, 5, false, true},
               {4, 6, false, false}, {7, 5, false, false}};
  for (const auto& c : cases) {
    Rule rule;
    rule.SetRuntimeProps(*GameLogic::GetPropertySet());
    LogicGroup::LogicItem& item = Item(rule.mConditions, "a", "n", c.value);
    item.mKeyComparisonList[Symbol("n")] = c.kind;
    item.mKeyNegateList[Symbol("n")] = c.negate;
    EXPECT_EQ(rule.TestConditions(), c.expected) << c.kind << " " << c.value << " " << c.negate;
  }
  // Operator 1 stops at a false item, 2 at a true one.
  Rule rule;
  rule.SetRuntimeProps(*GameLogic::GetPropertySet());
  Item(rule.mConditions, "a", "n", 4);
  Item(rule.mConditions, "b", "n", 5);
  rule.mConditions.mOperator = 1;
  EXPECT_FALSE(rule.TestConditions());
  rule.mConditions.mOperator = 2;
  EXPECT_TRUE(rule.TestConditions());
  rule.mConditions.mOperator = 0;
  EXPECT_TRUE(rule.TestConditions());
  // A key the target lacks makes the item false.
  Item(rule.mConditions, "c", "missing", 1);
  EXPECT_FALSE(rule.TestConditions());
}

TEST_F(GameLogicRules, ActionsAddAndRunOnceRulesSwitchOff) {
  SetInt("score", 5);
  Rules rules;
  Rule* rule = rules.AddRule("add");
  EXPECT_EQ(rules.AddRule("add"), rule);
  LogicGroup::LogicItem& item = Item(rule->mActions, "a", "score", 2);
  item.mKeyActionList[Symbol("score")] = 1;
  rule->mFlags.mFlags |= Rule::kFlagRunOnce;
  rule->mhStateProps = PropertySet::FindOrCreate("test:  add");
  EXPECT_TRUE(rule->TestConditions());
  rules.Execute();
  EXPECT_EQ(Int("score"), 7);
  EXPECT_FALSE(rule->IsActive());
  rules.Execute();
  EXPECT_EQ(Int("score"), 7);

  // A String key with add: no arithmetic, the key keeps its text.
  const String text("kept");
  mLogic->SetKeyValue(Symbol("name"), &text, true);
  Rule* strings = rules.AddRule("strings");
  LogicGroup::LogicItem& named = strings->mActions.mItems["a"];
  named.mName = LogicGroup::GameLogicItemName();
  const String other("x");
  named.SetKeyValue(Symbol("name"), &other, true);
  named.mKeyActionList[Symbol("name")] = 1;
  // A key of another type than the target's is skipped.
  const float half = 0.5f;
  named.SetKeyValue(Symbol("score"), &half, true);
  strings->Execute();
  String now;
  mLogic->GetKeyValue(Symbol("name"), now, 1);
  EXPECT_EQ(now, "kept");
  EXPECT_EQ(Int("score"), 7);

  // Copies share their rules; both let go once.
  auto* copy = new Rules(rules);
  EXPECT_EQ(copy->mRuleMap["add"], rule);
  delete copy;
}

TEST_F(GameLogicRules, TheParentSetAndClearing) {
  Handle<PropertySet> parent = Set("parent.prop");
  Handle<PropertySet> grand = Set("grand.prop");
  parent.GetObject()->AddParent(grand, false);
  GameLogic::SetParentSet(parent);
  SetInt("own", 1);
  GameLogic::SetParentSet(parent);
  GameLogic::SetParentSet(grand);
  EXPECT_EQ(Int("own"), 1);
  GameLogic::SetParentSet(Set("other.prop"));
  EXPECT_EQ(Int("own"), -1);
  // A created game-logic set keeps its keys through a cache flush.
  SetInt("kept", 3);
  mCache.UnloadAll();
  mLogic = GameLogic::GetPropertySet()->GetObject();
  EXPECT_EQ(Int("kept"), 3);
  GameLogic::Clear();
  EXPECT_EQ(Int("kept"), -1);
}

} // namespace
