#pragma once
// The script host: the engine's one script state, the registration of every
// script function, script objects (script/ScriptObject.h) and the argument
// readers every script function reads its arguments with. Not an object: a
// set of static functions and the globals behind them. Main thread only.
//
// The shape of every engine script function (registered through
// script/ScriptFunctionRegistration.h):
//
//   int ScriptAgentSetPos(lua_State* L) {
//     const int n = lua_gettop(L);
//     lua_checkstack(L, 2);
//     Ptr<ScriptObject> agent = ScriptManager::GetObjectArg(L, 1);
//     Vector3 pos;
//     if (n >= 2) ScriptManager::GetVector3(L, 2, pos);
//     lua_settop(L, 0);
//     ... the work; push the results ...
//     return lua_gettop(L);
//   }
//
// Read arguments with absolute stack indices (1 first): the readers push
// keys while they work, so a relative index would name the wrong slot.
// Script functions never raise script errors of their own: a wrong argument
// prints one line on "ScriptError" (the readers do that themselves) and the
// function returns nothing. Interpreter errors (out of memory, an "__index"
// that raises) unwind through them as C++ exceptions, so keep engine
// resources in objects that release in their destructors (Ptr, handles,
// String) and leave nothing half-done in engine state across a call that
// may raise. Readers pop what they push.
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/MetaTypes.h"
#include "resource/Handle.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVM.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Agent;
struct BoundingBox;
class CallbackList;
class HandleBase;
class HandleObjectInfo;
class PlaybackController;
class PropertySet;
class Scene;
class SoundData;
class VoiceData;
class ScriptSleepHandler;
struct Color;
struct DlgObjID;
struct MetaClassDescription;
struct Polar;
struct Quaternion;
struct Vector2;
struct Vector3;
template <class T>
struct TRange;

// The extension ScriptManager::GetHandle<T> sets on a name by default: the
// type's own (its description's). An owner whose names keep their own
// extension specialises it (SoundData below).
template <class T>
struct ScriptHandleExtension {
  static const char* Get() { return GetMetaClassDescription<T>()->mpFileExtension; }
};
// Sound names keep their own extension ("steps.wav").
template <>
struct ScriptHandleExtension<SoundData> {
  static const char* Get() { return nullptr; }
};
// Voice names take the voice file's: the voice type's description has no
// extension, since the cache knows ".vox" names as sound data.
template <>
struct ScriptHandleExtension<VoiceData> {
  static const char* Get() { return "vox"; }
};

// The key strings the host keeps references to, made with every state in
// this order. Push one with ScriptManager::PushKey instead of interning the
// text each time.
enum ScriptKey : int {
  eScriptKey_ScriptObject, // "__ScriptObject": a script object table's userdata
  eScriptKey_X,            // "x", "y", "z", "w": vectors and quaternions
  eScriptKey_Y,
  eScriptKey_Z,
  eScriptKey_W,
  eScriptKey_R, // "r", "g", "b", "a": colours; "r" also a polar's radius
  eScriptKey_G,
  eScriptKey_B,
  eScriptKey_A,
  eScriptKey_Code, // "code", "type", "controller", "agent", "agentName": input events
  eScriptKey_Type,
  eScriptKey_Controller,
  eScriptKey_Agent,
  eScriptKey_AgentName,
  eScriptKey_Yaw, // "yaw", "pitch": polars
  eScriptKey_Pitch,
  eScriptKey_Min, // "min", "max": ranges
  eScriptKey_Max,
  kScriptKeyCount
};

// The host's metatables, made with every state (each is also
// registry[name]).
enum ScriptMetatable : int {
  eScriptMetatable_PropertySet,                  // "PropertySetMetaTable"
  eScriptMetatable_Symbol,                       // "SymbolMetaTable"
  eScriptMetatable_GarbageCollectedScriptObject, // "GarbageCollectedScriptObjectMetaTable"
  kScriptMetatableCount
};

