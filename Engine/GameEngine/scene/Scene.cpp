/*
 * Keeps the list of open scenes in render-priority order and each scene's agent infos, and reads
 * and writes scenes through the meta system. Each Scene owns an intrusive list of AgentInfo
 * records plus mAgentIndex, an intrusive set keyed by name symbol that is filled after a read.
 * Open scenes live on one static intrusive list, and insertion walks it so that scenes of equal
 * priority stay in the order they arrived. Reading a scene runs the member pass, then the
 * agent-list block, then drops transient infos and indexes the rest. When writing, each info's
 * origin property sets are detached around its own write.
 */
#include "scene/Scene.h"

#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "resource/HandleObjectInfo.h"
#include "scene/agent/Node.h"

namespace {

// A function-local static, so the list exists before any scene inserts itself, whatever the order
// of static construction.
LinkedList<Scene, 0>& OpenScenes() {
  static LinkedList<Scene, 0> list;
  return list;
}

// ---------------------------------------------------- the small operations

int SceneSetHandle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // The handle info arrives through userData rather than as the object; the destructor clears this
  // pointer again.
  static_cast<Scene*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
  return eMetaOpDone;
}

int SceneLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Every scene reports a length of 1; a null out-pointer is tolerated.
  if (userData) *static_cast<float*>(userData) = 1.0f;
  return eMetaOpDone;
}

int SceneSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // A null name leaves the scene's name as it is.
  if (userData) static_cast<Scene*>(object)->SetName(*static_cast<const String*>(userData));
  return eMetaOpDone;
}

int SceneObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Unlike the setter, this requires userData to point at a String; a scene named Bar gives
  // "Scene: Bar".
  String& out = *static_cast<String*>(userData);
  out = "Scene: ";
  out += static_cast<Scene*>(object)->GetName();
  return eMetaOpDone;
}

// Operation 54 reaches the handles the infos' scene property sets hold.
int ScenePassToHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* scene = static_cast<Scene*>(object);
  MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
  for (Scene::AgentInfo* info = scene->GetAgentList().GetHead(); info;
       info = LinkedList<Scene::AgentInfo, 0>::Next(info))
    PerformMetaOperation(&info->mAgentSceneProps, setType, nullptr, eMetaOperation_PassToHandles, userData);
  return eMetaOpDone;
}

int AgentListObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* list = static_cast<LinkedList<Scene::AgentInfo, 0>*>(object);
  MetaClassDescription* infoType = GetMetaClassDescription<Scene::AgentInfo>();
  // Every info is asked even after one fails: the operation sits left of the && so a failure
  // cannot short-circuit the remaining calls.
  bool all = true;
  for (Scene::AgentInfo* info = list->GetHead(); info; info = LinkedList<Scene::AgentInfo, 0>::Next(info))
    all = PerformMetaOperation(info, infoType, nullptr, eMetaOperation_ObjectState, userData) != eMetaOpFailed && all;
  return all ? eMetaOpDone : eMetaOpFailed;
}

} // namespace

// ------------------------------------------------------------ descriptions

