#pragma once
// Script objects: the engine-side record of one thing a script holds as a
// value, an engine object with its type description (kind 1), a Symbol
// (kind 2) or a script thread (kind 3). Scripts see one plain table per
// record; its field "__ScriptObject" holds a userdata that leads back to the
// record, which is how the argument readers find engine objects
// (ScriptManager::GetObjectArg) and the pushers hand them out.
//
// Two regimes. A held object belongs to the engine: its table is referenced
// from the globals table, so it stays the same table for as long as the
// record lives, and the record dies only when engine code deletes it (state
// teardown deletes every held object). A garbage-collected object has given
// its life to the script collector: the engine's reference is dropped and
// the userdata's "__gc" deletes the record once scripts let go of it.
//
// At most one held record exists per engine object (the engine-object map);
// Symbols, containers and threads get a record per push or start.
//
// Main thread only; every table lives on the main state and is moved to the
// calling thread's stack.
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/WeakPtr.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

struct lua_State;
struct MetaClassDescription;
class PlaybackController;
class ScriptSleepHandler;

// The block of the userdata under "__ScriptObject". The tag tells the host's
// userdata from any other (a file handle a script stored there); the address
// is cleared when the record dies, so a userdata copied out of the table
// never leads to a dead record.
struct ScriptObjectUserdata {
  static constexpr uint64_t kTag = 0x4A424F5450524353ull; // "SCRPTOBJ" little-endian

  // The host's userdata at the stack index, or null for any other value.
  static ScriptObjectUserdata* At(lua_State* L, int index);
  // The host's userdata behind a full userdata's block, or null.
  static ScriptObjectUserdata* FromBlock(void* block, size_t size) {
    auto* userdata = static_cast<ScriptObjectUserdata*>(block);
    return userdata && size == sizeof(ScriptObjectUserdata) && userdata->mTag == kTag ? userdata : nullptr;
  }

  uint64_t mTag;
  class ScriptObject* mpObject; // null once the record is gone
};

class ScriptObject : public WeakPointerID, public ListNode<ScriptObject, 0> {
public:
  static constexpr char kMetaTypeName[] = "class ScriptObject";
  enum Kind : int32_t { eKind_Object = 1, eKind_Symbol = 2, eKind_Thread = 3 };

  // mFlags.
  static constexpr uint32_t kGarbageCollected = 0x1;
  static constexpr uint32_t kBeingFinalised = 0x2;
  static constexpr uint32_t kNoSleep = 0x100; // a thread option
  static constexpr uint32_t kInMainList = 0x200;
  static constexpr uint32_t kInThreadList = 0x400;
  static constexpr uint32_t kInCollectedList = 0x800;
  static constexpr uint32_t kListBits = kInMainList | kInThreadList | kInCollectedList;

  // mThreadFlags (kind 3): the state, then the kind of wait.
  static constexpr uint32_t kThreadExecuting = 0x1;
  static constexpr uint32_t kThreadSleeping = 0x2;
  static constexpr uint32_t kThreadDead = 0x4;
  static constexpr uint32_t kWaitPlainSleep = 0x10;
  static constexpr uint32_t kWaitTimedSleep = 0x20;
  static constexpr uint32_t kWaitController = 0x40;
  static constexpr uint32_t kWaitDialog = 0x80;
  static constexpr uint32_t kWaitSleepHandler = 0x100;
  static constexpr uint32_t kThreadStateBits = 0x7;
  static constexpr uint32_t kWaitBits = 0x1F0;

  // A new record: kind 1, no object, on the main list.
  ScriptObject();
  // Leaves its list; a thread's coroutine reference goes; the object is
  // unbound (its unlock operation runs); the table that scripts may still
  // hold loses "__ScriptObject" and the engine's reference, and every
  // userdata of the record forgets it.
  ~ScriptObject() override;
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;

  // Records come from the pool "ScriptObject".
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // Ptr<ScriptObject> counts here; reaching 0 deletes nothing (threads with
  // counts left are reported by the dead-thread sweep).
  void ModifyRefCount(int delta) { mRefCount += delta; }
  int32_t GetRefCount() const { return mRefCount; }

  // Binds an engine object (kind 1), unbinding the old one first: an
  // agent's table loses "mProps", the old type's script unlock (operation
  // 19) runs and the map forgets it; then the new type's script lock
  // (operation 18) runs and the map names this record for the address.
  // Null unbinds only.
  void SetObject(void* object, MetaClassDescription* description);
  // Kind 2 holding the value; the table gets "SymbolMetaTable".
  void SetSymbol(Symbol symbol);
  // Stores a kind and re-places the record in its list when it changed.
  void SetKind(int32_t kind);

  // Makes the table on the main state (dropping an older one): a fresh
  // table with "__ScriptObject"; an agent's also gets "mProps" (its
  // property set's table), a property-set resource's the metatable
  // "PropertySetMetaTable". Nothing without a state.
  void CreateTable();
  // Pushes the table (made when there is none) onto L and answers its stack
  // index there; 0, pushing nothing, without a state. Unless keepHeld, an
  // object whose type garbage-collects its script objects (description
  // flag 0x800) is handed to the collector at this push.
  int PushTable(lua_State* L, bool keepHeld = false);
  // Hands the record to the collector: its userdata gets
  // "GarbageCollectedScriptObjectMetaTable", the map forgets it, it moves to
  // the collected list and the engine's table reference goes. Already
  // collected: only re-placed. Nothing without a state.
  void MakeGarbageCollected();

