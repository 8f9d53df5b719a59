#pragma once
// A chore (extension "chore"): resource tracks addressed by index and agent
// tracks addressed by name (ignoring case), a length and flags. Chores come
// from files through the cache or are built in memory by the editing
// operations; the chore owns its tracks outright.
#include "chore/ActorAgentBinding.h"
#include "chore/ChoreResource.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/EnumWrapper.h"
#include "meta/propertyset/PropertySet.h"
#include "meta/propertyset/ToolProps.h"
#include "resource/DependencyLoader.h"
#include "resource/HandleObjectInfo.h"

#include <cstdint>

class Agent;
class Chore;
class ChoreAgentInst;
class ChoreInst;
class PlaybackController;

// One agent track: the agent it drives, the resource tracks that act on
// that agent, the attachment settings and the actor binding.
class ChoreAgent {
public:
  static constexpr char kMetaTypeName[] = "class ChoreAgent";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // mFlags: refuse agent-node values; let values the group filter cannot
  // place play.
  static constexpr int32_t kNoAgentNodeValues = 0x1;
  static constexpr int32_t kPlayUnplacedValues = 0x2;

  struct Attachment {
    static constexpr char kMetaTypeName[] = "class ChoreAgent::Attachment";
    static void InitMetaClassDescription(MetaClassDescription& description);

    bool mbDoAttach = false;
    String mAttachTo;
    String mAttachToNode;
    Vector3 mAttachPos{0.0f, 0.0f, 0.0f};
    Quaternion mAttachQuat{0.0f, 0.0f, 0.0f, 1.0f};
    bool mbAttachPreserveWorldPos = true;
    bool mbLeaveAttachedWhenComplete = false;
  };

  ChoreAgent() = default;
  // Every field but the owner, which the new owner sets.
  ChoreAgent(const ChoreAgent& other);
  ChoreAgent& operator=(const ChoreAgent&) = delete;

  Chore* GetChore() const { return mpChore; }
  void SetChore(Chore* chore) { mpChore = chore; }
  const String& GetAgentName() const { return mAgentName; }
  int32_t GetResourceCount() const { return mResources.mSize; }
  int32_t GetResourceIndex(int32_t i) const { return mResources[i]; }

  // Adds the index unless present.
  void AddResourceIndex(int32_t index);
  // Removes the index and lowers every greater one by one, so the entries
  // keep naming the same tracks after the chore removed that track.
  void RemoveResourceIndex(int32_t index);
  // The chore's track named after the agent (ignoring case), or null.
  ChoreResource* GetAgentResource() const;
  // The track named after the agent + " blocking"; made (an agent resource
  // of priority 100000 with flag 16 and no control values) when asked and
  // missing; else null.
  ChoreResource* GetBlockingResource(bool create);
  // Renames the track and its own and blocking tracks with it.
  void SetAgentName(const String& name);

  Chore* mpChore = nullptr; // the owning chore (described as Ptr<PtrBase>), never stored
  String mAgentName;
  ActorAgentBinding mAABinding;
  Flags mFlags;
  DCArray<int32_t> mResources;
  Attachment mAttachment;
};

class Chore {
public:
  static constexpr char kMetaTypeName[] = "class Chore";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // mFlags.
  static constexpr int32_t kResetNavCamsOnEnd = 0x1;
  static constexpr int32_t kFadeInDialogs = 0x2;
  static constexpr int32_t kLoopInBackground = 0x4; // set in every new chore
  static constexpr int32_t kPauseAtEnd = 0x8;
  // Chore::AddResource options.
  static constexpr int kAddSubChoreAgents = 0x1;
  static constexpr int kAddToSubChoreAgents = 0x2;
  static constexpr int kReuseResource = 0x8;

