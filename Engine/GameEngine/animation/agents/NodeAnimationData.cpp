// The node's find-or-add operations of the animation object data
// (scene/agent/Node.h declares them; the types live here).
#include "animation/agents/AnimationManager.h"
#include "animation/agents/Mover.h"
#include "animation/agents/Style.h"
#include "scene/agent/Node.h"

AnimationManager* Node::GetAnimationManager(Symbol name, bool create) {
  return GetObjData<AnimationManager>(name, create);
}
void Node::AddAnimationManager(AnimationManager* manager, Symbol name) { AddObjData(manager, name); }

Style* Node::GetStyle(Symbol name, bool create) { return GetObjData<Style>(name, create); }
void Node::AddStyle(Style* style, Symbol name) { AddObjData(style, name); }

Mover* Node::GetMover(Symbol name, bool create) { return GetObjData<Mover>(name, create); }
void Node::AddMover(Mover* mover, Symbol name) { AddObjData(mover, name); }
