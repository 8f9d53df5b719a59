/*
 * Installs on one description the three operations that compare a ScriptEnum's text, copy it out
 * as a String and set it from one; nothing else is added and no flag is set.
 */
#include "animation/values/ScriptEnum.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"

#include <deque>

namespace {

int Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (record && record->mpOther)
    record->mbEqual =
        static_cast<ScriptEnum*>(object)->mCurValue == static_cast<const ScriptEnum*>(record->mpOther)->mCurValue;
  return eMetaOpDone;
}

int ToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (object && userData) *static_cast<String*>(userData) = static_cast<ScriptEnum*>(object)->mCurValue;
  return eMetaOpDone;
}

int FromText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A null userData sets the value to an empty string.
  if (object) static_cast<ScriptEnum*>(object)->mCurValue = userData ? *static_cast<const String*>(userData) : String();
  return eMetaOpDone;
}

} // namespace

// Each description gets nodes of its own from a list that only grows: the
// registry's shutdown frees heap-made descriptions but not their operation
// nodes.
void ScriptEnum::RegisterMetaOperations(MetaClassDescription* description) {
  // A deque keeps earlier nodes at fixed addresses as it grows, which the linked descriptions rely
  // on.
  static std::deque<MetaOperationDescription> sNodes;
  const struct {
    int mId;
    MetaOperation mHandler;
  } ops[] = {{eMetaOperation_Equivalence, Equivalence},
             {eMetaOperation_ToString, ToText},
             {eMetaOperation_FromString, FromText}};
  // No id is checked first: each call pushes and installs three new nodes, even on a description
  // that has them.
  for (const auto& op : ops) {
    sNodes.push_back({op.mId, op.mHandler, nullptr});
    description->InstallOperation(&sNodes.back());
  }
}
