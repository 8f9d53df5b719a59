#pragma once
// An acting palette: one set of gestures of a palette class, each an
// animation or chore with acting values of its own, and the timing that
// says when during a line the gestures act.
#include "animation/controller/AnimOrChore.h"
#include "chore/acting/ActingOverridablePropOwner.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/UID.h"
#include "meta/Containers.h"

class ActingPaletteClass;

class ActingResource : public ActingOverridablePropOwner {
public:
  static constexpr char kMetaTypeName[] = "class ActingResource";
  static void InitMetaClassDescription(MetaClassDescription& description);

  static constexpr int32_t kUsedThisCycle = 1; // mStateFlags

  ActingResource() = default;
  explicit ActingResource(const Handle<PropertySet>& parent) : ActingOverridablePropOwner(parent) {}
  ActingResource(const ActingResource& other) = default;
  ~ActingResource() override = default;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void* GetCompleteObject() override { return this; }

  // Values into destination under parent; the destination takes this
  // resource's handles and lock flag.
  void CopyTo(ActingResource* destination, const Handle<PropertySet>& parent);

  AnimOrChore mResource;
  int32_t mStateFlags = 0; // not stored
};

class ActingPalette : public ActingOverridablePropOwner, public UID::Owner {
public:
  static constexpr char kMetaTypeName[] = "class ActingPalette";
  static void InitMetaClassDescription(MetaClassDescription& description);

  struct EnumActiveDuring : EnumBase {
    static constexpr char kMetaTypeName[] = "class ActingPalette::EnumActiveDuring";
    static constexpr char kEnumShortName[] = "EnumActiveDuring";
    static constexpr MetaEnumRow kEnumValues[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumActiveDuring>(d); }
    int32_t mVal;
  };
  struct EnumEndRelativeTo : EnumBase {
    static constexpr char kMetaTypeName[] = "class ActingPalette::EnumEndRelativeTo";
    static constexpr char kEnumShortName[] = "EnumEndRelativeTo";
    static constexpr MetaEnumRow kEnumValues[] = {{"beginning", 1}, {"end", 2}, {"transition", 3}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumEndRelativeTo>(d); }
    int32_t mVal;
  };

  static constexpr int32_t kAlways = 1, kTalking = 2, kListening = 3;
  static constexpr int32_t kStoredWithResources = 1; // mFlags

  ActingPalette();
  explicit ActingPalette(int32_t groupMembership);
  // Every member, the id included; the resources are copied into new
  // objects, since the palette owns its resources.
  ActingPalette(const ActingPalette& other);
  ActingPalette& operator=(const ActingPalette&) = delete;
  ~ActingPalette() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  void* GetCompleteObject() override { return this; }

  void SetDefaults();
  // A resource whose values inherit the palette's, named by name ("chore"
  // or "anm"; anything else an empty value).
  ActingResource* AddResource(const String& name);
  // Deletes every resource of that name, letter case ignored.
  void RemoveResource(const String& name);
  bool HasValidResource() const;
  ActingResource* FindResource(const String& name) const;
  bool HasResource(const String& name) const { return FindResource(name) != nullptr; }
  void RenameResource(const String& oldName, const String& newName);
  void ClearResourcesUsed();
  ActingResource* MarkResourceUsed(int32_t index);
  // A random resource not yet used in this cycle, never the last one chosen
  // when a cycle starts; -1 for a palette without resources.
  int32_t ChooseResourceIndex();
  void SetFirstActionDelayDefaults(EnumActiveDuring activeDuring);
  // Makes destination a copy under the given generator's next id (a class
  // copy passes its guide's generator and then sets the id itself).
  void CopyTo(ActingPalette* destination, UID::Generator* generator, const Handle<PropertySet>& parent);
  int32_t GetResourceCount() const { return mResourcePtrs.mSize; }

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);
  static int MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);

  TRange<float> mTimeBetweenActions;
  String mName;
  TRange<float> mFirstActionDelayRange;
  TRange<float> mSpilloutBufPreRange;
  TRange<float> mSpilloutBufPostRange;
  EnumEndRelativeTo mFirstActionEndRel{};
  int32_t mLastChosenResource = -1; // not stored
  EnumActiveDuring mActiveDuring{};
  DCArray<Ptr<ActingResource>> mResourcePtrs; // owned
  int32_t mGroupMembershipUID = -1;
  Flags mFlags;
  int32_t mOverrunAllowed = 1;
  int32_t mDisableAct = 0;
  int32_t mJunket = 0;

private:
  void DeleteResourceAt(int32_t index);
};

// The load of one value's dependent resources (13), by its type's own
// operation or the default; a failure is reported with the value's object
// name. Answers the operation's result.
int LoadActingDependents(void* object, MetaClassDescription* type);

// Appends to a list of owned pointers, growing it by max(step, capacity).
template <class T>
void AppendOwned(DCArray<Ptr<T>>& list, T* item, int32_t step) {
  if (list.mSize == list.mCapacity) list.GrowTo(list.mCapacity + (list.mCapacity > step ? list.mCapacity : step));
  list.Append(item);
}