// Calls from the host into the subsystems above it (they link the host for
// their script functions), filled by their owners at start-up. An empty
// member does nothing (a look-up finds nothing).
struct ScriptHooks {
  // Each new state, before anything is put in it (tests set the
  // collector's stress mode here).
  std::function<void(lua_State*)> mStateCreated;
  // The web requests' queued script callbacks: run every finished one on
  // the state (the frame step), or drop them all (teardown).
  std::function<void(lua_State*)> mRunPendingWebCallbacks;
  std::function<void()> mClearPendingWebCallbacks;
  // Teardown: every subtitle detaches from its controller and ends its
  // display; the four subtitle script-callback lists are emptied.
  std::function<void()> mDetachSubtitles;
  std::function<void()> mClearSubtitleCallbacks;
  // Teardown: the dialog user interface's state word goes to 0.
  std::function<void()> mClearDialogUIState;
  // Teardown: every input mapper releases its script callback references
  // and empties its callback map; every cursor forgets its two script
  // callback names.
  std::function<void()> mReleaseInputMapperReferences;
  std::function<void()> mClearCursorScriptNames;
  // Deletes the playback controllers nobody references.
  std::function<void()> mPurgeUnreferencedControllers;
  // The end callbacks of the running dialog instance of that id, or null:
  // the older dialog system's (Dialog) and the node-graph one's (Dlg). The
  // dialog waits put their wake callbacks there.
  std::function<CallbackList*(int32_t id)> mFindDialogEndCallbacks;
  std::function<CallbackList*(int32_t id)> mFindDlgEndCallbacks;
  // The selection box (as stored, untransformed) of the agent named by the
  // script value at index; false when there is no such agent or it has no
  // selectable part. MathRayAgentIntersect asks it.
  std::function<bool(lua_State* L, int index, BoundingBox& box)> mGetAgentSelectionBox;
};

// What the collection policy reads of time and memory. Tests give their
// own (ScriptManager::SetPolicyEnvironment); the default reads the
// processor's time-stamp counter and the script heap.
class ScriptPolicyEnvironment {
public:
  virtual ~ScriptPolicyEnvironment() = default;
  virtual uint64_t Now();                // CycleTimer::Now
  virtual double GetSecondsPerTick();    // CycleTimer::GetSecondsPerCycle
  virtual uint64_t GetBytesInMainHeap(); // GetScriptBytesInMainHeap
  virtual float GetHeapPercentUsed();    // the private heap's used fraction
};

// DestroyState's steps (1 to 15) as they are reached, for tests.
using ScriptTeardownListener = void (*)(int step);

class ScriptManager {
public:
  // ---- start-up and pending scripts

  // Engine start-up: fills the resource cache's script hooks; when the
  // preferences (their parents included) hold "Project Script", makes the
  // state and, when the name is not empty, loads it (DoLoad). False only
  // when the state cannot be made; without the key the first frame step
  // makes the state.
  static bool Initialize();
  // Makes name the script the next frame step runs on a fresh state (a
  // second call before that step replaces the first); loaded becomes that
  // state's global "loaded".
  static void SetBootScript(const String& name, bool loaded);
  // The pending script, empty when none.
  static const String& GetBootScript();

  // ---- loading. A load reads the file whole through the engine's file
  // system; the name's "lenc" form (enciphered with the project key) is
  // taken before the name itself. Either may hold source or a compiled
  // chunk.

  // The state's script-file loader (luaL_loadfile, and so loadfile, dofile
  // and require): pushes the compiled chunk (named by the file name as
  // given) or an error message and answers the status. Neither form found:
  // "cannot read <name>: <system text>" and LUA_ERRFILE. A null name counts
  // as "".
  static int LoadScriptFile(lua_State* L, const char* name, size_t length);
  // The reader LoadScriptFile gives lua_load: the whole buffer at once.
  struct ScriptReaderState {
    const char* mpBuffer;
    size_t mSize;
    size_t mPosition;
  };
  static const char* ReadScriptBuffer(lua_State* L, void* reader, size_t* size);
  // Whether the file system finds the name with its extension set to "lenc".
  static bool EncryptedScriptExists(const String& name);
  // Loads and runs a script on the main state. A failure is reported
  // ("ScriptManager::DoLoad( <name> ) Error: <message>" for a runtime
  // error, then "ScriptManager::DoLoad:\"<name>\" failed to load."). Either
  // way what "OnSetupAgent" holds afterwards joins the agent-setup
  // callbacks and kzSetErrorOnGlobalCreation runs. True, and the name
  // becomes the current script name, when it ran without failure. Leaves the
  // main stack as it found it.
  static bool DoLoad(const String& name);
  // The name of the last script DoLoad ran without failure (save games
  // store it).
  static const String& GetCurrentScriptName();
  static void SetCurrentScriptName(const String& name);
  // References (globals table) to what "OnSetupAgent" held after each load
  // (-1 where it was nil) and to what scripts added; an agent's set-up
  // calls each that is not -1, in order. Teardown releases and empties them.
  static const DCArray<int>& GetAgentSetupCallbacks();
  static void AddAgentSetupCallback(int ref);

