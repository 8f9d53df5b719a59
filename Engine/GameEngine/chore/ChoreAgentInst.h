#pragma once
// The per-agent instance of a playing chore: an animation whose values are
// the mixers it makes for its agent. So far what an animation's chore
// operation reads of it (the agent, the resource track being added and
// that track's controller) and the filing of values into its mixers; the
// chore playback work completes it.
#include "animation/AnimationTypes.h"
#include "core/Ptr.h"
#include "core/String.h"

class Agent;
class ChoreResource;

class ChoreAgentInst : public Animation {
public:
  ChoreAgentInst() = default;
  ChoreAgentInst(const ChoreAgentInst&) = delete;
  ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;

  // Plays the value under the track controller on this instance's mixer of
  // the value's name, type and kind (made through the value type's mixer
  // operation when missing). Control values ("time", "contribution",
  // "additive", kind 7) drive controllers, never the agent: refused
  // (false), as is a value whose type makes no mixer.
  bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);

  Agent* mpAgent = nullptr;                            // may be null
  ChoreResource* mpCurrentResource = nullptr;          // not owned
  Ptr<PlaybackController> mpCurrentResourceController; // the track's
  String mChoreName;                                   // the chore the instance's chore agent belongs to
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
