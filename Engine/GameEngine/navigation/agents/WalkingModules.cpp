// Start-up wiring of the walking modules.
#include "chore/ChoreInst.h"
#include "navigation/agents/FootSteps.h"
#include "navigation/agents/PathTo.h"
#include "navigation/agents/WalkAnimator.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"

void InstallNavigationAgentHooks() {
  AgentModules::RegisterHook(AgentModules::eRowPathTo, &PathTo::AttachToAgent);
  AgentModules::RegisterHook(AgentModules::eRowFootsteps, &FootSteps::AttachToAgent);
  AgentModules::RegisterHook(AgentModules::eRowWalkAnimator, &WalkAnimator::AttachToAgent);
  Scene::Hooks().mSetWalkAnimatorHidden = [](Agent& agent, bool hidden) {
    if (WalkAnimator* walker = WalkAnimator::FromAgent(&agent)) walker->SetHidden(hidden);
  };
  GetChoreHooks().mSuppressNextMotion = [](Agent& agent) {
    if (WalkAnimator* walker = WalkAnimator::FromAgent(&agent)) walker->SuppressNextMotion();
  };
}
