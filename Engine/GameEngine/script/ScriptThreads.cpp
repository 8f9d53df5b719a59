// Script threads and their waits: starting, resuming, sleeping, waking and
// ending the coroutines every engine-run script lives in, the thread pass
// and sweep of the frame step, and the wait bookkeeping of the thread
// records.
#include "animation/controller/PlaybackController.h"
#include "core/ConsoleHook.h"
#include "core/List.h"
#include "core/runtime/Callbacks.h"
#include "resource/io/ThreadPool.h"
#include "script/ScriptHostState.h"
#include "script/ScriptManager.h"
#include "script/ScriptSleepHandler.h"

namespace {

using ControllerWake = Method1<ScriptObject, PlaybackController, Ptr<ScriptObject>>;
using DialogWake = Method1<ScriptObject, int, Ptr<ScriptObject>>;

// Handlers whose thread stopped waiting before they were done: polled each
// frame until their work ends, so the work never writes to a deleted one.
List<ScriptSleepHandler*>& AbandonedHandlers() {
  static List<ScriptSleepHandler*> sHandlers;
  return sHandlers;
}

// Takes the first callback equal to probe off the list and deletes it.
void RemoveEqualCallback(CallbackList& list, const FunctionBase& probe) {
  for (FunctionBase* callback = list.GetHead(); callback; callback = callback->mpNext)
    if (callback->Equals(probe)) {
      list.Remove(callback);
      delete callback;
      return;
    }
}

CallbackList* FindDialogEndCallbacks(bool older, int32_t id) {
  ScriptHooks& hooks = ScriptManager::Hooks();
  auto& find = older ? hooks.mFindDialogEndCallbacks : hooks.mFindDlgEndCallbacks;
  return find ? find(id) : nullptr;
}

// Whether the thread's coroutine stopped in a yield. The coroutine is read
// through its reference: the thread may have lost it (killed) meanwhile.
bool IsSuspended(ScriptObject* thread) {
  if (thread->miThreadRef == -1) return false;
  lua_State* main = ScriptManager::GetState();
  lua_checkstack(main, 1);
  lua_rawgeti(main, LUA_GLOBALSINDEX, thread->miThreadRef);
  lua_State* coroutine = lua_tothread(main, -1);
  const bool suspended = coroutine && lua_status(coroutine) == LUA_YIELD;
  lua_pop(main, 1);
  return suspended;
}

void ReleaseCoroutine(ScriptObject* thread) {
  if (thread->miThreadRef != -1) luaL_unref(ScriptManager::GetState(), LUA_GLOBALSINDEX, thread->miThreadRef);
  thread->miThreadRef = -1;
}

// A dead thread's record lets go: one whose table scripts may hold goes to
// the collector; otherwise it is deleted.
void ReleaseThreadRecord(ScriptObject* thread) {
  if (ScriptManager::GetState() && (thread->HasTable() || thread->IsGarbageCollected())) thread->MakeGarbageCollected();
  else delete thread;
}

// Restores the current thread and coroutine when it goes out of scope.
class CurrentThreadScope {
public:
  CurrentThreadScope()
      : mThread(ScriptManager::GetCurrentThread()), mpCoroutine(ScriptManager::GetCurrentCoroutineState()) {}
  ~CurrentThreadScope() { ScriptManager::SetCurrentThread(mThread.Get(), mpCoroutine); }
  CurrentThreadScope(const CurrentThreadScope&) = delete;
  CurrentThreadScope& operator=(const CurrentThreadScope&) = delete;

private:
  Ptr<ScriptObject> mThread;
  lua_State* mpCoroutine;
};

} // namespace

// ---------------------------------------------------------------- the record's wait bookkeeping

void ScriptObject::SetThreadState(uint32_t state) {
  if (state & (kThreadExecuting | kThreadDead)) StopWaiting();
  mThreadFlags = (mThreadFlags & ~kThreadStateBits) | (state & kThreadStateBits);
}

void ScriptObject::SetWaitFlags(uint32_t waitKind) {
  mThreadFlags = (mThreadFlags & ~kWaitBits) | (waitKind & kWaitBits);
}