  // How a chore's extents follow its language resources.
  struct EnumExtentsMode : EnumBase {
    static constexpr char kMetaTypeName[] = "class Chore::EnumExtentsMode";
    static constexpr char kEnumShortName[] = "EnumExtentsMode";
    static constexpr MetaEnumRow kEnumValues[] = {{"eLangRes", 1}, {"eSpillout", 2}};
    static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<EnumExtentsMode>(d); }
    int32_t mVal;
  };

  Chore();
  // Copies of the tracks, each naming the copy; no cache record and no
  // dependency list (the loader's own copy rule).
  Chore(const Chore& other);
  Chore& operator=(const Chore&) = delete;
  // Resource tracks, last first, then agent tracks, last first.
  ~Chore();

  static float GetDefaultFadeTime() { return 0.25f; }

  // Accessors. GetResource answers null outside the list.
  ChoreResource* GetResource(int32_t index) const;
  ChoreAgent* GetAgent(int32_t index) const;
  int32_t GetNumResources() const { return mChoreResources.mSize; }
  int32_t GetNumAgents() const { return mChoreAgents.mSize; }
  int32_t FindAgentIndex(const String& name) const;
  bool FindResourcesByName(const String& name, DCArray<int32_t>& indices) const;
  // Appends the indices of the resource tracks of the agent track of that
  // name (ignoring case); true when it has any.
  bool FindResourcesForAgent(const String& agentName, DCArray<int32_t>& indices) const;
  void GetAgentNames(DCArray<String>& names) const;

  // Editing; counts, owners and the agents' indices stay consistent.
  int32_t AddAgent(const String& name);
  // An index outside the list is refused (false) and changes nothing.
  bool RemoveAgent(int32_t index);
  int32_t AddResource(const String& name, int options);
  bool RemoveResource(int32_t index);
  void RemoveAll();
  float GetMaxResourceLength() const;
  // Above 0: the length; otherwise fits it to the tracks (-2: grows only).
  void SetLength(float length);

  // Playing. A new instance on the controller (which owns it), bound to
  // the world's agents through the remap (a null or empty one takes the
  // default remap); the controller takes the chore's name, the priority
  // and the chore's length and end pause. Nothing is started.
  Ptr<ChoreInst> CreateInstance(int32_t priority, const Map<String, String>* remap, Ptr<PlaybackController> controller);
  // The agent instance of one agent track with its resource tracks'
  // controllers and values under the chore's controller.
  ChoreAgentInst* CreateAgentInst(ChoreAgent* track, Agent* agent, PlaybackController* controller);
  void AddAgentResources(ChoreAgentInst* instance, ChoreAgent* track, PlaybackController* controller);
  // Operation 3: the chore plays nested on a track of another chore (the
  // user data is that chore's agent instance).
  static int MetaOperation_CreateValue(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);

  // A chore made in memory keeps itself alive through a handle to its own
  // record; storing an empty handle lets go of it (the previous handle is
  // released either way).
  void SetHandle(Handle<Chore> handle) { mhSelf = handle; }

  // Operation 13's walk: every enabled track's resource and its dependents.
  // A chore reached again while its own walk runs (a chore that plays
  // itself, directly or through others) is skipped with a warning.
  void LoadDependentResources();

  String mName;
  Flags mFlags;
  float mLength = 0.0f;
  int32_t mNumResources = 0;
  int32_t mNumAgents = 0;
  DCArray<ChoreResource*> mChoreResources; // owned
  DCArray<ChoreAgent*> mChoreAgents;       // owned
  PropertySet mEditorProps;
  int32_t mRenderDelay = 0;
  Symbol mSynchronizedToLocalization;
  String mChoreSceneFile;
  HandleObjectInfo* mpObjectInfo = nullptr; // the owning cache record, not counted
  DependencyLoader<1> mDependencies;
  ToolProps mToolProps;
  Handle<Chore> mhSelf; // see SetHandle; empty for chores the cache loads

private:
  void SyncCounts() {
    mNumResources = mChoreResources.mSize;
    mNumAgents = mChoreAgents.mSize;
  }
  bool mbLoadingDependents = false;
  // Set while the chore plays nested through operation 3, so a chore that
  // names itself, directly or through others, stops there.
  bool mbCreatingNested = false;
};

// A handle to a chore made in memory, through a new record of the cache
// under the name (not indexed, so any number of chores may share a name,
// the empty one too) that the chore learns as a loaded chore learns its
// own. Without a cache the chore is deleted and the handle is empty.
Handle<Chore> CreateChoreHandleForObject(const String& name, Chore* chore);

// Registers the chore family's descriptions beside the engine types (the
// track classes are not members of any description, so nothing else would
// build them) and the actor map's. Run by the type registration.
void RegisterChoreTypes();
