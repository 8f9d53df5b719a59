/*
 * Implements palettes that own a list of acting resources, each resource holding a value set of
 * its own whose parent is the palette's set, so a value a resource leaves unset reads through the
 * palette. Resources are created only through AddResource or the copy paths, which link that
 * parent and append with a growth step of 10; the destructor, removals and CopyTo delete them.
 * ChooseResourceIndex and MarkResourceUsed share the per-resource kUsedThisCycle flag and
 * mLastChosenResource to walk through gestures without repeats. Because mResourcePtrs is marked
 * not serialized, MetaOperation_Serialize streams the reflected members, then a count and each
 * resource, and afterwards re-parents every resource.
 */
#include "chore/acting/ActingPalette.h"

#include "chore/ChoreInst.h"
#include "core/ConsoleHook.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "scriptvm/ScriptVMLibs.h"

// Only eMetaOpFailed prints the console line; any other result is passed back silently, and
// callers here treat anything but eMetaOpDone as a failure.
int LoadActingDependents(void* object, MetaClassDescription* type) {
  const int result = PerformMetaOperation(object, type, nullptr, eMetaOperation_LoadDependentResources, nullptr);
  if (result == eMetaOpFailed) {
    String name;
    PerformMetaOperation(object, type, nullptr, eMetaOperation_GetObjectName, &name);
    ConsoleHookPrint(0, nullptr, ("\"" + name + "\": Failed to load all dependant resources.\n").c_str());
  }
  return result;
}

// ---- ActingResource

MetaClassDescription* ActingResource::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<ActingResource>();
}

// Only the overridable values and mResource are copied; the destination's mStateFlags stay as they
// were, so use marks are not carried over.
void ActingResource::CopyTo(ActingResource* destination, const Handle<PropertySet>& parent) {
  CopyOverridableValuesTo(destination, parent);
  destination->mResource = mResource;
}

// Members stream in this order, the base block first and then mResource; mStateFlags is not
// listed, so use marks never reach a file.
void ActingResource::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers,
                 {MetaBaseMember<ActingResource, ActingOverridablePropOwner>("Baseclass_ActingOverridablePropOwner"),
                  META_MEMBER(ActingResource, mResource)});
}

// ---- ActingPalette

ActingPalette::ActingPalette() { SetDefaults(); }

// Delegating first runs SetDefaults, so only the group id differs from a default palette.
ActingPalette::ActingPalette(int32_t groupMembership) : ActingPalette() { mGroupMembershipUID = groupMembership; }

ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingOverridablePropOwner(other),
      UID::Owner(other),
      mTimeBetweenActions(other.mTimeBetweenActions),
      mName(other.mName),
      mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange),
      mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mFirstActionEndRel(other.mFirstActionEndRel),
      mLastChosenResource(other.mLastChosenResource),
      mActiveDuring(other.mActiveDuring),
      mGroupMembershipUID(other.mGroupMembershipUID),
      mFlags(other.mFlags),
      mOverrunAllowed(other.mOverrunAllowed),
      mDisableAct(other.mDisableAct),
      mJunket(other.mJunket) {
  // The handle is taken only when some resource needs it as a parent.
  const Handle<PropertySet> values =
      other.mResourcePtrs.mSize > 0 ? GetOverridableValuesHandle() : Handle<PropertySet>();
  for (const Ptr<ActingResource>& resource : other.mResourcePtrs) {
    // The copied resource would still inherit from other's set; re-parenting below makes it read
    // through this palette's values instead.
    auto* copy = new ActingResource(*resource);
    copy->SetOverridableParent(values);
    // With step 10 the capacity goes 0 to 10, 10 to 20 (10 is not above the step), then 20 to 40,
    // doubling from there.
    AppendOwned(mResourcePtrs, copy, 10);
  }
}

