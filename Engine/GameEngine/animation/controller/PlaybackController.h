#pragma once
// The playback controller, declared below the script host: script threads
// wait for controllers (a count on the controller, a wake callback on its
// end list) and script objects lock them, while the animation work, which
// links the host for its script functions, builds them. So far what the
// host uses and the stand-ins the lifecycle and the frame loop call; the
// animation work completes the class here.
#include "core/Flags.h"
#include "core/FunctionBase.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/PendingType.h"

#include <cstdint>

class PlaybackController {
public:
  // The description stays pending (no size, members or function table)
  // until the animation work builds the class; it already marks the
  // controllers scripts refer to.
  ENGINE_PENDING_META_TYPE("class PlaybackController");
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[2]{};
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_AttachScriptObject, MetaOperation_ScriptLock},
                           {eMetaOperation_DetachScriptObject, MetaOperation_ScriptUnlock}});
  }

  // mFlags: a script object refers to the controller.
  static constexpr int32_t kScriptReferenced = 0x800;

  // ---- stand-ins (animation/PlaybackControllerStandIn.cpp)
  static void KillAll();
  static void PurgeUnreferenced();
  // Sets a flag in the root controller of every controller in the global
  // list.
  static void SetRootFlags(uint32_t flag);
  // Advances every controller by the frame delta (those flagged for an
  // unscaled step by the unscaled delta) and deletes the unreferenced.
  static void AdvanceAll(float delta, float unscaledDelta);

  // Ptr<PlaybackController> counts here; reaching 0 deletes nothing (the
  // frame pass purges unreferenced controllers).
  void ModifyRefCount(int delta) { mRefCount += delta; }

  // A script object starts (18) or stops (19) referring to the controller.
  // The unlock's leak check is the animation work's.
  static int MetaOperation_ScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->mFlags.mFlags |= kScriptReferenced;
    return eMetaOpDone;
  }
  static int MetaOperation_ScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    static_cast<PlaybackController*>(object)->mFlags.mFlags &= ~kScriptReferenced;
    return eMetaOpDone;
  }

  Flags mFlags;
  int32_t mRefCount = 0;
  // Called, head first, with the controller (and its description) when it
  // reaches its end or is killed; callbacks are appended at the tail.
  CallbackList mEndCallbacks;
};
