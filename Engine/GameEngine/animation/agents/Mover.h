#pragma once
// The mover: the object data of an agent's transform node that moves the
// node by the animated values of its transform (value kind 4). Values named
// "absoluteNode" set the node's local transform, blended onto the one the
// node had when they took over ("absoluteNode" values with flag 0x100000 are
// laid over the result without staying in it); values named "relativeNode"
// are a velocity in the agent's frame, integrated over the frame's time.
// Once per frame every enabled mover writes its node; a move of the node by
// anyone else becomes the new base.
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "meta/MetaClassDescription.h"

#include <array>
#include <cstdint>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PlaybackController;

class Mover : public ListNode<Mover, 0> {
public:
  static constexpr char kMetaTypeName[] = "class Mover";
  // Member mpAgent; new, delete, construct, copy and destroy; no
  // operations.
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Flags 0, no agent, identity transforms, no mixers, no controllers;
  // appended at the tail of the global list.
  Mover();
  // The agent, the flags, both transforms and the controllers (one more
  // reference each); the copy joins the global list itself and starts
  // without mixers, which stay the source's.
  Mover(const Mover& other);
  Mover& operator=(const Mover&) = delete;
  // Lets every held controller go (its values out of the mixers, this
  // mover's completion callbacks off it), deletes the mixers and leaves the
  // global list.
  ~Mover();

  static constexpr uint32_t kFlagDisabled = 0x4;
  static constexpr uint32_t kValueOverlay = 0x100000; // value flag

  static LinkedList<Mover, 0>& GetList();
  // The per-frame step of every mover, in list order; the delta is not
  // read (Update reads the frame clock).
  static void UpdateAll(float delta);
  // The per-frame step of this mover: nothing when disabled, without an
  // agent node or when the frame's scaled time step is 0.
  void Update();

  void SetAgent(Agent* agent);
  // Holds the controller with a completion callback that lets it go; false
  // (nothing registered) when it is held already.
  bool AddController(PlaybackController* controller, Animation* animation);
  // Takes a value of kind 4 under the controller into the mixer its name
  // and flags choose (a value that is not a Transform, or of another name,
  // is left out); answers true.
  bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
  // The completion callback: the controller's values leave the mixers and
  // the controller the set.
  void ControllerCompleted(PlaybackController& controller);
  // Lets every held controller go as its completion would.
  void RemoveAllControllers();

  uint32_t mFlags = 0;
  Ptr<Agent> mpAgent;       // not counted
  Transform mLastTransform; // the node's local transform as last written
  Transform mBaseTransform; // what absolute values blend onto
  // Owned; made with the first value each takes.
  AnimationMixerBase* mpAbsoluteMixer = nullptr;
  AnimationMixerBase* mpAbsoluteOverlayMixer = nullptr;
  AnimationMixerBase* mpRelativeMixer = nullptr; // skips paused controllers
  Set<Ptr<PlaybackController>> mControllers;

private:
  // The three mixers, for the walks that treat them alike.
  std::array<AnimationMixerBase**, 3> Mixers() { return {&mpAbsoluteMixer, &mpAbsoluteOverlayMixer, &mpRelativeMixer}; }
  // Drops the controller's values from the mixers and this mover's
  // completion callbacks from the controller.
  void Release(PlaybackController& controller);
};

// Removes every completion callback of the controller bound to target (the
// mover's and the animation manager's), freeing those the list owns.
void UnlinkCompletionCallbacks(PlaybackController& controller, const void* target);
