/*
 * A chore owns two arrays of heap-allocated tracks, resource tracks and agent tracks, each
 * pointing back to the chore through SetChore. An agent refers to its resources by index into the
 * resource array, so every insertion or removal there must be mirrored in the agents' index lists.
 * The counts mNumResources and mNumAgents travel with the other members; when reading, they say
 * how many tracks follow, and afterwards they are reset to the real array sizes. Chore-level
 * reflection operations run the default first, then repeat on every track, resources before
 * agents.
 */
#include "chore/Chore.h"

#include "chore/ActorAgentMapper.h"
#include "core/ConsoleHook.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"

#include <algorithm>

namespace {

// Appended to an agent's name to name its blocking track: agent "Sam" gets "Sam blocking".
constexpr char kBlockingSuffix[] = " blocking";

// Every track's own operation over the tracks of a chore.
template <class Track>
void ForEachTrack(DCArray<Track*>& tracks, int id, void* userData) {
  for (Track* track : tracks) PerformMetaOperation(track, GetMetaClassDescription<Track>(), nullptr, id, userData);
}

Chore& ChoreOf(void* object) { return *static_cast<Chore*>(object); }

int ChoreSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The cache info kept here is what LoadDependentResources locks and unlocks around its loads.
  ChoreOf(object).mpObjectInfo = static_cast<HandleObjectInfo*>(userData);
  return eMetaOpDone;
}

int ChoreGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) *static_cast<float*>(userData) = ChoreOf(object).mLength;
  return eMetaOpDone;
}

int ChoreLoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
  ChoreOf(object).LoadDependentResources();
  return eMetaOpDone;
}

int ChoreObjectState(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  MetaOperation_ObjectState(object, type, member, userData);
  ForEachTrack(ChoreOf(object).mChoreResources, eMetaOperation_ObjectState, userData);
  ForEachTrack(ChoreOf(object).mChoreAgents, eMetaOperation_ObjectState, userData);
  return eMetaOpDone;
}

int ChoreSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  if (userData) ChoreOf(object).mName = *static_cast<const String*>(userData);
  return eMetaOpDone;
}

int ChoreCollectTyped(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  MetaOperation_CollectTyped(object, type, member, userData);
  ForEachTrack(ChoreOf(object).mChoreResources, eMetaOperation_CollectTyped, userData);
  ForEachTrack(ChoreOf(object).mChoreAgents, eMetaOperation_CollectTyped, userData);
  return eMetaOpDone;
}

// The resource cache's per-resource hook does nothing here; the visit only
// answers.
int ChorePassToHandles(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpDone; }

// Reads count tracks of one kind, each appended, read and given its owner.
template <class Track>
void ReadTracks(Chore& chore, DCArray<Track*>& list, int32_t count, MetaStream& stream) {
  // At least one byte is required per track. A count larger than the stream can still hold returns
  // before anything is allocated and leaves the list as it was.
  MetaClassDescription* type = GetMetaClassDescription<Track>();
  if (count > 0 && !stream.CheckCount(count, std::max(1u, MetaMinSerializedBytes(type, stream)))) return;
  for (int32_t i = 0; i < count; ++i) {
    auto* track = new Track();
    // Appending before the read puts the track in the chore's care at once, so the destructor
    // frees it even if its own read goes wrong.
    list.Append(track);
    PerformMetaOperation(track, type, nullptr, eMetaOperation_Serialize, &stream);
    track->SetChore(&chore);
  }
}

// Agent tracks from a file may list indices that name no track, or one
// track twice; those entries are dropped (one warning for the chore).
void DropBadResourceIndices(Chore& chore) {
  bool dropped = false;
  for (ChoreAgent* agent : chore.mChoreAgents) {
    DCArray<int32_t>& indices = agent->mResources;
    // Each index is checked against the range and against the entries kept before it; i advances
    // only past kept entries. With three resources, [2, 5, 2, 0] becomes [2, 0]: 5 is out of range
    // and the second 2 repeats.
    for (int32_t i = 0; i < indices.mSize;) {
      const int32_t index = indices[i];
      bool bad = index < 0 || index >= chore.mChoreResources.mSize;
      for (int32_t j = 0; j < i && !bad; ++j) bad = indices[j] == index;
      if (bad) {
        indices.RemoveAt(i);
        dropped = true;
      } else {
        ++i;
      }
    }
  }
  if (dropped) {
    ConsoleHookPrint(0, nullptr,
                     ("Warning, \"" + chore.mName + "\": agent tracks listed resources that are not there.\n").c_str());
  }
}

int ChoreSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  Chore& chore = ChoreOf(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  // The default pass handles the members, including the two counts, before any track is touched.
  // When writing, the tracks follow in the same resource-then-agent order the reader expects.
  MetaOperation_Serialize(object, type, member, userData);
  if (stream.IsWriting()) {
    ForEachTrack(chore.mChoreResources, eMetaOperation_Serialize, userData);
    ForEachTrack(chore.mChoreAgents, eMetaOperation_Serialize, userData);
    return eMetaOpDone;
  }
  ReadTracks(chore, chore.mChoreResources, chore.mNumResources, stream);
  ReadTracks(chore, chore.mChoreAgents, chore.mNumAgents, stream);
  // The counts are made to match what was actually read, so a count the stream rejected leaves a
  // matching zero instead of a number of missing tracks.
  chore.mNumResources = chore.mChoreResources.mSize;
  chore.mNumAgents = chore.mChoreAgents.mSize;
  DropBadResourceIndices(chore);
  return eMetaOpDone;
}

int AgentSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  MetaOperation_Serialize(object, type, member, userData);
  return eMetaOpDone;
}

// Compares field by field. The quaternion components use float ==, so 0.0 and -0.0 match and a NaN
// component never does.
int AttachmentEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* record = static_cast<EquivalenceRecord*>(userData);
  if (!record || !record->mpOther) return eMetaOpDone;
  const auto& a = *static_cast<const ChoreAgent::Attachment*>(object);
  const auto& b = *static_cast<const ChoreAgent::Attachment*>(record->mpOther);
  record->mbEqual = a.mbDoAttach == b.mbDoAttach && a.mAttachTo == b.mAttachTo && a.mAttachToNode == b.mAttachToNode &&
                    a.mAttachPos == b.mAttachPos && a.mAttachQuat.x == b.mAttachQuat.x &&
                    a.mAttachQuat.y == b.mAttachQuat.y && a.mAttachQuat.z == b.mAttachQuat.z &&
                    a.mAttachQuat.w == b.mAttachQuat.w && a.mbAttachPreserveWorldPos == b.mbAttachPreserveWorldPos &&
                    a.mbLeaveAttachedWhenComplete == b.mbLeaveAttachedWhenComplete;
  return eMetaOpDone;
}

} // namespace

// ---- ChoreAgent

ChoreAgent::ChoreAgent(const ChoreAgent& other)
    : mAgentName(other.mAgentName),
      mAABinding(other.mAABinding),
      mFlags(other.mFlags),
      mResources(other.mResources),
      mAttachment(other.mAttachment) {}

// Keeps an agent's list free of repeats, at the cost of a linear search.
void ChoreAgent::AddResourceIndex(int32_t index) {
  if (mResources.IndexOf(index) >= 0) return;
  mResources.Append(index);
}

// Drops every copy of the index and lowers every larger index by one, mirroring the shift in the
// chore's resource array. For example, removing 3 from [0, 3, 5] gives [0, 4].
void ChoreAgent::RemoveResourceIndex(int32_t index) {
  for (int32_t i = 0; i < mResources.mSize;) {
    if (mResources[i] == index) {
      mResources.RemoveAt(i);
      continue;
    }
    if (mResources[i] > index) --mResources[i];
    ++i;
  }
}

// The agent's own track is the first resource whose name equals the agent name, ignoring case;
// null when the agent has no chore.
ChoreResource* ChoreAgent::GetAgentResource() const {
  if (!mpChore) return nullptr;
  for (ChoreResource* track : mpChore->mChoreResources)
    if (track->mResName.EqualsNoCase(mAgentName)) return track;
  return nullptr;
}

ChoreResource* ChoreAgent::GetBlockingResource(bool create) {
  if (!mpChore) return nullptr;
  const String name = mAgentName + kBlockingSuffix;
  for (ChoreResource* track : mpChore->mChoreResources)
    if (track->mResName.EqualsNoCase(name)) return track;
  if (!create) return nullptr;
  // With options 0 nothing is reused, so a fresh track is appended. Its control values are then
  // released, and it is marked as an agent resource with the blocking priority and flag before its
  // index joins this agent.
  const int32_t index = mpChore->AddResource(name, 0);
  ChoreResource* track = mpChore->GetResource(index);
  track->GetControlAnimation().ReleaseValues();
  track->SetAgentResource(true);
  track->SetPriority(ChoreResource::kBlockingPriority);
  track->mFlags.mFlags |= ChoreResource::kBlocking;
  AddResourceIndex(index);
  return track;
}

