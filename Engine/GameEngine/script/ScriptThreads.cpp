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

#include <cstdint>
#include <vector>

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
  explicit CurrentThreadScope(ScriptHostState& host)
      : mHost(host), mThread(host.mCurrentThread), mpCoroutine(host.mpCurrentCoroutine) {}
  ~CurrentThreadScope() {
    mHost.mCurrentThread = mThread;
    mHost.mpCurrentCoroutine = mpCoroutine;
  }
  CurrentThreadScope(const CurrentThreadScope&) = delete;
  CurrentThreadScope& operator=(const CurrentThreadScope&) = delete;

private:
  ScriptHostState& mHost;
  Ptr<ScriptObject> mThread;
  lua_State* mpCoroutine;
};

// kzResumeCoroutine is `return coroutine.resume(func, ...)`. While its
// environment holds, as raw values (so no metamethod runs), a table
// "coroutine" whose "resume" is the function cached with the state, and no
// debug hook could see its frame, it calls exactly that function with
// exactly its arguments (a tail call, under the same protected call and
// C-call depth) and returns what that returns: calling the function
// directly cannot differ, and saves a script call per resume. Whatever a
// script did to either (replaced them, changed the environment, set a hook)
// takes the script function's way. Every resume looks again: the last one
// ran scripts.
//
// What a resume reads of the main state, pushed once for a whole thread
// pass: from mBase on, kzResumeCoroutine, the cached coroutine.resume, the
// table "coroutine" of the function's environment (nil when it has none),
// and the two names.
struct ResumeKit {
  enum : int { kResumeCoroutine, kResume, kCoroutineTable, kCoroutineName, kResumeName, kSize };
  int mBase = 0;
  bool mbMayBypass = false; // the function and the table are there
};

ResumeKit PushResumeKit(lua_State* main, const ScriptHostState& host) {
  lua_checkstack(main, ResumeKit::kSize + 2);
  ResumeKit kit;
  kit.mBase = lua_gettop(main) + 1;
  lua_rawgeti(main, LUA_GLOBALSINDEX, host.mResumeCoroutineRef);
  lua_rawgeti(main, LUA_GLOBALSINDEX, host.mResumeRef);
  lua_pushnil(main);
  lua_pushliteral(main, "coroutine");
  lua_pushliteral(main, "resume");
  if (lua_type(main, kit.mBase + ResumeKit::kResumeCoroutine) == LUA_TFUNCTION) {
    lua_getfenv(main, kit.mBase + ResumeKit::kResumeCoroutine);
    lua_pushvalue(main, kit.mBase + ResumeKit::kCoroutineName);
    lua_rawget(main, -2);
    kit.mbMayBypass = lua_type(main, -1) == LUA_TTABLE;
    lua_replace(main, kit.mBase + ResumeKit::kCoroutineTable);
    lua_pop(main, 1);
  }
  return kit;
}

// Pushes what resumes a thread: the cached coroutine.resume when
// kzResumeCoroutine would call just that, else kzResumeCoroutine. Leaves
// up to three more values below it (needs room for four), which the
// resume's final settop drops.
void PushResumeFunction(lua_State* main, const ResumeKit& kit) {
  const int base = kit.mBase;
  if (kit.mbMayBypass && !lua_gethook(main)) {
    lua_getfenv(main, base + ResumeKit::kResumeCoroutine);
    lua_pushvalue(main, base + ResumeKit::kCoroutineName);
    lua_rawget(main, -2);
    if (lua_rawequal(main, -1, base + ResumeKit::kCoroutineTable)) {
      lua_pushvalue(main, base + ResumeKit::kResumeName);
      lua_rawget(main, base + ResumeKit::kCoroutineTable);
      if (lua_rawequal(main, -1, base + ResumeKit::kResume)) return; // on top already
    }
  }
  lua_pushvalue(main, base + ResumeKit::kResumeCoroutine);
}

// Room a resume needs above the top besides its arguments: the coroutine,
// what PushResumeFunction pushes, the coroutine again.
constexpr int kResumeRoom = 6;