  // ---- the frame step and the collection policy

  // Once per frame with a positive delta (seconds): the low-memory step,
  // the abandoned handlers' poll, the web callbacks, the pending script on
  // a fresh state (or a state when there is none), the thread pass and the
  // dead-thread sweep.
  static void Update(float delta);
  // A full collection ("Forcing full Lua garbage collection..."); the next
  // low-memory step waits 1/3 s from here.
  static void CollectGarbage();
  // The low-memory step: when script memory is low and more than 1/3 s has
  // passed since the last collection, collector steps for at most 1/30 s
  // (at least one), ending early at the end of a cycle or once memory is no
  // longer low. Answers the collector steps it ran.
  static int CollectIfMemoryLow();
  // 5,242,880 bytes or more of script blocks in the global heap, or the
  // private heap at least 0.8 used.
  static bool IsLuaMemoryLow();
  // Null restores the default. Either way the last collection time becomes
  // the environment's now.
  static void SetPolicyEnvironment(ScriptPolicyEnvironment* environment);

  // ---- script threads: coroutines of the one state, each a ScriptObject of
  // kind 3 on the thread list, run on the main thread. A script function
  // that waits takes the current thread, calls one of the waits with it,
  // clears its stack (lua_settop(L, 0)) and returns YieldThread(L).

  // Makes a thread of the function at index f of L (the values above it
  // its arguments), executing, and makes it the current thread; prepares
  // the stack (from f on: coroutine.resume, the coroutine, the arguments)
  // but runs nothing. A value kzCreateCoroutine refuses (not a function,
  // or a native function) makes nothing: null, the stack as it was.
  static Ptr<ScriptObject> StartThread(lua_State* L, int f);
  // Makes the thread and runs it up to its first yield or its end, inside
  // this call; a thread that did not stop at a yield is dead. From f on
  // then stand the values it returned or yielded, or its error value. The
  // current thread is restored.
  static Ptr<ScriptObject> StartThreadAndRun(lua_State* L, int f);
  // Resumes the thread with the n values on top of the main stack (they
  // stay there); the low-memory step runs first. A thread that did not
  // stop at a yield is dead; an error kills it silently.
  static void ResumeThread(ScriptObject* thread, int n);
  // A sleeping thread: its waits are cancelled and its wait count falls by
  // one; at 0 it is executing and resumed at once with the n values. Any
  // other thread is left alone.
  static void WakeThread(ScriptObject* thread, int n);
  // The first step of every wait: "This thread is not allowed to sleep!"
  // for a thread with that option (it sleeps all the same); an executing
  // thread becomes sleeping (wait count + 1, waits cancelled, plain sleep).
  static void SleepCurrentThread(Ptr<ScriptObject> thread);
  // A timed sleep counted down by the frame deltas; 0 or less wakes at the
  // next thread pass.
  static void SleepFor(Ptr<ScriptObject> thread, float seconds);
  // Until the controller ends or is killed (its end callbacks); the thread
  // holds a count of it. A null controller leaves the thread in plain sleep.
  static void WaitForController(Ptr<ScriptObject> thread, PlaybackController* controller);
  // Until the older dialog system's instance dialogId ends or, for
  // dialogId -1, the node-graph instance dlgInstanceId; an instance that
  // does not run gets no wake callback. Both -1: nothing happens.
  static void WaitForDialog(Ptr<ScriptObject> thread, int dialogId, int dlgInstanceId);
  // Until the handler is done; the thread owns the handler.
  static void WaitForHttpRequest(Ptr<ScriptObject> thread, ScriptSleepHandler* handler);
  // lua_yield(L, 0).
  static int YieldThread(lua_State* L);
  // The thread pass, oldest thread first (threads started during the pass
  // come in the same pass): a finished handler wakes its thread with its
  // results, a timed sleep counts down by delta and wakes when used up, an
  // executing thread runs its next slice.
  static void StepThreads(float delta);
  // Releases every dead thread nobody counts; "Dead thread still
  // referenced! Refs: " for each other one, every pass. Then the
  // low-memory step.
  static void SweepDeadThreads();
  // Teardown: deletes every object on the main list and releases every
  // thread, then purges the unreferenced controllers.
  static void KillAllThreads();

