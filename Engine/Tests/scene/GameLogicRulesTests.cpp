// The game-logic set and rules over it.
#include "SceneLifecycleKit.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/GlobalPropertyHandles.h"
#include "scene/GameLogic.h"
#include "scene/Rules.h"
#include "script/ScriptObject.h"

#include <vector>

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
  // The rule hands the type to the arithmetic default, which keeps the
  // one record of the types named missing (a value's arithmetic meets the
  // same record), rather than naming it on a record of its own.
  static std::vector<String> heard;
  heard.clear();
  SetDefaultMetaOperation(eMetaOperation_Arithmetic,
                          [](void*, MetaClassDescription* type, MetaMemberDescription*, void*) {
                            heard.push_back(type->GetTypeName());
                            return int(eMetaOpFailed);
                          });
  strings->Execute();
  SetDefaultMetaOperation(eMetaOperation_Arithmetic, nullptr);
  EXPECT_EQ(heard, std::vector<String>{"String"});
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

// The script functions over the game logic and over rule sets and rules.
class GameLogicScripts : public GameLogicRules {
protected:
  void SetUp() override {
    GameLogicRules::SetUp();
    RegisterGameLogicScriptFunctions();
    RegisterRulesScriptFunctions();
    ScriptManager::DestroyState();
    ASSERT_TRUE(ScriptManager::CreateState());
    L = ScriptManager::GetState();
  }
  double Global(const char* name) {
    lua_getglobal(L, name);
    const double value = lua_isnil(L, -1) ? -1.0 : lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
  static int sCallbacks;
  static void Count(int) { ++sCallbacks; }
};
int GameLogicScripts::sCallbacks = 0;

TEST_F(GameLogicScripts, SetGetSetAgentAndClear) {
  Handle<PropertySet> parent = Set("parent.prop");
  Handle<PropertySet> grand = Set("grand.prop");
  parent.GetObject()->AddParent(grand, false);
  const int inherited = 4;
  grand.GetObject()->SetKeyValue(Symbol("inherited"), &inherited, true);
  ASSERT_EQ(Run("GameLogicSet('parent.prop')"), "");
  SetInt("own", 1);
  // The parent again, an ancestor of it, and the changed-callback function:
  // the own keys stay.
  ASSERT_EQ(Run("GameLogicSet('parent.prop') GameLogicSet('grand.prop') GameLogicSetChangedCallback('F') "
                "GameLogicSetChangedCallback(12) own = GameLogicGet()['own'] inherited = GameLogicGet()['inherited']"),
            "");
  EXPECT_EQ(Global("own"), 1.0);
  EXPECT_EQ(Global("inherited"), 4.0);
  // A set that is no ancestor starts afresh; an argument of another type
  // clears and leaves no parent.
  ASSERT_EQ(Run("GameLogicSet('other.prop')"), "");
  EXPECT_EQ(Int("own"), -1);
  ASSERT_EQ(Run("GameLogicSet('parent.prop')"), "");
  EXPECT_EQ(Int("inherited"), 4);
  ASSERT_EQ(Run("GameLogicSet(5) inherited = GameLogicGet()['inherited']"), "");
  EXPECT_EQ(Global("inherited"), -1.0);

  // An agent's set becomes the game logic; clearing takes its keys and
  // their callbacks.
  MakeScene("G.scene", {"hero"});
  Scene::SetPendingOpen("G.scene", "");
  Scene::ProcessRequests();
  Agent* hero = Agent::FindAgent(Symbol("hero"));
  ASSERT_NE(hero, nullptr);
  PropertySet* heroProps = hero->GetAgentProps().GetObject();
  const int hp = 10;
  heroProps->SetKeyValue(Symbol("hp"), &hp, true);
  heroProps->AddKeyCallbackFunction<int>(Symbol("hp"), Count);
  ASSERT_EQ(Run("GameLogicSetAgent('nobody') GameLogicSetAgent('hero') hp = GameLogicGet()['hp']"), "");
  EXPECT_EQ(GameLogic::GetPropertySet()->GetObject(), heroProps);
  EXPECT_EQ(Global("hp"), 10.0);
  ASSERT_EQ(Run("GameLogicClear()"), "");
  EXPECT_FALSE(heroProps->ExistKey(Symbol("hp"), true));
  sCallbacks = 0;
  heroProps->SetKeyValue(Symbol("hp"), &hp, true);
  PropertySet::FlushPendingCallbacks();
  EXPECT_EQ(sCallbacks, 0);
}

TEST_F(GameLogicScripts, RuleSetsByNameAndSingleRules) {
  auto* rules = new Rules;
  mCache.AddCachedObject("logic.rules", rules, GetMetaClassDescription<Rules>());
  Rule* add = rules->AddRule("add");
  Item(add->mActions, "a", "score", 1).mKeyActionList[Symbol("score")] = 1;
  SetInt("score", 0);
  // Without extension, with "rules" and with another: the same set.
  ASSERT_EQ(Run("RulesExecute('logic') RulesExecute('logic.rules') RulesExecute('Logic.txt') RulesExecute('none')"),
            "");
  EXPECT_EQ(Int("score"), 3);
  ASSERT_EQ(Run("RulesSetActive('logic', false)"), "");
  EXPECT_EQ(rules->mFlags.mFlags & 1u, 1u);
  ASSERT_EQ(Run("RulesExecute('logic') RulesSetActive('logic', 1)"), "");
  EXPECT_EQ(rules->mFlags.mFlags & 1u, 0u);
  EXPECT_EQ(Int("score"), 4);
  rules->RemoveRule("add");

  // A run-once rule whose condition fails: performing still runs the
  // actions, which switch it off; then it tests false.
  Rule* once = rules->AddRule("once");
  once->mFlags.mFlags |= Rule::kFlagRunOnce;
  once->mhStateProps = PropertySet::FindOrCreate("logic:  once");
  Item(once->mConditions, "c", "score", 100).mKeyComparisonList[Symbol("score")] = 4;
  Item(once->mActions, "a", "score", 10).mKeyActionList[Symbol("score")] = 1;
  ScriptManager::GetScriptObject(once, GetMetaClassDescription<Rule>())->PushTable(L);
  lua_setglobal(L, "r");
  ASSERT_EQ(Run("before = RuleTestCondition(r) RuleExecute(r)"), "");
  EXPECT_EQ(Global("before"), 0.0);
  EXPECT_EQ(Int("score"), 4);
  ASSERT_EQ(Run("RulePerformActions(r) after = RuleTestCondition(r) none = RuleTestCondition(nil) "
                "RulePerformActions(r) RuleExecute(nil) RulePerformActions('text')"),
            "");
  EXPECT_EQ(Int("score"), 14);
  EXPECT_EQ(Global("after"), 0.0);
  EXPECT_EQ(Global("none"), 1.0);
  EXPECT_FALSE(once->IsActive());
  // The two that accept their texts answer nothing.
  ASSERT_EQ(Run("results = select('#', RulesEdit('x')) + select('#', RulesAddAgentSelectionFilter('a', 'b'))"), "");
  EXPECT_EQ(Global("results"), 0.0);
}

} // namespace
