#pragma once
// The animation manager of an agent lives in the agents' animation layer,
// above this one; chore playback reaches its variant lookup through this
// hook record, which that layer fills at start-up.
#include "core/Ptr.h"
#include "core/Set.h"

#include <functional>

class Agent;
class Animation;
class PlaybackController;

struct AnimationVariantHooks {
  // Gives the agent's animation manager (made when missing) the agent and
  // fills the set with the animation and its substitutes under the
  // controller. Empty: the set holds the animation alone.
  std::function<void(Agent& agent, PlaybackController* controller, Animation* animation,
                     Set<Ptr<Animation>>& animations)>
      mAddAnimationVariants;
};

AnimationVariantHooks& GetAnimationVariantHooks();
