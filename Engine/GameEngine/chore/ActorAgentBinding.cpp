/*
 * Describes the binding's two symbol members for reflection, resets both names, and asks the
 * actor-to-agent map for the bound actor's style guide.
 */
#include "chore/ActorAgentBinding.h"

#include "chore/ActorAgentMapper.h"
#include "chore/ChoreTypes.h"
#include "meta/MetaBuilder.h"

void ActorAgentBinding::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ActorAgentBinding, mActorName), META_MEMBER(ActorAgentBinding, mAgentName)});
}

void ActorAgentBinding::Clear() {
  mActorName = Symbol("");
  mAgentName = Symbol("");
}

Handle<StyleGuide> ActorAgentBinding::GetStyleGuide() const { return ActorAgentMapper::GetActorStyleGuide(mActorName); }
