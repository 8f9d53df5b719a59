#pragma once
// A resource track of a chore: the resource it names (or holds embedded),
// the control animation that drives its controller, its time blocks,
// priority and flags. The animation's chore operations (target animation)
// read its fields through this header without linking the chore target.
#include "animation/AnimationTypes.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class Chore;

class ChoreResource {
public:
  static constexpr char kMetaTypeName[] = "class ChoreResource";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // mFlags: the track leaves out values of kind 4 (its agent's node).
  static constexpr int32_t kNoAgentNodeValues = 0x1;
  // mFlags: the track's controller is music.
  static constexpr int32_t kMusic = 0x4;
  // mFlags: set on an agent's blocking track.
  static constexpr int32_t kBlocking = 0x10;
  // mResourceProperties' flags of a new track.
  static constexpr int32_t kResourcePropertyFlags = 0x4;
  // The priority of a blocking track.
  static constexpr int32_t kBlockingPriority = 100000;

  // One time block of the track.
  struct Block {
    static constexpr char kMetaTypeName[] = "struct ChoreResource::Block";
    static void InitMetaClassDescription(MetaClassDescription& description);

    float mStartTime = 0.0f;
    float mEndTime = 0.0f;
    bool mbLoopingBlock = false;
    float mScale = 1.0f;
    bool mbSelected = false; // authoring selection, never stored

    bool operator==(const Block& o) const {
      return mStartTime == o.mStartTime && mEndTime == o.mEndTime && mbLoopingBlock == o.mbLoopingBlock &&
             mScale == o.mScale && mbSelected == o.mbSelected;
    }
  };

  ChoreResource();
  // Every field: the control animation's values and the property set are
  // copied, an embedded object shares the source's record. The copy names
  // no chore until its new owner sets one.
  ChoreResource(const ChoreResource& other);
  ChoreResource& operator=(const ChoreResource&) = delete;
  // Releases the resource (ReleaseObject), then the members.
  ~ChoreResource();

  Animation& GetControlAnimation() { return mControlAnimation; }
  HandleBase GetHandle() const { return mhObject; }
  AnimationValueInterfaceBase* FindAnimatedValue(Symbol name, MetaClassDescription* valueType) const {
    return mControlAnimation.FindAnimatedValue(name, valueType, 0);
  }
  // The control value of that name when it is a keyed bool, else null.
  KeyframedValue<bool>* FindKeyframedBoolValue(Symbol name) const;
  Chore* GetChore() const { return mpChore; }
  void SetChore(Chore* chore) { mpChore = chore; }
  void SetEnabled(bool enabled) { mbEnabled = enabled; }
  void SetPriority(int32_t priority) { mPriority = priority; }
  void SetAgentResource(bool agentResource) { mbIsAgentResource = agentResource; }

  // A new keyed float of that name and value kind appended to the control
  // animation, which owns it.
  KeyframedValue<float>* AddControlValue(Symbol name, int kind);

  // Names the track's resource: finds its cache record (a plain track) or
  // renames the embedded object's record, then takes the resource's length
  // and lets its type prepare the track (operation 2), or gives the track
  // its "time" and "contribution" values when the resource is not there.
  void SetResourceName(const String& name);
  // Lets go of the resource: an embedded object held by this handle alone
  // is deleted; the handle is emptied. Nothing for an agent resource.
  void ReleaseObject();
  // Loads the resource and its dependents (a disabled track, or one whose
  // resource is not there, is skipped).
  void LoadDependentResources();

  // Operation 20: the members, then an embedded object with its two type
  // identifiers.
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  Chore* mpChore = nullptr; // the owning chore (described as Ptr<PtrBase>), never stored
  int32_t mVersion = 0;
  String mResName;
  float mResLength = 2.0f;
  int32_t mPriority = 1;
  Flags mFlags;
  String mResourceGroup;
  HandleBase mhObject;
  Animation mControlAnimation;
  DCArray<Block> mBlocks;
  bool mbNoPose = false;
  bool mbEmbedded = false;
  bool mbEnabled = true;
  bool mbIsAgentResource = false;
  bool mbViewGraphs = false;
  bool mbViewEmptyGraphs = true;
  bool mbViewProperties = false;
  bool mbViewResourceGroups = false;
  int32_t mAAStatus = 0;
  PropertySet mResourceProperties;
  Map<String, float> mResourceGroupInclude;
};

// The default of meta operation 2 (a chore resource's resource was set;
// the user data is the ChoreResource): makes the "time" (kind 1, 0 to the
// track's length) and "contribution" (kind 2, 0 to 1) control values that
// the control animation lacks, without keys. Installed by
// RegisterChoreAnimationOperations.
int EnsureTimeAndContributionValues(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                    void* userData);
