/*
 * Builds rules and rule sets and describes both to the meta system. A Rules set keeps raw Rule
 * pointers in mRuleMap. StoreRule, RemoveRule and Clear pair each stored pointer with one
 * RetainForRuleSet and one ReleaseFromRuleSet, and the release that drops the holder count to zero
 * or below deletes the rule. Copying a Rules stores the same pointers again, so both sets hold
 * every rule. Script objects attached to a rule only move its mScriptLockCount, through the attach
 * and detach operations installed here.
 */
#include "scene/Rules.h"

#include "core/ConsoleHook.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/GlobalPropertyHandles.h"

namespace {

// Script objects attached to and detached from a rule.
int AttachScriptObject(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  // Each attach raises the count by one and each detach lowers it by one; the object passed in
  // must be a Rule.
  ++static_cast<Rule*>(object)->mScriptLockCount;
  return eMetaOpDone;
}
int DetachScriptObject(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  --static_cast<Rule*>(object)->mScriptLockCount;
  return eMetaOpDone;
}

} // namespace

Rule::Rule() {
  mFlags.mFlags = 0x3;
  SetRuntimeProps(GetGameLogicHandle());
}

Rule::Rule(const Rule& other)
    : mhRuntimeProps(other.mhRuntimeProps),
      mName(other.mName),
      mFlags(other.mFlags),
      mConditions(other.mConditions),
      mActions(other.mActions) {}

Rule& Rule::operator=(const Rule& other) {
  mhRuntimeProps = other.mhRuntimeProps;
  mFlags = other.mFlags;
  mName = other.mName;
  mConditions = other.mConditions;
  mActions = other.mActions;
  return *this;
}

void Rule::ReleaseFromRuleSet(Rule* rule) {
  // A null rule is ignored. The count drops before the test, so a rule held by two sets survives
  // the first release (2 to 1) and is deleted on the second (1 to 0); a rule never retained goes
  // from 0 to -1 and is deleted at once.
  if (rule && --rule->mRuleSetHolders <= 0) delete rule;
}

void Rule::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[3]{};
  d.mFlags |= 0x804;
  MetaDeclareMinSerializedBytes(Rule::MetaOperation_Serialize, 0, true);
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Rule, mName), META_MEMBER(Rule, mFlags), META_MEMBER(Rule, mConditions),
                  META_MEMBER(Rule, mActions), META_MEMBER(Rule, mElse), META_MEMBER(Rule, mAgentCategory)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, Rule::MetaOperation_Serialize},
                         {eMetaOperation_AttachScriptObject, AttachScriptObject},
                         {eMetaOperation_DetachScriptObject, DetachScriptObject}});
}

Rules::Rules() {
  SetLogicProps(GetGameLogicHandle());
  mFlags.mFlags |= 0x1;
}

Rules::Rules(const Rules& other) : mFlags(other.mFlags), mhLogicProps(other.mhLogicProps) {
  for (const auto& [name, rule] : other.mRuleMap) StoreRule(name, rule);
}

Rules::~Rules() { Clear(); }

void Rules::StoreRule(const String& name, Rule* rule) {
  // Retaining before the lookup keeps the count right when a rule is stored again under its own
  // name: the retain takes it from 1 to 2, and the release of the old pointer brings it back to 1
  // instead of deleting it.
  if (rule) rule->RetainForRuleSet();
  // try_emplace inserts only for a new name; otherwise it leaves the old pointer in place for the
  // swap below.
  auto [it, added] = mRuleMap.try_emplace(name, rule);
  if (added) return;
  Rule* old = it->second;
  it->second = rule;
  // The old rule is released only after the map points at the new one, so the map never holds a
  // pointer the release has just deleted.
  Rule::ReleaseFromRuleSet(old);
}

void Rules::RemoveRule(const String& name) {
  auto it = mRuleMap.find(name);
  if (it == mRuleMap.end()) {
    // A missing name is only printed to the console; the map stays as it was.
    ConsoleHookPrint(0, nullptr, (String("Rules::RemoveRule: Rule named \"") + name + "\" does not exist.\n").c_str());
    return;
  }
  Rule* rule = it->second;
  // Erased before the release, so the map never refers to a rule the release may delete.
  mRuleMap.erase(it);
  Rule::ReleaseFromRuleSet(rule);
}

void Rules::Clear() {
  for (auto& [name, rule] : mRuleMap) Rule::ReleaseFromRuleSet(rule);
  mRuleMap.clear();
}

void Rules::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[2]{};
  d.mpFileExtension = "rules";
  MetaDeclareMinSerializedBytes(Rules::MetaOperation_Serialize, 0, true);
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Rules, mFlags), META_MEMBER(Rules, mhLogicProps),
                  META_MEMBER(Rules, mRuleMap, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, Rules::MetaOperation_Serialize},
                         {eMetaOperation_SetObjectName, MetaOperation_AnswerDone}});
}
