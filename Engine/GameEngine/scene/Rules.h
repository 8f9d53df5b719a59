#pragma once
#include "core/Flags.h"
#include "core/Map.h"
#include "core/String.h"
#include "meta/Containers.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"
#include "scene/LogicGroup.h"

#include <cstdint>

// A rule of game logic: conditions, actions and else-actions over property
// values. A rule read from a file keeps the bool "Inactive" in a state set
// named by its file and name, so a run-once rule stays off while that set
// is cached.
class Rule {
public:
  static constexpr char kMetaTypeName[] = "class Rule";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Bits 0 and 1 set; the game-logic set as runtime properties; the action
  // and else groups are action groups.
  Rule();
  // Copies the runtime properties, flags, name, conditions and actions. The
  // copy's else-actions and agent category are empty, it has no state set
  // and no script objects, and no rule set holds it yet.
  Rule(const Rule& other);
  // The same five fields; the target's else-actions, agent category, state
  // set and counts stay.
  Rule& operator=(const Rule& other);
  ~Rule() = default;

  // A rule set that takes the rule holds it; the last holder to let go
  // deletes it (Rules::Clear, RemoveRule and the destructor).
  void RetainForRuleSet() { ++mRuleSetHolders; }
  static void ReleaseFromRuleSet(Rule* rule);
  int32_t GetRuleSetHolders() const { return mRuleSetHolders; }

  // Bit 5 of mFlags: the rule goes inactive after its actions changed a
  // value.
  static constexpr uint32_t kFlagRunOnce = 0x20;

  // The set "Game Logic" items work on; the conditions' and actions'
  // "Game Logic" items take it as their only parent.
  void SetRuntimeProps(const Handle<PropertySet>& props);
  // False only when the state set holds "Inactive" true.
  bool IsActive();
  void SetInactive();
  bool TestConditions();
  void PerformActions();
  void PerformElse();
  // The actions when the conditions hold, else the else-actions.
  void Execute();
  bool IsEmpty() const;
  void Clear();

  // Reads or writes the six members, fixes groups that mix items and nested
  // groups, and on reading finds or makes the state set.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  Handle<PropertySet> mhRuntimeProps;
  String mName;
  String mAgentCategory;
  Flags mFlags;
  int32_t mScriptLockCount = 0; // script objects attached (operations 18 and 19)
  Handle<PropertySet> mhStateProps;
  LogicGroup mConditions{LogicGroup::kTypeCondition};
  LogicGroup mActions{LogicGroup::kTypeAction};
  LogicGroup mElse{LogicGroup::kTypeAction};

private:
  int32_t mRuleSetHolders = 0;
};

// A rule-set resource (extension "rules"): named rules over one property set.
// The map holds pointers; the sets that hold a rule share it, and copies of
// a set share its rules, so a change through one copy shows in the other.
// A rule-set file holds the members, then in one block the set of rule
// names and each rule in name order.
class Rules {
public:
  static constexpr char kMetaTypeName[] = "class Rules";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Bit 0 of the flags set; the game-logic set as logic properties.
  Rules();
  // The flags, the logic properties (one more reference) and the same rules
  // under the same names.
  Rules(const Rules& other);
  Rules& operator=(const Rules&) = delete;
  ~Rules();

  // Stores rule under name and holds it; a rule stored under that name
  // before is let go.
  void StoreRule(const String& name, Rule* rule);
  // Lets go of the rule of that name; a name not held is reported.
  void RemoveRule(const String& name);
  // Lets go of every rule and empties the map.
  void Clear();

  // The runtime set of every rule, in name order.
  void SetLogicProps(const Handle<PropertySet>& props);
  // A new rule of that name on the set's logic properties; a name held
  // already is reported and its rule answered unchanged.
  Rule* AddRule(const String& name);
  // Every rule in name order.
  void Execute();
  // Clears bit 0 of mFlags for true, sets it for false.
  void SetActive(bool active);

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  Flags mFlags;
  Handle<PropertySet> mhLogicProps;
  Map<String, Rule*> mRuleMap; // not stored by the member-wise pass
};

// The rules binding area: RulesExecute, RulesSetActive, RuleExecute,
// RuleTestCondition, RulePerformActions, RulesEdit and
// RulesAddAgentSelectionFilter.
void RegisterRulesScriptFunctions();
