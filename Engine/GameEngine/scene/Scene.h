#pragma once
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Rect.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "core/WeakPtr.h"
#include "meta/MetaTypes.h"
#include "meta/propertyset/PropertySet.h"
#include "navigation/WalkBoxes.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/RenderObjectInterface.h"
#include "resource/Handle.h"
#include "scene/CameraLayer.h"
#include "scene/SceneHooks.h"
#include "scene/agent/Agent.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"
#include "sound/types/SoundReverbPreset.h"

#include <cstdint>
#include <memory>
#include <vector>

class Camera;
class RenderObject_Viewport;
class Z7CullingModeInterface;

// An extra render pass (the render driver's) that puts its instances into
// a scene's pass lists.
class SceneRenderPass {
public:
  virtual ~SceneRenderPass() = default;
  virtual void AddRenderInsts(Z7RenderPassLists& lists, Camera* camera, uint32_t mask) = 0;
};

struct TagSceneAgentIndex {
  static constexpr char kMetaTypeName[] = "struct TagSceneAgentIndex";
};

// A scene: the resource a ".scene" file holds (loaded through the cache as
// Handle<Scene>), a named list of agent descriptions (agent infos: a name and
// a property set of scene-specific values), references to other scenes
// whose agents join it, and render settings. A loaded scene is inert data;
// scene start (the lifecycle work) makes it open: mbActive set, on the
// global list of open scenes, its agents created from its infos
// (CreateAgentFromInfo, CreateReferencedAgents).
//
// The file body (after the meta-stream header): the member-wise
// serialisation of the description's stored members (mbHidden, mName,
// mReferencedScenes as resource names, the after-effect, 2D-shadow, FX
// colour and FX levels settings), then the agent list as one block: a
// 32-bit count and per info its name and its scene property set. Reading
// drops every info whose "Scene: Transient" is true and indexes the rest by
// name Symbol (case-insensitive names; of duplicates the first is indexed).
//
// Referenced scenes: an agent info made for an agent of a referenced scene
// records that scene as its origin (mhOriginScene), and its scene property
// set takes the origin info's as a parent, so the referenced values serve
// as fallbacks; writing the scene leaves those links out. A reference that
// leads back to the scene is refused, and every walk over references skips
// a scene already on its path, so a cyclic file starts as its acyclic part.
//
// Main thread only.
class Scene : public WeakPointerID, public ListNode<Scene, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Scene";
  static void InitMetaClassDescription(MetaClassDescription& d);

  static constexpr uint32_t kSaveFlagExcluded = 0x1; // mSaveFlags: agents left out of save games
  // CaptureAgentState and RestoreAgentState.
  static constexpr uint32_t kAgentStatePlacement = 0x1; // position, rotation and attachment
  static constexpr uint32_t kAgentStateVisibility = 0x2;

private:
  // The scenes a walk over references or origins is inside of, innermost
  // first: a scene already on it is not entered again.
  struct ReferencePath {
    const Scene* mpScene;
    const ReferencePath* mpOuter;
    // Whether scene is on path (null: the empty path).
    static bool Contains(const ReferencePath* path, const Scene* scene) {
      for (; path; path = path->mpOuter)
        if (path->mpScene == scene) return true;
      return false;
    }
  };