  // ---- calls from the engine into scripts. While the thread switch is on,
  // each call of a script function becomes a script thread (so a callback
  // may sleep and wait), whose errors are not reported. Every operation
  // here leaves the top of the stack it uses as it found it, but for the
  // building blocks PushGlobalFunction, ProtectedCall and CallFunctionAt,
  // which leave their values for their caller to settle.

  // Calls the function at index f of L with the values above it: as a
  // thread (answering null) while the switch is on, else with lua_pcall
  // (answering the error text, its value left on top, or null).
  static const char* ProtectedCall(lua_State* L, int f);
  // lua_pcall of the function at f with the values above it; an error value
  // is turned into its text in place. Answers the status.
  static int CallFunctionAt(lua_State* L, int f);
  // A reference (globals table) to the global name; 0 for nil, without a
  // state or for "". A value that is not a function is referenced all the
  // same, after "Lua Function <name> can not be found!".
  static int RefFunction(const String& name);
  // References of 0 or below name nothing and are ignored.
  static void ReleaseRef(int ref);
  // Pushes the global name onto L (index: its slot). False after "Function
  // \"<name>\" does not exist." when it is not a function (the value stays).
  static bool PushGlobalFunction(lua_State* L, const String& name, int& index);
  // The global name with no arguments on the main state: called directly
  // (CallGlobalFunction: the frame loop's post-update call), or through
  // ProtectedCall (RunGlobalFunction).
  static void CallGlobalFunction(const String& name);
  static void RunGlobalFunction(const String& name);
  // The global name with the objects' tables (a null object is left out).
  static void CallWithObjects(const String& name, Ptr<ScriptObject> a, Ptr<ScriptObject> b);
  // The referenced function with string arguments, through ProtectedCall,
  // or (Direct) called directly.
  static void CallFunctionRef(int ref, const String& s);
  static void CallFunctionRef(int ref, const String& s1, const String& s2);
  static void CallFunctionRefDirect(int ref, const String& s);
  // The global name with each argument pushed as a string value (so no text
  // of them becomes script code), through ProtectedCall.
  static void CallGlobalWithStrings(const char* name, const DCArray<String>& arguments);
  // An input event for a callback reference, or for the method of the
  // table referenced by tableRef (called with the table as self), on L:
  // one table {code, type, x, y, controller, agent (its table, or nil),
  // agentName ("" without an agent)}.
  static void CallInputCallback(lua_State* L, int ref, int code, int type, float x, float y, Agent* agent,
                                int controller);
  static void CallInputMethod(lua_State* L, int code, int type, float x, float y, Agent* agent, int controller,
                              int tableRef, const String& method);
  // Compiles the text (on the running thread's coroutine, else the main
  // state) and runs it as a thread: its results (or its error value) as
  // text, or "FAILED" after "Command \"<text>\" failed to compile.". A text
  // that waits and returns nothing goes on in later frames while the thread
  // switch is on; with it off the thread is killed at once.
  static DCArray<String> ExecuteNoThread(const String& text);
  // Compiles the text on the main state and starts it as a thread; null
  // when it does not compile.
  static Ptr<ScriptObject> StartThreadFromString(const String& text);
  // The thread switch, on at start-up; answers the old value. The resource
  // cache turns it off around its loading call.
  static bool SetThreadSwitch(bool on);
  static bool IsThreadSwitchOn();
  // The text mode, off at start-up; answers the old value. Under it vectors
  // and rotations are pushed as their text forms and name lists as one
  // result per name.
  static bool SetTextMode(bool on);
  static bool IsTextMode();
  static bool IsString(lua_State* L, int index) { return lua_isstring(L, index) != 0; }
  static const char* ToString(lua_State* L, int index) { return lua_tolstring(L, index, nullptr); }
  // A script number truncated toward zero (positions, int keys), held
  // inside int's range; NaN reads 0.
  static int TruncateNumber(float number) {
    if (!(number == number)) return 0;
    if (number >= 2147483648.0f) return INT32_MAX;
    if (number < -2147483648.0f) return INT32_MIN;
    return static_cast<int>(number);
  }
  // The name script functions' messages begin with: always "".
  static String GetFunctionName() { return String(); }

  // ---- the state