void ChoreAgent::SetAgentName(const String& name) {
  // Both tracks are looked up before the name changes, because the lookups match on the current
  // name; afterwards they would find nothing and the tracks would keep their old names.
  ChoreResource* own = GetAgentResource();
  ChoreResource* blocking = GetBlockingResource(false);
  mAgentName = name;
  if (own) own->SetResourceName(name);
  if (blocking) blocking->SetResourceName(name + kBlockingSuffix);
}

void ChoreAgent::Attachment::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[7]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Attachment, mbDoAttach), META_MEMBER(Attachment, mAttachTo, 0x1000),
                  META_MEMBER(Attachment, mAttachToNode), META_MEMBER(Attachment, mAttachPos),
                  META_MEMBER(Attachment, mAttachQuat), META_MEMBER(Attachment, mbAttachPreserveWorldPos),
                  META_MEMBER(Attachment, mbLeaveAttachedWhenComplete)});
  // Its Strings cannot be compared bytewise.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Equivalence, AttachmentEquivalence}});
}

void ChoreAgent::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[6]{};
  static constinit MetaOperationDescription sOps[2]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mpChore", int32_t(offsetof(ChoreAgent, mpChore)), GetMetaClassDescription<Ptr<PtrBase>>},
       META_MEMBER(ChoreAgent, mAgentName), META_MEMBER(ChoreAgent, mFlags), META_MEMBER(ChoreAgent, mResources),
       META_MEMBER(ChoreAgent, mAttachment), META_MEMBER(ChoreAgent, mAABinding)});
  InstallMetaOperations(
      d, sOps,
      {{eMetaOperation_Serialize, AgentSerialize}, {eMetaOperation_LoadDependentResources, MetaOperation_AnswerDone}});
  MetaDeclareMinSerializedBytes(AgentSerialize, 0, true);
}

// ---- Chore

Chore::Chore() { mFlags.mFlags = kLoopInBackground; }

Chore::Chore(const Chore& other)
    : mName(other.mName),
      mFlags(other.mFlags),
      mLength(other.mLength),
      mRenderDelay(other.mRenderDelay),
      mSynchronizedToLocalization(other.mSynchronizedToLocalization),
      mChoreSceneFile(other.mChoreSceneFile),
      mDependencies(other.mDependencies),
      mToolProps(other.mToolProps) {
  // Tracks are copied one by one and pointed at this chore, so the copy never shares a track
  // object with the original.
  for (ChoreResource* track : other.mChoreResources) {
    auto* copy = new ChoreResource(*track);
    copy->SetChore(this);
    mChoreResources.Append(copy);
  }
  for (ChoreAgent* track : other.mChoreAgents) {
    auto* copy = new ChoreAgent(*track);
    copy->SetChore(this);
    mChoreAgents.Append(copy);
  }
  SyncCounts();
  // The editor properties are not in the initializer list: the flags are copied, then the keys are
  // imported from the other chore's set.
  mEditorProps.mPropertyFlags = other.mEditorProps.mPropertyFlags;
  mEditorProps.ImportKeyValues(const_cast<PropertySet*>(&other.mEditorProps), false, false, HandleBase());
}

Chore::~Chore() {
  // Resource tracks are freed before agent tracks, each array from its end; the arrays are then
  // emptied of the freed pointers.
  for (int32_t i = mChoreResources.mSize - 1; i >= 0; --i) delete mChoreResources[i];
  for (int32_t i = mChoreAgents.mSize - 1; i >= 0; --i) delete mChoreAgents[i];
  mChoreResources.Clear();
  mChoreAgents.Clear();
}

ChoreResource* Chore::GetResource(int32_t index) const {
  // Out-of-range indices, including -1, give null, so GetAgent(FindAgentIndex(name)) is null for
  // an unknown name.
  return index >= 0 && index < mChoreResources.mSize ? mChoreResources[index] : nullptr;
}

ChoreAgent* Chore::GetAgent(int32_t index) const {
  return index >= 0 && index < mChoreAgents.mSize ? mChoreAgents[index] : nullptr;
}

int32_t Chore::FindAgentIndex(const String& name) const {
  for (int32_t i = 0; i < mChoreAgents.mSize; ++i)
    if (mChoreAgents[i]->mAgentName.EqualsNoCase(name)) return i;
  return -1;
}

