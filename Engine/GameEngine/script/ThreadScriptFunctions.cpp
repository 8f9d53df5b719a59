// The thread script functions.
#include "script/ThreadScriptFunctions.h"

#include "script/ScriptArgs.h"
#include "script/ScriptManager.h"

namespace {

// A missing object and an object of another kind both answer false, so callers can test a
// GetObjectArg result directly.
bool IsThread(const ScriptObject* object) { return object && object->GetKind() == ScriptObject::eKind_Thread; }

// Yields the calling coroutine with no values. Code on the main stack has
// no coroutine to yield (the interpreter would raise): it just returns.
int YieldCaller(lua_State* L) {
  lua_settop(L, 0);
  if (L == ScriptManager::GetState()) return 0;
  return ScriptManager::YieldThread(L);
}

int ScriptThreadStart(lua_State* L) {
  // If argument 1 is not a function, the error is printed and no result comes back, not even nil.
  if (lua_type(L, 1) != LUA_TFUNCTION) {
    ScriptManager::PrintError("Parameter is not a function!\n");
    lua_settop(L, 0);
    return 0;
  }
  // The current thread comes back when the new one stops.
  Ptr<ScriptObject> thread = ScriptManager::StartThreadAndRun(L, 1);
  lua_settop(L, 0);
  // Nil is pushed when no thread was made or its table could not be pushed, so this path returns
  // exactly one value.
  if (!thread || !thread->PushTable(L)) lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptGetNumExecutingThreads(lua_State* L) {
  lua_checkstack(L, 1);
  lua_pushinteger(L, ScriptObject::ThreadList().GetCount());
  return lua_gettop(L);
}

int ScriptGetCurrentThread(lua_State* L) {
  lua_checkstack(L, 1);
  ScriptObject* current = ScriptManager::GetCurrentThread();
  // Nil is pushed when no script thread is current or its table cannot be pushed.
  if (!current || !current->PushTable(L)) lua_pushnil(L);
  return lua_gettop(L);
}

int ScriptYield(lua_State* L) {
  ScriptObject* current = ScriptManager::GetCurrentThread();
  // Outside any script thread, the call returns its arguments unchanged and yields nothing.
  if (!current) return lua_gettop(L);
  // A thread marked kNoSleep by ThreadAllowSleep only gets the message; it still yields.
  if (current->GetFlags() & ScriptObject::kNoSleep) ScriptManager::PrintError("This thread is not allowed to sleep!\n");
  return YieldCaller(L);
}

int ScriptSleep(lua_State* L) {
  const float seconds = lua_tonumber(L, 1);
  Ptr<ScriptObject> current(ScriptManager::GetCurrentThread());
  if (!current) {
    lua_settop(L, 0);
    return 0;
  }
  ScriptManager::SleepFor(current, seconds);
  // This drops this call's count before YieldThread runs, so this frame holds no count while the
  // thread is suspended.
  current = nullptr;
  return YieldCaller(L);
}

int ScriptThreadSleep(lua_State* L) {
  Ptr<ScriptObject> thread = ScriptManager::GetObjectArg(L, 1);
  lua_settop(L, 0);
  if (thread) ScriptManager::SleepCurrentThread(thread);
  return 0;
}

int ScriptThreadWake(lua_State* L) {
  Ptr<ScriptObject> thread = ScriptManager::GetObjectArg(L, 1);
  lua_settop(L, 0);
  ScriptManager::WakeThread(thread.Get(), 0);
  return 0;
}

int ScriptThreadKill(lua_State* L) {
  // A nil argument ends the call quietly, before GetObjectArg is asked.
  if (lua_type(L, 1) == LUA_TNIL) {
    lua_settop(L, 0);
    return 0;
  }
  Ptr<ScriptObject> thread = ScriptManager::GetObjectArg(L, 1);
  // The sweep runs only with exactly two arguments and a truthy second; ThreadKill(t, true, x)
  // marks t dead but does not sweep.
  const bool sweep = lua_gettop(L) == 2 && lua_toboolean(L, 2);
  lua_settop(L, 0);
  if (IsThread(thread.Get())) {
    // The kill only marks the state; removal is left to SweepDeadThreads.
    thread->SetThreadState(ScriptObject::kThreadDead);
    // This call's own count would keep the thread from the sweep.
    thread = nullptr;
    if (sweep) ScriptManager::SweepDeadThreads();
  } else if (thread) {
    // An object that is not a thread prints the error; a missing object is ignored.
    ScriptManager::PrintError("Parameter is not a thread!\n");
  }
  return 0;
}

int ScriptThreadIsRunning(lua_State* L) {
  bool running = false;
  if (lua_type(L, 1) != LUA_TNIL) {
    const int n = lua_gettop(L);
    // The answer is true as soon as any argument is a live thread: ThreadIsRunning(deadThread,
    // liveThread) answers true. A nil first argument answers false without looking further.
    for (int i = 1; i <= n && !running; ++i) {
      Ptr<ScriptObject> thread = ScriptManager::GetObjectArg(L, i);
      running = IsThread(thread.Get()) && !thread->IsThreadDead();
    }
  }
  lua_settop(L, 0);
  lua_pushboolean(L, running);
  return lua_gettop(L);
}

int ScriptThreadIsSleeping(lua_State* L) {
  Ptr<ScriptObject> thread = ScriptManager::GetObjectArg(L, 1);
  lua_settop(L, 0);
  lua_pushboolean(L, IsThread(thread.Get()) && thread->IsThreadSleeping());
  return lua_gettop(L);
}

int ScriptThreadAllowSleep(lua_State* L) {
  Ptr<ScriptObject> thread = ScriptManager::GetObjectArg(L, 1);
  // A missing argument 2 reads as false, so ThreadAllowSleep(t) forbids sleeping.
  const bool allow = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  if (thread) {
    // Clearing kNoSleep silences Yield's error for that thread; setting it brings the error back.
    if (allow) thread->mFlags &= ~ScriptObject::kNoSleep;
    else thread->mFlags |= ScriptObject::kNoSleep;
  }
  return 0;
}

// ThreadSleepAll, ThreadWakeAll: the arguments come back; nothing else.
using scriptargs::Kept;

} // namespace

void RegisterThreadScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"ThreadStart", ScriptThreadStart, "function [, argument...] -> thread or nil"},
      {"GetNumExecutingThreads", ScriptGetNumExecutingThreads, "none -> its arguments, then integer"},
      {"GetCurrentThread", ScriptGetCurrentThread, "none -> its arguments, then thread or nil"},
      {"Yield", ScriptYield, "none -> nothing (the thread resumes next frame)"},
      {"Sleep", ScriptSleep, "seconds: number -> waits, then nothing"},
      {"ThreadSleep", ScriptThreadSleep, "thread -> nothing"},
      {"ThreadWake", ScriptThreadWake, "thread -> nothing"},
      {"ThreadSleepAll", Kept, "any... -> its arguments"},
      {"ThreadWakeAll", Kept, "any... -> its arguments"},
      {"ThreadKill", ScriptThreadKill, "thread [, sweep: boolean] -> nothing"},
      {"ThreadIsRunning", ScriptThreadIsRunning, "thread... -> boolean"},
      {"ThreadIsSleeping", ScriptThreadIsSleeping, "thread -> boolean"},
      {"ThreadAllowSleep", ScriptThreadAllowSleep, "thread, allow: boolean -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eThread, sFunctions);
}