// ScriptManager::ResumeThread's work, with the kit, the main stack's top
// and room for kResumeRoom + n values above it, and the n values ending at
// argsTop (they stay).
void Resume(lua_State* main, ScriptHostState& host, const ResumeKit& kit, int top, ScriptObject* thread, int argsTop,
            int n) {
  CurrentThreadScope restore(host);
  ScriptManager::CollectIfMemoryLow();
  if (thread->miThreadRef == -1) return; // nothing left to run
  // The coroutine stays on the stack below the call, so its status can be
  // read afterwards even when a script killed the thread meanwhile.
  lua_rawgeti(main, LUA_GLOBALSINDEX, thread->miThreadRef);
  lua_State* coroutine = lua_tothread(main, top + 1);
  if (!coroutine) {
    lua_settop(main, top);
    return;
  }
  PushResumeFunction(main, kit);
  lua_pushvalue(main, top + 1);
  for (int i = argsTop - n + 1; i <= argsTop; ++i) lua_pushvalue(main, i);
  host.mCurrentThread = thread;
  host.mpCurrentCoroutine = coroutine;
  // The thread ends when its coroutine did not stop in a yield. A call that
  // failed before the coroutine ran (no memory, a coroutine.resume a script
  // broke) leaves it suspended, and the next pass tries again.
  lua_pcall(main, n + 1, LUA_MULTRET, 0);
  if (lua_status(coroutine) != LUA_YIELD) thread->SetThreadState(ScriptObject::kThreadDead);
  lua_settop(main, top);
}

// The thread list's order as the last pass met it: for each turn, the
// address of the thread that followed (some may be gone since; they are
// only compared). A walk along the links is a chain of dependent loads, each
// waiting for the last to arrive from memory, and a long list of sleepers
// is bound by that wait. So the pass takes its next thread from here once
// the link has confirmed it: the processor starts the next turn on the
// predicted comparison before the link arrives, and the turns overlap. A
// wrong guess costs a mispredicted branch and is corrected here.
std::vector<uintptr_t>& PassOrder() {
  static std::vector<uintptr_t> sOrder;
  return sOrder;
}

// Compares where the compiler cannot see it: knowing the two equal, it
// would use the link's value after the comparison and bring the wait back.
inline bool SameAddress(uintptr_t a, uintptr_t b) {
#if defined(__x86_64__)
  bool same;
  asm("cmp %2, %1" : "=@ccz"(same) : "r"(a), "r"(b));
  return same;
#else
  return a == b;
#endif
}

// The thread after the one of the given turn, whose link is next.
ScriptObject* FollowLink(std::vector<uintptr_t>& order, size_t turn, ScriptObject* next) {
  const auto address = reinterpret_cast<uintptr_t>(next);
  if (turn < order.size()) {
    const uintptr_t guess = order[turn];
    if (SameAddress(guess, address)) return reinterpret_cast<ScriptObject*>(guess);
    if (!next) order.resize(turn);
    else order[turn] = address;
  } else if (next) {
    order.push_back(address);
  }
  return next;
}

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
  CurrentThreadScope restore(ScriptHost());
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
  ScriptHostState& host = ScriptHost();
  const int top = lua_gettop(main);
  const ResumeKit kit = PushResumeKit(main, host);
  lua_checkstack(main, kResumeRoom + n);
  Resume(main, host, kit, lua_gettop(main), thread, top, n);
  lua_settop(main, top);
}

void ScriptManager::WakeThread(ScriptObject* thread, int n) {
  if (!thread || !thread->IsThreadSleeping()) return;
  thread->StopWaiting();
  if (--thread->miWaitCount != 0) return;
  thread->SetThreadState(ScriptObject::kThreadExecuting);
  // A thread woken by itself, or by a thread it resumed, is still on the
  // call stack: resuming it again would fail and leave it dead. Executing,
  // it is resumed by the next thread pass once it yields.
  if (IsSuspended(thread)) ResumeThread(thread, n);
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
  ScriptHostState& host = ScriptHost();
  const int passTop = lua_gettop(main);
  const ResumeKit kit = PushResumeKit(main, host);
  // The room stays through the resumes: each leaves the top where it was.
  lua_checkstack(main, kResumeRoom);
  const int top = lua_gettop(main);
  std::vector<uintptr_t>& order = PassOrder();
  // The successor is read after a thread's turn: threads started during the
  // pass join the end of the list and so come in this pass (also after the
  // last one), and a thread a script kills and sweeps meanwhile has left
  // the list by then. The thread whose turn it is stays: it is the current
  // thread while it runs, so no sweep can release it.
  size_t turn = 0;
  for (ScriptObject* thread = ScriptObject::ThreadList().GetHead(); thread;
       thread = FollowLink(order, turn++, ScriptObject::List::Next(thread))) {
    if (thread->GetKind() != ScriptObject::eKind_Thread) continue;
    const uint32_t flags = thread->mThreadFlags;
    if (flags & ScriptObject::kThreadSleeping) {
      if (flags & ScriptObject::kWaitSleepHandler) {
        ScriptSleepHandler* handler = thread->mpSleepHandler;
        if (handler) handler->Update();
        if (handler && handler->IsDone()) {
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
    if (thread->mThreadFlags & ScriptObject::kThreadExecuting) Resume(main, host, kit, top, thread, top, 0);
  }
  lua_settop(main, passTop);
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
