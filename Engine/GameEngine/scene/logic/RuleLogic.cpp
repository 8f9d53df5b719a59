// Testing and performing rules, their state sets and the stored form of
// rules and rule sets.
#include "app/EngineKeys.h"
#include "core/ConsoleHook.h"
#include "core/Set.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/GlobalPropertyHandles.h"
#include "scene/LogicGroup.h"
#include "scene/Rules.h"
#include "scene/agent/Agent.h"

#include <cinttypes>

namespace {

// The set an item's keys work on: the caller's set for "Game Logic", else
// the property set of the agent of the item's name.
PropertySet* TargetSet(const LogicGroup::LogicItem& item, const Handle<PropertySet>& gameLogic) {
  // An exact String match on the item's name selects the caller's set.
  if (item.mName == LogicGroup::GameLogicItemName()) return gameLogic.GetObject();
  // Any other name is taken as an agent name; with no such agent the result is null, which callers
  // treat as a failed or skipped item.
  Agent* agent = Agent::FindAgent(Symbol(item.mName));
  return agent ? agent->GetAgentProps().GetObject() : nullptr;
}

PropertySet::KeyInfo* LookUpKey(PropertySet* set, const Symbol& key) {
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  // Searching parents means a key inherited from a parent set is found too; the holding set is
  // discarded.
  set->GetKeyInfo(key, &info, &holder, PropertySet::kSearchParents);
  return info;
}

// Comparing or combining values of two types would read one as the other.
bool SameType(const Symbol& key, MetaClassDescription* target, MetaClassDescription* item, const char* what) {
  // Identical descriptions pass without a message, including two null descriptions, so callers
  // must check for null type themselves.
  if (target == item) return true;
  ConsoleHookPrintf(1, nullptr, "Rule %s of key 0x%016" PRIx64 " skipped: the target holds \"%s\", the item \"%s\"\n",
                    what, key.GetCRC(), target ? target->GetTypeName().c_str() : "",
                    item ? item->GetTypeName().c_str() : "");
  return false;
}

// Whether the type combines values itself; the default would leave a
// default-made value to be stored. The default still hears of the type, so
// its one record of the types named decides whether the missing operation
// is named: once in the run, whether a rule or a value met it first.
bool HasArithmetic(MetaClassDescription* type) {
  if (type->GetOperation(eMetaOperation_Arithmetic)) return true;
  GetDefaultMetaOperation(eMetaOperation_Arithmetic)(nullptr, type, nullptr, nullptr);
  return false;
}

// Uses the type's equivalence operation; the answer is whatever it leaves in the record's mbEqual.
bool Equal(MetaClassDescription* type, void* a, const void* b) {
  EquivalenceRecord record;
  record.mpOther = b;
  PerformMetaOperation(a, type, nullptr, eMetaOperation_Equivalence, &record);
  return record.mbEqual;
}

// Operator 1 stops on the first false and operator 2 on the first true; any other value never
// stops, so the last answer decides. Example: operator 1 with answers true, false, true stops at
// the second, giving false.
bool Continues(bool result, int32_t op) { return !((result && op == 2) || (!result && op == 1)); }

} // namespace

// ------------------------------------------------------------- LogicItem

