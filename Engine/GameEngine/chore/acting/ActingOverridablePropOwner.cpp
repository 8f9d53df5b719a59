/*
 * Keeps an owner's overridable acting values in a PropertySet that is created on first use and
 * linked to an optional parent set held by handle. GetOverridableValues makes the set and
 * LinkParent attaches the parent; SetOverridableParent replaces that link. Typed getters read a
 * key with a fallback, setters first create the key in the owner's own set, and the range and
 * group accessors create their key and return a pointer into the set. Serialization writes a
 * marker, the registered members, then only the set's own keys, dropping the parent link while
 * writing and restoring it afterwards.
 */
#include "chore/acting/ActingOverridablePropOwner.h"

#include "app/GameEngine.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

// Null when the engine has no preferences handle; otherwise the handle's object, which can itself
// be null.
PropertySet* LoadedEnginePreferences() {
  Handle<PropertySet>* prefs = GameEngine::GetPreferences();
  return prefs ? prefs->GetObject() : nullptr;
}

// Registers mGroups as the only member and answers the one listed operation with
// MetaOperation_AnswerDone.
void ResourceGroups::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ResourceGroups, mGroups)});
  InstallMetaOperations(d, sOps, {{kMetaOperation4, MetaOperation_AnswerDone}});
}

// A set is made only when the source has one; GetOverridableValues links it to the copied parent
// before the source's key values are imported.
ActingOverridablePropOwner::ActingOverridablePropOwner(const ActingOverridablePropOwner& other)
    : mhOverridableParent(other.mhOverridableParent) {
  if (!other.mpOverridableValues) return;
  PropertySet* values = GetOverridableValues();
  values->ImportKeyValues(other.mpOverridableValues, false, false, HandleBase());
}

ActingOverridablePropOwner::~ActingOverridablePropOwner() { FreeValues(); }

// Nulling the pointer lets a later GetOverridableValues build a fresh set, and a second call
// deletes nothing.
void ActingOverridablePropOwner::FreeValues() {
  delete mpOverridableValues;
  mpOverridableValues = nullptr;
}

// Skips a missing set or empty handle, a parent that is the set itself, and one already among its
// parents, so repeated calls add no duplicate link.
void ActingOverridablePropOwner::LinkParent() {
  if (!mpOverridableValues || mhOverridableParent.IsEmpty()) return;
  if (mhOverridableParent.GetHandleObjectPointer() == mpOverridableValues) return;
  if (mpOverridableValues->HasParent(mhOverridableParent, true)) return;
  mpOverridableValues->AddParent(mhOverridableParent, false);
}

PropertySet* ActingOverridablePropOwner::GetOverridableValues() {
  if (!mpOverridableValues) {
    mpOverridableValues = new PropertySet();
    LinkParent();
  }
  return mpOverridableValues;
}

// Every parent of the set is removed, not only the old handle, before the new one is linked; an
// empty handle leaves the set with none.
void ActingOverridablePropOwner::SetOverridableParent(const Handle<PropertySet>& parent) {
  if (mpOverridableValues) mpOverridableValues->ClearParents();
  mhOverridableParent = parent;
  LinkParent();
}

Handle<PropertySet> ActingOverridablePropOwner::GetOverridableValuesHandle() {
  return Handle<PropertySet>(GetOverridableValues()->GetHandleToSelf());
}

// Example: a destination whose set has two parents and no handle given counts parents = 2, so it
// ends with copied values and no parent at all.
void ActingOverridablePropOwner::CopyOverridableValuesTo(ActingOverridablePropOwner* destination,
                                                         const Handle<PropertySet>& parent) const {
  // The destination's future parent: the one given when it loads, else the
  // one it has now (only when that is one set).
  Handle<PropertySet> future;
  int parents = 0;
  if (parent.GetObject()) {
    future = parent;
    parents = 1;
  } else if (destination->mpOverridableValues) {
    for (const Handle<PropertySet>& p : destination->mpOverridableValues->mParentList) {
      if (parents == 0) future = p;
      ++parents;
    }
  } else if (!destination->mhOverridableParent.IsEmpty()) {
    future = destination->mhOverridableParent;
    parents = 1;
  }

  // The destination's values become an exact copy of this owner's own keys, or disappear when this
  // owner has no set.
  if (mpOverridableValues) {
    PropertySet* values = destination->GetOverridableValues();
    values->Clear();
    values->ImportKeyValues(mpOverridableValues, false, false, HandleBase());
    values->ClearParents();
  } else {
    destination->FreeValues();
  }
  destination->mhOverridableParent.Clear();
  // Clearing the handle first means SetOverridableParent only relinks when exactly one candidate
  // parent was found.
  if (parents == 1) destination->SetOverridableParent(future);
}

// Returns the fallback rather than whatever GetKeyValue left in value when the lookup fails.
template <class T>
T ActingOverridablePropOwner::ReadValue(const char* key, T fallback) {
  T value = fallback;
  if (!GetOverridableValues()->GetKeyValue<T>(Symbol(key), value, 1)) return fallback;
  return value;
}

template <class T>
void ActingOverridablePropOwner::WriteValue(const char* key, const T& value) {
  PropertySet* values = GetOverridableValues();
  const Symbol symbol(key);
  // The key is created in the owner's own set, so the write never lands only in a parent.
  if (!values->HasLocalKey(symbol)) values->CreateKey(symbol, GetMetaClassDescription<T>());
  values->SetKeyValue<T>(symbol, &value, true);
}

// The returned pointer points into the set, so FreeValues or a copy that frees the destination's
// set invalidates it.
template <class T>
T* ActingOverridablePropOwner::CreatedValue(const char* key) {
  PropertySet* values = GetOverridableValues();
  const Symbol symbol(key);
  if (!values->ExistKey(symbol, true)) values->CreateKey(symbol, GetMetaClassDescription<T>());
  return values->GetKeyValuePtr<T>(symbol, true);
}