// Matches are appended without clearing indices first, so the result is true whenever indices ends
// up non-empty, even if it was non-empty on entry.
bool Chore::FindResourcesByName(const String& name, DCArray<int32_t>& indices) const {
  for (int32_t i = 0; i < mChoreResources.mSize; ++i)
    if (mChoreResources[i]->mResName.EqualsNoCase(name)) indices.Append(i);
  return indices.mSize > 0;
}

bool Chore::FindResourcesForAgent(const String& agentName, DCArray<int32_t>& indices) const {
  const ChoreAgent* agent = GetAgent(FindAgentIndex(agentName));
  if (!agent) return false;
  for (int32_t i = 0; i < agent->GetResourceCount(); ++i) indices.Append(agent->GetResourceIndex(i));
  // Unlike FindResourcesByName, the result depends only on this agent's count, not on what indices
  // held before.
  return agent->GetResourceCount() > 0;
}

void Chore::GetAgentNames(DCArray<String>& names) const {
  for (ChoreAgent* agent : mChoreAgents) names.Append(agent->mAgentName);
}

// An agent of the same name, compared ignoring case, is returned instead of a duplicate. The owner
// is set before SetAgentName, whose track lookups go through the chore.
int32_t Chore::AddAgent(const String& name) {
  const int32_t found = FindAgentIndex(name);
  if (found >= 0) return found;
  auto* agent = new ChoreAgent();
  mChoreAgents.Append(agent);
  agent->SetChore(this);
  agent->SetAgentName(name);
  SyncCounts();
  return mChoreAgents.mSize - 1;
}

bool Chore::RemoveAgent(int32_t index) {
  ChoreAgent* agent = GetAgent(index);
  if (!agent) return false;
  // Only the agent goes; the resource tracks it listed stay in the chore.
  mChoreAgents.RemoveAt(index);
  SyncCounts();
  delete agent;
  return true;
}

int32_t Chore::AddResource(const String& name, int options) {
  // Only a reuse looks for a track of the name: a chore built track by
  // track (a line's phoneme chore) would otherwise compare every name with
  // every earlier one.
  int32_t index = -1;
  if (options & kReuseResource) {
    DCArray<int32_t> found;
    FindResourcesByName(name, found);
    if (found.mSize > 0) index = found[0];
  }
  // A new track is appended at the end, so its index is the last one, and the counts are synced at
  // once.
  if (index < 0) {
    auto* track = new ChoreResource();
    mChoreResources.Append(track);
    SyncCounts();
    track->SetChore(this);
    track->SetResourceName(name);
    index = mChoreResources.mSize - 1;
    ConsoleHookPrintf(2, nullptr, "New Resource %s, id = %d\n", name.c_str(), int(index));
  }
  // Sub-chore work applies only to names with the chore extension, compared ignoring case, whose
  // chore loads through a handle; otherwise the index is returned as is.
  if (!(options & (kAddSubChoreAgents | kAddToSubChoreAgents))) return index;
  if (!name.Extension().EqualsNoCase(String(GetMetaClassDescription<Chore>()->mpFileExtension))) return index;
  Handle<Chore> handle(name);
  Chore* sub = handle.GetObject();
  if (!sub) return index;
  DCArray<String> names;
  sub->GetAgentNames(names);
  if (options & kAddSubChoreAgents)
    for (const String& agent : names)
      if (FindAgentIndex(agent) < 0) AddAgent(agent);
  // With both options, the loop above has already added every missing agent, so each of the
  // sub-chore's agent names gets this index here. For example, a sub-chore with Sam and Max makes
  // both agents here list the new track.
  if (options & kAddToSubChoreAgents)
    for (const String& agent : names)
      if (ChoreAgent* here = GetAgent(FindAgentIndex(agent))) here->AddResourceIndex(index);
  return index;
}

// Agents' index lists are fixed right after the array shrinks and before the track is deleted, so
// no agent is left naming a shifted slot.
bool Chore::RemoveResource(int32_t index) {
  ChoreResource* track = GetResource(index);
  if (!track) return false;
  mChoreResources.RemoveAt(index);
  for (ChoreAgent* agent : mChoreAgents) agent->RemoveResourceIndex(index);
  delete track;
  SyncCounts();
  return true;
}

// Always removing slot 0 lowers every agent's indices each time, and the agents go only after
// every resource is gone.
void Chore::RemoveAll() {
  while (mChoreResources.mSize > 0) RemoveResource(0);
  while (mChoreAgents.mSize > 0) RemoveAgent(0);
}

