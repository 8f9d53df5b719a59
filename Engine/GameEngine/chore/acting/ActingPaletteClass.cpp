/*
 * Implements the palette class, which owns its palettes and palette groups and, as a UID
 * generator, hands ids to both from its own counter. Each palette's value set has the class's set
 * as parent, and the copy constructor, assignment, CopyTo and Serialize all rebuild that link.
 * Serialization streams the reflected members, then the palette list and the group list, and on
 * writes as on reads repairs the data: at least one group, missing ids, a default group that
 * exists and palette memberships that point to existing groups. Four static status maps keep
 * status objects that point at a class; the destructor removes those that point at it.
 */
#include "chore/acting/ActingPaletteClass.h"

#include "chore/acting/ActingIdRepair.h"
#include "chore/acting/PaletteClassStatus.h"
#include "core/ConsolePrint.h"
#include "core/NeverDestroyed.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"

namespace {

// Children read from a file are made by the owner's add operations, which
// take ids; the ids read replace them, so the counter is put back.
class KeepCounter {
public:
  // The counter is captured at construction and written back at scope end, so ids drawn meanwhile
  // do not advance it.
  explicit KeepCounter(UID::Generator& generator) : mGenerator(generator), mCounter(generator.miNextUniqueID) {}
  ~KeepCounter() { mGenerator.miNextUniqueID = mCounter; }
  KeepCounter(const KeepCounter&) = delete;
  KeepCounter& operator=(const KeepCounter&) = delete;

private:
  UID::Generator& mGenerator;
  int32_t mCounter;
};

} // namespace

// ---- ActingPaletteGroup

MetaClassDescription* ActingPaletteGroup::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<ActingPaletteGroup>();
}

void ActingPaletteGroup::InitMetaClassDescription(MetaClassDescription& d) {
  using G = ActingPaletteGroup;
  static constinit MetaMemberDescription sMembers[24]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<G, UID::Owner>("Baseclass_UID::Owner"),
                  META_MEMBER(G, mName),
                  META_MEMBER(G, mIdle),
                  META_MEMBER(G, mTalkingIdle),
                  META_MEMBER(G, mMumbleMouth),
                  META_MEMBER(G, mWeight),
                  META_MEMBER(G, mTransitionIn),
                  META_MEMBER(G, mTransitionOut),
                  META_MEMBER(G, mIdleTransitionTimeOverride),
                  META_MEMBER(G, mTransition1),
                  META_MEMBER(G, mTransitionIn1),
                  META_MEMBER(G, mCenterOffset1),
                  META_MEMBER(G, mTransition2),
                  META_MEMBER(G, mTransitionIn2),
                  META_MEMBER(G, mCenterOffset2),
                  META_MEMBER(G, mTransition3),
                  META_MEMBER(G, mTransitionIn3),
                  META_MEMBER(G, mCenterOffset3),
                  META_MEMBER(G, mTransition4),
                  META_MEMBER(G, mTransitionIn4),
                  META_MEMBER(G, mCenterOffset4),
                  META_MEMBER(G, mTransition5),
                  META_MEMBER(G, mTransitionIn5),
                  META_MEMBER(G, mCenterOffset5)});
}

// ---- ActingPaletteClass

ActingPaletteClass::StatusMap& ActingPaletteClass::GetStatusMap(int kind) {
  // NeverDestroyed keeps the maps alive through program exit. A kind outside 1..4 uses the first
  // map: kind 0 gives sMaps[0], kind 4 gives sMaps[3].
  static NeverDestroyed<StatusMap> sMaps[4];
  return *sMaps[(kind >= 1 && kind <= 4 ? kind : 1) - 1];
}

// Every newly built class starts with one group named "Default" that is also its default.
ActingPaletteClass::ActingPaletteClass() { AddDefaultPaletteGroup(); }

// No default group is added here; the groups come only from other, with their ids kept.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other),
      UID::Owner(other),
      ActingOverridablePropOwner(other),
      mName(other.mName),
      mAlternateNames(other.mAlternateNames),
      mDefaultPaletteGroupID(other.mDefaultPaletteGroupID),
      mFlags(other.mFlags),
      mInstantChange(other.mInstantChange),
      mChosenPaletteGroupID(other.mChosenPaletteGroupID) {
  CopyListsFrom(other);
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
  // Without this check, ClearPalettes and DeleteGroups would destroy other's lists before they
  // were copied.
  if (&other == this) return *this;
  UID::Generator::operator=(other);
  UID::Owner::operator=(other);
  // The empty handle keeps this class's present parent while taking other's values.
  other.CopyOverridableValuesTo(this, Handle<PropertySet>());
  mName = other.mName;
  mAlternateNames = other.mAlternateNames;
  mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
  mFlags = other.mFlags;
  mInstantChange = other.mInstantChange;
  mChosenPaletteGroupID = other.mChosenPaletteGroupID;
  ClearPalettes();
  DeleteGroups();
  CopyListsFrom(other);
  return *this;
}

