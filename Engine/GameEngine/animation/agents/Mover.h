#pragma once
// The mover: the object data of an agent's transform node that moves the
// node by the animated values of its transform (value kind 4). This is its
// shell: members, life, copies, the global list, its description and the
// controllers it holds; the motion itself (the values' mixers and the
// per-frame step) is a stand-in (MoverStandIn.cpp) until it is built.
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "meta/MetaClassDescription.h"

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

  static LinkedList<Mover, 0>& GetList();
  // The per-frame step of every mover, in list order.
  static void UpdateAll(float delta);

  void SetAgent(Agent* agent);
  // Holds the controller (once) with a completion callback that lets it go.
  void AddController(PlaybackController* controller, Animation* animation);
  // Takes a value of kind 4 (the node's transform) under the controller.
  bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
  // The completion callback: the controller's values leave the mixers and
  // the controller the set.
  void OnControllerComplete(PlaybackController& controller);

  uint32_t mFlags = 0;
  Ptr<Agent> mpAgent; // not counted
  Transform mBaseTransform;
  Transform mAnimatedTransform;
  AnimationMixerBase* mpMixers[3] = {nullptr, nullptr, nullptr}; // owned
  Set<Ptr<PlaybackController>> mControllers;

private:
  // Drops the controller's values from the mixers and this mover's
  // completion callbacks from the controller.
  void Release(PlaybackController& controller);
};

// Removes every completion callback of the controller bound to target (the
// mover's and the animation manager's), freeing those the list owns.
void UnlinkCompletionCallbacks(PlaybackController& controller, const void* target);