  // What the script function TypeName says: "Symbol"; a thread's state
  // ("Dead Thread", "Executing Thread", "Sleeping Thread"); "Handle<" + the
  // resource type + ">" for a resource; the type's name; "" without one.
  String GetTypeName() const;
  // Always the empty text (the dead-thread report names threads so).
  String GetThreadIdText() const { return String(); }

  // ---- wait bookkeeping of a thread (kind 3); the waits themselves are
  // ScriptManager's (SleepFor, WaitForController, ...).

  // Replaces the state bits (kThreadExecuting, kThreadSleeping,
  // kThreadDead); executing or dead first cancels the waits.
  void SetThreadState(uint32_t state);
  // Replaces the wait-kind bits (0x1F0).
  void SetWaitFlags(uint32_t waitKind);
  // A timed sleep of the given seconds.
  void SleepUntil(float seconds);
  // A dialog wait on the older (Dialog) or the node-graph (Dlg) dialog
  // instance of that id, stored even when no such instance runs.
  void WaitForDialogInstance(int32_t id);
  void WaitForDlgInstance(int32_t id);
  // A handler wait; the record owns the handler from here on.
  void WaitForHttpRequest(ScriptSleepHandler* handler);
  // Cancels the waits, in this order: the controller's wake callback goes
  // and its count is released; a handler that is done is deleted, one that
  // is not is cancelled and parked on the abandoned list; a running
  // dialog's wake callback goes (an id whose instance is gone stays); the
  // plain-sleep bit is cleared. The timed-sleep bit and time stay.
  void StopWaiting();
  // The frame step's poll of the abandoned handlers: each is updated once
  // and deleted when done.
  static void ReapAbandonedHttpWaits();
  static int32_t GetAbandonedHandlerCount();
  // The wake callbacks' member: ScriptManager::WakeThread(this, 0).
  void WakeUp(PlaybackController* controller);
  void WakeUp(int dialogId);

  uint32_t GetThreadState() const { return mThreadFlags & kThreadStateBits; }
  bool IsThreadSleeping() const { return (mThreadFlags & kThreadSleeping) != 0; }
  bool IsThreadDead() const { return (mThreadFlags & kThreadDead) != 0; }

  // A type whose objects stand, in scripts, for a value of another type
  // that they look up at each use: a script then never holds a pointer into
  // storage that may go away. Every reader of such a record (TypeName, the
  // argument readers) gets the value's type and the value as it is now,
  // null once it is gone; the record still owns the stand-in. Registered
  // before the first such object is pushed.
  using StandInResolver = void* (*)(void* standIn);
  static void RegisterStandIn(MetaClassDescription* standInType, MetaClassDescription* valueType,
                              StandInResolver resolve);

  int32_t GetKind() const { return mKind; }
  uint32_t GetFlags() const { return mFlags; }
  void* GetObject() const { return mpObject && mpResolveStandIn ? mpResolveStandIn(mpObject) : mpObject; }
  MetaClassDescription* GetObjectDescription() const {
    return mpStandInValueType ? mpStandInValueType : mpObjectDescription;
  }
  Symbol GetSymbol() const { return mSymbol; }
  bool HasTable() const { return miTableRef != -1; }
  bool IsGarbageCollected() const { return (mFlags & kGarbageCollected) != 0; }

  // The three lists (every record is in exactly one) and the map from
  // engine object to its held kind-1 record.
  using List = LinkedList<ScriptObject, 0>;
  static List& MainList();
  static List& ThreadList();
  static List& CollectedList();
  // The held record of an engine object, or null.
  static ScriptObject* FindForObject(const void* object);

  // ---- fields (thread fields are the script threads' bookkeeping)
  // What the thread pass reads of every thread comes first, next to the
  // list link, so that a pass over many sleepers touches one cache line of
  // most records.
  int32_t mKind = eKind_Object;
  uint32_t mThreadFlags = 0;
  float mfSleepTime = 0.0f;
  int32_t mRefCount = 0;
  int32_t miThreadFuncIndex = 0; // kind 3: the stack index the thread started at
  int32_t miThreadArgCount = 0;  // kind 3: the values above it then
  uint32_t mFlags = kInMainList;
  int32_t miTableRef = -1; // the table in the globals table; -1 none (or collected)
  void* mpObject = nullptr;
  MetaClassDescription* mpObjectDescription = nullptr;
  // Set when the object's type is a registered stand-in.
  MetaClassDescription* mpStandInValueType = nullptr;
  StandInResolver mpResolveStandIn = nullptr;
  // The property set owning the object when it is a container value taken
  // from a property key; holds a lock on the set.
  HandleLock<PropertySet> mhOwnerProps;
  Symbol mSymbol;
  int32_t miWaitCount = 0;
  int32_t miThreadRef = -1;                 // kind 3: the coroutine in the globals table
  Ptr<PlaybackController> mpWaitController; // counted
  int32_t miWaitDlgInstanceID = -1;
  int32_t miWaitDialogInstanceID = -1;
  ScriptSleepHandler* mpSleepHandler = nullptr; // owned

private:
  // Leaves the list its bits name (main, collected, thread) and clears them.
  void RemoveFromList();
  // Re-places the record after its kind or collected flag changed.
  void UpdateList();
  // Drops the engine's anchor of the userdata; with forget, the userdata's
  // address is cleared first.
  void ReleaseUserdata(bool forget);

  // The newest userdata made for the record, and its anchor in the globals
  // table while the record is held (scripts can take the userdata out of
  // the table; the anchor keeps it, so clearing its address stays safe).
  ScriptObjectUserdata* mpUserdata = nullptr;
  int32_t miUserdataRef = -1;
};
