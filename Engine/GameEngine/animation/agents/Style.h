#pragma once
// The style object of an agent: object data of the agent's transform node
// under the empty name, which takes the agent's style values (value flag
// 0x1000). This is its shell (members, life, copies, description); what it
// does with the values is reached through Style::Hooks(), which the acting
// work fills at start-up.
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaClassDescription.h"

#include <functional>

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class Style;

// The style handling above this layer. Empty members do nothing (adding a
// value answers false).
struct StyleHooks {
  // Files a style value under its controller (one of the ten slots).
  std::function<bool(Style& style, PlaybackController* controller, AnimationValueInterfaceBase* value)>
      mAddAnimatedValue;
  // Takes the controller's style values out.
  std::function<void(Style& style, PlaybackController* controller)> mRemoveController;
  // The teardown before the members go: the slots' controllers handed to
  // RemoveController, the style's key callbacks removed.
  std::function<void(Style& style)> mTeardown;
};

class Style {
public:
  static constexpr char kMetaTypeName[] = "class Style";
  // No members; new, delete, construct, copy and destroy; no operations.
  static void InitMetaClassDescription(MetaClassDescription& description);
  // Ten slot keys: five pairs of a style idle and a style guide.
  static constexpr int kSlotCount = 10;
  static constexpr int kPairCount = 5;

  Style();
  // The agent; the base idle's controller and each slot's as one more
  // reference; the guide names by value.
  Style(const Style& other);
  Style& operator=(const Style&) = delete;
  // The teardown hook, then the slots' controllers, the guide names, the
  // base idle's controller and the agent go in that order.
  ~Style();

  static StyleHooks& Hooks();
  // The agent-property keys whose values the style takes, one per slot:
  // "Style Idle", "Style Idle2" ... "Style Idle5", then "Style Guide" ...
  // "Style Guide5".
  static const Symbol& SlotKey(int slot);

  bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
  void RemoveController(PlaybackController* controller);

  Ptr<Agent> mpAgent; // not counted
  Ptr<PlaybackController> mpBaseIdleController;
  // The last value seen of "Style Guide" ... "Style Guide5".
  String mStyleGuideNames[kPairCount];
  // Per pair, the controller of the chore animating its idle key, then of
  // the one animating its guide key (together the ten slots, in key order).
  Ptr<PlaybackController> mpStyleIdleControllers[kPairCount];
  Ptr<PlaybackController> mpStyleGuideControllers[kPairCount];
};
