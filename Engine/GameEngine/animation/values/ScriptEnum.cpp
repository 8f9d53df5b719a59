/*
 * Installs on ScriptEnum's description, and on any enumeration description made from it, the
 * handlers that compare, read, write, mix and compute its text value. Install skips ids a
 * description already has, so repeated registration adds no nodes. ScriptEnum's own description is
 * always done first.
 */
#include "animation/values/ScriptEnum.h"

#include "animation/AnimationMixer.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"

#include <deque>

namespace {

// Leaves mbEqual as it was when there is no record or no other value; otherwise equal means
// identical text.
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
  // A null userData clears the value to an empty string.
  if (object) static_cast<ScriptEnum*>(object)->mCurValue = userData ? *static_cast<const String*>(userData) : String();
  return eMetaOpDone;
}

bool HasOperation(const MetaClassDescription* description, int id) {
  for (const MetaOperationDescription* n = description->mpOperations; n; n = n->mpNext)
    if (n->mId == id) return true;
  return false;
}

// Nodes only for ids a description lacks, from a list that only grows: the
// registry's shutdown frees heap-made descriptions but not their operation
// nodes.
void Install(MetaClassDescription* description) {
  // A deque, unlike a vector, keeps the address of every earlier node when it grows, so nodes
  // already linked into descriptions stay valid.
  static std::deque<MetaOperationDescription> sNodes;
  const struct {
    int mId;
    MetaOperation mHandler;
  } ops[] = {{eMetaOperation_Equivalence, Equivalence},
             {eMetaOperation_ToString, ToText},
             {eMetaOperation_FromString, FromText},
             {eMetaOperation_CreateAnimMixer, MetaOperation_CreateAnimMixer<ScriptEnum>},
             {eMetaOperation_CreateComputedValue, MetaOperation_CreateComputedValue<ScriptEnum>}};
  for (const auto& op : ops) {
    if (HasOperation(description, op.mId)) continue;
    sNodes.push_back({op.mId, op.mHandler, nullptr});
    description->InstallOperation(&sNodes.back());
  }
  // The flag is set on every call, whichever operations were already present.
  description->mFlags |= MetaFlag_TextValue;
}

} // namespace

void ScriptEnum::RegisterMetaOperations(MetaClassDescription* description) {
  MetaClassDescription* own = GetMetaClassDescription<ScriptEnum>();
  // Called only so that the mixer's description exists; the result is unused.
  GetMetaClassDescription<AnimationMixer<ScriptEnum>>();
  Install(own);
  if (description && description != own) Install(description);
}