// Groups and palettes are copied by their copy constructors, ids included; each palette is then
// re-parented to this class's set instead of other's.
void ActingPaletteClass::CopyListsFrom(const ActingPaletteClass& other) {
  for (const Ptr<ActingPaletteGroup>& group : other.mPaletteGroupPtrs)
    AppendOwned(mPaletteGroupPtrs, new ActingPaletteGroup(*group), 10);
  if (other.mPalettePtrs.mSize == 0) return;
  const Handle<PropertySet> values = GetOverridableValuesHandle();
  for (const Ptr<ActingPalette>& palette : other.mPalettePtrs) {
    auto* copy = new ActingPalette(*palette);
    copy->SetOverridableParent(values);
    AppendOwned(mPalettePtrs, copy, 10);
  }
}

ActingPaletteClass::~ActingPaletteClass() {
  // Each status whose mpPaletteClass is this class is deleted and erased in every map; i advances
  // only when an entry stays, since erase shifts the rest down. Agent entries left empty stay in
  // the maps.
  for (int kind = 1; kind <= 4; ++kind) {
    for (auto& [agent, statuses] : GetStatusMap(kind)) {
      for (size_t i = 0; i < statuses.size();) {
        if (statuses[i]->mpPaletteClass == this) {
          delete statuses[i];
          statuses.erase(statuses.begin() + ptrdiff_t(i));
        } else {
          ++i;
        }
      }
    }
  }
  ClearPalettes();
  DeleteGroups();
}

MetaClassDescription* ActingPaletteClass::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<ActingPaletteClass>();
}

void ActingPaletteClass::DeleteGroups() {
  for (Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) delete group.Get();
  mPaletteGroupPtrs.Clear();
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroup(int32_t id) const {
  for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
    if (group->miUniqueID == id) return group.Get();
  return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroupByName(const String& name) const {
  for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs)
    if (group->mName.EqualsNoCase(name)) return group.Get();
  return nullptr;
}

ActingPaletteGroup* ActingPaletteClass::GetDefaultPaletteGroup() const {
  // When the default id matches no group, the first group stands in; a class with no groups
  // answers null.
  if (ActingPaletteGroup* group = FindPaletteGroup(mDefaultPaletteGroupID)) return group;
  return mPaletteGroupPtrs.mSize > 0 ? mPaletteGroupPtrs[0].Get() : nullptr;
}

ActingPalette* ActingPaletteClass::AddPalette() {
  // The constructor runs SetDefaults and puts the palette in the default group; its id comes from
  // this class's counter.
  auto* palette = new ActingPalette(mDefaultPaletteGroupID);
  AppendOwned(mPalettePtrs, palette, 10);
  palette->miUniqueID = GetNextUniqueID(true);
  palette->SetOverridableParent(GetOverridableValuesHandle());
  return palette;
}

void ActingPaletteClass::DeletePaletteAt(int32_t index) {
  delete mPalettePtrs[index].Get();
  mPalettePtrs.RemoveAt(index);
}

// Only the first palette with that id is removed.
void ActingPaletteClass::RemovePalette(int32_t id) {
  for (int32_t i = 0; i < mPalettePtrs.mSize; ++i) {
    if (mPalettePtrs[i]->miUniqueID == id) {
      DeletePaletteAt(i);
      return;
    }
  }
}

void ActingPaletteClass::ClearPalettes() {
  for (Ptr<ActingPalette>& palette : mPalettePtrs) delete palette.Get();
  mPalettePtrs.Clear();
}

// The name is not checked for uniqueness; the id comes from the class counter and the weight
// starts at 1.0.
ActingPaletteGroup* ActingPaletteClass::AddPaletteGroup(const String& name) {
  auto* group = new ActingPaletteGroup();
  AppendOwned(mPaletteGroupPtrs, group, 10);
  group->miUniqueID = GetNextUniqueID(true);
  group->mWeight = 1.0f;
  group->mName = name;
  return group;
}

ActingPaletteGroup* ActingPaletteClass::AddDefaultPaletteGroup() {
  ActingPaletteGroup* group = AddPaletteGroup("Default");
  mDefaultPaletteGroupID = group->miUniqueID;
  return group;
}

ActingPaletteGroup* ActingPaletteClass::AddNamedPaletteGroup(const String& name) {
  // For an empty name the lowest free "New Group n" is used, compared without letter case: with
  // "New Group 1" and "new group 2" present, the new group is "New Group 3".
  if (!name.empty()) return AddPaletteGroup(name);
  const int32_t existing = mPaletteGroupPtrs.mSize;
  for (int32_t n = 1;; ++n) {
    const String candidate = "New Group " + String(n);
    bool taken = false;
    for (int32_t i = 0; i < existing && !taken; ++i) taken = mPaletteGroupPtrs[i]->mName.EqualsNoCase(candidate);
    if (!taken) return AddPaletteGroup(candidate);
  }
}

// mFlags, mInstantChange and mChosenPaletteGroupID are not copied here; the destination's own id
// comes from guideGenerator, after all palettes.
void ActingPaletteClass::CopyTo(ActingPaletteClass* destination, UID::Generator* guideGenerator,
                                const Handle<PropertySet>& parent) {
  CopyOverridableValuesTo(destination, parent);
  destination->DeleteGroups();
  for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
    // AddPaletteGroup draws an id from the destination's counter before the assignment copies the
    // source group over the new one.
    ActingPaletteGroup* copy = destination->AddPaletteGroup(group->mName);
    *copy = *group;
  }
  // Copied after the groups, so the ids AddPaletteGroup drew there do not count; the AddPalette
  // calls below still advance it.
  destination->miNextUniqueID = miNextUniqueID;
  destination->mDefaultPaletteGroupID = mDefaultPaletteGroupID;
  destination->mAlternateNames = mAlternateNames;
  destination->mName = mName;
  while (destination->mPalettePtrs.mSize > 0) destination->RemovePalette(destination->mPalettePtrs[0]->miUniqueID);
  // A copied palette draws its first id from the guide's generator (the
  // source palette's id replaces it at once), so the class's own counter
  // moves only by what AddPalette hands out.
  for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
    ActingPalette* copy = destination->AddPalette();
    palette->CopyTo(copy, guideGenerator, destination->GetOverridableValuesHandle());
    copy->miUniqueID = palette->miUniqueID;
  }
  destination->miUniqueID = guideGenerator->GetNextUniqueID(true);
}

