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
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptObject.h"
#include "scriptvm/ScriptVM.h"

#include <cstddef>
#include <functional>

class Agent;
class HandleBase;
struct Color;
struct DlgObjID;
struct MetaClassDescription;
struct Polar;
struct Quaternion;
struct Vector2;
struct Vector3;
template <class T>
struct TRange;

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
// member does nothing.
struct ScriptHooks {
  // Each new state, before anything is put in it (tests set the
  // collector's stress mode here).
  std::function<void(lua_State*)> mStateCreated;
};

class ScriptManager {
public:
  // ---- start-up and pending scripts. Stand-ins until the script loader
  // exists (ScriptManagerStandIn.cpp): they record their calls and run no
  // script.

  // Creates the script state; fails on request.
  static bool Initialize();
  // Makes name the pending script; loaded becomes the global "loaded" of
  // the next state.
  static void SetBootScript(const String& name, bool loaded);
  static const String& GetBootScript();
  // Compiles and runs a script text outside any script thread.
  static DCArray<String> ExecuteNoThread(const String& text);
  // Calls a global script function with text arguments, each pushed as a
  // string value (never spliced into script text).
  static DCArray<String> CallGlobalWithStrings(const char* function, const DCArray<String>& arguments);
  // The frame step: garbage-collection step, web callbacks, script threads.
  static void Update(float delta);
  // Calls the script global of that name with no arguments, as a thread.
  static void CallGlobalFunction(const char* name);

  // ---- the state

  // Tears any state down and makes a fresh one on the host's allocator:
  // the standard libraries; the engine's "print", "_ALERT" and "error";
  // every registered script function as a global; the key references; the
  // coroutine functions and built-in globals (kzCreateCoroutine,
  // kzResumeCoroutine, _kzbCollectGlobals, kzSetErrorOnGlobalCreation,
  // kzDoSystemFile, kzFixupLua50Script); the three metatables; "loaded"
  // and "sceneOpenedFromTool". Leaves the main stack empty. False, with a
  // console line and no state, when the allocator refuses the state.
  static bool CreateState();
  // Deletes every script object, releases the host's references and closes
  // the state. Without a state only the objects go.
  static void DestroyState();
  // The state (its main thread), null when there is none.
  static lua_State* GetState() { return spState; }
  // Makes each record from first on a global of its name.
  static void RegisterFunctionList(const ScriptFunctionRegistration* first);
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

private:
  static void PushKeyAcross(lua_State* L, ScriptKey key);

  // Read by every reader: plain statics, so the key pushes inline.
  static inline lua_State* spState = nullptr;
  static inline int sKeyRefs[kScriptKeyCount] = {};
  static inline bool sbLoadedFlag = false; // the next state's "loaded"
};

// The stand-in's switches for tests.
struct ScriptManagerStandIn {
  // Makes Initialize fail (or succeed again).
  static void FailInitialize(bool fail);
};