  // Tears any state down and makes a fresh one on the host's allocator:
  // the standard libraries with the engine's script-file loader; the
  // engine's "print", "_ALERT" and "error"; every registered script
  // function as a global; the key references; the coroutine functions and
  // built-in globals (kzCreateCoroutine, kzResumeCoroutine,
  // _kzbCollectGlobals, kzSetErrorOnGlobalCreation, kzDoSystemFile,
  // kzFixupLua50Script); the three metatables; "loaded" and
  // "sceneOpenedFromTool"; last RunSystemFile. Leaves the main stack empty.
  // False, with a console line and no state, when the allocator refuses
  // the state.
  static bool CreateState();
  // Runs the preferences' "LUA System File" through kzDoSystemFile when the
  // name is not empty and its "lenc" form exists; a failure is not
  // reported.
  static void RunSystemFile();
  // Makes every subsystem let go of the scripts, then closes the state, in
  // this order: 1 web callbacks dropped, 2 the cache's loading message
  // forgotten, 3 subtitles detached, 4 the dialog UI's word cleared,
  // 5 "InputMapperDeactivateAll()" run, 6 input mappers' references
  // released, 7 LUAFunction::ClearAll, 8 subtitle callbacks emptied,
  // 9 cursors' script names cleared, 10 KillAllThreads, 11 unreferenced
  // controllers purged, 12 (only with a state) the host's references and
  // the agent-setup callbacks released and the state closed, 13 no state,
  // 14 the collected objects deleted, 15 controllers purged again. Keeps
  // the pending script, the "loaded" flag and the current script name.
  static void DestroyState();
  static void SetTeardownListener(ScriptTeardownListener listener);
  // The state (its main thread), null when there is none.
  static lua_State* GetState() { return spState; }
  // Makes each record from first on a global of its name.
  static void RegisterFunctionList(const ScriptFunctionRegistration* first);
  // The functions CreateState defines itself, outside every binding area
  // ("print", "_ALERT", "error", then the built-in chunks' functions), in
  // that order, with signatures written as the areas' records write theirs
  // (script/ScriptFunctionRegistration.h).
  struct HostFunction {
    const char* mpName;
    const char* mpSignature;
  };
  static const std::vector<HostFunction>& GetHostFunctions();
  // Whether the global name is a function; false without a state or for "".
  static bool HasFunction(const String& name);
  static ScriptHooks& Hooks();

  // ---- console lines: level 0 unless given, on "ScriptOutput" or
  // "ScriptError"; text ends with its own "\n".
  static void PrintOutput(const String& text, int level = 0);
  static void PrintError(const String& text, int level = 0);

  // ---- key references and metatables

  // Pushes a key string onto L (fetched by reference on the main state and
  // moved across when L is another thread). Needs a state, and like any
  // push a free slot on L.
  static void PushKey(lua_State* L, ScriptKey key) {
    if (L == spState) lua_rawgeti(L, LUA_GLOBALSINDEX, sKeyRefs[key]);
    else PushKeyAcross(L, key);
  }
  static void PushScriptObjectKey(lua_State* L) { PushKey(L, eScriptKey_ScriptObject); }
  // A key's reference in the globals table of the main state.
  static int GetKeyRef(ScriptKey key) { return sKeyRefs[key]; }
  static int GetKeyRefX() { return GetKeyRef(eScriptKey_X); }
  static int GetKeyRefY() { return GetKeyRef(eScriptKey_Y); }
  static int GetKeyRefZ() { return GetKeyRef(eScriptKey_Z); }
  // Pushes one of the host's metatables onto L. Needs a state.
  static void PushMetatable(lua_State* L, ScriptMetatable which);
  // Moves the n values on top of from onto to (nothing when they are the
  // same thread), making room first.
  static void MoveValues(lua_State* from, lua_State* to, int n);

  // ---- what runs now: set around every start and resume of a script
  // thread, null outside any thread

  static ScriptObject* GetCurrentThread();
  static lua_State* GetCurrentCoroutineState();
  // Makes thread (counted) and its coroutine the current ones; the previous
  // thread's count is released.
  static void SetCurrentThread(ScriptObject* thread, lua_State* coroutine);

  // ---- the state's native functions
  // "print": its arguments' texts, nothing between them, as one line on
  // "ScriptOutput"; an engine object's table prints as its name in quotes, a
  // Symbol's as symbol: "".
  static int Print(lua_State* L);
  // "_ALERT" and "error": each string argument as a line on "ScriptError";
  // never raises, so the script goes on after error("...").
  static int Alert(lua_State* L);
  // The panic function: "PANIC: unprotected error in call to Lua API" and
  // the error text, at level 0 without a channel.
  static int Panic(lua_State* L);
  // "__gc" of collected script objects' userdata: deletes the record.
  static int CollectScriptObject(lua_State* L);

