// Start-up: the scene's animation slots and the chores' variant lookup
// reach the managers through these fills.
#include "animation/AnimationTypes.h"
#include "animation/AnimationVariants.h"
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Mover.h"
#include "animation/controller/PlaybackController.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

namespace {

// The agent's manager, made when missing, with the agent set.
AnimationManager* ManagerOf(Agent& agent) {
  Node* node = agent.GetNode();
  AnimationManager* manager = node ? node->GetAnimationManager(Symbol(), true) : nullptr;
  if (manager) manager->mpAgent = &agent;
  return manager;
}

} // namespace

void InstallAnimationAgentHooks() {
  SceneHooks& hooks = Scene::Hooks();
  hooks.mEnsureMoverAndAnimationManager = [](Agent& agent) {
    if (Node* node = agent.GetNode()) {
      node->GetMover(Symbol(), true);
      node->GetAnimationManager(Symbol(), true);
    }
  };
  hooks.mApplyAnimation = [](Agent& agent, PlaybackController& controller, Animation& animation) {
    if (AnimationManager* manager = ManagerOf(agent))
      manager->ApplyAnimation(Ptr<PlaybackController>(&controller), Ptr<Animation>(&animation), -1);
  };
  // The navigation camera reads its target right after this: the pose and
  // the node's place are brought to this frame first.
  hooks.mUpdateAgentPoseNow = [](Agent& agent) {
    Node* node = agent.GetNode();
    if (!node) return;
    if (AnimationManager* manager = node->GetAnimationManager(Symbol(), false))
      manager->Update(AnimationManager::kTargetSkeleton);
    if (Mover* mover = node->GetMover(Symbol(), false)) mover->Update();
  };
  hooks.mEnableMover = [](Agent& agent, bool enabled) {
    Node* node = agent.GetNode();
    Mover* mover = node ? node->GetMover(Symbol(), true) : nullptr;
    if (!mover) return;
    mover->SetAgent(&agent);
    if (enabled) mover->mFlags &= ~Mover::kFlagDisabled;
    else mover->mFlags |= Mover::kFlagDisabled;
  };
  GetAnimationVariantHooks().mAddAnimationVariants = [](Agent& agent, PlaybackController* controller,
                                                        Animation* animation, Set<Ptr<Animation>>& animations) {
    if (AnimationManager* manager = ManagerOf(agent)) manager->AddAnimationVariants(controller, animation, animations);
    else if (animation) animations.insert(Ptr<Animation>(animation));
  };
}