void ScriptObject::SleepUntil(float seconds) {
  mfSleepTime = seconds;
  mThreadFlags =
      (mThreadFlags & ~(kWaitPlainSleep | kWaitController | kWaitDialog | kWaitSleepHandler)) | kWaitTimedSleep;
}

void ScriptObject::WaitForDialogInstance(int32_t id) {
  mThreadFlags =
      (mThreadFlags & ~(kWaitPlainSleep | kWaitTimedSleep | kWaitController | kWaitSleepHandler)) | kWaitDialog;
  miWaitDialogInstanceID = id;
}

void ScriptObject::WaitForDlgInstance(int32_t id) {
  mThreadFlags =
      (mThreadFlags & ~(kWaitPlainSleep | kWaitTimedSleep | kWaitController | kWaitSleepHandler)) | kWaitDialog;
  miWaitDlgInstanceID = id;
}

void ScriptObject::WaitForHttpRequest(ScriptSleepHandler* handler) {
  mThreadFlags =
      (mThreadFlags & ~(kWaitPlainSleep | kWaitTimedSleep | kWaitController | kWaitDialog)) | kWaitSleepHandler;
  mpSleepHandler = handler;
}

void ScriptObject::StopWaiting() {
  if (PlaybackController* controller = mpWaitController.Get()) {
    RemoveEqualCallback(controller->mEndCallbacks, ControllerWake(this, &ScriptObject::WakeUp));
    mpWaitController = nullptr;
  }
  mThreadFlags &= ~kWaitController;
  if (ScriptSleepHandler* handler = mpSleepHandler) {
    mpSleepHandler = nullptr;
    if (handler->IsDone()) {
      delete handler;
    } else {
      handler->Cancel();
      AbandonedHandlers().push_back(handler);
    }
  }
  mThreadFlags &= ~kWaitSleepHandler;
  // An id whose instance no longer runs keeps its value.
  for (bool older : {true, false}) {
    int32_t& id = older ? miWaitDialogInstanceID : miWaitDlgInstanceID;
    if (id == -1) continue;
    if (CallbackList* callbacks = FindDialogEndCallbacks(older, id)) {
      RemoveEqualCallback(*callbacks, DialogWake(this, &ScriptObject::WakeUp));
      id = -1;
    }
  }
  mThreadFlags &= ~(kWaitDialog | kWaitPlainSleep);
}