int ActingPaletteClass::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                                void* userData) {
  auto& c = *static_cast<ActingPaletteClass*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  if (stream.IsWriting()) {
    c.mFlags.mFlags |= kStoredWithLists;
  } else {
    // A constructed class already holds a "Default" group; clearing the groups first leaves only
    // the stored ones after the read. Palettes are not cleared.
    c.DeleteGroups();
    c.mDefaultPaletteGroupID = -1;
  }
  bool ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;
  c.mFlags.mFlags |= kStoredWithLists;

  MetaClassDescription* paletteType = GetMetaClassDescription<ActingPalette>();
  MetaClassDescription* groupType = GetMetaClassDescription<ActingPaletteGroup>();
  if (stream.IsWriting()) {
    meta_container::WriteCount(stream, size_t(c.mPalettePtrs.mSize));
    for (const Ptr<ActingPalette>& palette : c.mPalettePtrs)
      if (PerformMetaOperation(palette.Get(), paletteType, nullptr, eMetaOperation_Serialize, userData) ==
          eMetaOpFailed)
        ok = false;
    meta_container::WriteCount(stream, size_t(c.mPaletteGroupPtrs.mSize));
    for (const Ptr<ActingPaletteGroup>& group : c.mPaletteGroupPtrs)
      if (PerformMetaOperation(group.Get(), groupType, nullptr, eMetaOperation_Serialize, userData) == eMetaOpFailed)
        ok = false;
  } else if (!stream.HasError()) {
    {
      // Separate scopes, so each list's reads put the counter back to the value it had before that
      // list.
      KeepCounter keep(c);
      const int32_t count = meta_container::ReadCount(stream, paletteType);
      if (count < 0) ok = false;
      for (int32_t i = 0; i < count && !stream.HasError(); ++i)
        if (PerformMetaOperation(c.AddPalette(), paletteType, nullptr, eMetaOperation_Serialize, userData) ==
            eMetaOpFailed)
          ok = false;
    }
    // Groups are read only if the palettes left the stream without error.
    if (!stream.HasError()) {
      KeepCounter keep(c);
      const int32_t count = meta_container::ReadCount(stream, groupType);
      if (count < 0) ok = false;
      // The placeholder "New Group n" name is overwritten by the group's stored data.
      for (int32_t i = 0; i < count && !stream.HasError(); ++i)
        if (PerformMetaOperation(c.AddNamedPaletteGroup(String()), groupType, nullptr, eMetaOperation_Serialize,
                                 userData) == eMetaOpFailed)
          ok = false;
    }
  }

  // Repairs of old or damaged data, after writes as after reads.
  bool updated = false;
  // Data with no groups gets a "Default" group, which also becomes the default id.
  if (c.mPaletteGroupPtrs.mSize == 0) {
    c.AddDefaultPaletteGroup();
    updated = true;
  }
  // A true answer from RepairMissingIds counts as an update for the message below.
  if (RepairMissingIds(c.mPalettePtrs, c, "ActingPalette")) updated = true;
  if (RepairMissingIds(c.mPaletteGroupPtrs, c, "ActingPaletteGroup")) updated = true;
  if (!c.FindPaletteGroup(c.mDefaultPaletteGroupID)) {
    // At least one group exists here, because of the step above.
    ActingPaletteGroup* first = c.mPaletteGroupPtrs[0].Get();
    ConsolePrint(String("ActingPaletteClass::MetaOperation_Serialize") +
                 ": Warning, no default palette group specified in ActingPaletteClass \"" + c.mName + "\", setting \"" +
                 first->mName + "\" as default.\n");
    c.mDefaultPaletteGroupID = first->miUniqueID;
    updated = true;
  }
  // Palettes whose group id matches no group are moved into the default group.
  for (const Ptr<ActingPalette>& palette : c.mPalettePtrs) {
    if (c.FindPaletteGroup(palette->mGroupMembershipUID)) continue;
    palette->mGroupMembershipUID = c.mDefaultPaletteGroupID;
    updated = true;
  }
  // Re-parenting covers palettes read from the stream as well as those already present.
  if (c.mPalettePtrs.mSize > 0) {
    const Handle<PropertySet> values = c.GetOverridableValuesHandle();
    for (const Ptr<ActingPalette>& palette : c.mPalettePtrs) palette->SetOverridableParent(values);
  }
  // The message prints only when a repair changed something, on a write as on a read.
  if (updated) ConsolePrint("Updated Acting Palette Class: \"" + c.mName + "\" to most recent version.\n");
  if (stream.HasError()) ok = false;
  return ok ? eMetaOpDone : eMetaOpFailed;
}