// For each resource track, only the last block's end time counts, together with its longest
// control value; with no tracks the result is 0.
float Chore::GetMaxResourceLength() const {
  float longest = 0.0f;
  for (ChoreResource* track : mChoreResources) {
    if (track->mBlocks.mSize > 0) longest = std::max(longest, track->mBlocks[track->mBlocks.mSize - 1].mEndTime);
    for (const Ptr<AnimationValueInterfaceBase>& value : track->mControlAnimation.mValues)
      if (value) longest = std::max(longest, value->GetMaxTime());
  }
  return longest;
}

// A positive length is taken as given; zero or negative recomputes it from the tracks, and -2
// keeps the old length when it is longer. With an old length of 10 and tracks reaching 8,
// SetLength(-2) leaves 10 while SetLength(0) gives 8.
void Chore::SetLength(float length) {
  if (length > 0.0f) {
    mLength = length;
    return;
  }
  const float old = mLength;
  mLength = GetMaxResourceLength();
  if (length == -2.0f && old > mLength) mLength = old;
}

void Chore::LoadDependentResources() {
  // A chore that reaches itself through its own tracks lands here again; the flag stops the second
  // pass and warns.
  if (mbLoadingDependents) {
    ConsoleHookPrint(0, nullptr, ("Warning, \"" + mName + "\" plays itself; its resources load once.\n").c_str());
    return;
  }
  mbLoadingDependents = true;
  HandleObjectInfo* info = mpObjectInfo;
  // The lock count is raised for the duration of the loads and lowered after; a chore without
  // cache info loads without it.
  if (info) info->ModifyLockCount(1);
  for (int32_t i = 0; i < mChoreResources.mSize; ++i) mChoreResources[i]->LoadDependentResources();
  if (info) info->ModifyLockCount(-1);
  mbLoadingDependents = false;
}

void Chore::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[11]{};
  static constinit MetaOperationDescription sOps[9]{};
  // "chore" is also the extension that AnimOrChore and AddResource compare names against.
  d.mpFileExtension = "chore";
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Chore, mName), META_MEMBER(Chore, mFlags), META_MEMBER(Chore, mLength),
                  META_MEMBER(Chore, mNumResources), META_MEMBER(Chore, mNumAgents), META_MEMBER(Chore, mEditorProps),
                  META_MEMBER(Chore, mChoreSceneFile), META_MEMBER(Chore, mRenderDelay),
                  META_MEMBER(Chore, mSynchronizedToLocalization), META_MEMBER(Chore, mDependencies),
                  META_MEMBER(Chore, mToolProps, 0x20)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_SetHandle, ChoreSetHandle},
                         {eMetaOperation_CreateValue, MetaOperation_CreateValue},
                         {eMetaOperation_GetLength, ChoreGetLength},
                         {eMetaOperation_LoadDependentResources, ChoreLoadDependents},
                         {eMetaOperation_ObjectState, ChoreObjectState},
                         {eMetaOperation_Serialize, ChoreSerialize},
                         {eMetaOperation_SetObjectName, ChoreSetName},
                         {eMetaOperation_CollectTyped, ChoreCollectTyped},
                         {eMetaOperation_PassToHandles, ChorePassToHandles}});
  MetaDeclareMinSerializedBytes(ChoreSerialize, 0, true);
}

// Calls each getter only to have the seven descriptions built; the results are dropped.
void RegisterChoreTypes() {
  GetMetaClassDescription<Chore>();
  GetMetaClassDescription<ChoreResource>();
  GetMetaClassDescription<ChoreResource::Block>();
  GetMetaClassDescription<ChoreAgent>();
  GetMetaClassDescription<ChoreAgent::Attachment>();
  GetMetaClassDescription<ActorAgentBinding>();
  GetMetaClassDescription<ActorAgentMapper>();
}

// The caller hands the chore over. A missing cache deletes it and returns an empty handle.
// Otherwise the cache info is created under the name and stored in the chore through its SetHandle
// operation before the handle is made.
Handle<Chore> CreateChoreHandleForObject(const String& name, Chore* chore) {
  if (!chore) return Handle<Chore>();
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) {
    delete chore;
    return Handle<Chore>();
  }
  MetaClassDescription* type = GetMetaClassDescription<Chore>();
  HandleObjectInfo* info = cache->CreateHandleObjectInfo(name, type, chore);
  PerformMetaOperation(chore, type, nullptr, eMetaOperation_SetHandle, info);
  return Handle<Chore>(info);
}