void ScriptObject::ReapAbandonedHttpWaits() {
  ::List<ScriptSleepHandler*>& handlers = AbandonedHandlers();
  for (auto it = handlers.begin(); it != handlers.end();) {
    ScriptSleepHandler* handler = *it;
    handler->Update();
    if (handler->IsDone()) {
      delete handler;
      it = handlers.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t ScriptObject::GetAbandonedHandlerCount() { return int32_t(AbandonedHandlers().size()); }

void ScriptObject::WakeUp(PlaybackController*) { ScriptManager::WakeThread(this, 0); }
void ScriptObject::WakeUp(int) { ScriptManager::WakeThread(this, 0); }

// ---------------------------------------------------------------- sleep handlers

bool ScriptSleepHandlerThreaded::SubmitToDefaultPool() {
  ThreadPool* pool = ThreadPool::GetDefault();
  return pool && pool->Submit(&ScriptSleepHandlerThreaded::RunOnPool, this);
}

void ScriptSleepHandlerThreaded::RunOnPool(void* handler) {
  auto* self = static_cast<ScriptSleepHandlerThreaded*>(handler);
  self->Run();
  // The last touch: once the event is set the main thread may delete it.
  self->mCompletion.Set();
}

// ---------------------------------------------------------------- starting and resuming

Ptr<ScriptObject> ScriptManager::StartThread(lua_State* L, int f) {
  lua_State* main = GetState();
  if (!main) return {};
  ScriptHostState& host = ScriptHost();
  const int top = lua_gettop(L);
  const int a = top - f;
  lua_checkstack(L, a + 4);
  PushMainRef(L, host.mCreateCoroutineRef);
  lua_pushvalue(L, f);
  // coroutine.create refuses anything but a script function: nothing starts
  // and the stack is as it was.
  if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0 || lua_gettop(L) != top + 1 || lua_type(L, -1) != LUA_TTHREAD) {
    lua_settop(L, top);
    return {};
  }
  const int c = lua_gettop(L);
  Ptr<ScriptObject> thread(new ScriptObject());
  thread->SetKind(ScriptObject::eKind_Thread);
  thread->SetThreadState(ScriptObject::kThreadExecuting);
  thread->miThreadFuncIndex = f;
  thread->miThreadArgCount = a;
  lua_pushvalue(L, c);
  MoveValues(L, main, 1);
  thread->miThreadRef = luaL_ref(main, LUA_GLOBALSINDEX);
  PushMainRef(L, host.mResumeRef);
  const int t = lua_gettop(L);
  lua_pushvalue(L, c);
  SetCurrentThread(thread.Get(), lua_tothread(L, c));
  for (int i = f + 1; i <= f + a; ++i) lua_pushvalue(L, i);
  // From f on: coroutine.resume, the coroutine, the arguments.
  for (int i = f; i < t; ++i) lua_remove(L, f);
  return thread;
}

Ptr<ScriptObject> ScriptManager::StartThreadAndRun(lua_State* L, int f) {
  CurrentThreadScope restore;
  Ptr<ScriptObject> thread = StartThread(L, f);
  if (!thread) return thread;
  if (lua_pcall(L, thread->miThreadArgCount + 1, LUA_MULTRET, 0) != 0) {
    // coroutine.resume itself failed (no memory): its error value is what
    // stands at f.
    thread->SetThreadState(ScriptObject::kThreadDead);
    return thread;
  }
  if (!IsSuspended(thread.Get())) thread->SetThreadState(ScriptObject::kThreadDead);
  lua_remove(L, f); // coroutine.resume's success flag
  return thread;
}

void ScriptManager::ResumeThread(ScriptObject* thread, int n) {
  lua_State* main = GetState();
  if (!main || !thread) return;
  CurrentThreadScope restore;
  const int top = lua_gettop(main);
  CollectIfMemoryLow();
  if (thread->miThreadRef == -1) return; // nothing left to run
  lua_checkstack(main, n + 4);
  // The coroutine stays on the stack below the call, so its status can be
  // read afterwards even when a script killed the thread meanwhile.
  lua_rawgeti(main, LUA_GLOBALSINDEX, thread->miThreadRef);
  lua_State* coroutine = lua_tothread(main, -1);
  if (!coroutine) {
    lua_settop(main, top);
    return;
  }
  lua_rawgeti(main, LUA_GLOBALSINDEX, ScriptHost().mResumeCoroutineRef);
  lua_pushvalue(main, top + 1);
  for (int i = top - n + 1; i <= top; ++i) lua_pushvalue(main, i);
  SetCurrentThread(thread, coroutine);
  const int status = lua_pcall(main, n + 1, LUA_MULTRET, 0);
  if (status != 0 || lua_status(coroutine) != LUA_YIELD) thread->SetThreadState(ScriptObject::kThreadDead);
  lua_settop(main, top);
}

void ScriptManager::WakeThread(ScriptObject* thread, int n) {
  if (!thread || !thread->IsThreadSleeping()) return;
  thread->StopWaiting();
  if (--thread->miWaitCount != 0) return;
  thread->SetThreadState(ScriptObject::kThreadExecuting);
  ResumeThread(thread, n);
}

int ScriptManager::YieldThread(lua_State* L) { return lua_yield(L, 0); }

// ---------------------------------------------------------------- waits

void ScriptManager::SleepCurrentThread(Ptr<ScriptObject> thread) {
  if (!thread) return;
  if (thread->GetFlags() & ScriptObject::kNoSleep) PrintError("This thread is not allowed to sleep!\n");
  if (thread->GetThreadState() & ScriptObject::kThreadExecuting) {
    thread->SetThreadState(ScriptObject::kThreadSleeping);
    ++thread->miWaitCount;
    thread->StopWaiting();
    thread->SetWaitFlags(ScriptObject::kWaitPlainSleep);
  }
}

void ScriptManager::SleepFor(Ptr<ScriptObject> thread, float seconds) {
  if (!thread) return;
  SleepCurrentThread(thread);
  thread->SleepUntil(seconds);
}

void ScriptManager::WaitForController(Ptr<ScriptObject> thread, PlaybackController* controller) {
  if (!thread) return;
  SleepCurrentThread(thread);
  if (!controller) return; // plain sleep until woken
  thread->SetWaitFlags(ScriptObject::kWaitController);
  thread->mpWaitController = controller;
  controller->mEndCallbacks.PushBack(new ControllerWake(thread.Get(), &ScriptObject::WakeUp));
}

void ScriptManager::WaitForDialog(Ptr<ScriptObject> thread, int dialogId, int dlgInstanceId) {
  if (!thread || (dialogId == -1 && dlgInstanceId == -1)) return;
  SleepCurrentThread(thread);
  const bool older = dialogId != -1;
  if (older) thread->WaitForDialogInstance(dialogId);
  else thread->WaitForDlgInstance(dlgInstanceId);
  // Without a running instance nothing wakes it but a script.
  if (CallbackList* callbacks = FindDialogEndCallbacks(older, older ? dialogId : dlgInstanceId))
    callbacks->PushBack(new DialogWake(thread.Get(), &ScriptObject::WakeUp));
}

void ScriptManager::WaitForHttpRequest(Ptr<ScriptObject> thread, ScriptSleepHandler* handler) {
  if (!thread) {
    delete handler;
    return;
  }
  SleepCurrentThread(thread);
  thread->WaitForHttpRequest(handler);
}

// ---------------------------------------------------------------- the frame's passes

void ScriptManager::StepThreads(float delta) {
  lua_State* main = GetState();
  if (!main) return;
  // The successor is read after a thread's turn: threads started during the
  // pass join the end of the list and so come in this pass (also after the
  // last one), and a thread a script kills and sweeps meanwhile has left
  // the list by then. The thread whose turn it is stays: it is the current
  // thread while it runs, so no sweep can release it.
  for (ScriptObject* thread = ScriptObject::ThreadList().GetHead(); thread; thread = ScriptObject::List::Next(thread)) {
    if (thread->GetKind() != ScriptObject::eKind_Thread) continue;
    const uint32_t flags = thread->mThreadFlags;
    if (flags & ScriptObject::kThreadSleeping) {
      if (flags & ScriptObject::kWaitSleepHandler) {
        ScriptSleepHandler* handler = thread->mpSleepHandler;
        if (handler) handler->Update();
        if (handler && handler->IsDone()) {
          const int top = lua_gettop(main);
          handler->PushResults(main);
          WakeThread(thread, lua_gettop(main) - top);
          lua_settop(main, top);
        }
        continue;
      }
      if (flags & ScriptObject::kWaitTimedSleep) {
        const float left = thread->mfSleepTime - delta;
        thread->mfSleepTime = left;
        if (!(left > 0.0f)) {
          thread->mfSleepTime = 0.0f;
          thread->mThreadFlags &= ~ScriptObject::kWaitTimedSleep;
          WakeThread(thread, 0);
        }
        continue;
      }
    }
    if (thread->mThreadFlags & ScriptObject::kThreadExecuting) ResumeThread(thread, 0);
  }
}

void ScriptManager::SweepDeadThreads() {
  ScriptObject* next = nullptr;
  for (ScriptObject* thread = ScriptObject::ThreadList().GetHead(); thread; thread = next) {
    next = ScriptObject::List::Next(thread);
    if (thread->GetKind() != ScriptObject::eKind_Thread || !thread->IsThreadDead()) continue;
    if (thread->GetRefCount() != 0) {
      ConsoleHookPrintf(1, nullptr, "Dead thread still referenced! Refs: %d id: %s\n", int(thread->GetRefCount()),
                        thread->GetThreadIdText().c_str());
      continue;
    }
    ReleaseCoroutine(thread);
    thread->StopWaiting();
    ReleaseThreadRecord(thread);
  }
  CollectIfMemoryLow();
}

void ScriptManager::KillAllThreads() {
  ScriptObject::List& held = ScriptObject::MainList();
  while (ScriptObject* object = held.GetHead()) delete object;
  ScriptObject::List& threads = ScriptObject::ThreadList();
  while (ScriptObject* thread = threads.GetHead()) {
    thread->SetThreadState(ScriptObject::kThreadDead);
    ReleaseCoroutine(thread);
    thread->StopWaiting();
    ReleaseThreadRecord(thread);
  }
  if (Hooks().mPurgeUnreferencedControllers) Hooks().mPurgeUnreferencedControllers();
}