  // ---- the allocator (script/ScriptHeap.h)
  static void* Allocate(void* ud, void* p, size_t osize, size_t nsize);
  static void FreeBlock(void* p);

  // ---- script objects (script/ScriptObject.h)

  // The held record of an engine object, or null (also for null).
  static Ptr<ScriptObject> FindScriptObject(const void* object);
  // The held record of an engine object, made (and bound) when there is
  // none; null for null.
  static Ptr<ScriptObject> GetScriptObject(void* object, MetaClassDescription* description);
  // A new held record bound to the object.
  static Ptr<ScriptObject> CreateScriptObject(void* object, MetaClassDescription* description);
  static Ptr<ScriptObject> GetAgentPtrScriptObject(const Ptr<Agent>& agent);
  static Ptr<ScriptObject> GetAgentScriptObject(Agent* agent);
  // A resource's one record (kind 1, type HandleObjectInfo, whatever handle
  // type names it); null for an empty handle.
  static Ptr<ScriptObject> GetScriptObjectForHandle(const HandleBase& handle);
  // Pushes the resource's table (without loading it) and answers its stack
  // index; an empty handle pushes nothing and answers 0.
  static int PushHandle(lua_State* L, const HandleBase& handle);
  // Whether the value is a table whose "__ScriptObject" (read through
  // metamethods) is a userdata, light or full.
  static bool IsScriptObjectTable(lua_State* L, int index);
  // ": ScriptObject is not of requested type." on "ScriptError", only while
  // a script thread runs: for script functions whose object fails their
  // own type test.
  static void ReportWrongObjectType();

  // ---- argument readers. Each reads the value at an absolute stack index
  // of L; a wrong value prints one line on "ScriptError" (level 0) and
  // leaves the result empty or the output untouched. Table fields are read
  // through metamethods (lua_gettable) and converted with lua_tonumber: a
  // missing or non-numeric field reads as 0.

  // The record behind a script object table. Nil: null, silently. Not a
  // table (a missing argument too): ": Parameter at index N is not a valid
  // Z7 object! (no table)". A table without the host's userdata under
  // "__ScriptObject" (read raw), or one whose record is gone: "... (no
  // script object)" unless quiet. Another value there: "... (script object
  // not userdata)", quiet or not. Returns the record counted.
  static Ptr<ScriptObject> GetObjectArg(lua_State* L, int index, bool quiet = false);
  // A string or number: the Symbol of its text (a number is converted in
  // its slot); a Symbol object's table: its value. Otherwise the object
  // reader's message, then ":Invalid Symbol", and the empty Symbol.
  static Symbol GetSymbol(lua_State* L, int index);
  // Tables only: {r, g, b, a}, {x, y}, {r, yaw, pitch} (into mR, mTheta,
  // mPhi), {min, max}; every output field is written.
  static void GetColor(lua_State* L, int index, Color& out);
  static void GetVector2(lua_State* L, int index, Vector2& out);
  static void GetPolar(lua_State* L, int index, Polar& out);
  static void GetRange(lua_State* L, int index, TRange<float>& out);
  // A string or number through the type's text form ("1,2,3"; a single
  // number n gives (n, n, n)); a table {x, y, z} / {x, y, z, w}.
  static void GetVector3(lua_State* L, int index, Vector3& out);
  static void GetQuaternion(lua_State* L, int index, Quaternion& out);
  // "dlg_id: " + a decimal id gives the id (past 2^64 - 1 it saturates);
  // any other string or number the Symbol of its text into name; anything
  // else the empty Symbol into name. No message.
  static void GetDlgObjIDOrName(lua_State* L, int index, DlgObjID& id, Symbol& name);

  // ---- value pushers and property values (ScriptValues.cpp)

