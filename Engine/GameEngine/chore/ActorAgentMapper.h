#pragma once
// The actor-to-agent map (extension "aam"): which scene agent plays each
// dialog actor, and the action actors the dialog code asks about. The one
// map in force is the resource the preferences name under "Actor to Agent
// Map"; every lookup takes a fresh handle to it, so a changed preference
// counts at the next call. Main thread only.
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

class StyleGuide;

class ActorAgentMapper {
public:
  static constexpr char kMetaTypeName[] = "class ActorAgentMapper";
  static void InitMetaClassDescription(MetaClassDescription& description);

  ActorAgentMapper();
  // Member by member; the property set's copy starts empty, as its own
  // copy constructor makes it.
  ActorAgentMapper(const ActorAgentMapper& other);
  ActorAgentMapper& operator=(const ActorAgentMapper&) = delete;

  // A handle to the map the preferences name; empty (with a warning when
  // the preferences exist but name none) otherwise.
  static Handle<ActorAgentMapper> GetMapHandle();
  // The agent that plays the actor; "" when the map does not load, the
  // actor is not a key of it, or the key holds no String.
  static String GetAgentForActor(const String& actor);
  // The word is one of the map's own keys (its parents not searched).
  static bool IsActor(const String& word);
  // The name is an action actor (letter case ignored).
  static bool HasActor(const String& actor);
  // The map's property set, or an empty set when the map does not load.
  static PropertySet& GetActorAgentMap();
  // The style guide named after the actor (".style" files of the search
  // list), provided the actor is a key of the map or of its parents.
  static Handle<StyleGuide> GetActorStyleGuide(Symbol actor);
  // Forgets the style guide index so the next lookup rebuilds it (tests).
  static void ResetStyleGuideIndex();

  PropertySet mActorAgentMap;
  Set<String> mActionActors;
};