bool LogicGroup::LogicItem::TestConditions(const Handle<PropertySet>& gameLogic, int32_t groupOperator) {
  // A map with no keys yields false.
  bool result = false;
  // Testing changes no set and no agent, so the target found for the first
  // key serves every key, and the own keys are visited in the map's own
  // ascending Symbol order without a copy.
  PropertySet* target = mKeyMap.empty() ? nullptr : TargetSet(*this, gameLogic);
  if (!target) return false;
  for (PropertySet::KeyInfo& own : mKeyMap) {
    const Symbol& key = own.mKeyName;
    PropertySet::KeyInfo* targetInfo = LookUpKey(target, key);
    // A key the target lacks fails the whole item at once, whatever the operator.
    if (!targetInfo) return false;
    PropertySet::KeyInfo* itemInfo = &own;
    MetaClassDescription* type = targetInfo->mValue.GetDescription();
    void* targetValue = targetInfo->mValue.GetValuePtr();
    const void* itemValue = itemInfo->mValue.GetValuePtr();
    const auto negate = mKeyNegateList.find(key);
    const bool negated = negate != mKeyNegateList.end() && negate->second;
    const auto kindEntry = mKeyComparisonList.find(key);
    // A key with no comparison entry is tested for equality.
    int kind = kindEntry == mKeyComparisonList.end() ? 0 : kindEntry->second;
    // Kinds outside 0 to 4 leave the answer false.
    bool answer = false;
    if (!SameType(key, type, itemInfo->mValue.GetDescription(), "condition") || !type) {
      answer = false;
    } else if (kind == 0) {
      // Negation flips the equality result.
      answer = Equal(type, targetValue, itemValue) != negated;
    } else if (kind >= 1 && kind <= 4) {
      // Negation swaps to the complementary test: 1 (less) becomes 4 (equal or greater) and 2
      // (greater) becomes 3 (less or equal).
      if (negated) kind = 5 - kind;
      ComparisonRecord record;
      record.mpOther = itemValue;
      PerformMetaOperation(targetValue, type, nullptr, eMetaOperation_Comparison, &record);
      switch (kind) {
        case 1: answer = record.mbLess; break;
        case 2: answer = record.mbGreater; break;
        case 3: answer = record.mbEqual || record.mbLess; break;
        default: answer = record.mbEqual || record.mbGreater; break;
      }
    }
    // Only the answer of the last key visited is kept, so with an operator other than 1 or 2
    // earlier keys do not affect the result.
    result = answer;
    if (!Continues(result, groupOperator)) break;
  }
  return result;
}

bool LogicGroup::LogicItem::PerformActions(const Handle<PropertySet>& gameLogic) {
  bool changed = false;
  Set<Symbol> keys;
  // The keys are gathered into a Set before the loop and the target is looked up again for every
  // key, unlike TestConditions.
  GetKeys(keys, false);
  for (const Symbol& key : keys) {
    PropertySet* target = TargetSet(*this, gameLogic);
    if (!target) continue;
    PropertySet::KeyInfo* targetInfo = LookUpKey(target, key);
    // The item's own key is also searched through its parents, which include the game logic set
    // attached by SetGameLogicParent.
    PropertySet::KeyInfo* itemInfo = LookUpKey(this, key);
    if (!targetInfo || !itemInfo) continue;
    MetaClassDescription* type = itemInfo->mValue.GetDescription();
    // The item's type must exist and match the target's; otherwise the key is skipped with a
    // logged message.
    if (!type || !SameType(key, targetInfo->mValue.GetDescription(), type, "action")) continue;
    const auto kindEntry = mKeyActionList.find(key);
    const int kind = kindEntry == mKeyActionList.end() ? 0 : kindEntry->second;
    // Kind 0 assigns the item's value; kinds 1 and 2 combine through arithmetic as operations 0
    // and 1; other kinds skip the key.
    if (kind < 0 || kind > 2) continue;
    const void* newValue = itemInfo->mValue.GetValuePtr();
    void* fresh = nullptr;
    if (kind != 0) {
      if (!HasArithmetic(type)) continue;
      // Every path after a successful New reaches the Delete below, so the temporary result never
      // outlives the key's turn.
      fresh = type->New();
      if (!fresh) continue;
      ArithmeticInfo info;
      info.mOperation = kind - 1;
      info.mpOperand = itemInfo->mValue.GetValuePtr();
      info.mpResult = fresh;
      PerformMetaOperation(targetInfo->mValue.GetValuePtr(), type, nullptr, eMetaOperation_Arithmetic, &info);
      newValue = fresh;
    }
    // Writing only when the value differs makes the returned flag mean a real change, not just an
    // action run.
    if (!Equal(type, targetInfo->mValue.GetValuePtr(), newValue)) {
      PropertySet::KeyInfo* info = nullptr;
      PropertySet* holder = nullptr;
      // The write goes through find-or-create on the target itself, so a key found only in a
      // parent gets its own entry in the target.
      target->GetKeyInfo(key, &info, &holder, PropertySet::kFindOrCreate);
      if (info) {
        info->SetValue(holder, newValue, type);
        changed = true;
      }
    }
    if (fresh) type->Delete(fresh);
  }
  return changed;
}