ActingPalette::~ActingPalette() {
  // The palette owns its resources, so each is deleted before the pointers are dropped.
  for (Ptr<ActingResource>& resource : mResourcePtrs) delete resource.Get();
  mResourcePtrs.Clear();
}

MetaClassDescription* ActingPalette::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<ActingPalette>();
}

void ActingPalette::SetDefaults() {
  mOverrunAllowed = 1;
  mDisableAct = 0;
  mName = "please enter palette name";
  mActiveDuring.mVal = kTalking;
  mTimeBetweenActions = TRange<float>(2.0f, 10.0f);
  // With -1 the IndexOf in ChooseResourceIndex finds nothing, so the first cycle excludes no
  // resource.
  mLastChosenResource = -1;
  // The bounds come from the talking keys, matching the talking default of mActiveDuring; when the
  // preferences do not load, mFirstActionDelayRange keeps what it held.
  if (LoadedEnginePreferences()) {
    ReadEnginePreference<float>("Default min delay for first talking gesture", mFirstActionDelayRange.min);
    ReadEnginePreference<float>("Default max delay for first talking gesture", mFirstActionDelayRange.max);
  }
  mSpilloutBufPreRange = TRange<float>(0.0f, 0.0f);
  mSpilloutBufPostRange = TRange<float>(0.0f, 0.0f);
  // 1 is "beginning" in EnumEndRelativeTo.
  mFirstActionEndRel.mVal = 1;
}

// Unlike SetDefaults, the range starts at 0..0, so a value other than always, talking or listening
// leaves the first-action delay at 0..0 and reads no keys.
void ActingPalette::SetFirstActionDelayDefaults(EnumActiveDuring activeDuring) {
  if (!LoadedEnginePreferences()) return;
  const char* keys[2] = {nullptr, nullptr};
  switch (activeDuring.mVal) {
    case kAlways:
      keys[0] = "Default min delay for first always gesture";
      keys[1] = "Default max delay for first always gesture";
      break;
    case kTalking:
      keys[0] = "Default min delay for first talking gesture";
      keys[1] = "Default max delay for first talking gesture";
      break;
    case kListening:
      keys[0] = "Default min delay for first listening gesture";
      keys[1] = "Default max delay for first listening gesture";
      break;
    default: break;
  }
  TRange<float> range(0.0f, 0.0f);
  if (keys[0]) {
    ReadEnginePreference<float>(keys[0], range.min);
    ReadEnginePreference<float>(keys[1], range.max);
  }
  mFirstActionDelayRange = range;
}

ActingResource* ActingPalette::AddResource(const String& name) {
  // The parent is linked before the resource is stored, so it inherits the palette's values from
  // the start.
  auto* resource = new ActingResource(GetOverridableValuesHandle());
  resource->mResource.SetByName(name);
  AppendOwned(mResourcePtrs, resource, 10);
  return resource;
}

void ActingPalette::DeleteResourceAt(int32_t index) {
  // The resource is freed before its slot is removed, so later entries shift down by one.
  delete mResourcePtrs[index].Get();
  mResourcePtrs.RemoveAt(index);
}

void ActingPalette::RemoveResource(const String& name) {
  // i advances only when nothing was removed, because a removal moves the next entry into slot i;
  // for A, a, B and name "a", both A and a go and B stays.
  for (int32_t i = 0; i < mResourcePtrs.mSize;) {
    if (mResourcePtrs[i]->mResource.GetName().EqualsNoCase(name)) DeleteResourceAt(i);
    else ++i;
  }
}

// True as soon as one resource's AnimOrChore reports valid; an empty palette answers false.
bool ActingPalette::HasValidResource() const {
  for (const Ptr<ActingResource>& resource : mResourcePtrs)
    if (resource->mResource.IsValid()) return true;
  return false;
}

ActingResource* ActingPalette::FindResource(const String& name) const {
  for (const Ptr<ActingResource>& resource : mResourcePtrs)
    if (resource->mResource.GetName().EqualsNoCase(name)) return resource.Get();
  return nullptr;
}