int ActingPaletteClass::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void*) {
  auto& c = *static_cast<ActingPaletteClass*>(object);
  MetaClassDescription* valueType = GetMetaClassDescription<AnimOrChore>();
  // Group value loads only print their failures; the answer depends on the palettes alone.
  for (const Ptr<ActingPaletteGroup>& g : c.mPaletteGroupPtrs)
    for (AnimOrChore* value : {&g->mIdle, &g->mTransitionIn, &g->mTransitionOut, &g->mTransitionIn1, &g->mTransitionIn2,
                               &g->mTransitionIn3, &g->mTransitionIn4, &g->mTransitionIn5})
      LoadActingDependents(value, valueType);
  bool all = true;
  for (const Ptr<ActingPalette>& palette : c.mPalettePtrs)
    if (LoadActingDependents(palette.Get(), GetMetaClassDescription<ActingPalette>()) != eMetaOpDone) all = false;
  return all ? eMetaOpDone : eMetaOpFailed;
}

// The two lists are listed but not serialized, since the custom Serialize streams them;
// mChosenPaletteGroupID is not listed and so never stored.
void ActingPaletteClass::InitMetaClassDescription(MetaClassDescription& d) {
  using C = ActingPaletteClass;
  static constinit MetaMemberDescription sMembers[10]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<C, UID::Generator>("Baseclass_UID::Generator"),
       MetaBaseMember<C, UID::Owner>("Baseclass_UID::Owner"),
       MetaBaseMember<C, ActingOverridablePropOwner>("Baseclass_ActingOverridablePropOwner"), META_MEMBER(C, mName),
       META_MEMBER(C, mAlternateNames), META_MEMBER(C, mDefaultPaletteGroupID), META_MEMBER(C, mFlags),
       META_MEMBER(C, mInstantChange), META_MEMBER(C, mPalettePtrs, MetaFlag_NotSerialized),
       META_MEMBER(C, mPaletteGroupPtrs, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_LoadDependentResources, MetaOperation_LoadDependentResources}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 8, true);
}