// ------------------------------------------------------------ LogicGroup

const String& LogicGroup::GameLogicItemName() {
  // A function-local static, built once on first use, so callers can keep the returned reference.
  static const String sName("Game Logic");
  return sName;
}

bool LogicGroup::IsEmpty() const {
  if (!mItems.empty()) return false;
  // Emptiness is recursive: nested groups holding only empty groups still count as empty.
  for (const LogicGroup& nested : mLogicGroups)
    if (!nested.IsEmpty()) return false;
  return true;
}

bool LogicGroup::Evaluate(const Handle<PropertySet>& gameLogic) {
  // Without a game logic set nothing is tested and the answer is false, even for an empty group.
  if (!gameLogic.GetObject()) return false;
  // An empty group passes without evaluating anything.
  if (IsEmpty()) return true;
  return EvaluateItems(gameLogic);
}

bool LogicGroup::EvaluateItems(const Handle<PropertySet>& gameLogic) {
  bool result = false;
  // Items take precedence: nested groups are consulted only when the group has no items.
  if (!mItems.empty()) {
    for (auto& [name, item] : mItems) {
      // The same operator both combines the items and is passed down to combine each item's keys.
      result = item.TestConditions(gameLogic, mOperator);
      if (!Continues(result, mOperator)) break;
    }
    return result;
  }
  // Nested groups are combined with the separate group operator.
  for (LogicGroup& nested : mLogicGroups) {
    result = nested.EvaluateItems(gameLogic);
    if (!Continues(result, mGroupOperator)) break;
  }
  return result;
}

bool LogicGroup::PerformActions(const Handle<PropertySet>& gameLogic) {
  bool result = false;
  if (!mItems.empty()) {
    // Every item runs with no short-circuit, and the result is the last item's return value.
    for (auto& [name, item] : mItems) result = item.PerformActions(gameLogic);
    return result;
  }
  for (LogicGroup& nested : mLogicGroups)
    if (nested.PerformActions(gameLogic)) result = true;
  return result;
}

LogicGroup::LogicItem* LogicGroup::FindItem(const String& name) {
  auto it = mItems.find(name);
  return it == mItems.end() ? nullptr : &it->second;
}

void LogicGroup::SetGameLogicParent(const Handle<PropertySet>& gameLogic) {
  // The first level holding a "Game Logic" item ends the walk; nested groups below it are not
  // visited.
  if (LogicItem* item = FindItem(GameLogicItemName())) {
    item->ClearParents();
    item->AddParent(gameLogic, false);
    return;
  }
  for (LogicGroup& nested : mLogicGroups) nested.SetGameLogicParent(gameLogic);
}

void LogicGroup::ClearGameLogicParents() {
  if (LogicItem* item = FindItem(GameLogicItemName())) {
    item->ClearParents();
    return;
  }
  for (LogicGroup& nested : mLogicGroups) nested.ClearGameLogicParents();
}

// Children are handled first, so a group's flag reports drops at any depth below it.
bool LogicGroup::DropMixedNesting() {
  bool dropped = false;
  for (LogicGroup& nested : mLogicGroups)
    if (nested.DropMixedNesting()) dropped = true;
  // A group with items never consults its nested groups in EvaluateItems, so those groups are
  // discarded here.
  if (!mItems.empty() && mLogicGroups.mSize > 0) {
    mLogicGroups.Clear();
    dropped = true;
  }
  return dropped;
}

