#pragma once
// The agent, declared below the script host: the host names agents (their
// script tables carry "mProps", their script lock counts) while the scene
// work, which links the host for its script functions, builds them. So far
// what the host reads and the frame loop's stand-in; the scene work
// completes the class here.
#include "core/Ptr.h"
#include "core/String.h"
#include "core/WeakPtr.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/PendingType.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class Scene;

// One named object of a scene. Agents keep no reference count: Ptr<Agent>
// is a plain pointer.
class Agent : public WeakPointerID {
public:
  // The description stays pending (no size, members or function table)
  // until the scene work builds the class; it already counts script locks.
  ENGINE_PENDING_META_TYPE("class Agent");
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[2]{};
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_AttachScriptObject, MetaOperation_ScriptLock},
                           {eMetaOperation_DetachScriptObject, MetaOperation_ScriptUnlock}});
  }

  // The frame loop's step of pending agent set-ups. So far a stand-in
  // (scene/AgentStandIn.cpp).
  static void ProcessPendingSetup();

  const String& GetName() const { return mName; }
  // The handle of the agent's property set.
  Handle<PropertySet> GetAgentProps() const { return Handle<PropertySet>(mhAgentProps); }

  // A script object starts (18) or stops (19) referring to the agent.
  static int MetaOperation_ScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOpDone;
  }
  static int MetaOperation_ScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    --static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOpDone;
  }

  String mName;
  Ptr<Scene> mpScene; // the agent's scene; uncounted
  HandleLock<PropertySet> mhAgentProps;
  int32_t mScriptLockCount = 0; // the script objects that refer to the agent
};