// Each getter goes through GetOverridableValues, so merely reading creates the set.
int32_t ActingOverridablePropOwner::GetPriority() { return ReadValue<int32_t>(actingkeys::kPriority, -9999); }
void ActingOverridablePropOwner::SetPriority(int32_t value) { WriteValue(actingkeys::kPriority, value); }
float ActingOverridablePropOwner::GetFadeTime() { return ReadValue<float>(actingkeys::kFadeTime, 0.25f); }
void ActingOverridablePropOwner::SetFadeTime(float value) { WriteValue(actingkeys::kFadeTime, value); }
float ActingOverridablePropOwner::GetPreDelay() { return ReadValue<float>(actingkeys::kPreDelay, -9999.0f); }
void ActingOverridablePropOwner::SetPreDelay(float value) { WriteValue(actingkeys::kPreDelay, value); }
float ActingOverridablePropOwner::GetPostDelay() { return ReadValue<float>(actingkeys::kPostDelay, -9999.0f); }
void ActingOverridablePropOwner::SetPostDelay(float value) { WriteValue(actingkeys::kPostDelay, value); }

EnumeTangentModes ActingOverridablePropOwner::GetBlending() {
  EnumeTangentModes flat;
  flat.mVal = 4;
  return ReadValue<EnumeTangentModes>(actingkeys::kBlending, flat);
}
void ActingOverridablePropOwner::SetBlending(EnumeTangentModes value) { WriteValue(actingkeys::kBlending, value); }

TRange<float>* ActingOverridablePropOwner::GetScaleRange() {
  return CreatedValue<TRange<float>>(actingkeys::kScaleRange);
}
TRange<float>* ActingOverridablePropOwner::GetContributionRange() {
  return CreatedValue<TRange<float>>(actingkeys::kContributionRange);
}
ResourceGroups* ActingOverridablePropOwner::GetResourceGroups() {
  return CreatedValue<ResourceGroups>(actingkeys::kResourceGroups);
}

// Declares all eight keys with their value types, creating the set if needed.
void ActingOverridablePropOwner::CreateOverridableKeys() {
  PropertySet* values = GetOverridableValues();
  values->CreateKey(Symbol(actingkeys::kPriority), GetMetaClassDescription<int32_t>());
  values->CreateKey(Symbol(actingkeys::kFadeTime), GetMetaClassDescription<float>());
  values->CreateKey(Symbol(actingkeys::kPreDelay), GetMetaClassDescription<float>());
  values->CreateKey(Symbol(actingkeys::kPostDelay), GetMetaClassDescription<float>());
  values->CreateKey(Symbol(actingkeys::kScaleRange), GetMetaClassDescription<TRange<float>>());
  values->CreateKey(Symbol(actingkeys::kBlending), GetMetaClassDescription<EnumeTangentModes>());
  values->CreateKey(Symbol(actingkeys::kContributionRange), GetMetaClassDescription<TRange<float>>());
  values->CreateKey(Symbol(actingkeys::kResourceGroups), GetMetaClassDescription<ResourceGroups>());
}

int ActingOverridablePropOwner::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                        MetaMemberDescription* member, void* userData) {
  auto& owner = *static_cast<ActingOverridablePropOwner*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  const int64_t start = stream.GetPosition();
  // When reading, these locally computed flags are replaced by the stored ones read with the
  // registered members below.
  owner.mSerializationFlags.mFlags = 0;
  if (!owner.mpOverridableValues || owner.mpOverridableValues->GetNumKeys(false) == 0)
    owner.mSerializationFlags.mFlags |= kNoOwnValues;

  bool ok = true;
  uint32_t marker = kBlockMarker;
  if (stream.IsWriting()) {
    // Writing always emits the marker, so written data takes the marked path.
    stream.WriteBytes(&marker, 4);
  } else if (stream.ReadBytes(&marker, 4) != 4) {
    stream.SetError();
    return eMetaOpFailed;
  }
  const bool marked = marker == kBlockMarker;
  // An unmarked stream is rewound to start so the set is read from the very first byte.
  if (marked) {
    ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;
  } else if (!stream.Seek(int32_t(start), 0)) {
    // Data from before the block had the set alone here.
    stream.SetError();
    return eMetaOpFailed;
  }
  // A marked stream whose flags say there are no own values carries no set after the members, so
  // nothing more is read or written.
  if (marked && (owner.mSerializationFlags.mFlags & kNoOwnValues)) return ok ? eMetaOpDone : eMetaOpFailed;

  PropertySet* values = owner.GetOverridableValues();
  // Only the owner's own keys are stored: never the link to the level up.
  if (stream.IsWriting()) values->ClearParents();
  if (PerformMetaOperation(values, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize,
                           userData) == eMetaOpFailed)
    ok = false;
  // Re-links the parent removed before writing, whether or not the write failed.
  if (stream.IsWriting()) owner.SetOverridableParent(owner.mhOverridableParent);
  if (stream.HasError()) ok = false;
  return ok ? eMetaOpDone : eMetaOpFailed;
}

// Only mSerializationFlags goes through the generic member serializer; the set pointer and parent
// handle are skipped and the set is written by the custom operation, whose four minimum bytes are
// the marker.
void ActingOverridablePropOwner::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(ActingOverridablePropOwner, mSerializationFlags),
       MetaMemberRow{"mpOverridableValues", int32_t(offsetof(ActingOverridablePropOwner, mpOverridableValues)),
                     GetMetaClassDescription<Ptr<PtrBase>>, MetaFlag_NotSerialized},
       META_MEMBER(ActingOverridablePropOwner, mhOverridableParent, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 4, true);
}
