/*
 * Keeps the dialog system settings resource, which holds two maps of property groups: one for user
 * properties and one for production properties. Each group points at a property set. Its category
 * says what it applies to: every object, every node, every child, or one type number. MapSerialize
 * writes a count and then each group through GroupSerialize. On reading it rebuilds the groups,
 * upgrades version 1 categories and gives fresh ids to groups stored without one. CollectNodeProps
 * and CollectChildProps both go through CollectApplying to gather the matching handles. The static
 * FindPropsMap and ClearAll act only when the settings resource is available.
 */
#include "dialog/model/DlgSystemSettings.h"

#include "dialog/model/DlgNode.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "resource/HandleObjectInfo.h"

namespace {

using GroupDefinition = DlgObjectPropsMap::GroupDefinition;

// Serialize (20) of a group: member by member; a version 1 group read is
// upgraded (its categories were 1, 2, 3 for all, nodes, children).
int GroupSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  // The members are read first, so mVer and mGroupCat hold stored values before the upgrade test.
  const int result = MetaOperation_Serialize(object, type, member, userData);
  auto& group = *static_cast<GroupDefinition*>(object);
  if (!static_cast<MetaStream*>(userData)->IsWriting() && group.mVer == 1) {
    // Adding 999 maps the old numbers onto the constants: 1 becomes 1000 (kAllObjects), 2 becomes
    // 1001 (kAllNodes) and 3 becomes 1002 (kAllChildren).
    group.mGroupCat += 999;
    group.mVer = 2;
  }
  return result;
}

// Serialize (20) of a map: the count, then each group. Reading replaces the
// groups; a group read without an id (-1) takes the next one.
int MapSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto& map = *static_cast<DlgObjectPropsMap*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  MetaClassDescription* groupType = GetMetaClassDescription<GroupDefinition>();
  bool ok = true;
  if (stream.IsWriting()) {
    meta_container::WriteCount(stream, size_t(map.mGroups.mSize));
    // A failing group does not stop the loop; the remaining groups are still written, and the
    // answer becomes failed.
    for (Ptr<GroupDefinition>& group : map.mGroups)
      if (PerformMetaOperation(group.Get(), groupType, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed)
        ok = false;
    return ok ? eMetaOpDone : eMetaOpFailed;
  }
  // Reading replaces the content: Clear deletes the owned groups and resets the id generator.
  map.Clear();
  const int32_t n = meta_container::ReadCount(stream, groupType);
  // A negative count means the read failed, and then no group is appended.
  if (n < 0) return eMetaOpFailed;
  // The loop stops after the first failed group, but that group stays in the map.
  for (int32_t i = 0; i < n && ok; ++i) {
    GroupDefinition* group = new GroupDefinition();
    // The group is appended before its body is read, so the map owns it and Clear or the
    // destructor deletes it even when the read fails.
    map.mGroups.Append(group);
    if (PerformMetaOperation(group, groupType, nullptr, eMetaOperation_Serialize, &stream) == eMetaOpFailed ||
        stream.HasError())
      ok = false;
    // This also runs for a group whose read failed, so every appended group ends with a valid id.
    if (group->miUniqueID == UID::InvalidID()) group->miUniqueID = map.GetNextUniqueID(true);
  }
  return ok ? eMetaOpDone : eMetaOpFailed;
}

} // namespace

void GroupDefinition::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[4]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaBaseMember<GroupDefinition, UID::Owner>("Baseclass_UID::Owner"), META_MEMBER(GroupDefinition, mGroupCat),
       META_MEMBER(GroupDefinition, mVer), META_MEMBER(GroupDefinition, mhProps)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, GroupSerialize}, {kMetaOperation4, MetaOperation_AnswerDone}});
}

void DlgObjectPropsMap::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[1]{};
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, MapSerialize}});
  MetaDeclareMinSerializedBytes(MapSerialize, 4);
}

DlgObjectPropsMap::DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator() {
  *this = other;
  // The assignment draws ids from this map's generator and then overwrites them with the copied
  // ids, so the generator is set to the source's next id afterwards.
  miNextUniqueID = other.miNextUniqueID;
}

DlgObjectPropsMap& DlgObjectPropsMap::operator=(const DlgObjectPropsMap& other) {
  if (this == &other) return *this;
  // Clear deletes the current groups before copying, so any previously returned group pointers
  // become invalid.
  Clear();
  for (const Ptr<GroupDefinition>& from : other.mGroups) {
    // The id drawn here is replaced on the next line by the source group's id.
    GroupDefinition* group = AddGroupDefinition();
    group->miUniqueID = from->miUniqueID;
    group->mVer = from->mVer;
    group->mGroupCat = from->mGroupCat;
    group->mhProps = from->mhProps;
  }
  return *this;
}

DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::AddGroupDefinition() {
  auto* group = new GroupDefinition();
  group->miUniqueID = GetNextUniqueID(true);
  mGroups.Append(group);
  return group;
}

// Linear search that returns the first group with the id, or null when none has it.
DlgObjectPropsMap::GroupDefinition* DlgObjectPropsMap::FindGroup(int32_t id) const {
  for (const Ptr<GroupDefinition>& group : mGroups)
    if (group->miUniqueID == id) return group.Get();
  return nullptr;
}

void DlgObjectPropsMap::RemoveGroup(int32_t id) {
  for (int32_t i = 0; i < mGroups.mSize; ++i) {
    if (mGroups[i]->miUniqueID == id) {
      // The group is deleted before its slot is removed, while the index still points at it.
      delete mGroups[i].Get();
      mGroups.RemoveAt(i);
      return;
    }
  }
}

void DlgObjectPropsMap::Clear() {
  for (Ptr<GroupDefinition>& group : mGroups) delete group.Get();
  mGroups.Clear();
  // Reset restarts the id sequence after the groups are gone.
  Reset();
}

bool DlgObjectPropsMap::CollectNodeProps(const DlgNode& node, Set<Handle<PropertySet>>& out) const {
  return CollectApplying(kAllNodes, node.GetType(), out);
}

bool DlgObjectPropsMap::CollectChildProps(const DlgChild& child, Set<Handle<PropertySet>>& out) const {
  return CollectApplying(kAllChildren, child.GetType(), out);
}

// Example: a group of category 1000 applies to anything, and 1001 applies only when called from
// CollectNodeProps. A group of category 5 applies to a node or a child whose GetType is 5.
bool DlgObjectPropsMap::CollectApplying(int32_t every, int32_t type, Set<Handle<PropertySet>>& out) const {
  bool any = false;
  for (const Ptr<GroupDefinition>& group : mGroups) {
    const int32_t category = group->mGroupCat;
    if (category != kAllObjects && category != every && category != type) continue;
    // The out set keeps each handle once, but the result is still true when the handle was already
    // in it.
    out.insert(group->mhProps);
    any = true;
  }
  return any;
}

namespace {

// The object behind a handle when it is or can be loaded; a missing file
// is answered quietly (no failed-load line).
template <class T>
T* LoadedQuietly(const Handle<T>& handle) {
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  // Without handle info, or when the object is not available, the answer is null without a load
  // attempt.
  if (!info || !info->IsAvailable()) return nullptr;
  return handle.GetObject();
}

} // namespace

DlgSystemSettings::DlgSystemSettings() {
  Handle<PropertySet> presentation(String("module_dlg_choice_presentation.prop"));
  if (LoadedQuietly(presentation)) {
    // The presentation group goes into the user map with category kAllChildren only when its set
    // loads.
    GroupDefinition* group = mPropsMapUser.AddGroupDefinition();
    group->mGroupCat = DlgObjectPropsMap::kAllChildren;
    group->mhProps = presentation;
  }
}

Handle<DlgSystemSettings> DlgSystemSettings::Get() { return Handle<DlgSystemSettings>(String(kResourceName)); }

DlgObjectPropsMap* DlgSystemSettings::FindPropsMap(int32_t category) {
  // Only categories 1 and 2 have maps; any other value returns null without touching the resource.
  if (category != 1 && category != 2) return nullptr;
  DlgSystemSettings* settings = LoadedQuietly(Get());
  return settings ? settings->GetPropsMap(category) : nullptr;
}

void DlgSystemSettings::ClearAll() {
  if (DlgSystemSettings* settings = LoadedQuietly(Get())) {
    settings->mPropsMapUser.Clear();
    settings->mPropsMapProduction.Clear();
  }
}

DlgObjectPropsMap* DlgSystemSettings::GetPropsMap(int32_t category) {
  if (category == 1) return &mPropsMapUser;
  if (category == 2) return &mPropsMapProduction;
  return nullptr;
}

void DlgSystemSettings::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  // Both maps are serialized as members, user first and then production, each through
  // MapSerialize.
  d.mpFileExtension = "dss";
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(DlgSystemSettings, mPropsMapUser), META_MEMBER(DlgSystemSettings, mPropsMapProduction)});
}