// Every matching resource is renamed, not only the first.
void ActingPalette::RenameResource(const String& oldName, const String& newName) {
  for (const Ptr<ActingResource>& resource : mResourcePtrs)
    if (resource->mResource.GetName().EqualsNoCase(oldName)) resource->mResource.SetByName(newName);
}

void ActingPalette::ClearResourcesUsed() {
  // Clearing the flags starts a new cycle in which every resource is open again.
  for (const Ptr<ActingResource>& resource : mResourcePtrs) resource->mStateFlags &= ~ActingResource::kUsedThisCycle;
}

ActingResource* ActingPalette::MarkResourceUsed(int32_t index) {
  // An index out of range changes nothing and answers null.
  if (index < 0 || index >= mResourcePtrs.mSize) return nullptr;
  mResourcePtrs[index]->mStateFlags |= ActingResource::kUsedThisCycle;
  // Recorded so that the next cycle start can exclude this resource.
  mLastChosenResource = index;
  return mResourcePtrs[index].Get();
}

// Choosing does not mark the result; MarkResourceUsed sets kUsedThisCycle and mLastChosenResource.
int32_t ActingPalette::ChooseResourceIndex() {
  // With no resource a new cycle would never find one.
  if (mResourcePtrs.mSize == 0) return -1;
  DCArray<int32_t> open;
  for (;;) {
    open.Clear();
    for (int32_t i = 0; i < mResourcePtrs.mSize; ++i)
      if (!(mResourcePtrs[i]->mStateFlags & ActingResource::kUsedThisCycle)) open.Append(i);
    // Only at a cycle start, when every resource is open and there are at least two, the last
    // choice is dropped, so a cycle boundary never repeats a gesture. With three resources all
    // used and last 2, the first pass finds none open, flags clear, and the second pass leaves {0,
    // 1}.
    if (open.mSize == mResourcePtrs.mSize && open.mSize > 1) {
      const int32_t last = open.IndexOf(mLastChosenResource);
      if (last >= 0) open.RemoveAt(last);
    }
    if (open.mSize > 0) break;
    // After a clear every resource is open and the size is above zero, so the next pass breaks.
    ClearResourcesUsed();
  }
  // The random pick is a position in open, mapped back to a resource index.
  return open[ChooseScaledIndex(open.mSize, svm::RuntimeRandom())];
}

// Unlike the copy constructor, mFlags, mOverrunAllowed, mDisableAct and mJunket are left as
// destination had them, and the id comes from generator.
void ActingPalette::CopyTo(ActingPalette* destination, UID::Generator* generator, const Handle<PropertySet>& parent) {
  CopyOverridableValuesTo(destination, parent);
  destination->miUniqueID = generator->GetNextUniqueID(true);
  destination->mName = mName;
  destination->mTimeBetweenActions = mTimeBetweenActions;
  destination->mFirstActionDelayRange = mFirstActionDelayRange;
  destination->mLastChosenResource = mLastChosenResource;
  destination->mActiveDuring = mActiveDuring;
  destination->mGroupMembershipUID = mGroupMembershipUID;
  destination->mSpilloutBufPreRange = mSpilloutBufPreRange;
  destination->mSpilloutBufPostRange = mSpilloutBufPostRange;
  destination->mFirstActionEndRel = mFirstActionEndRel;
  // RemoveResource deletes every resource sharing the first one's name, so each pass shrinks the
  // list and the loop ends.
  while (destination->mResourcePtrs.mSize > 0)
    destination->RemoveResource(destination->mResourcePtrs[0]->mResource.GetName());
  for (const Ptr<ActingResource>& resource : mResourcePtrs) {
    ActingResource* copy = destination->AddResource(resource->mResource.GetName());
    // AddResource already parented the copy; CopyTo passes destination's set again so the copied
    // values sit under it.
    resource->CopyTo(copy, destination->GetOverridableValuesHandle());
  }
}

