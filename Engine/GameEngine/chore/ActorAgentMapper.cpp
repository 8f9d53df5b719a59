/*
 * Every static lookup first resolves the map anew through GetMapHandle, which reads the map's name
 * from the preferences. It then loads the map through the handle and answers from its property set
 * or its action-actor set. A map that does not load gives a warning and an empty or false answer,
 * except in GetActorAgentMap, which quietly returns a shared empty set. Style guides are found
 * through a process-wide index from actor name to ".style" resource name. The index is built at
 * the first lookup that finds it empty and kept until ResetStyleGuideIndex clears it.
 */
#include "chore/ActorAgentMapper.h"

#include "app/EngineKeys.h"
#include "app/GameEngine.h"
#include "chore/ChoreTypes.h"
#include "core/ConsoleHook.h"
#include "core/Map.h"
#include "core/NeverDestroyed.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "resource/io/FileSysBase.h"

namespace {

// The map's property set carries this flag from construction.
constexpr int32_t kMapPropertyFlags = 0x40;

// Created at the first call and shared by every style guide lookup; an empty index is what
// triggers a rebuild.
Map<Symbol, String>& StyleGuideIndex() {
  static NeverDestroyed<Map<Symbol, String>> sIndex;
  return *sIndex;
}

// Said at every lookup that finds no map, also after the map's reader has
// named a damaged file: the lookup failed each time.
void WarnUnableToOpen(const Handle<ActorAgentMapper>& handle) {
  ConsoleHookPrint(0, nullptr, ("warning: unable to open actor agent map: " + handle.GetObjectName() + "\n").c_str());
}

} // namespace

ActorAgentMapper::ActorAgentMapper() { mActorAgentMap.mPropertyFlags.mFlags |= kMapPropertyFlags; }

ActorAgentMapper::ActorAgentMapper(const ActorAgentMapper& other)
    : mActorAgentMap(other.mActorAgentMap), mActionActors(other.mActionActors) {}

// Missing preferences give an empty handle with no warning. The handle returned is only named
// here; loading waits for the caller's GetObject.
Handle<ActorAgentMapper> ActorAgentMapper::GetMapHandle() {
  Handle<PropertySet>* prefsHandle = GameEngine::GetPreferences();
  PropertySet* prefs = prefsHandle ? prefsHandle->GetObject() : nullptr;
  if (!prefs) return Handle<ActorAgentMapper>();
  String name;
  if (!prefs->GetKeyValue<String>(Symbol(ActorToAgentMapKey()), name, 1)) {
    ConsoleHookPrint(0, nullptr, "warning: actor agent map not specified in prefs\n");
    return Handle<ActorAgentMapper>();
  }
  return Handle<ActorAgentMapper>(name);
}

String ActorAgentMapper::GetAgentForActor(const String& actor) {
  const Handle<ActorAgentMapper> handle = GetMapHandle();
  ActorAgentMapper* map = handle.GetObject();
  if (!map) {
    WarnUnableToOpen(handle);
    return String();
  }
  const Symbol key(actor);
  // A key that exists but holds a non-String value passes this test, then yields "" without a
  // warning at the read below.
  if (!map->mActorAgentMap.ExistKey(key, false)) {
    ConsoleHookPrint(2, nullptr, (" warning: unable to find agent for actor: " + actor + "\n").c_str());
    return String();
  }
  String agent;
  if (!map->mActorAgentMap.GetKeyValue<String>(key, agent, 1)) return String();
  return agent;
}

bool ActorAgentMapper::IsActor(const String& word) {
  const Handle<ActorAgentMapper> handle = GetMapHandle();
  ActorAgentMapper* map = handle.GetObject();
  if (!map) {
    WarnUnableToOpen(handle);
    return false;
  }
  return map->mActorAgentMap.ExistKey(Symbol(word), false);
}

bool ActorAgentMapper::HasActor(const String& actor) {
  const Handle<ActorAgentMapper> handle = GetMapHandle();
  ActorAgentMapper* map = handle.GetObject();
  if (!map) {
    WarnUnableToOpen(handle);
    return false;
  }
  // A linear scan with a case-insensitive compare, so "SAM" matches a stored "Sam".
  for (const String& name : map->mActionActors)
    if (name.EqualsNoCase(actor)) return true;
  return false;
}

PropertySet& ActorAgentMapper::GetActorAgentMap() {
  const Handle<ActorAgentMapper> handle = GetMapHandle();
  if (ActorAgentMapper* map = handle.GetObject()) return map->mActorAgentMap;
  static NeverDestroyed<PropertySet> sEmpty;
  return *sEmpty;
}

Handle<StyleGuide> ActorAgentMapper::GetActorStyleGuide(Symbol actor) {
  if (actor == Symbol()) return Handle<StyleGuide>();
  Set<Symbol> actors;
  GetActorAgentMap().GetKeys(actors, true);
  // GetKeys with true also gathers the parents' keys, so an actor known only to a parent set still
  // qualifies.
  if (actors.find(actor) == actors.end()) return Handle<StyleGuide>();
  Map<Symbol, String>& index = StyleGuideIndex();
  // Stripping six characters removes ".style": "Sam.style" (9 characters) becomes the key "Sam".
  // If no .style file exists, the index stays empty and is collected again at every call.
  if (index.empty()) {
    FileNameSet names;
    if (FileSysBase* files = FileSysBase::Get()) files->CollectResourceNames(names, String("*.style"));
    for (const String& name : names)
      if (name.size() >= 6) index[Symbol(name.substr(0, name.size() - 6))] = name;
  }
  auto found = index.find(actor);
  if (found == index.end()) return Handle<StyleGuide>();
  return Handle<StyleGuide>(found->second);
}

void ActorAgentMapper::ResetStyleGuideIndex() { StyleGuideIndex().clear(); }

void ActorAgentMapper::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[2]{};
  static constinit MetaOperationDescription sOps[3]{};
  d.mpFileExtension = "aam";
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(ActorAgentMapper, mActorAgentMap), META_MEMBER(ActorAgentMapper, mActionActors)});
  // Operations whose meaning is the reflection layer's; the map needs none.
  InstallMetaOperations(d, sOps,
                        {{4, MetaOperation_AnswerDone},
                         {16, MetaOperation_AnswerDone},
                         {eMetaOperation_SetObjectName, MetaOperation_AnswerDone}});
}
