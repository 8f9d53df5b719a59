#pragma once
// The actor binding of a chore agent: which acting actor the chore agent
// stands for and which scene agent plays it. A chore agent holds one; the
// dialog exchange clears it when it prepares its chore agents.
#include "core/Symbol.h"
#include "resource/Handle.h"

struct MetaClassDescription;
class StyleGuide;

class ActorAgentBinding {
public:
  static constexpr char kMetaTypeName[] = "class ActorAgentBinding";
  static void InitMetaClassDescription(MetaClassDescription& description);

  ActorAgentBinding() = default;
  // Both names become the symbol of the empty text, the empty symbol.
  void Clear();
  // The style guide of the bound actor (the actor-to-agent map's).
  Handle<StyleGuide> GetStyleGuide() const;

  Symbol mActorName;
  Symbol mAgentName;
};