public:
  // One agent description, owned by the scene's agent list.
  class AgentInfo : public ListNode<AgentInfo, 0>, public IntrusiveSetHook<TagSceneAgentIndex> {
  public:
    static constexpr char kMetaTypeName[] = "class Scene::AgentInfo";
    // Members mpAgent (never stored), mAgentName, mAgentSceneProps; its own
    // Serialize.
    static void InitMetaClassDescription(MetaClassDescription& d);

    AgentInfo() = default;
    // A copy starts unlinked, with an empty property set; agent, name,
    // Symbol, handles and mark are copied.
    AgentInfo(const AgentInfo& other);
    AgentInfo& operator=(const AgentInfo&) = delete;
    // Releases the handles and the property set; leaves the index. The
    // scene takes the info off its list first.
    ~AgentInfo() = default;

    const Symbol& GetIntrusiveSetKey() const { return mNameSymbol; }

    // The seven "Scene: " keys with their defaults: start position
    // (0, 0, 0), start rotation the identity, start visibility true,
    // transient false, attached false, attach agent "" and attach node the
    // empty Symbol.
    void SetDefaultSceneKeys();
    // "Scene: Transient" read through the parents (false when absent).
    bool IsTransient();
    // The origin scene when mhOriginScene names one that loads, else null.
    Scene* GetOriginScene() const;
    // Along the chain of origins, each origin info's scene property set
    // becomes a parent of the one before.
    void AttachOriginProps();
    // Undoes AttachOriginProps (the whole chain): the origin info's set and
    // any parent marked kPropSceneProperties leave this info's scene
    // property set; templates stay.
    void DetachOriginProps();

    // Writing leaves the origin parents out of the stored set and restores
    // them after; both directions set mNameSymbol from the name.
    static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                       void* userData);

    Ptr<Agent> mpAgent; // the live agent made from the info (uncounted)
    String mAgentName;
    Symbol mNameSymbol;                 // Symbol of mAgentName: the index key
    PropertySet mAgentSceneProps;       // the "Scene: " keys; its parents are the agent's templates
    Handle<PropertySet> mhRuntimeProps; // the agent's runtime set
    Handle<Scene> mhOriginScene;        // the referenced scene the agent comes from
    bool mbCreated = false;

  private:
    void AttachOriginProps(const ReferencePath* path);
    void DetachOriginProps(const ReferencePath* path);
  };
  using AgentIndex = IntrusiveSet<Symbol, AgentInfo, TagSceneAgentIndex>;

  // The shadow pass comes from the scene hooks (none when the slot is empty).
  Scene();
  // A copy is a new scene with default settings: the source is not read.
  Scene(const Scene&) : Scene() {}
  Scene& operator=(const Scene&) = delete;
  // Deletes the agents its infos hold and the infos, leaves the open-scene
  // list and releases its references.
  ~Scene() override;

  static SceneHooks& Hooks();

  // ---- name and record
  void SetName(const String& name) { mName = name; }
  const String& GetName() const { return mName; }
  // The scene through its own cache record; empty without one.
  Handle<Scene> GetHandle() const { return Handle<Scene>(mpHandleInfo); }
  bool IsActive() const { return mbActive; }

  // ---- agent infos
  // Through the index: case-insensitive names, the first of duplicates.
  AgentInfo* FindAgentInfo(Symbol name) const;
  // The info whose agent this is: the indexed one of its name, else the
  // one of the list that holds it (a duplicate name).
  AgentInfo* FindAgentInfoOf(const Agent* agent) const;
  // The agent of the info named like the scene itself, or null.
  Agent* GetSceneAgent() const;
  // A handle to the named info's scene property set, or an empty handle.
  Handle<PropertySet> GetAgentSceneProps(const String& agentName) const;
  Handle<PropertySet> GetAgentRuntimeProps(const String& agentName) const;
  void CollectAgentNames(Set<String>& names) const;
  // Moves the info of name just before the info named before (compared
  // exactly, case and all); nothing unless both exist.
  void MoveAgentInfoBefore(const String& name, const String& before);
  // DetachOriginProps on every info whose origin scene loads.
  void DetachAllOriginProps();
  const LinkedList<AgentInfo, 0>& GetAgentList() const { return mAgentList; }

  // ---- the open scenes: ascending render priority, equal priorities in
  // the order they joined
  static Scene* GetFirstOpenScene();
  Scene* GetNextOpenScene() const { return ListNode<Scene, 0>::mpNext; }
  // Scene start: sets mbActive and puts the scene on the list by its
  // priority. Shutdown: takes it off (mbActive is the caller's to clear).
  void AddToOpenScenes();
  void RemoveFromOpenScenes();
  // The first open scene that is not hidden, or null.
  static Scene* GetFirstVisibleScene();
  // The first open scene of that name, letter case aside, or null.
  static Scene* FindOpenScene(const String& name);
  static bool IsSceneOpen(const String& name) { return FindOpenScene(name) != nullptr; }
  // The first visible scene's name; empty when none is.
  static String GetActiveSceneName();
  bool IsHidden() const { return mbHidden; }
  // A hidden scene is neither drawn nor counted as visible.
  void SetHidden(bool hidden) { mbHidden = hidden; }
  int32_t GetRenderPriority() const { return mRenderPriority; }
  // An open scene moves before the first open scene of greater priority.
  void SetRenderPriority(int32_t priority);
  uint32_t& GetSaveFlags() { return mSaveFlags; }

  // ---- agents in the scene
  // Each set of an agent's chain has a resource name:
  //   agent property set  "<agent>:<agent>" Agent Properties (Agent::SetupAgent)
  //   transient set       "<agent>:<scene>" transient Properties
  //   runtime set         "<agent>:<scene>" Runtime Properties
  //   scene properties    "<agent>:<scene>" Scene Properties (named when
  //                       the agent is renamed)
  // (each name in double quotes as shown).
  String GetAgentScenePropsName(const AgentInfo* info) const;
  String GetAgentRuntimePropsName(const AgentInfo* info) const;
  // Creates the info's agent with its chain of property sets and its start
  // place; set-up (Agent::ProcessPendingSetup) comes once the scene is
  // active.
  void CreateAgentFromInfo(AgentInfo* info);
  // The info of name: a new one with the default keys, this start place,
  // the transient mark and the template's parents; an existing one with a
  // transient request and no agent gets the start place, the mark and the
  // parents again; otherwise it is answered unchanged.
  AgentInfo* AddAgentInfo(const String& name, const Handle<PropertySet>& propertyTemplate, const Vector3& position,
                          const Quaternion& rotation, bool transient);
  AgentInfo* AddAgentInfoDefault(const String& name, const Handle<PropertySet>& propertyTemplate) {
    return AddAgentInfo(name, propertyTemplate, Vector3(), Quaternion::Identity, false);
  }
  // AddAgentInfo, then the info's agent (an existing one is kept, with a
  // console line); a scene not yet started gets a warning. Runs the
  // pending set-up step, so an agent of an active scene is set up at once.
  Ptr<Agent> CreateAgent(const String& name, const Handle<PropertySet>& propertyTemplate, const Vector3& position,
                         const Quaternion& rotation, bool transient);
  // The info's scene property set gets the template's parents when the
  // template is marked kPropParentList, else the template itself.
  void SetAgentInfoParents(AgentInfo* info, const Handle<PropertySet>& propertyTemplate);
  // Creates the agents of the referenced scenes, each from an info of this
  // scene (made when missing) that inherits the referenced info's values.
  void CreateReferencedAgents();
  // Along every chain of references below scene, each info of the
  // referenced info's name records the next scene down that also has one.
  static void LinkAgentOrigins(AgentInfo* referencedInfo, const Handle<Scene>& scene, AgentInfo* info);
  // A new reference (locked; one more lock while the scene is open), then
  // its agents. Refused: a scene that does not load, one already
  // referenced, this scene and a scene whose references lead back here.
  bool AddReferencedScene(const Handle<Scene>& scene);
  // Whether scene is reached through this scene's references.
  bool ReachesScene(const Scene* scene) const;
  // For a deleted agent's info: a transient agent's runtime set loses its
  // keys; every runtime set loses its parents; an unlocked one of a
  // transient agent or an excluded scene is emptied and released, an
  // ordinary one keeps its keys for the next agent of the info.
  void ReleaseAgentProperties(AgentInfo* info);
  // The agent's place (kAgentStatePlacement) and visibility
  // (kAgentStateVisibility) into its info's start keys, and back from them
  // (read through the runtime set).
  void CaptureAgentState(Agent* agent, uint32_t flags);
  void RestoreAgentState(Agent* agent, uint32_t flags);
  void RestoreAllAgents(uint32_t flags);
  // Renames the agent and its info, names its scene and runtime sets anew
  // and points the agents attached below it at the new name.
  void RenameAgent(Agent* agent, const String& name);

  // ---- requests and the lifecycle (scene/SceneLifecycle.cpp). Scripts
  // leave requests; the frame step carries them out.
  struct AddSceneInfo {
    String mSceneName;
    String mStartupCall;
  };
  // The one pending open: a second request replaces the first.
  static void SetPendingOpen(const String& sceneName, const String& startupCall);
  static const String& GetPendingOpenName();
  static const String& GetPendingOpenCall();
  // "EngineOnScenePreOpen" with the name pending now, when the scripts
  // define it, called directly (no thread of its own); then the pending
  // key callbacks are flushed.
  static void CallPreOpenHook();
  // Ignored when an add of the same name (exact text) already waits.
  static void AddPendingAdd(const String& sceneName, const String& startupCall);
  static const std::vector<AddSceneInfo>& GetPendingAdds();
  static void AddPendingRemove(const String& sceneName);
  static const DCArray<String>& GetPendingRemoves();
  // The frame step: queued deletions, then the open, the adds and the
  // removals.
  static void ProcessRequests();
  // Scene start: agents made, the scene on the open list, set-up run.
  void Initialize();
  // Lets the render objects of a preloadable scene prepare.
  void Preload();
  // Closes the scene; its file's agent infos stay, transient ones go.
  void Shutdown();
  // Closes every open scene. Inside a walk over agents or scenes (see
  // WalkGuard) it waits until the outermost walk ends.
  static void CloseAllScenes();
  void QueueAgentDeletion(Agent* agent);
  void DeleteQueuedAgents();

  // Held by every engine walk that calls scripts while it holds agents or
  // scenes (the scene step, the set-up pass, destroy callbacks): a
  // close-all asked for meanwhile runs when the outermost guard ends.
  class WalkGuard {
  public:
    WalkGuard();
    ~WalkGuard();
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;
  };

  // ---- render side (scene/SceneRender.cpp)
  // Ordered by layer; equal layers keep their order of arrival.
  void AddRenderObject(RenderObjectInterface* object);
  void RemoveRenderObject(RenderObjectInterface* object);
  void AddLight(LightInstance* light);
  // Off the light list, then out of each group it names (made when
  // missing).
  void RemoveLight(LightInstance* light);
  LightGroup* CreateLightGroup(Symbol name);
  LightGroup* GetLightGroup(Symbol name, bool create);
  void RemoveLightGroup(Symbol name);
  void DeleteAllLightGroups();
  // Posts the update bits to every render object, unless any of them was
  // posted since the render side last cleared mRenderDirtyFlags.
  void PostRenderUpdate(uint32_t bits);
  // Once per scene: lets its render objects of visible agents prepare.
  void PrepareRenderObjects();
  // Empties the scene's render-pass lists and those of its viewports.
  void ClearRenderPassLists();
  void AddViewport(RenderObject_Viewport* viewport);
  void RemoveViewport(RenderObject_Viewport* viewport);
  // Viewports whose agent is not hidden.
  int32_t CountVisibleViewports() const;
  // The frame's submission through the view camera (may be null): the
  // post-effect record, the render objects' instances for the passes of
  // the flag word, the viewports' gathering; then the update bits clear.
  // Nothing for a hidden scene.
  void SetupFrameEffects(Camera* camera, Z7CullingModeInterface* culling, uint32_t& flags);
  // An extra pass's instances into the scene's pass lists.
  void AddRenderInsts(SceneRenderPass* pass, Camera* camera, uint32_t mask);
  // One render object's instances into the scene's pass lists, through
  // camera and culling, then those passes sorted (the shadow pass draws each
  // caster alone this way). Nothing for a hidden scene or a null camera.
  void GatherRenderObject(RenderObjectInterface* object, Camera* camera, Z7CullingModeInterface* culling,
                          uint32_t& flags);
  // Through the shadow pass; false without one.
  bool RenderShadowMaps();
  bool ReleaseShadowTargets();
  SceneShadowPass* GetShadowPass() const { return mpShadowPass.get(); }
  // Each referenced scene that loads gains (loses) one lock, recursively.
  void LockReferencedScenes();
  void UnlockReferencedScenes();

  // ---- the values the draw pipeline reads of the scene (its render view)
  const Color& GetAmbientColor() const { return mAmbientColor; }
  const Color& GetShadowColor() const { return mShadowColor; }
  bool IsSpecularMultiplierEnabled() const { return mbSpecularMultiplierEnabled; }
  float GetSpecularColorMultiplier() const { return mSpecularColorMultiplier; }
  float GetSpecularIntensityMultiplier() const { return mSpecularIntensityMultiplier; }
  float GetSpecularExponentMultiplier() const { return mSpecularExponentMultiplier; }
  bool IsHDRLightmapsEnabled() const { return mbHDRLightmapsEnabled; }
  float GetHDRLightmapsIntensity() const { return mHDRLightmapsIntensity; }
  bool IsAmbientOcclusionActive() const { return mFXAmbientOcclusionActive; }
  float GetAmbientOcclusionIntensity() const { return mFXAmbientOcclusionIntensity; }
  float GetAmbientOcclusionFalloff() const { return mFXAmbientOcclusionFalloff; }
  float GetAmbientOcclusionRadius() const { return mFXAmbientOcclusionRadius; }
  float GetAmbientOcclusionLightmap() const { return mFXAmbientOcclusionLightmap; }
  bool IsFXColorActive() const { return mFXColorActive; }
  const Color& GetFXColor() const { return mFXColor; }
  float GetFXColorOpacity() const { return mFXColorOpacity; }
  bool IsFXLevelsActive() const { return mFXLevelsActive; }
  bool Is2DShadowEnabled() const { return mb2DShadowEnabled; }
  float Get2DShadowZMin() const { return m2DShadowZMin; }
  float Get2DShadowZMax() const { return m2DShadowZMax; }
  bool IsSortedAlpha() const { return mbSortedAlpha; }
  // The outline (cartoon) switch the frame's post effects take over.
  bool IsCartoonActive() const { return mFXCartoonActive; }

  // ---- camera layers (scene/CameraLayer.cpp)
  // A new layer on top of the stack; the view camera does not change.
  CameraLayer* AddCameraLayer(const String& name, intptr_t priority);
  // The topmost layer of that name (exact) and number; the render delay
  // rises to at least one frame.
  void RemoveCameraLayer(const String& name, intptr_t priority);
  void DeleteAllCameraLayers();
  // The layer added first (the scene's own), or null.
  CameraLayer* GetBottomCameraLayer() const { return mCameraLayers.GetTail(); }
  // The camera of the topmost layer that has one, or null (cached).
  Camera* GetViewCamera();
  // What the draw pipeline reads of the scene (RenderHooks::mSceneView);
  // false for a null scene.
  static bool FillRenderView(Scene* scene, SceneRenderView& view);
  // On the bottom layer; nothing without layers.
  void PushCamera(Camera* camera);
  void PopCamera(Camera* camera);
  void SetCamera(Camera* camera);
  // The view camera may have changed: the cache goes, the camera-change
  // callbacks hear the new camera agent's name, the render objects are
  // flagged once.
  void OnCameraChanged();
  // The "Active Camera" key: "<layer>:<agent>" or one name for both.
  void OnActiveCameraChanged(const String& text);

  // ---- the scene keys' setters (scene/SceneInstData.cpp)
  void SetAmbientColor(const Color& value);
  void SetShadowColor(const Color& value);
  void SetWalkBoxes(const Handle<WalkBoxes>& value);
  // The "Walk Boxes" key's handle (empty when the key names none).
  Handle<WalkBoxes> GetWalkBoxes() const { return Handle<WalkBoxes>(mhWalkBoxes.GetHandleObjectInfo()); }
  void SetExcludeFromSaveGames(bool value);
  void SetTimeScale(float value);
  void SetAudioMaster(float value);
  void SetAudioVoice(float value);
  void SetAudioSFX(float value);
  void SetAudioMusic(float value);
  void SetAudioAmbient(float value);
  void SetAudioReverb(const SoundReverbPreset& value);
  void SetAudioReverbScale(float value);
  // The keys that only store their value, and those that also post render
  // update bits when the value changes.
  template <class M>
  struct MemberType;
  template <class T>
  struct MemberType<T Scene::*> {
    using type = T;
  };
  template <auto Field>
  void StoreKey(const typename MemberType<decltype(Field)>::type& value) {
    this->*Field = value;
  }
  template <auto Field, uint32_t Bits>
  void StoreKeyAndPost(const typename MemberType<decltype(Field)>::type& value) {
    if (this->*Field == value) return;
    this->*Field = value;
    PostRenderUpdate(Bits);
  }

  // ---- meta operations: 20 and the small ones (0, 2, 11, 22, 24, 54)
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // Members; the render containers, camera layers, lights, walk boxes and
  // the view camera join with the work that builds them.
  DCArray<String> mCameraChangeCallbacks;
  float mTimeScale = 1.0f;
  bool mbActive = false;
  bool mbHidden = false;
  bool mbInputEnabled = true;
  bool mbRenderObjectsPrepared = false;
  bool mbShuttingDown = false;
  bool mbPreloadable = true;
  String mName;
  LinkedList<AgentInfo, 0> mAgentList;
  AgentIndex mAgentIndex;
  DCArray<HandleLock<Scene>> mReferencedScenes;
  uint32_t mSaveFlags = 0;
  Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
  Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
  int32_t mRenderPriority = 0;
  DCArray<Ptr<Agent>> mAgentsToDelete;
  HandleObjectInfo* mpHandleInfo = nullptr; // the scene's own cache record; uncounted
  bool mbAfterEffectEnabled = false;
  Color mGlowClearColor{0.0f, 0.0f, 0.0f, 1.0f};
  bool mb2DShadowEnabled = false;
  float m2DShadowSize = 0.0f;
  float m2DShadowCIntensity = 0.0f;
  float m2DShadowBIntensity = 0.0f;
  float m2DShadowZMin = 0.0f;
  float m2DShadowZMax = 0.0f;
  bool mFXColorActive = false;
  Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mFXColorOpacity = 0.0f;
  bool mFXCartoonActive = false;
  float mFXCartoonSize = 0.0f;
  float mFXCartoonColorSize = 0.0f;
  bool mFXLevelsActive = false;
  float mFXLevelsBlack = 0.0f;
  float mFXLevelsWhite = 0.0f;
  float mFXLevelsIntensity = 0.0f;
  float mFXLevelsSaturationR = 0.0f;
  float mFXLevelsSaturationG = 0.0f;
  float mFXLevelsSaturationB = 0.0f;
  float mFXLevelsSaturationRGB = 0.0f;
  bool mFXAmbientOcclusionActive = false;
  float mFXAmbientOcclusionIntensity = 0.0f;
  float mFXAmbientOcclusionFalloff = 0.0f;
  float mFXAmbientOcclusionRadius = 0.0f;
  float mFXAmbientOcclusionLightmap = 0.0f;
  bool mbHDRLightmapsEnabled = false;
  float mHDRLightmapsIntensity = 1.0f;
  bool mbFogEnabled = false;
  Color mFogColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mFogNearPlane = 0.0f;
  float mFogFarPlane = 0.0f;
  bool mbSpecularMultiplierEnabled = false;
  float mSpecularColorMultiplier = 1.0f;
  float mSpecularIntensityMultiplier = 1.0f;
  float mSpecularExponentMultiplier = 1.0f;
  bool mbSortedAlpha = false;
  bool mbFrameBufferScaleOverride = false;
  float mFrameBufferScaleFactor = 1.0f;
  uint32_t mRenderDirtyFlags = 0;
  HandleLock<WalkBoxes> mhWalkBoxes;
  LinkedList<RenderObjectInterface, 0> mRenderObjects;
  LinkedList<LightInstance, 0> mLights;
  LinkedList<LightGroup, 0> mLightGroups;
  LinkedList<CameraLayer, 0> mCameraLayers; // the top at the head
  WeakPtr<Camera> mhViewCamera;
  Z7RenderPassLists mRenderPassLists;
  LinkedList<RenderObject_Viewport, 0> mViewports;
  std::unique_ptr<SceneShadowPass> mpShadowPass; // made by the shadow work's hook

private:
  bool IsOnOpenList() const;
  void InsertIntoOpenScenes();
  // Takes the info off the list and the index and deletes it.
  void DestroyAgentInfo(AgentInfo* info);
  // The agent list block of the file: a 32-bit count, then the infos.
  int SerializeAgentList(MetaStream& stream);
  bool ReachesScene(const Scene* scene, const ReferencePath* path) const;
  // Each referenced scene that loads, and its own, gains delta locks.
  void ModifyReferenceLocks(int delta, const ReferencePath* outer);
  static void LinkAgentOrigins(AgentInfo* referencedInfo, const Handle<Scene>& handle, Scene* scene, AgentInfo* info,
                               const ReferencePath* path);
};

// The agent list's description: no members; its ObjectState folds every
// info's (the scene's Serialize writes the list itself).
template <>
struct MetaClassBuilder<LinkedList<Scene::AgentInfo, 0>> {
  static void Build(MetaClassDescription& d);
};
