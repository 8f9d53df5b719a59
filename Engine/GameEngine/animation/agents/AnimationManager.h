#pragma once
// The animation manager of an agent: object data of the agent's transform
// node under the empty name (Node::GetAnimationManager). It hands each value
// of an animation applied under a controller to the part of the agent that
// consumes it (skeleton instance, mover, mesh render object, style object)
// or to a mixer of its own per animated property, writes the mixed
// properties once per frame, and takes the controller's values out again
// when the controller completes. Every manager is on one global list, which
// the frame loop's UpdateAll walks. Main thread only.
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaClassDescription.h"

#include <cstdint>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertyKeyFunction;
class PropertySet;
class RenderObject_Mesh;

struct TagAnimatedPropertyValue {};

// The mixer of one animated property and the setter that writes its result
// into the target set's key. A block of the size-class pool that fits it.
struct AnimatedPropertyValue : public IntrusiveSetHook<TagAnimatedPropertyValue> {
  AnimatedPropertyValue() = default;
  AnimatedPropertyValue(const AnimatedPropertyValue&) = delete;
  AnimatedPropertyValue& operator=(const AnimatedPropertyValue&) = delete;
  // The setter, then the mixer.
  ~AnimatedPropertyValue();

  static void* operator new(size_t n);
  static void operator delete(void* p);

  const Symbol& GetIntrusiveSetKey() const { return mKeyName; }

  Symbol mKeyName;
  AnimationMixerBase* mpMixer = nullptr;   // owned
  PropertyKeyFunction* mpSetter = nullptr; // owned
};

class AnimationManager : public ListNode<AnimationManager, 0> {
public:
  static constexpr char kMetaTypeName[] = "class AnimationManager";
  // Members mpAgent and mpControllers; new, delete, construct and destroy
  // from the global heap; no copy (the engine never copies a manager); no
  // operations.
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The targets of ApplyAnimation and Update.
  static constexpr int kTargetSkeleton = 0x1;
  static constexpr int kTargetMover = 0x2;
  static constexpr int kTargetMesh = 0x4;
  static constexpr int kTargetProperties = 0x8;
  // Value flags the routing reads (an animated value's mFlags).
  static constexpr uint32_t kValueStyle = 0x1000;
  static constexpr uint32_t kValueTransient = 0x100000;
  // A mixer's flag: the next update writes its property even unchanged.
  static constexpr uint32_t kMixerWritePending = 0x2000;

  using PropertyValues = IntrusiveSet<Symbol, AnimatedPropertyValue, TagAnimatedPropertyValue>;

  // No agent, empty sets; appended at the tail of the global list.
  AnimationManager();
  AnimationManager(const AnimationManager&) = delete;
  AnimationManager& operator=(const AnimationManager&) = delete;
  // Leaves the list, ends every animation it applied, deletes the property
  // records.
  ~AnimationManager();

  static LinkedList<AnimationManager, 0>& GetList();

  // Plays the animation (and its variants) under the controller on the
  // agent: each value goes to every consumer its kind and flags name, the
  // consumers limited to targets (kTarget*; style values go whatever the
  // mask). One completion callback per call.
  void ApplyAnimation(Ptr<PlaybackController> controller, Ptr<Animation> animation, int targets);
  // Fills animations with the animation and, when it has a resource record
  // and prefixes are set, the loaded animations named prefix + the part of
  // its name from the first "_" on (each locked on the controller). A
  // composed name that is not a plain resource name is skipped with a
  // warning.
  void AddAnimationVariants(PlaybackController* controller, Animation* animation, Set<Ptr<Animation>>& animations);
  // The first held controller (address order) of that name, or null.
  Ptr<PlaybackController> FindController(Symbol name) const;
  // The completion callback: the controller's values leave every consumer
  // and mixer; a transient property left without values shows its runtime
  // value again.
  void OnControllerComplete(PlaybackController& controller);
  // Stops and kills every held controller. After 11 passes that end none it
  // prints "Can't remove all animations!" and gives up, first taking its
  // completion callbacks off every controller left.
  void RemoveAllAnimations();

  // Brings the agent up to date: 0x1 its skeleton pose (not when hidden),
  // 0x4 its mesh render object's animation, 0x8 its animated properties.
  void Update(int targets);
  static void UpdateAll(int targets);
  // Writes each record's mixed value into its key of target (base value
  // read from source) when it differs from the key's value there or a
  // write is pending.
  void UpdatePropertyValues(PropertySet* target, PropertySet* source, PropertyValues& values);

  Ptr<Agent> mpAgent; // not counted
  Set<String> mAnimationPrefixes;
  Set<Ptr<PlaybackController>> mpControllers;
  PropertyValues mRuntimePropertyValues;
  PropertyValues mTransientPropertyValues;

private:
  // The property row of ApplyAnimation for one value of kind 5.
  void AddPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value, RenderObject_Mesh* mesh);
  // Unlinks (and deletes unless not owned) every completion callback of the
  // controller bound to this manager.
  void UnlinkCallbacks(PlaybackController& controller);
  static void DeleteRecords(PropertyValues& values);
};

// Fills the scene's animation slots and the chores' variant lookup with the
// managers' work. Called once at start-up.
void InstallAnimationAgentHooks();