// ------------------------------------------------------------------ Rule

void Rule::SetRuntimeProps(const Handle<PropertySet>& props) {
  mhRuntimeProps = props;
  mConditions.SetGameLogicParent(props);
  mActions.SetGameLogicParent(props);
}

bool Rule::IsActive() {
  PropertySet* state = mhStateProps.GetObject();
  // Without a state set a rule always counts as active.
  if (!state) return true;
  bool inactive = false;
  // Active unless the inactive key is found and holds true.
  return !(state->GetKeyValue(Symbol(RuleInactiveKey()), inactive, 1) && inactive);
}

void Rule::SetInactive() {
  PropertySet* state = mhStateProps.GetObject();
  if (!state) return;
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  state->GetKeyInfo(Symbol(RuleInactiveKey()), &info, &holder, PropertySet::kFindOrCreate);
  const bool inactive = true;
  if (info) info->SetValue(holder, &inactive, GetMetaClassDescription<bool>());
}

// An inactive rule fails without its conditions being evaluated.
bool Rule::TestConditions() { return IsActive() && mConditions.Evaluate(mhRuntimeProps); }

namespace {
void PerformGroup(Rule& rule, LogicGroup& group) {
  if (!rule.IsActive()) return;
  // Logging and run-once deactivation happen only when the group reports a change, so a run-once
  // rule that changes nothing stays active.
  if (!group.PerformActions(rule.mhRuntimeProps)) return;
  ConsoleHookPrint(1, nullptr, (String("Executed Rule: \"") + rule.mName + "\"\n").c_str());
  if (rule.mFlags.mFlags & Rule::kFlagRunOnce) {
    rule.SetInactive();
    ConsoleHookPrint(1, nullptr, (String("Setting Rule to Inactive: \"") + rule.mName + "\"\n").c_str());
  }
}
} // namespace

void Rule::PerformActions() { PerformGroup(*this, mActions); }
void Rule::PerformElse() { PerformGroup(*this, mElse); }

void Rule::Execute() {
  // Failed conditions, including those of an inactive rule, lead to the else group, which in turn
  // does nothing while the rule is inactive.
  if (TestConditions()) PerformActions();
  else PerformElse();
}

// The else group is ignored here.
bool Rule::IsEmpty() const { return mActions.IsEmpty() && mConditions.IsEmpty(); }

void Rule::Clear() {
  // The else group is left as it is.
  mConditions.Reset();
  mActions.Reset();
}

int Rule::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData) {
  auto* rule = static_cast<Rule*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  // Game logic parents are detached while streaming and attached again by SetRuntimeProps below,
  // whether reading or writing.
  rule->mConditions.ClearGameLogicParents();
  rule->mActions.ClearGameLogicParents();
  const int answer = ::MetaOperation_Serialize(object, type, member, userData);
  // Groups with both items and nested groups are cleaned after streaming in both directions, even
  // when streaming failed.
  if (rule->mConditions.DropMixedNesting())
    ConsoleHookPrint(0, nullptr, (String("Fixing conditions for rule named ") + rule->mName + "\n").c_str());
  if (rule->mActions.DropMixedNesting())
    ConsoleHookPrint(0, nullptr, (String("Fixing actions for rule named ") + rule->mName + "\n").c_str());
  if (!stream->IsWriting()) {
    // The file name without folders and extension, then the rule's name
    // without separators or dots: a resource name, never a path.
    String file = stream->GetPath().empty() ? stream->GetName() : stream->GetPath();
    // Backslash is searched first; a forward slash is used only when the text has no backslash.
    // Example: "data/rules/town.rule" and rule "a.b/c" give "town:  abc".
    size_t cut = file.rfind('\\');
    if (cut == String::npos) cut = file.rfind('/');
    if (cut != String::npos) file = file.substr(cut + 1);
    const size_t dot = file.rfind('.');
    if (dot != String::npos) file = file.substr(0, dot);
    String name = file + ":  ";
    for (size_t i = 0; i < rule->mName.size(); ++i) {
      const char c = rule->mName.c_str()[i];
      if (c != '.' && c != '\\' && c != '/') name += String(&c, 1);
    }
    rule->mhStateProps = PropertySet::FindOrCreate(name);
    if (PropertySet* state = rule->mhStateProps.GetObject()) {
      const Symbol key(RuleInactiveKey());
      // An existing inactive value read earlier is kept; only a missing key is created as false.
      if (!state->ExistKey(key, true)) {
        const bool inactive = false;
        state->SetKeyValue(key, &inactive, true);
      }
    }
  }
  rule->SetRuntimeProps(GetGameLogicHandle());
  // Only a failure is passed on; any other result is reported as done.
  return answer == eMetaOpFailed ? answer : eMetaOpDone;
}