void Scene::InitMetaClassDescription(MetaClassDescription& d) {
  d.mpFileExtension = "scene";
  // Sized for the 21 member rows and 7 operations listed below; the arrays are static storage
  // handed to the description.
  static constinit MetaMemberDescription sMembers[21]{};
  static constinit MetaOperationDescription sOps[7]{};
  // mTimeScale and mbActive are runtime-only, and mAgentList is also skipped by the member pass
  // because SerializeAgentList writes it as its own block afterward.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Scene, mTimeScale, MetaFlag_NotSerialized),
                  META_MEMBER(Scene, mbActive, MetaFlag_NotSerialized),
                  META_MEMBER(Scene, mbHidden),
                  META_MEMBER(Scene, mName),
                  META_MEMBER(Scene, mAgentList, MetaFlag_NotSerialized),
                  META_MEMBER(Scene, mReferencedScenes),
                  META_MEMBER(Scene, mbAfterEffectEnabled),
                  META_MEMBER(Scene, mGlowClearColor),
                  META_MEMBER(Scene, mb2DShadowEnabled),
                  META_MEMBER(Scene, m2DShadowSize),
                  META_MEMBER(Scene, m2DShadowCIntensity),
                  META_MEMBER(Scene, m2DShadowBIntensity),
                  META_MEMBER(Scene, m2DShadowZMin),
                  META_MEMBER(Scene, m2DShadowZMax),
                  META_MEMBER(Scene, mFXColorActive),
                  META_MEMBER(Scene, mFXColor),
                  META_MEMBER(Scene, mFXColorOpacity),
                  META_MEMBER(Scene, mFXLevelsActive),
                  META_MEMBER(Scene, mFXLevelsBlack),
                  META_MEMBER(Scene, mFXLevelsWhite),
                  META_MEMBER(Scene, mFXLevelsIntensity)});
  InstallMetaOperations(d, sOps,
                        {{eMetaOperation_Serialize, MetaOperation_Serialize},
                         {eMetaOperation_GetLength, SceneLength},
                         {eMetaOperation_SetObjectName, SceneSetObjectName},
                         {eMetaOperation_GetObjectName, SceneObjectName},
                         {eMetaOperation_SetHandle, SceneSetHandle},
                         {eMetaOperation_SetupChoreResource, MetaOperation_AnswerDone},
                         {eMetaOperation_PassToHandles, ScenePassToHandles}});
  // The stored members, then the agent list: the members' smallest forms
  // bound what a count of scenes may claim.
  MetaDeclareMinSerializedBytes(MetaOperation_Serialize, 0, true);
}

void Scene::AgentInfo::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  static constinit MetaOperationDescription sOps[1]{};
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mpAgent", int32_t(offsetof(AgentInfo, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>},
       META_MEMBER(AgentInfo, mAgentName), META_MEMBER(AgentInfo, mAgentSceneProps)});
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, AgentInfo::MetaOperation_Serialize}});
  MetaDeclareMinSerializedBytes(AgentInfo::MetaOperation_Serialize, 0, true);
}

// Gives the agent list an object-state check that fails if any info's check fails.
void MetaClassBuilder<LinkedList<Scene::AgentInfo, 0>>::Build(MetaClassDescription& d) {
  static constinit MetaOperationDescription sOps[1]{};
  InstallMetaOperations(d, sOps, {{eMetaOperation_ObjectState, AgentListObjectState}});
}

SceneHooks& Scene::Hooks() {
  static SceneHooks hooks;
  return hooks;
}

// --------------------------------------------------------------- the scene

Scene::Scene() {
  // A shadow pass is made only when a creation hook is installed; otherwise mpShadowPass stays
  // empty.
  if (const auto& create = Hooks().mCreateShadowPass) mpShadowPass.reset(create(*this));
}

Scene::~Scene() {
  // The lifecycle's shutdown deletes the agents of an open scene; one
  // destroyed with live agents takes them along rather than leave them
  // pointing at it.
  for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
    if (info->mpAgent) Agent::Delete(info->mpAgent);
  // Removal happens only when the scene is linked; RemoveFromOpenScenes checks again itself.
  if (IsOnOpenList()) RemoveFromOpenScenes();
  mbActive = false;
  while (AgentInfo* info = mAgentList.GetHead()) DestroyAgentInfo(info);
  DeleteAllLightGroups();
  DeleteAllCameraLayers();
  mpHandleInfo = nullptr;
}

// Unlinks the info from the agent list and then deletes it.
void Scene::DestroyAgentInfo(AgentInfo* info) {
  mAgentList.Remove(info);
  delete info;
}

// The list and set hooks are default-constructed, so the copy starts unlinked from any list or
// index; mAgentSceneProps is not copied.
Scene::AgentInfo::AgentInfo(const AgentInfo& other)
    : ListNode<AgentInfo, 0>(),
      IntrusiveSetHook<TagSceneAgentIndex>(),
      mpAgent(other.mpAgent),
      mAgentName(other.mAgentName),
      mNameSymbol(other.mNameSymbol),
      mhRuntimeProps(other.mhRuntimeProps),
      mhOriginScene(other.mhOriginScene),
      mbCreated(other.mbCreated) {}