  // A new table each push, fields in this order: {x, y}, {x, y, z},
  // {x, y, z, w}, {r, g, b, a}, {r, yaw, pitch} (mR, mTheta, mPhi),
  // {min, max}. Answer the table's stack index.
  static int PushVector2(lua_State* L, const Vector2& value);
  static int PushVector3(lua_State* L, const Vector3& value);
  static int PushQuaternion(lua_State* L, const Quaternion& value);
  static int PushColor(lua_State* L, const Color& value);
  static int PushPolar(lua_State* L, const Polar& value);
  static int PushRange(lua_State* L, const TRange<float>& value);
  // "dlg_id: " + the id in unsigned decimal; answers the new top.
  static int PushDlgObjID(lua_State* L, const DlgObjID& id);
  // Pushes exactly one value for a value of any described type: plain
  // values for numbers, booleans and texts; math tables; the table of the
  // object's script object (a held one per engine object, one per
  // resource whatever handle names it, a collected one per Symbol or
  // container push). Answers the script object pushed, null for plain
  // values and nil.
  static Ptr<ScriptObject> PushValue(lua_State* L, void* value, MetaClassDescription* description);
  template <class T>
  static void PushObject(lua_State* L, T* value) {
    PushValue(L, value, GetMetaClassDescription<T>());
  }
  // The key's value as the set sees it (parents included), or nil. A key
  // without a value: nil, and with report a line on "ScriptOutput". A
  // container value marks its key kept and locks the set for as long as
  // the container's script object lives.
  static void PushPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report);
  // The same on the handle's set (loaded on demand); nil without one.
  // Leaves one value on L.
  static void PushPropertyValue(lua_State* L, const HandleBase& set, const Symbol& key, bool report);
  // Writes the script value at index into the key with the conversions of
  // the key's type; see ScriptValues.cpp. Pushes nothing.
  static void SetPropertyKeyValue(lua_State* L, PropertySet* set, const Symbol& key, int index);
  static void SetPropertyValue(lua_State* L, const HandleBase& set, const Symbol& key, int index);
  // The handlers of "PropertySetMetaTable" ("__index", "__newindex") and
  // "SymbolMetaTable" ("__eq").
  static int PropertySetIndex(lua_State* L);
  static int PropertySetNewIndex(lua_State* L);
  static int SymbolEquals(lua_State* L);

  // ---- resource handles (ScriptHandles.cpp)

  // A handle of type T from a name (the extension set on it: by default
  // the type's own, see ScriptHandleExtension) or from a resource table of
  // that type; the empty handle otherwise. Never loads.
  template <class T>
  static Handle<T> GetHandle(lua_State* L, int index) {
    return Handle<T>(GetHandleOfType(L, index, GetMetaClassDescription<T>(), ScriptHandleExtension<T>::Get()));
  }
  template <class T>
  static Handle<T> GetHandle(lua_State* L, int index, const char* extension) {
    return Handle<T>(GetHandleOfType(L, index, GetMetaClassDescription<T>(), extension));
  }
  // What GetHandle<T> does, with T's description; a null extension keeps
  // the name's own.
  static HandleBase GetHandleOfType(lua_State* L, int index, MetaClassDescription* type, const char* extension);
  // The resource name a text argument (a string or a number) gives the
  // readers above, for callers that need the name itself: its bytes with
  // the extension set (a null one keeps the name's own). False and empty,
  // after a line naming the script function, for a name holding a NUL (cut
  // at it, it would stand for another resource).
  static bool GetResourceName(lua_State* L, int index, const char* extension, String& name);
  template <class T>
  static bool GetResourceName(lua_State* L, int index, String& name) {
    return GetResourceName(L, index, ScriptHandleExtension<T>::Get(), name);
  }
  // A handle of any resource type: a name typed by its extension, or a
  // resource table.
  static HandleBase GetHandleBase(lua_State* L, int index);
  // The handle GetHandleBase gives a name.
  static HandleBase HandleOfName(const String& name);
  // A scene by name (loaded on demand), resource table or agent; null
  // otherwise.
  static Scene* GetScene(lua_State* L, int index);

private:
  static void PushKeyAcross(lua_State* L, ScriptKey key);

  // Read by every reader: plain statics, so the key pushes inline.
  static inline lua_State* spState = nullptr;
  static inline int sKeyRefs[kScriptKeyCount] = {};
  static inline bool sbLoadedFlag = false; // the next state's "loaded"
};

// The free blocks of the "ScriptObject" pool (the low-memory report).
int LuaGetRemainingPoolObjects();

// PushValue with the Symbol's and the controller's descriptions.
void LuaPushSymbol(lua_State* L, const Symbol& symbol);
void ScriptPushPlaybackController(lua_State* L, PlaybackController* controller);