// ----------------------------------------------------------------- Rules

void Rules::SetLogicProps(const Handle<PropertySet>& props) {
  mhLogicProps = props;
  // Null entries in the map are skipped.
  for (auto& [name, rule] : mRuleMap)
    if (rule) rule->SetRuntimeProps(props);
}

Rule* Rules::AddRule(const String& name) {
  auto it = mRuleMap.find(name);
  // A duplicate name logs a message and returns the existing rule; no new rule is made.
  if (it != mRuleMap.end()) {
    ConsoleHookPrint(0, nullptr, (String("Rules::AddRule: A rule name \"") + name + "\" already exists.\n").c_str());
    return it->second;
  }
  auto* rule = new Rule();
  rule->mName = name;
  // Each new rule is tied to the set's current logic properties before it is stored.
  rule->SetRuntimeProps(mhLogicProps);
  StoreRule(name, rule);
  return rule;
}

void Rules::Execute() {
  // Rules run one after another in map order.
  for (auto& [name, rule] : mRuleMap)
    if (rule) rule->Execute();
}

void Rules::SetActive(bool active) {
  // Bit 0 set means inactive; activating clears it and deactivating sets it.
  if (active) mFlags.mFlags &= ~1u;
  else mFlags.mFlags |= 1u;
}

int Rules::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData) {
  auto* rules = static_cast<Rules*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  // The base members are streamed first; a failure there stops before the rule block is opened.
  if (::MetaOperation_Serialize(object, type, member, userData) == eMetaOpFailed) return eMetaOpFailed;
  stream->BeginBlock();
  Set<String> names;
  // On reading the map may be empty; the stream then fills the names, and a Set keeps them sorted
  // and without duplicates.
  for (const auto& [name, rule] : rules->mRuleMap) names.insert(name);
  MetaClassDescription* namesType = GetMetaClassDescription<Set<String>>();
  int answer = PerformMetaOperation(&names, namesType, nullptr, eMetaOperation_Serialize, stream);
  MetaClassDescription* ruleType = GetMetaClassDescription<Rule>();
  for (const String& name : names) {
    // The loop stops at the first failure or stream error; rules already read stay stored.
    if (answer == eMetaOpFailed || stream->HasError()) break;
    Rule* rule = nullptr;
    if (stream->IsWriting()) {
      auto it = rules->mRuleMap.find(name);
      rule = it == rules->mRuleMap.end() ? nullptr : it->second;
      if (!rule) continue;
    } else {
      // A new rule is stored before it is read, so a rule whose read fails stays in the map.
      rule = new Rule();
      rules->StoreRule(name, rule);
    }
    answer = PerformMetaOperation(rule, ruleType, nullptr, eMetaOperation_Serialize, stream);
  }
  stream->EndBlock();
  // Bit 0, the bit SetActive(false) sets, is set after both reading and writing.
  rules->mFlags.mFlags |= 1u;
  return answer == eMetaOpFailed || stream->HasError() ? eMetaOpFailed : eMetaOpDone;
}
