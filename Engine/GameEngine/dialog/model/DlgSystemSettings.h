#pragma once
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/UID.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class DlgNode;
class DlgChild;

// The property groups of one category of object properties: each group
// names a property set and the objects it applies to, whose sets of that
// category take it as a parent. The map owns its groups; group ids come
// from the map's generator.
class DlgObjectPropsMap : public UID::Generator {
public:
  static constexpr char kMetaTypeName[] = "class DlgObjectPropsMap";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // What mGroupCat names besides a node or child type number.
  static constexpr int32_t kAllObjects = 1000;
  static constexpr int32_t kAllNodes = 1001;
  static constexpr int32_t kAllChildren = 1002;

  class GroupDefinition : public UID::Owner {
  public:
    static constexpr char kMetaTypeName[] = "class DlgObjectPropsMap::GroupDefinition";
    static void InitMetaClassDescription(MetaClassDescription& description);

    int32_t mVer = 2;
    int32_t mGroupCat = kAllObjects;
    Handle<PropertySet> mhProps;
  };

  DlgObjectPropsMap() = default;
  DlgObjectPropsMap(const DlgObjectPropsMap& other);
  DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
  ~DlgObjectPropsMap() override { Clear(); }

  // A new default group with the next id, appended.
  GroupDefinition* AddGroupDefinition();
  GroupDefinition* FindGroup(int32_t id) const;
  // Deletes the first group of that id; the others keep their order.
  void RemoveGroup(int32_t id);
  // No groups; the next id is 1.
  void Clear();
  // Insert the sets of the groups that apply, in group order; true when
  // one applied.
  bool CollectNodeProps(const DlgNode& node, Set<Handle<PropertySet>>& out) const;
  bool CollectChildProps(const DlgChild& child, Set<Handle<PropertySet>>& out) const;

  DCArray<Ptr<GroupDefinition>> mGroups;

private:
  // The groups for every object, for every object of the kind (every), or
  // for the type number.
  bool CollectApplying(int32_t every, int32_t type, Set<Handle<PropertySet>>& out) const;
};

// The dialog system settings resource ("dialog_system_settings.dss"): the
// property groups of user (1) and production (2) properties.
class DlgSystemSettings {
public:
  static constexpr char kMetaTypeName[] = "class DlgSystemSettings";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr char kResourceName[] = "dialog_system_settings.dss";

  // Children take "module_dlg_choice_presentation.prop" as user properties
  // when that set loads.
  DlgSystemSettings();

  static Handle<DlgSystemSettings> Get();
  // The map of the category of the settings resource, when it loads; null
  // otherwise (quietly: a game without the file has no groups).
  static DlgObjectPropsMap* FindPropsMap(int32_t category);
  // Clears both maps of the resource, when it loads.
  static void ClearAll();

  DlgObjectPropsMap* GetPropsMap(int32_t category);

  DlgObjectPropsMap mPropsMapUser;
  DlgObjectPropsMap mPropsMapProduction;
};