Scene::AgentInfo* Scene::FindAgentInfo(Symbol name) const {
  // Only infos inserted into mAgentIndex are found; after a read those are the infos that survived
  // the transient pass.
  auto it = mAgentIndex.find(name);
  // The set yields const elements, hence the const_cast on the returned info.
  return it == mAgentIndex.end() ? nullptr : const_cast<AgentInfo*>(&*it);
}

Scene::AgentInfo* Scene::FindAgentInfoOf(const Agent* agent) const {
  if (!agent) return nullptr;
  // The name index comes first. If the named info belongs to another agent, a linear walk looks
  // for an info pointing at this one; if none does, the name match is still returned.
  AgentInfo* info = FindAgentInfo(agent->mNameSymbol);
  if (info && info->mpAgent == agent) return info;
  for (AgentInfo* other = mAgentList.GetHead(); other; other = LinkedList<AgentInfo, 0>::Next(other))
    if (other->mpAgent == agent) return other;
  return info;
}

Agent* Scene::GetSceneAgent() const {
  // The scene's own agent is the info whose name equals the scene's name.
  AgentInfo* info = FindAgentInfo(Symbol(mName));
  return info ? info->mpAgent.Get() : nullptr;
}

Handle<PropertySet> Scene::GetAgentSceneProps(const String& agentName) const {
  AgentInfo* info = FindAgentInfo(Symbol(agentName));
  // A handle to the info's embedded property set; empty when no info has that name.
  return info ? Handle<PropertySet>(info->mAgentSceneProps.GetHandleToSelf()) : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimeProps(const String& agentName) const {
  AgentInfo* info = FindAgentInfo(Symbol(agentName));
  return info ? info->mhRuntimeProps : Handle<PropertySet>();
}

void Scene::CollectAgentNames(Set<String>& names) const {
  // Names go in list order into a set, so duplicate names collapse to one entry.
  for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
    names.insert(info->mAgentName);
}

// Moves name's info directly before the first info named before. For example, with the list A,B,C,
// moving C before A gives C,A,B; a missing name on either side changes nothing.
void Scene::MoveAgentInfoBefore(const String& name, const String& before) {
  AgentInfo* moved = FindAgentInfo(Symbol(name));
  if (!moved) return;
  AgentInfo* target = mAgentList.GetHead();
  while (target && !(target->mAgentName == before)) target = LinkedList<AgentInfo, 0>::Next(target);
  // Taking the info out and inserting it before itself would leave it with no place, so a move
  // onto itself stops here.
  if (!target || target == moved) return;
  mAgentList.Remove(moved);
  mAgentList.Insert(target, moved);
}

void Scene::DetachAllOriginProps() {
  for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
    if (info->GetOriginScene()) info->DetachOriginProps();
}

// ---------------------------------------------------------- open scenes

Scene* Scene::GetFirstOpenScene() { return OpenScenes().GetHead(); }

bool Scene::IsOnOpenList() const {
  // An unlinked node has both links null; the head check covers a scene alone on the list, whose
  // links are null as well.
  const auto* node = static_cast<const ListNode<Scene, 0>*>(this);
  return node->mpPrev || node->mpNext || OpenScenes().GetHead() == this;
}

void Scene::InsertIntoOpenScenes() {
  // Walks past every scene of lower or equal priority, so a newcomer goes after its equals. For
  // example, with priorities 0,5,5,9 a new 5 lands between the second 5 and 9; when no scene is
  // higher, before ends up null.
  Scene* before = OpenScenes().GetHead();
  while (before && before->mRenderPriority <= mRenderPriority) before = before->GetNextOpenScene();
  OpenScenes().Insert(before, this);
}

void Scene::AddToOpenScenes() {
  // mbActive is set even when the scene is already open; a second call does not insert it twice.
  mbActive = true;
  if (!IsOnOpenList()) InsertIntoOpenScenes();
}

void Scene::RemoveFromOpenScenes() {
  if (IsOnOpenList()) OpenScenes().Remove(this);
}

void Scene::SetRenderPriority(int32_t priority) {
  mRenderPriority = priority;
  if (!IsOnOpenList()) return;
  // Taken out and reinserted so the list stays sorted; the scene lands after any others of its new
  // priority.
  OpenScenes().Remove(this);
  InsertIntoOpenScenes();
}

Scene* Scene::GetFirstVisibleScene() {
  for (Scene* scene = GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
    if (!scene->mbHidden) return scene;
  return nullptr;
}

Scene* Scene::FindOpenScene(const String& name) {
  for (Scene* scene = GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene())
    if (scene->mName.EqualsNoCase(name)) return scene;
  return nullptr;
}

String Scene::GetActiveSceneName() {
  const Scene* scene = GetFirstVisibleScene();
  return scene ? scene->mName : String();
}

// ------------------------------------------------------------ the file

int Scene::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData) {
  auto* scene = static_cast<Scene*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  // A null scene or stream fails at once.
  if (!scene || !stream) return eMetaOpFailed;
  // The member-wise pass runs first, and its failure stops the call before the agent list is
  // touched.
  if (::MetaOperation_Serialize(object, type, member, userData) == eMetaOpFailed) return eMetaOpFailed;
  // The infos' property sets link to their parents once the whole list is
  // read.
  PropertySetPostLoadQueue::Begin();
  const int result = scene->SerializeAgentList(*stream);
  PropertySetPostLoadQueue::End();
  // Writing ends here; the pruning and indexing below apply only to reading.
  if (stream->IsWriting()) return result;
  // Transient infos go before the index is made, so a later info of the
  // same name takes the place a dropped one would have held.
  for (AgentInfo* info = scene->mAgentList.GetHead(); info;) {
    // Next is taken first because the info may be destroyed just below.
    AgentInfo* next = LinkedList<AgentInfo, 0>::Next(info);
    if (info->IsTransient()) scene->DestroyAgentInfo(info);
    info = next;
  }
  // The index is built after the drop, so mAgentIndex holds only the infos that survived.
  for (AgentInfo* info = scene->mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
    scene->mAgentIndex.insert(*info);
  return result;
}

int Scene::SerializeAgentList(MetaStream& stream) {
  MetaClassDescription* infoType = GetMetaClassDescription<AgentInfo>();
  stream.BeginBlock();
  if (stream.IsWriting()) {
    // The count is written as 4 raw bytes ahead of the infos, and the read path takes it back the
    // same way.
    const int32_t count = mAgentList.GetCount();
    stream.WriteBytes(&count, 4);
    for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
      PerformMetaOperation(info, infoType, nullptr, eMetaOperation_Serialize, &stream);
  } else {
    int32_t count = 0;
    stream.ReadBytes(&count, 4);
    // An info takes at least its two members' block sizes (or, in a file
    // without block sizes, a name's length and more).
    if (count > 0 && !stream.CheckCount(count, stream.CarriesBlockSizes() ? 8 : 4)) {
      // The failure's one line.
      if (!stream.IsErrorReported()) {
        // Flags the stream so only the first refusal on it prints; no info is read, and the list
        // stays as it was.
        stream.SetErrorReported();
        MetaStream::ReportRefusal(
            stream.GetName(), nullptr,
            "Warning, scene \"" + stream.GetName() + "\" refused: more agents than the bytes left\n");
      }
    } else {
      // Stops early once the stream reports an error; every info read so far, even a partly read
      // one, is still appended to the list.
      for (int32_t i = 0; i < count && !stream.HasError(); ++i) {
        auto* info = new AgentInfo();
        PerformMetaOperation(info, infoType, nullptr, eMetaOperation_Serialize, &stream);
        mAgentList.PushBack(info);
      }
    }
  }
  // The block is closed on both paths, and its result alone decides success; the infos' own
  // results are not checked.
  return stream.EndBlock() ? eMetaOpDone : eMetaOpFailed;
}

int Scene::AgentInfo::MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                              void* userData) {
  auto* info = static_cast<AgentInfo*>(object);
  auto* stream = static_cast<MetaStream*>(userData);
  // Only a write of an info with an origin scene detaches the origin property sets; the member
  // pass runs without them, and they are reattached afterward.
  const bool withoutOrigins = stream && stream->IsWriting() && info->GetOriginScene();
  if (withoutOrigins) info->DetachOriginProps();
  const int result = ::MetaOperation_Serialize(object, type, member, userData);
  // Refreshed after every read or write so that the index key matches mAgentName.
  info->mNameSymbol = Symbol(info->mAgentName);
  if (withoutOrigins) info->AttachOriginProps();
  return result;
}