int ActingPalette::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData) {
  auto& palette = *static_cast<ActingPalette*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  MetaClassDescription* resourceType = GetMetaClassDescription<ActingResource>();
  // Set before the default serialization so the written flags carry it.
  if (stream.IsWriting()) palette.mFlags.mFlags |= kStoredWithResources;
  bool ok = ::MetaOperation_Serialize(object, type, member, userData) != eMetaOpFailed;
  // Also set after a read, so a palette that went through this operation always carries the flag
  // in memory.
  palette.mFlags.mFlags |= kStoredWithResources;

  if (stream.IsWriting()) {
    meta_container::WriteCount(stream, size_t(palette.mResourcePtrs.mSize));
    for (const Ptr<ActingResource>& resource : palette.mResourcePtrs)
      if (PerformMetaOperation(resource.Get(), resourceType, nullptr, eMetaOperation_Serialize, userData) ==
          eMetaOpFailed)
        ok = false;
  } else if (!stream.HasError()) {
    // A negative count marks failure and the loop runs zero times.
    const int32_t count = meta_container::ReadCount(stream, resourceType);
    if (count < 0) ok = false;
    for (int32_t i = 0; i < count && !stream.HasError(); ++i) {
      // The empty name gives an empty value that the stream then fills; AddResource also links the
      // palette's set as parent.
      ActingResource* resource = palette.AddResource(String());
      if (PerformMetaOperation(resource, resourceType, nullptr, eMetaOperation_Serialize, userData) == eMetaOpFailed)
        ok = false;
    }
  }
  // Runs after the stream work in both directions, so every resource, read or already present,
  // inherits from the palette's current set.
  const Handle<PropertySet> values = palette.GetOverridableValuesHandle();
  for (const Ptr<ActingResource>& resource : palette.mResourcePtrs) resource->SetOverridableParent(values);
  if (stream.HasError()) ok = false;
  return ok ? eMetaOpDone : eMetaOpFailed;
}

// Every resource is tried even after a failure, so each failing one gets its own console report;
// one failure makes the whole result failed.
int ActingPalette::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                        void*) {
  auto& palette = *static_cast<ActingPalette*>(object);
  bool all = true;
  for (const Ptr<ActingResource>& resource : palette.mResourcePtrs)
    if (LoadActingDependents(&resource->mResource, GetMetaClassDescription<AnimOrChore>()) != eMetaOpDone) all = false;
  return all ? eMetaOpDone : eMetaOpFailed;
}

// mResourcePtrs is listed but not serialized, since the custom Serialize streams it;
// mLastChosenResource is not listed and so never stored.
void ActingPalette::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[15]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<ActingPalette, ActingOverridablePropOwner>("Baseclass_ActingOverridablePropOwner"),
       MetaBaseMember<ActingPalette, UID::Owner>("Baseclass_UID::Owner"), META_MEMBER(ActingPalette, mName),
       META_MEMBER(ActingPalette, mActiveDuring), META_MEMBER(ActingPalette, mTimeBetweenActions),
       META_MEMBER(ActingPalette, mFirstActionDelayRange), META_MEMBER(ActingPalette, mSpilloutBufPreRange),
       META_MEMBER(ActingPalette, mSpilloutBufPostRange), META_MEMBER(ActingPalette, mGroupMembershipUID),
       META_MEMBER(ActingPalette, mFlags), META_MEMBER(ActingPalette, mFirstActionEndRel),
       META_MEMBER(ActingPalette, mOverrunAllowed), META_MEMBER(ActingPalette, mDisableAct),
       META_MEMBER(ActingPalette, mJunket), META_MEMBER(ActingPalette, mResourcePtrs, MetaFlag_NotSerialized)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_LoadDependentResources, MetaOperation_LoadDependentResources}});
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 4, true);
}
