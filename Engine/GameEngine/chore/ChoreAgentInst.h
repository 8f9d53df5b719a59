#pragma once
// The per-agent instance of a playing chore: an animation whose values are
// the mixers it makes for its agent from the values its resource tracks
// hand it. Around that it keeps the track controllers in step with the
// chore's control values, attaches its agent as the agent track asks,
// weights values by the track's resource groups, routes movie values and
// wraps agent-node motion in the track's blocking offset.
#include "animation/AnimationTypes.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "resource/Handle.h"

#include <cstdint>

class Agent;
class ChoreAgent;
class ChoreInst;
class ChoreResource;
class Skeleton;

// A track controller whose time, contribution or additive mix follows one
// control value of its track (the value is the track's, not owned).
struct SyncValue : ListNode<SyncValue, 0> {
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  Ptr<PlaybackController> mpController;
  AnimationValueInterfaceBase* mpValue = nullptr;
};

// Weights of one value that plays at partial weight; the mixer reads the
// storage for as long as the instance lives.
struct ResourceGroupEntry : ListNode<ResourceGroupEntry, 0> {
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  DCArray<float> mWeights;
};

class ChoreAgentInst : public Animation, public ListNode<ChoreAgentInst, 0> {
public:
  static constexpr char kMetaTypeName[] = "class ChoreAgentInst";
  static void InitMetaClassDescription(MetaClassDescription& description);

  ChoreAgentInst() = default;
  // A copy shares nothing it would free and takes nothing from its source:
  // its mixers, sync and weight lists start empty and it is linked nowhere.
  ChoreAgentInst(const ChoreAgentInst& other);
  ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;
  ~ChoreAgentInst() override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;

  // Binds the agent track and the world agent; a scene's own agent gets a
  // camera layer named after the chore, and the agent's skeleton is locked.
  void SetAgent(ChoreAgent* track, Agent* agent);
  // Moves the completion and state-change callbacks to c and applies the
  // sync values once at c's time.
  void SetController(PlaybackController* c);
  void SetBlocking(AnimationValueInterfaceBase* value) { mpBlockingValue = value; }

  // Plays the value under the track controller on this instance's mixer of
  // the value's name, type and kind (made through the value type's mixer
  // operation when missing), weighted by the current track's resource
  // groups. Control values ("time", "contribution", "additive", kind 7)
  // drive controllers, never the agent: refused (false), as is a value the
  // groups leave out or whose type makes no mixer.
  bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);

  void AddSyncValue(LinkedList<SyncValue, 0>& list, PlaybackController* controller, AnimationValueInterfaceBase* value);
  // Samples every sync value at t and sets its controller.
  void ApplySyncValues(float t);
  void UpdateSyncValues();

  void OnControllerStateChanged(PlaybackController& c);
  void OnControllerCompleted(PlaybackController& c);

  ChoreInst* mpChoreInst = nullptr; // the owner, not counted
  ChoreAgent* mpChoreAgent = nullptr;
  Agent* mpAgent = nullptr; // null once the chore has completed
  Ptr<PlaybackController> mpController;
  HandleLock<Skeleton> mhSkeleton;
  AnimationValueInterfaceBase* mpBlockingValue = nullptr; // not owned
  ChoreResource* mpCurrentResource = nullptr;             // not owned
  Ptr<PlaybackController> mpCurrentResourceController;    // the track's
  LinkedList<SyncValue, 0> mTimeSyncs;
  LinkedList<SyncValue, 0> mContributionSyncs;
  LinkedList<SyncValue, 0> mAdditiveSyncs;
  LinkedList<ResourceGroupEntry, 0> mGroupWeights;
  String mChoreName; // the chore's, for the lines that name their sequence after it

private:
  static void ClearSyncs(LinkedList<SyncValue, 0>& list);
  // The weights a value plays with: the shared full weights, a new entry's
  // array, or null to refuse.
  const float* GroupWeights(AnimationValueInterfaceBase* value, int kind);
  const float* NewGroupWeights(const float* weights, int32_t count);
  void Attach();
};

// Meta operation 3 of Animation (the user data is a ChoreAgentInst): hands
// the values of the animation, and of its variants for the instance's
// agent, to the instance under its track controller; the skeleton-node
// transforms of each animation go as one skeleton pose after its other
// values.
int AnimationCreateChoreValues(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

// Installs operation 3 of Animation and of both inverse-kinematics kinds,
// and the default of operation 2 (EnsureTimeAndContributionValues); run
// once at start-up. An inverse-kinematics object's operation 3 binds it to
// the skeleton instance of the instance's agent under the track controller,
// hands its joint values over as Animation's operation 3 does, and joins it
// to the skeleton instance's post-processors; without an agent or a
// skeleton instance nothing is bound.
void RegisterChoreAnimationOperations();
